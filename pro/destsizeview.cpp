#include "pro/destsizeview.h"

#include <wx/panel.h>

apDestSizeView::apDestSizeView(wxWindow* parent) : m_panel(new wxPanel(parent, wxID_ANY)) {}

wxWindow* apDestSizeView::GetPanel() const { return m_panel; }
