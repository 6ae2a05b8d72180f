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

    // The toolbar at a bitmap size of 16, 32 or 64 (pro/toolbar.cpp).
    void BuildToolBar(int size);
    void ShowToolBar(bool show, int size);

private:
    void OnClose(wxCloseEvent& event);

    apFrameView* m_frameView;
};
