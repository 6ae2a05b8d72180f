/*
 * Converts host pictures between grey, RGB, CMYK and Lab with Little CMS, and answers questions
 * about profiles. Profiles and transforms are held in unique_ptr with closing deleters, so every
 * early return releases them. ConvertHostPicture takes the picture's embedded profile when its
 * space matches the pixels, and otherwise a built-in one. It takes a built-in profile for the
 * target, builds one transform, reserves the result's samples, then converts row by row. Lab rows
 * pass through cmsCIELab buffers because the host's Lab samples use their own scales.
 * HostPictureAsRgb8 copies RGB and grey directly, and HostProfileSpace and ReadHostCmykProfile
 * reuse the same profile helpers.
 */
#include "host/hostcolor.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "libs/wxkr/units.h"

namespace {

// Deleter for Profile; the null check lets an empty Profile, such as a failed open, go out of
// scope without a call.
struct ProfileCloser {
    void operator()(void* profile) const {
        if (profile) cmsCloseProfile(profile);
    }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Deleter for the transform in ConvertHostPicture, with the same null check.
struct TransformDeleter {
    void operator()(void* transform) const {
        if (transform) cmsDeleteTransform(transform);
    }
};

// ICC colour space of a model. It is used to reject an embedded profile of another space and to
// name a profile's space; a value outside the enum falls back to RGB.
cmsColorSpaceSignature SpaceOf(HostModel model) {
    switch (model) {
        case HostModel::Gray: return cmsSigGrayData;
        case HostModel::Rgb: return cmsSigRgbData;
        case HostModel::Cmyk: return cmsSigCmykData;
        case HostModel::Lab: return cmsSigLabData;
    }
    return cmsSigRgbData;
}

// Model names used in error texts and as HostProfileSpace's answers; empty for a value outside the
// enum.
const char* NameOf(HostModel model) {
    switch (model) {
        case HostModel::Gray: return "grey";
        case HostModel::Rgb: return "RGB";
        case HostModel::Cmyk: return "CMYK";
        case HostModel::Lab: return "Lab";
    }
    return "";
}

// Whole file in 64 KiB chunks. False when it cannot be opened, on a read error, when it is empty,
// or past 64 MiB; a false return can leave partial bytes behind.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        // No profile is this large: not a profile.
        if (bytes.size() > (64u << 20)) return false;
    }
    // ferror separates a read error from end of file; an empty file also counts as failure.
    return !std::ferror(file.get()) && !bytes.empty();
}

// The model's built-in profile: sRGB, a grey of the sRGB curve with a D50
// white, Lab D50, or the CMYK profile read from its file (bytes kept).
Profile BuiltInProfile(HostModel model, const std::string& cmykPath, std::vector<uint8_t>& cmykBytes,
                       std::string* error) {
    switch (model) {
        case HostModel::Rgb: return Profile(cmsCreate_sRGBProfile());
        case HostModel::Lab: return Profile(cmsCreateLab4Profile(nullptr));
        case HostModel::Gray: {
            // Little CMS parametric type 4, Y = (aX+b)^g for X >= d and cX below, with g, a, b, c,
            // d set to the sRGB transfer curve.
            const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
            cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
            if (!curve) return Profile();
            Profile gray(cmsCreateGrayProfile(cmsD50_xyY(), curve));
            // The curve is freed whether or not the profile was made; the profile keeps no
            // reference to it.
            cmsFreeToneCurve(curve);
            return gray;
        }
        case HostModel::Cmyk: {
            Profile cmyk;
            // The bytes stay in cmykBytes so that a CMYK result can carry the file's own bytes as
            // its profile.
            if (ReadFile(cmykPath, cmykBytes))
                cmyk.reset(cmsOpenProfileFromMem(cmykBytes.data(), static_cast<cmsUInt32Number>(cmykBytes.size())));
            // A readable profile of another colour space is refused just like a missing file.
            if (cmyk && cmsGetColorSpace(cmyk.get()) == cmsSigCmykData) return cmyk;
            if (error)
                *error = "no CMYK profile at " + cmykPath +
                         " (Debian's libgs-common has one): a picture cannot be converted to or from CMYK without it";
            return Profile();
        }
    }
    return Profile();
}

// Two calls: the first, with a null buffer, asks for the size, and the second fills the buffer.
// Empty for a null profile or any failure.
std::vector<uint8_t> SavedBytes(cmsHPROFILE profile) {
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    return bytes;
}

