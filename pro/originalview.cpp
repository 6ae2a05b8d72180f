#include "pro/originalview.h"

#include <wx/panel.h>

apOriginalView::apOriginalView(wxWindow* parent) : m_panel(new wxPanel(parent, wxID_ANY)) {}

wxWindow* apOriginalView::GetPanel() const { return m_panel; }
