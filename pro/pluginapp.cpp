/*
 * Holds the factory handed to the toolkit's initializer slot. The default placeholder creates the
 * export context unless an about record is set, then returns false from OnInit so the toolkit ends
 * at once.
 */
#include "pro/pluginapp.h"

#include <wx/app.h>

#include "pro/plugincontext.h"
#include "pro/pluginentry.h"

namespace {

class PlaceholderPluginApp : public wxApp {
public:
    ~PlaceholderPluginApp() override {
        // The application owns the context, and clearing the pointer keeps later calls from
        // reaching a freed one.
        delete GetPluginContext();
        SetPluginContext(nullptr);
    }

    bool OnInit() override {
        if (!GetAboutRecord()) SetPluginContext(CreatePluginContext());
        return false;
    }
};

wxAppConsole* CreatePlaceholderPluginApp() { return new PlaceholderPluginApp; }

PluginAppFactory s_factory = CreatePlaceholderPluginApp;

}  // namespace

PluginAppFactory SetPluginAppFactory(PluginAppFactory factory) {
    PluginAppFactory previous = s_factory;
    s_factory = factory ? factory : CreatePlaceholderPluginApp;
    return previous;
}

void InstallPluginAppFactory() { wxApp::SetInitializerFunction(s_factory); }
