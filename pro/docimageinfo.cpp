/*
 * Reads a document's source image description from its opened image's transformed info.
 */
#include "pro/docimageinfo.h"

#include "common/filterdoc.h"

BasicImageInfo GetDocumentImageInfo(const FilterDoc& doc) { return doc.GetOpenedImage().GetTransformedInfo(); }
