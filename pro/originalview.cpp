/*
 * Builds the panel that shows the source image's size, pixel format, print size and resolution,
 * and fills it from the view's document selection. apOriginalView::OnUpdate reads the document and
 * passes its image info to hlOriginalPanel::Update. A change to either unit choice goes from the
 * panel to hlOriginalView::OnUnitChanged, which stores the unit in the application and then calls
 * the virtual OnUpdate to rewrite the panel.
 */
#include "pro/originalview.h"

#include <wx/sizer.h>

#include "common/docselection.h"
#include "common/filterdoc.h"
#include "formats/imageinfo.h"
#include "libs/wxkr/hlapp.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/translate.h"
#include "libs/wxkr/units.h"

wxIMPLEMENT_DYNAMIC_CLASS(apOriginalView, wxView);

hlOriginalPanel::hlOriginalPanel(wxWindow* parent, hlOriginalView* view)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_view(view) {
    m_box = new wxStaticBox(this, wxID_ANY, Translate(L"Original size"));
    m_sizeText = new wxStaticText(m_box, wxID_ANY, Translate(L"Size:"));
    m_pixelText = new wxStaticText(m_box, wxID_ANY, wxString());
    m_physicalText = new wxStaticText(m_box, wxID_ANY, wxString());
    m_lengthChoice = CreateLengthUnitChoice(m_box, wxID_ANY, false);
    m_resolutionText = new wxStaticText(m_box, wxID_ANY, wxString());
    m_densityChoice = CreateDensityUnitChoice(m_box, wxID_ANY, false);

    // Two columns: each text sits beside its unit choice. Only column 0 grows, so extra width goes
    // to the texts and the choices keep the right-hand column.
    auto* grid = new wxFlexGridSizer(2, 4, 4);
    grid->AddGrowableCol(0, 1);
    grid->Add(m_physicalText, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_lengthChoice, 0, wxEXPAND);
    grid->Add(m_resolutionText, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_densityChoice, 0, wxEXPAND);
    auto* box = new wxStaticBoxSizer(m_box, wxVERTICAL);
    box->Add(m_sizeText, 0, wxALL, 2);
    box->Add(m_pixelText, 0, wxALL, 2);
    box->Add(grid, 0, wxEXPAND | wxALL, 2);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(box, 1, wxEXPAND);
    SetSizer(sizer);

    // Both choices share one handler, and OnUnitChoice tells them apart by the event object.
    m_lengthChoice->Bind(wxEVT_CHOICE, &hlOriginalPanel::OnUnitChoice, this);
    m_densityChoice->Bind(wxEVT_CHOICE, &hlOriginalPanel::OnUnitChoice, this);
}

void hlOriginalPanel::SetLengthUnit(int unit) { SetLengthUnitChoice(m_lengthChoice, unit); }

void hlOriginalPanel::SetDensityUnit(int unit) { SetDensityUnitChoice(m_densityChoice, unit); }

// Width and height are cast to int before formatting. The byte size comes from GetImageByteSize
// over the pixel size and format, not from the file.
void hlOriginalPanel::Update(const BasicImageInfo* info, int64_t fileSize) {
    const wxString dash = "-";
    wxString size, file, wText, hText, formatText, pw, ph, resolution;
    if (info) {
        Enable(true);
        const int w = static_cast<int>(info->GetWidth()), h = static_cast<int>(info->GetHeight());
        const PixelFormat format = info->GetPixelFormat();
        // Only the x resolution is read, so the physical width and height are both converted with
        // it.
        const double res = info->GetXResolution();
        size = FormatByteSize(static_cast<uint64_t>(GetImageByteSize(w, h, format)));
        // A file size of 0 leaves file empty, so the " / file" part is dropped from the size line.
        if (fileSize != 0) file = FormatByteSize(static_cast<uint64_t>(fileSize));
        wText = wxString::Format("%d", w);
        hText = wxString::Format("%d", h);
        formatText = ", " + wxString::FromUTF8(format.GetDescription(false).c_str());
        const int lengthUnit = GetLengthUnitChoice(m_lengthChoice);
        pw = FormatNumber(PixelsToLength(w, res, lengthUnit), 1, 0, 2);
        ph = FormatNumber(PixelsToLength(h, res, lengthUnit), 1, 0, 2);
        resolution =
            FormatNumber(ConvertDensity(res, kUnitDotsPerInch, GetDensityUnitChoice(m_densityChoice)), 1, 0, 3);
    } else {
        // file also gets the dash, so with no image the line reads "Size: - / -". formatText stays
        // empty, so the pixel line is "- x -" and the unit name.
        size = file = wText = hText = pw = ph = resolution = dash;
        Enable(false);
    }
    wxString sizeLine = wxString::Format("%s %s", Translate(L"Size:"), size);
    if (!file.empty()) sizeLine += " / " + file;
    m_sizeText->SetLabel(sizeLine);
    m_pixelText->SetLabel(wxString::Format("%s x %s %s", wText, hText, GetUnitName(kUnitPixels, false)) + formatText);
    m_physicalText->SetLabel(wxString::Format("%s x %s", pw, ph));
    m_resolutionText->SetLabel(resolution);
    Layout();
}

void hlOriginalPanel::OnUnitChoice(wxCommandEvent& event) {
    auto* choice = dynamic_cast<wxChoice*>(event.GetEventObject());
    // Events from any other object, and events after the view is gone, are ignored.
    if (m_view && (choice == m_lengthChoice || choice == m_densityChoice)) m_view->OnUnitChanged(choice);
}

hlOriginalView::hlOriginalView(wxWindow* parent) : m_panel(parent ? new hlOriginalPanel(parent, this) : nullptr) {}

void hlOriginalView::OnUnitChanged(wxChoice* choice) {
    if (!m_panel) return;
    // If the application is not a krImageApp, the unit is not stored. The panel still redraws,
    // because Update reads the unit from the choice itself.
    if (auto* app = dynamic_cast<krImageApp*>(wxTheApp)) {
        if (choice == m_panel->GetLengthChoice())
            app->SetOriginalPrintUnit(GetLengthUnitChoice(choice));
        else
            app->SetOriginalDensityUnit(GetDensityUnitChoice(choice));
    }
    // A null hint passes the hint filter in apOriginalView::OnUpdate, so the panel is rewritten in
    // the new unit.
    OnUpdate(this, nullptr);
}

void apOriginalView::OnUpdate(wxView*, wxObject* hint) {
    if (!m_panel) return;
    // Null hints and hints of other types go through. Only an apUpdateViewHint without
    // kImageChanged is skipped.
    if (auto* viewHint = dynamic_cast<apUpdateViewHint*>(hint);
        viewHint && !(viewHint->m_flags & apUpdateViewHint::kImageChanged))
        return;
    auto* selection = dynamic_cast<apFilterDocSelection*>(GetDocument());
    FilterDoc* doc = selection ? selection->GetSingleDoc() : nullptr;
    // With no selection, no single document or an image that is not open, the panel shows dashes
    // and is disabled.
    if (!doc || !doc->GetImage().IsOpen()) {
        m_panel->Update(nullptr, 0);
        return;
    }
    apImage& image = doc->GetImage();
    BasicImageInfo info = image.GetTransformedInfo();
    // The transformed info keeps its sizes, but the format shown and used for the byte size is the
    // document's source format.
    info.SetPixelFormat(doc->GetSourcePixelFormat());
    m_panel->Update(&info, image.GetFileSize());
}
