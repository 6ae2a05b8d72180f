// Little CMS's built-in sRGB profile as bytes, for tests that embed a profile.
#pragma once

#include <lcms2.h>

#include <string>

namespace formatstest {

inline std::string SrgbProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

}  // namespace formatstest
