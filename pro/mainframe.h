// The main window as far as start-up and shutdown need it: a frame titled
// with the application's title whose close ends the application.
#pragma once

#include <wx/frame.h>

class apFrameView;

class MainFrame : public wxFrame {
public:
    explicit MainFrame(wxWindow* parent);
    ~MainFrame() override;

    void SetFrameTitle(const wxString& title) { SetTitle(title); }
    static wxString GetSettingsName() { return "MainFrame"; }
    apFrameView* GetFrameView() const { return m_frameView; }

private:
    void OnClose(wxCloseEvent& event);

    apFrameView* m_frameView;
};
