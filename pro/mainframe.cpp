#include "pro/mainframe.h"

#include "pro/app.h"

MainFrame::MainFrame(wxWindow* parent) : wxFrame(parent, wxID_ANY, wxString()), m_frameView(new apFrameView(this)) {
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
}

MainFrame::~MainFrame() {
    m_frameView->AttachDocument(nullptr);
    delete m_frameView;
}

void MainFrame::OnClose(wxCloseEvent& event) {
    // The views let go of the batch document before the application deletes it.
    m_frameView->AttachDocument(nullptr);
    if (TesselApp* app = GetTesselApp()) app->OnMainFrameClosed();
    event.Skip();
}
