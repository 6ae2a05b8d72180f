// The application's main window: menus, status bar with the preview gauge,
// command dispatch, the save road and the window's settings at close.
#pragma once

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

#include "libs/wxkr/imageframe.h"
#include "pro/apimagenavigator.h"

class BasicImageInfo;
class Filter;
class MainPanel;
class apDestSizeView;
class apFrameView;
class apMethodView;
class apOriginalView;
class krImageAppCommands;
class krToolBar;
class wxDocument;
class wxImageNavigator;

// The program's own command ids.
enum MainFrameCommand {
    kCmdOpenExample = 6256,
    kCmdSelect = 6268,
    kCmdCrop = 6269,
    kCmdDeselect = 6270,
    kCmdFlipHorizontal = 6271,
    kCmdFlipVertical = 6272,
    kCmdRotateLeft = 6273,
    kCmdRotateRight = 6274,
    kCmdResetImage = 6275,
    kCmdPreview = 6277,
    kCmdAutoPreview = 6278,
    kCmdCheckForUpdates = 6279,
    kCmdSupport = 6281,
    kCmdLinksTool = 6282,
    kNavigatorTimerId = 6283,
};

// Two fields; the preview gauge lies over the second, below the preview.
class StatusBar : public wxStatusBar {
public:
    explicit StatusBar(wxWindow* parent);
    wxGauge* GetGauge() const { return m_gauge; }

private:
    void OnSize(wxSizeEvent& event);

    wxGauge* m_gauge;

    wxDECLARE_EVENT_TABLE();
};

class MainFrame : public hlImageFrame {
public:
    explicit MainFrame(wxWindow* parent);
    ~MainFrame() override;

    static wxString GetSettingsName() { return "Export"; }
    void SetFrameTitle(const wxString& title) { SetTitle(title); }

    // Builds the toolbar at an icon size unless there is one; show false
    // deletes it.
    void ShowToolBar(bool show, int size);
    void BuildToolBar(int size);
    void SetAutoPreview(bool on);

    void BeginProgress();
    void SetProgress(float fraction);
    void EndProgress();

    bool SaveImageAskName();
    bool SaveImage(const wxString& fileName, const wxString& format, bool keepOutputSettings);
    bool SaveImagePausePreview(const wxString& fileName, const wxString& format, bool keepOutputSettings);

    // Gives the batch document to the views in their fixed order.
    void AttachDocument(wxDocument* doc);
    // A new method of the method view's choice (the default method without
    // one); the caller owns it.
    Filter* CreateMethod() const;
    void StopPreview();
    // While a job reads the document's image, the preview neither renders
    // nor draws from it (see IxaImageNavigator::HoldSource).
    void HoldPreviewSource(bool hold);

    wxImageNavigator* GetNavigator() const { return m_navigator; }
    apOriginalView* GetOriginalView() const { return m_originalView; }
    apDestSizeView* GetDestSizeView() const { return m_destSizeView; }
    apMethodView* GetMethodView() const { return m_methodView; }
    apFrameView* GetFrameView() const { return m_frameView; }
    StatusBar* GetStatusBarWindow() const { return m_statusBar; }
    MainPanel* GetMainPanel() const { return m_mainPanel; }
    krImageAppCommands* GetAppCommands() const { return m_appCommands.get(); }
    const wxString& GetRememberedFormat() const { return m_outputFormat; }
    wxButton* GetOkButton() const { return m_okButton; }
    wxButton* GetAboutButton() const { return m_aboutButton; }
    wxButton* GetCancelButton() const { return m_cancelButton; }

    // The two questions of the save road; tests answer them.
    using SaveNameQuestion = std::function<bool(wxString& fileName, wxString& format)>;
    using SaveOptionsQuestion =
        std::function<bool(wxWindow* parent, const wxString& format, const BasicImageInfo& image)>;
    static void SetSaveQuestions(SaveNameQuestion name, SaveOptionsQuestion options);

    // The process-wide closing flag: set once the first close did its work.
    static bool IsClosing();

    // The text of the large-output refusal.
    static wxString GetLargeOutputError();

private:
    friend class MainPanel;

    void BuildMenuBar();
    void SaveSettings();
    void ReadUnitSettings();
    void DetachAndDeleteViews();
    void ShowAbout();

    void OnClose(wxCloseEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnOpen(wxCommandEvent& event);
    void OnSaveAs(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxImageNavigator* m_navigator = nullptr;
    // The preview job reports to the status-bar gauge through this.
    PreviewProgressDisplay m_previewProgress;
    apOriginalView* m_originalView = nullptr;
    apDestSizeView* m_destSizeView = nullptr;
    apMethodView* m_methodView = nullptr;
    apFrameView* m_frameView = nullptr;
    wxButton* m_okButton = nullptr;
    wxButton* m_aboutButton = nullptr;
    wxButton* m_cancelButton = nullptr;
    wxTimer* m_timer = nullptr;
    MainPanel* m_mainPanel = nullptr;
    wxString m_outputFormat;
    StatusBar* m_statusBar = nullptr;
    wxMenu* m_fileMenu = nullptr;
    wxMenu* m_editMenu = nullptr;
    wxMenu* m_optionsMenu = nullptr;
    wxMenu* m_viewMenu = nullptr;
    wxMenu* m_helpMenu = nullptr;
    std::unique_ptr<krImageAppCommands> m_appCommands;

    wxDECLARE_EVENT_TABLE();
};
