// The host's side of the colour models: a document in any mode and depth the
// module accepts, made from 8-bit RGB pixels the way the editor stores it.
#pragma once

#include <cstdint>
#include <string>

#include "host/standinhost.h"

// Whether the stand-in makes documents of this mode and depth.
bool IsHostModeSupported(int16_t mode, int16_t depth);
// The colour planes of a mode (1 grey, 3 RGB and Lab, 4 CMYK); 0 for others.
int16_t HostColorPlanes(int16_t mode);

// Fills the document's pixels from rows of R, G, B bytes. Samples: 8 bits as
// they are, 16 bits on 0..32768, 32 bits as floats the reader maps back to
// the same 16-bit value (within 1); CMYK planes inverted (the editor's
// convention), Lab 8 with a and b centred on 128, Lab 16 on 0..32768 centred
// on 16384; extra planes after the colour planes, fully opaque; each row
// padded by stridePad bytes. planes -1 means the mode's own planes. False with
// a message when the mode, depth or planes are not served.
bool MakeHostDocument(const uint8_t* rgb, int32_t width, int32_t height, int64_t sourceStride, int16_t mode,
                      int16_t depth, int16_t planes, int32_t stridePad, HostDocument& document, std::string* error);

// The 32-bit sample the reader turns into the 16-bit value v.
float HostFloatForValue16(uint16_t v);
