// The photo editor's export-module interface as this project uses it: the
// records the host hands to PluginMain, its handle procedures, the basic
// suite through which other suites are acquired, and the Property suite.
// Plain C layout with fixed-width fields; only what the module reads or
// writes is declared.
#pragma once

#include <cstdint>

#include "base/fourcc.h"

extern "C" {

using OSErr = int16_t;
using SPErr = int32_t;
using HostBoolean = uint8_t;

// Result codes.
constexpr OSErr noErr = 0;
constexpr OSErr memFullErr = -108;
constexpr OSErr userCanceledErr = -128;
constexpr OSErr exportBadMode = -30201;
// Anything the module could not name otherwise (an exception of unknown kind).
constexpr OSErr kPluginGeneralError = -1;
constexpr SPErr kSPNoError = 0;
constexpr SPErr kSPBadParameterError = static_cast<SPErr>(FourCharCode("Parm"));
constexpr SPErr kSPSuiteNotFoundError = static_cast<SPErr>(FourCharCode("S!Fd"));

// Selectors of PluginMain.
constexpr int16_t exportSelectorAbout = 0;
constexpr int16_t exportSelectorStart = 1;
constexpr int16_t exportSelectorContinue = 2;
constexpr int16_t exportSelectorFinish = 3;
constexpr int16_t exportSelectorPrepare = 4;

// Image modes.
constexpr int16_t plugInModeBitmap = 0;
constexpr int16_t plugInModeGrayScale = 1;
constexpr int16_t plugInModeIndexedColor = 2;
constexpr int16_t plugInModeRGBColor = 3;
constexpr int16_t plugInModeCMYKColor = 4;
constexpr int16_t plugInModeHSLColor = 5;
constexpr int16_t plugInModeHSBColor = 6;
constexpr int16_t plugInModeMultichannel = 7;
constexpr int16_t plugInModeDuotone = 8;
constexpr int16_t plugInModeLabColor = 9;
constexpr int16_t plugInModeGray16 = 10;
constexpr int16_t plugInModeRGB48 = 11;
constexpr int16_t plugInModeLab48 = 12;
constexpr int16_t plugInModeCMYK64 = 13;
constexpr int16_t plugInModeDeepMultichannel = 14;
constexpr int16_t plugInModeDuotone16 = 15;
constexpr int16_t plugInModeRGB96 = 16;
constexpr int16_t plugInModeGray32 = 17;

// An opaque block of host memory.
struct HostHandleBlock;
using Handle = HostHandleBlock*;

using NewPIHandleProc = Handle (*)(int32_t size);
using DisposePIHandleProc = void (*)(Handle h);
using GetPIHandleSizeProc = int32_t (*)(Handle h);
using LockPIHandleProc = void* (*)(Handle h, HostBoolean moveHigh);
using UnlockPIHandleProc = void (*)(Handle h);

struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    NewPIHandleProc newProc;
    DisposePIHandleProc disposeProc;
    GetPIHandleSizeProc getSizeProc;
    LockPIHandleProc lockProc;
    UnlockPIHandleProc unlockProc;
};

struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int32_t version);
};

// The Property suite: get-property answers a simple value or a handle the
// caller then owns.
constexpr const char* kPSPropertySuite = "Photoshop Property Suite for Plug-ins";
constexpr int32_t kPSPropertySuiteVersion1 = 1;
using GetPropertyProc = OSErr (*)(uint32_t signature, uint32_t key, int32_t index, intptr_t* simpleProperty,
                                  Handle* complexProperty);
struct PSPropertySuite1 {
    GetPropertyProc getPropertyProc;
};

// Property keys (signature '8BIM').
constexpr uint32_t kPhotoshopSignature = FourCharCode("8BIM");
constexpr uint32_t propEXIFData = FourCharCode("EXIF");
constexpr uint32_t propCaption = FourCharCode("capt");
constexpr uint32_t propXMP = FourCharCode("xmpd");

struct Rect16 {
    int16_t top, left, bottom, right;
};
struct VRect {
    int32_t top, left, bottom, right;
};
struct Point16 {
    int16_t v, h;
};
struct VPoint {
    int32_t v, h;
};

// The host's main window (a native handle; none on this platform).
struct PlatformData {
    intptr_t hwnd;
};

using AdvanceStateProc = OSErr (*)();
using TestAbortProc = HostBoolean (*)();

struct ExportRecord {
    int32_t maxData;
    int16_t imageMode;
    Point16 imageSize;
    int16_t depth;
    int16_t planes;
    int32_t imageHRes;  // 16.16 fixed point
    int32_t imageVRes;
    Rect16 theRect;
    int16_t loPlane;
    int16_t hiPlane;
    void* data;
    int32_t rowBytes;
    uint8_t filename[256];  // length-prefixed
    TestAbortProc abortProc;
    AdvanceStateProc advanceState;
    PlatformData* platformData;
    HandleProcs* handleProcs;
    HostBoolean canUseICCProfiles;
    int32_t iCCprofileSize;
    Handle iCCprofileData;
    SPBasicSuite* sSPBasic;
    VPoint imageSize32;
    VRect theRect32;
    HostBoolean HostSupports32BitCoordinates;
    HostBoolean PluginUsing32BitCoordinates;
};

struct AboutRecord {
    PlatformData* platformData;
    SPBasicSuite* sSPBasic;
};

using PluginMainProc = void (*)(int16_t selector, void* pluginParamBlock, intptr_t* data, int16_t* result);

}  // extern "C"
