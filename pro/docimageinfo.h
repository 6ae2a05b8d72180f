// The description of a job document's source image as the save options and
// the size panel see it.
#pragma once

#include "formats/imageinfo.h"

class FilterDoc;

// The source image's description with its width and height after crop and
// rotation.
BasicImageInfo GetDocumentImageInfo(const FilterDoc& doc);