// Bits other than 16 give the 8-bit word. Lab always uses doubles, so the transform reads and
// writes cmsCIELab and the rows pass through SamplesToLab and LabToSamples; 0 for a value outside
// the enum.
uint32_t WordOf(HostModel model, int32_t bits) {
    const bool deep = bits == 16;
    switch (model) {
        case HostModel::Gray: return deep ? TYPE_GRAY_16 : TYPE_GRAY_8;
        case HostModel::Rgb: return deep ? TYPE_RGB_16 : TYPE_RGB_8;
        case HostModel::Cmyk: return deep ? TYPE_CMYK_16 : TYPE_CMYK_8;
        case HostModel::Lab: return TYPE_Lab_DBL;  // the samples' own scales are not Little CMS's
    }
    return 0;
}

// Host Lab samples to Little CMS Lab: L scales from the full range to 0-100, and a and b drop the
// offset of 128 or 32768 and, at 16 bits, divide by 256. At 8 bits, 255,128,128 gives L 100, a 0,
// b 0; at 16 bits, an a of 33024 gives 1.0. first is the index of the row's first sample, three
// per pixel.
void SamplesToLab(const HostSourceImage& image, size_t first, int32_t count, cmsCIELab* lab) {
    const double full = image.bits == 8 ? 255.0 : 65535.0;
    const double zero = image.bits == 8 ? 128.0 : 32768.0;
    const double unit = image.bits == 8 ? 1.0 : 256.0;
    for (int32_t i = 0; i < count; ++i) {
        const size_t at = first + 3 * static_cast<size_t>(i);
        lab[i].L = image.Sample(at) * 100.0 / full;
        lab[i].a = (image.Sample(at + 1) - zero) / unit;
        lab[i].b = (image.Sample(at + 2) - zero) / unit;
    }
}

// The inverse of SamplesToLab, rounded to the nearest value and clamped to 0..full, so an
// out-of-range a or b saturates. At 8 bits, a = -130 gives 128-130 → 0, and L 50 gives 127.5 →
// 128. 16-bit samples are written in host byte order through memcpy.
void LabToSamples(const cmsCIELab* lab, int32_t count, int32_t bits, uint8_t* out) {
    const double full = bits == 8 ? 255.0 : 65535.0;
    const double zero = bits == 8 ? 128.0 : 32768.0;
    const double unit = bits == 8 ? 1.0 : 256.0;
    for (int32_t i = 0; i < count; ++i) {
        const double v[3] = {lab[i].L * full / 100.0, zero + lab[i].a * unit, zero + lab[i].b * unit};
        for (int c = 0; c < 3; ++c) {
            const auto s = static_cast<uint16_t>(std::clamp(std::lround(v[c]), 0L, static_cast<long>(full)));
            if (bits == 8)
                out[3 * i + c] = static_cast<uint8_t>(s);
            else
                std::memcpy(out + 2 * (3 * i + c), &s, 2);
        }
    }
}

// Samples for the picture's size, model and depth, from the image budget;
// false with the out-of-memory text when it cannot cover them.
bool HoldPicture(HostSourceImage& picture, std::string* error) {
    // Resetting first drops whatever the samples already held, so the request is for the new size
    // alone.
    picture.samples = HostSamples();
    try {
        picture.samples.resize(picture.RowBytes() * static_cast<size_t>(picture.height));
        return true;
    } catch (const std::bad_alloc&) {
        if (error)
            *error = FormatOutOfMemoryText(static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height),
                                           HostPixelFormat(picture.model, picture.bits), false)
                         .utf8_str()
                         .data();
        return false;
    }
}

}  // namespace

