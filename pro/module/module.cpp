// The plug-in module's one exported symbol; everything else comes from the
// static libraries and stays local to the module.
#include "pro/app.h"
#include "pro/pluginapp.h"
#include "pro/pluginentry.h"

namespace {

// The module stores its application factory when the host loads it.
const bool s_factoryStored = (SetPluginAppFactory(wxCreateApp), true);

}  // namespace

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* pluginParamBlock,
                                                                  intptr_t* data, int16_t* result) {
    HandlePluginCall(selector, pluginParamBlock, data, result);
}
