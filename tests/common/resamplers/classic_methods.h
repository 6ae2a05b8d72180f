// The nine classic methods by name, for tests that run every one of them.
#pragma once

#include <functional>

#include "common/resamplers/classicfilters.h"

namespace classictest {

using MethodFactory = std::function<FilterGeneralInterpolation*()>;

template <typename T>
MethodFactory Make() {
    return [] { return new T(); };
}

struct NamedMethod {
    const char* name;
    MethodFactory make;
};

inline const NamedMethod kAllMethods[] = {
    {"Nearest", Make<FilterNearest>()},   {"Bilinear", Make<FilterBilinear>()},
    {"Hermite", Make<FilterHermite>()},   {"Bell", Make<FilterBell>()},
    {"Mitchell", Make<FilterMitchell>()}, {"CatmullRom", Make<FilterCatmullRom>()},
    {"BSpline", Make<FilterBSpline>()},   {"Bicubic", Make<FilterBicubic>()},
    {"Lanczos", Make<FilterLanczos>()},
};

}  // namespace classictest