bool ConvertHostPicture(const HostSourceImage& source, HostModel model, int32_t bits,
                        const std::string& cmykProfilePath, HostSourceImage& out, std::string* error) {
    // An empty text keeps whatever error the caller already had.
    auto fail = [error](const std::string& text) {
        if (error && !text.empty()) *error = text;
        return false;
    };
    // Shared by both BuiltInProfile calls. When the target is CMYK, the second call has just
    // filled it, so the result carries exactly the file's bytes.
    std::vector<uint8_t> cmykBytes;
    Profile from;
    if (!source.iccProfile.empty()) {
        from.reset(cmsOpenProfileFromMem(source.iccProfile.data(),
                                         static_cast<cmsUInt32Number>(source.iccProfile.size())));
        // A profile of another model than the pixels' describes nothing here.
        if (from && cmsGetColorSpace(from.get()) != SpaceOf(source.model)) from.reset();
    }
    std::string message;
    // No usable embedded profile: the model's built-in profile stands in.
    if (!from) from = BuiltInProfile(source.model, cmykProfilePath, cmykBytes, &message);
    // BuiltInProfile writes a message only for the CMYK file, so the other failures get a generic
    // text.
    if (!from) return fail(message.empty() ? "no profile for the picture's colour model" : message);
    Profile to = BuiltInProfile(model, cmykProfilePath, cmykBytes, &message);
    if (!to) return fail(message.empty() ? "no profile for the colour model" : message);

    const uint32_t inWord = WordOf(source.model, source.bits), outWord = WordOf(model, bits);
    // Relative colorimetric intent with black point compensation; HIGHRESPRECALC asks for a finer
    // precalculated table.
    std::unique_ptr<void, TransformDeleter> transform(cmsCreateTransform(
        from.get(), inWord, to.get(), outWord, INTENT_RELATIVE_COLORIMETRIC,
        cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_HIGHRESPRECALC));
    // Little CMS returns null for a pair of profiles and formats it cannot join.
    if (!transform)
        return fail(std::string("Little CMS cannot convert ") + NameOf(source.model) + " into " + NameOf(model));

    // Size, model and depth are set before HoldPicture because RowBytes and the out-of-memory text
    // both read them.
    out.width = source.width;
    out.height = source.height;
    out.model = model;
    out.bits = bits;
    if (!HoldPicture(out, error)) return false;
    // A CMYK result gets the CMYK file's bytes unchanged; any other result gets its built-in
    // profile serialised.
    out.iccProfile = model == HostModel::Cmyk ? cmykBytes : SavedBytes(to.get());

    // One row of Lab values, allocated only on a Lab side; an empty vector marks the direct path.
    std::vector<cmsCIELab> labIn(source.model == HostModel::Lab ? static_cast<size_t>(source.width) : 0);
    std::vector<cmsCIELab> labOut(model == HostModel::Lab ? static_cast<size_t>(source.width) : 0);
    // Sample indexes by sample, not by byte, so row y of a Lab picture 100 pixels wide starts at
    // sample 300·y.
    const size_t rowSamples = static_cast<size_t>(source.width) * static_cast<size_t>(source.Channels());
    for (int32_t y = 0; y < source.height; ++y) {
        const void* in = source.samples.data() + source.RowBytes() * static_cast<size_t>(y);
        if (!labIn.empty()) {
            SamplesToLab(source, rowSamples * static_cast<size_t>(y), source.width, labIn.data());
            in = labIn.data();
        }
        uint8_t* row = out.samples.data() + out.RowBytes() * static_cast<size_t>(y);
        void* target = labOut.empty() ? static_cast<void*>(row) : static_cast<void*>(labOut.data());
        // One call converts a whole row of width pixels.
        cmsDoTransform(transform.get(), in, target, static_cast<cmsUInt32Number>(source.width));
        // Lab results are encoded into the row's samples only after the transform has run.
        if (!labOut.empty()) LabToSamples(labOut.data(), source.width, bits, row);
    }
    return true;
}

// RGB and grey take the direct copy below; CMYK and Lab are converted into sRGB.
bool HostPictureAsRgb8(const HostSourceImage& source, const std::string& cmykProfilePath, HostSourceImage& out,
                       std::string* error) {
    if (source.model != HostModel::Rgb && source.model != HostModel::Gray)
        return ConvertHostPicture(source, HostModel::Rgb, 8, cmykProfilePath, out, error);
    out.width = source.width;
    out.height = source.height;
    out.model = HostModel::Rgb;
    out.bits = 8;
    out.iccProfile = source.iccProfile;
    const size_t channels = static_cast<size_t>(source.Channels());
    if (!HoldPicture(out, error)) return false;
    // RGB uses the same index; grey reads sample i/3, so each grey value fills three channels (i =
    // 4 reads pixel 1). 16-bit values keep their high byte, so 0x1234 becomes 0x12.
    for (size_t i = 0; i < out.samples.size(); ++i) {
        const uint32_t v = source.Sample(channels == 3 ? i : i / 3);
        out.samples[i] = static_cast<uint8_t>(source.bits == 8 ? v : v >> 8);
    }
    return true;
}

// Opens the profile and compares its space with the four models; these signatures are distinct, so
// the order of the tests does not matter.
std::string HostProfileSpace(const std::vector<uint8_t>& profile) {
    if (profile.empty()) return std::string();
    Profile opened(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    if (!opened) return std::string();
    for (const HostModel model : {HostModel::Rgb, HostModel::Cmyk, HostModel::Gray, HostModel::Lab})
        if (cmsGetColorSpace(opened.get()) == SpaceOf(model)) return NameOf(model);
    return "other";
}

// Goes through BuiltInProfile so that the same size, readability and CMYK-space checks apply; the
// opened profile is dropped at once. Clearing matters because ReadFile can leave partial bytes on
// failure.
std::vector<uint8_t> ReadHostCmykProfile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!BuiltInProfile(HostModel::Cmyk, path, bytes, nullptr)) bytes.clear();
    return bytes;
}
