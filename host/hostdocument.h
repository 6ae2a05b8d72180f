// The host's side of the colour models: a document in any mode and depth the
// module accepts, made from a picture the way the editor stores it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/hostimagefile.h"
#include "host/standinhost.h"

// The colour model of an image mode; false for modes without one.
bool HostModelOfMode(int16_t mode, HostModel& model);
// Whether the stand-in makes documents of this mode and depth.
bool IsHostModeSupported(int16_t mode, int16_t depth);
// The colour planes of a mode (1 grey, 3 RGB and Lab, 4 CMYK); 0 for others.
int16_t HostColorPlanes(int16_t mode);

// A format of the size of a document's pixel: its planes at its depth.
PixelFormat HostDocumentFormat(int16_t mode, int16_t depth, int16_t planes);
// The whole-picture copies MakeHostDocument holds beside a picture of this
// model, in the order it makes them: the picture converted into the mode's
// model when it is of another, and the document. None for a mode, depth or
// plane count it refuses.
std::vector<PixelFormat> HostDocumentCopies(HostModel pictureModel, int16_t mode, int16_t depth, int16_t planes);

// Fills the document's pixels and profile from the picture. A picture of the
// mode's own model is handed over with its own values and profile (a CMYK
// one without a profile with the CMYK profile at cmykProfilePath); one of
// another model is converted into it first (ConvertHostPicture, with the
// CMYK profile at cmykProfilePath) and handed over with the profile of what
// it became. Samples as the editor stores them: 8 bits as they are, 16 bits
// on 0..32768 (HostSample16), 32 bits as floats the reader maps back to the
// same 16-bit value (within 1); CMYK planes inverted (0 full ink); extra
// planes after the colour planes, fully opaque; each row padded by
// stridePad bytes. planes -1 means the mode's own planes. False with a
// message when the mode, depth or planes are not served, the picture cannot
// be converted, or the image budget cannot cover the converted copy and the
// document beside the picture (the out-of-memory text of the first it
// cannot cover; checked before either is made).
bool MakeHostDocument(const HostSourceImage& picture, int16_t mode, int16_t depth, int16_t planes,
                      int32_t stridePad, const std::string& cmykProfilePath, HostDocument& document,
                      std::string* error);

// A 16-bit sample (0..65535) on the editor's 16-bit scale (0..32768),
// rounded; the reader's 2v - (v >> 15) gives every even value and 65535
// back as it was.
inline uint16_t HostSample16(uint32_t value) { return static_cast<uint16_t>((value * 32768 + 32767) / 65535); }

// The 32-bit sample the reader turns into the 16-bit value v.
float HostFloatForValue16(uint16_t v);
