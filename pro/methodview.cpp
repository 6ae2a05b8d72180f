#include "pro/methodview.h"

#include <wx/panel.h>

#include "common/resamplers/filterregistry.h"

apMethodView::apMethodView(wxWindow* parent) : m_panel(new wxPanel(parent, wxID_ANY)) {}

wxWindow* apMethodView::GetPanel() const { return m_panel; }

int apMethodView::GetSelectedMethod() const { return static_cast<int>(GetDefaultFilterIndex()); }

Filter* apMethodView::CreateFilter() { return CreateFilterInstance(GetDefaultFilterIndex()); }
