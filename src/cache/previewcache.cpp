#include "src/cache/previewcache.h"

PreviewCache::PreviewCache() = default;

PreviewCache::~PreviewCache() = default;
