// The description of a job document's source image as the user sees it.
#pragma once

#include "formats/imageinfo.h"

class FilterDoc;

// The source image's description with the width and height after crop and
// rotation.
BasicImageInfo GetDocumentImageInfo(const FilterDoc& doc);
