// The plug-in module's one exported symbol; everything else comes from the
// static libraries and stays local to the module.
#include "pro/pluginentry.h"

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* pluginParamBlock,
                                                                  intptr_t* data, int16_t* result) {
    HandlePluginCall(selector, pluginParamBlock, data, result);
}
