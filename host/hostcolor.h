// Colour-managed conversion of the host's pictures between colour models,
// the way an editor converts a document to another mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/hostimagefile.h"

// The CMYK output profile the host converts into (Debian's libgs-common).
inline constexpr char kDefaultCmykProfilePath[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The picture in another model at 8 or 16 bits through Little CMS, relative
// colorimetric with black point compensation. From the picture's own profile
// when it is one of its model, else from sRGB, a grey of the sRGB curve,
// Lab D50 or the CMYK profile; into sRGB, that grey, Lab D50 or the CMYK
// profile, whose bytes become the result's profile. Only the pixels and the
// profile are set in out. False with a message when a CMYK profile is needed
// and cannot be read, when Little CMS refuses, or when the image budget
// cannot cover the result (the out-of-memory text).
bool ConvertHostPicture(const HostSourceImage& source, HostModel model, int32_t bits,
                        const std::string& cmykProfilePath, HostSourceImage& out, std::string* error);

// The picture as 8-bit RGB: RGB and grey pictures with their values as they
// are (the module shows neither managed; 16 bits by the high byte, as the
// module narrows), CMYK and Lab converted into sRGB. False with a message
// as ConvertHostPicture.
bool HostPictureAsRgb8(const HostSourceImage& source, const std::string& cmykProfilePath, HostSourceImage& out,
                       std::string* error);

// The bytes of the CMYK profile at the path; empty when it cannot be read or
// is not a CMYK profile.
std::vector<uint8_t> ReadHostCmykProfile(const std::string& path);

// "RGB", "CMYK", "grey", "Lab" or "other" for a profile's colour space; empty
// for no profile or bytes Little CMS cannot read.
std::string HostProfileSpace(const std::vector<uint8_t>& profile);
