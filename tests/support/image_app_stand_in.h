// An image application standing in for the real one while a test needs
// wxTheApp to be one: installed for the scope's lifetime, the test program's
// own application object put back afterwards.
#pragma once

#include <wx/app.h>

#include "libs/wxkr/hlapp.h"

namespace testsupport {

class StandInImageApp : public krImageApp {
public:
    bool OnInitApp() override { return true; }
    int GetProductId() const override { return 8; }
    void OpenImage(const wxString&, bool) override {}
    bool SaveTempImage(wxString&, wxWindow*&) override { return false; }
};

class StandInImageAppScope {
public:
    StandInImageAppScope() : m_previous(wxApp::GetInstance()), m_app(new StandInImageApp) {
        wxApp::SetInstance(m_app);
    }
    // The toolkit forgets a destroyed application, so the old one goes back
    // only afterwards.
    ~StandInImageAppScope() {
        delete m_app;
        wxApp::SetInstance(m_previous);
    }
    StandInImageAppScope(const StandInImageAppScope&) = delete;
    StandInImageAppScope& operator=(const StandInImageAppScope&) = delete;

    StandInImageApp& operator*() const { return *m_app; }
    StandInImageApp* operator->() const { return m_app; }

private:
    wxAppConsole* m_previous;
    StandInImageApp* m_app;
};

}  // namespace testsupport
