/*
 * A panel and its view for editing the new size of every document in the selection: pixel width
 * and height, print width and height, resolution, their units, the aspect flag, and menus of
 * common sizes. An edit goes to ApplyEdit, which writes into each FilterDoc's size values and
 * units. UpdateAll then marks the selection modified and broadcasts a kSizeChanged hint, and the
 * view's OnUpdate hands that hint to UpdateFromDocuments. UpdateFromDocuments solves each
 * document's unset values and shows only the values and units that all documents share. The
 * control that caused the update travels along as the origin, so it is not rewritten while in use.
 * The panel and the view point to each other, and each tells the other when it is destroyed.
 */
#include "pro/destsizeview.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/docselection.h"
#include "common/filterdoc.h"
#include "libs/wxkr/commonsizes.h"
#include "libs/wxkr/editrange.h"
#include "libs/wxkr/hlapp.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/staticbox.h"
#include "libs/wxkr/translate.h"
#include "libs/wxkr/units.h"
#include "pro/docimageinfo.h"

namespace {

// Values come in width/height pairs, so k ^ 1 is a field's partner and field / 2 is its unit kind.
// Only the first five fields have edits.
constexpr int kFieldCount = FilterDoc::kSizeValueCount;
// Marks a value as not set; the solver fills it in, and the display shows it as an empty field.
constexpr double kUnset = -1;
constexpr int kMaxResolution = 38400;
constexpr int kSizesButtonWidth = 20;

wxString T(const wchar_t* english) { return wxString(Translate(english)); }

// The unit kind of a size value: its pair's index.
int KindOf(int field) { return field / 2; }

// Clearing both value and unit leaves the field for Solve to derive.
void ClearValue(FilterDoc& doc, int field) {
    doc.m_sizeValues[field] = kUnset;
    doc.m_sizeUnits[field] = kUnitNone;
}

// Stores a value (a unit of 11 keeps the stored one); a value that is no
// number would spoil the size, so it is refused.
void StoreValue(FilterDoc& doc, int field, double value, int unit) {
    if (!std::isfinite(value)) return;
    doc.m_sizeValues[field] = value;
    if (unit != kUnitNone) doc.m_sizeUnits[field] = unit;
}

// The size values solved in the given units; only the values asked for
// (values 0 to 4) are written.
void Solve(const FilterDoc& doc, const bool wanted[kFieldCount], const int units[kFieldCount],
           double values[kFieldCount]) {
    // ComputeOutputSize takes a pointer for each of the five values; a null pointer means that
    // value is not wanted.
    double* out[5];
    for (int k = 0; k < 5; ++k) out[k] = wanted[k] ? &values[k] : nullptr;
    doc.ComputeOutputSize(out[0], units[0], out[1], units[1], out[2], units[2], out[3], units[3], out[4],
                          units[4]);
}

// Width, "x", height, the unit choice and the sizes button in one row.
wxSizer* MakeSizeRow(wxWindow* width, wxWindow* x, wxWindow* height, wxWindow* choice, wxWindow* button) {
    // The stretch spacers share any extra width evenly around the "x" and before the unit choice.
    wxBoxSizer* const row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(width, 0, wxALIGN_CENTER_VERTICAL);
    row->AddStretchSpacer();
    row->Add(x, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    row->AddStretchSpacer();
    row->Add(height, 0, wxALIGN_CENTER_VERTICAL);
    row->AddStretchSpacer();
    row->Add(choice, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 3);
    row->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 3);
    return row;
}

// An hlEditRange is made of child controls, so the tip is set on its edit and spin as well, so it
// shows whichever part is under the pointer.
void SetToolTipAll(wxWindow* window, const wxString& tip) {
    window->SetToolTip(tip);
    if (auto* edit = wxDynamicCast(window, hlEditRange)) {
        if (edit->GetEdit()) edit->GetEdit()->SetToolTip(tip);
        if (edit->GetSpin()) edit->GetSpin()->SetToolTip(tip);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// apDestSizePanel

wxBEGIN_EVENT_TABLE(apDestSizePanel, wxPanel)
    EVT_COMMAND(wxID_ANY, hlEVT_EDITRANGE_CHANGED, apDestSizePanel::OnValueChanged)
    EVT_BUTTON(wxID_ANY, apDestSizePanel::OnSizesButton)
    EVT_CHOICE(wxID_ANY, apDestSizePanel::OnUnitChoice)
    EVT_CHECKBOX(wxID_ANY, apDestSizePanel::OnAspectCheck)
    EVT_MENU(wxID_ANY, apDestSizePanel::OnCommonSize)
wxEND_EVENT_TABLE()

apDestSizePanel::apDestSizePanel(apDestSizeView* view, wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      m_view(view) {
    // The same pixel maximum also limits the print-size edits.
    const int maxPixels = static_cast<int>(FilterDoc::GetMaxPixelSize());

    wxStaticBox* const newSizeBox = new hlStaticBox(this, T(L"New size"), "groupBox");
    m_outerSizer = new wxStaticBoxSizer(newSizeBox, wxVERTICAL);

    m_sizeCaption = new wxStaticText(newSizeBox, wxID_ANY, T(L"Uncompressed size:"), wxDefaultPosition,
                                     wxDefaultSize, 0, "staticText");
    m_sizeText =
        new wxStaticText(newSizeBox, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "staticText");

    // Pixel size.
    wxStaticBox* const pixelBox = new hlStaticBox(newSizeBox, T(L"Pixel size"), "groupBox");
    wxStaticBoxSizer* const pixelSizer = new wxStaticBoxSizer(pixelBox, wxVERTICAL);
    m_pixelWidthEdit = new hlEditDimension(pixelBox, kPixelKind, maxPixels);
    wxStaticText* const pixelX = new wxStaticText(pixelBox, wxID_ANY, "x", wxDefaultPosition, wxDefaultSize,
                                                  wxALIGN_CENTRE_HORIZONTAL, "staticText");
    m_pixelHeightEdit = new hlEditDimension(pixelBox, kPixelKind, maxPixels);
    m_pixelUnitChoice = CreateUnitChoice(pixelBox, wxID_ANY, true, kPixelKind);
    m_pixelSizesButton = AddCommonSizeButton(pixelBox, kPixelKind);

    pixelSizer->Add(MakeSizeRow(m_pixelWidthEdit, pixelX, m_pixelHeightEdit, m_pixelUnitChoice, m_pixelSizesButton),
                    0, wxEXPAND);

    // Print size and resolution.
    wxStaticBox* const printBox = new hlStaticBox(newSizeBox, T(L"Print size"), "groupBox");
    wxStaticBoxSizer* const printSizer = new wxStaticBoxSizer(printBox, wxVERTICAL);
    m_printWidthEdit = new hlEditDimension(printBox, kLengthKind, maxPixels);
    wxStaticText* const printX =
        new wxStaticText(printBox, wxID_ANY, "x", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    m_printHeightEdit = new hlEditDimension(printBox, kLengthKind, maxPixels);
    m_printUnitChoice = CreateUnitChoice(printBox, wxID_ANY, true, kLengthKind);
    m_printSizesButton = AddCommonSizeButton(printBox, kLengthKind);
    m_resolutionEdit = new hlEditDimension(printBox, kResolutionKind, kMaxResolution);
    m_densityUnitChoice = CreateUnitChoice(printBox, wxID_ANY, true, kResolutionKind);

    wxSizer* const printRow =
        MakeSizeRow(m_printWidthEdit, printX, m_printHeightEdit, m_printUnitChoice, m_printSizesButton);

    wxBoxSizer* const resolutionRow = new wxBoxSizer(wxHORIZONTAL);
    resolutionRow->Add(m_resolutionEdit, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    // A gap as wide as the "x" plus its two 3-pixel borders, so the density choice sits roughly
    // under the print row's layout.
    resolutionRow->AddSpacer(pixelX->GetBestSize().x + 6);
    resolutionRow->Add(m_densityUnitChoice, 0, wxALIGN_CENTER_VERTICAL);

    printSizer->Add(printRow, 0, wxEXPAND);
    printSizer->AddSpacer(4);
    printSizer->Add(resolutionRow, 0, wxEXPAND);

    m_aspectBox = new wxCheckBox(newSizeBox, wxID_ANY, T(L"Maintain aspect ratio"), wxDefaultPosition,
                                 wxDefaultSize, wxCHK_3STATE, wxDefaultValidator, "check");
    m_aspectBox->SetValue(true);

    wxBoxSizer* const sizeRow = new wxBoxSizer(wxHORIZONTAL);
    sizeRow->Add(m_sizeCaption, 0);
    sizeRow->Add(m_sizeText, 1, wxLEFT, 4);

    m_outerSizer->Add(sizeRow, 0, wxEXPAND);
    m_outerSizer->Add(pixelSizer, 0, wxEXPAND);
    m_outerSizer->AddSpacer(4);
    m_outerSizer->Add(printSizer, 0, wxEXPAND);
    m_outerSizer->Add(m_aspectBox, 0, wxTOP | wxBOTTOM, 2);

    newSizeBox->SetToolTip(T(L"Changes image size"));
    pixelBox->SetToolTip(T(L"Changes pixel size of the image"));
    SetToolTipAll(m_pixelWidthEdit, T(L"Specifies the new width of the image in pixel units"));
    SetToolTipAll(m_pixelHeightEdit, T(L"Specifies the new height of the image in pixel units"));
    m_pixelUnitChoice->SetToolTip(T(L"Selects the pixel size units"));
    m_pixelSizesButton->SetToolTip(T(L"Selects pixel settings from a list of common pixel sizes"));
    printBox->SetToolTip(T(L"Changes printing size of the image"));
    SetToolTipAll(m_printWidthEdit, T(L"Specifies the new width of the image in print units"));
    SetToolTipAll(m_printHeightEdit, T(L"Specifies the new height of the image in print units"));
    m_printUnitChoice->SetToolTip(T(L"Selects the print size units"));
    m_printSizesButton->SetToolTip(T(L"Selects print settings from a list of common print sizes"));
    SetToolTipAll(m_resolutionEdit, T(L"Specifies the resolution of the new image in print units"));
    m_densityUnitChoice->SetToolTip(T(L"Select the print resolution units"));
    m_aspectBox->SetToolTip(T(L"Forces the width and height proportions to stay the same as the original image"));

    // No fixed minimum: the boxes' borders may still grow once they are on screen.
    SetSizer(m_outerSizer);
    // The panel takes the size its sizer asks for.
    Fit();
    // Nothing to show until the selection gets documents.
    for (int k = 0; k < 5; ++k) GetSizeEdit(k)->SetText(wxEmptyString);
    // The panel stays disabled until UpdateFromDocuments sees at least one document.
    Disable();
}

// The popup menus have no parent window, so the panel deletes them itself. It then tells the view,
// which stops using its panel pointer.
apDestSizePanel::~apDestSizePanel() {
    delete m_pixelSizesMenu;
    delete m_printSizesMenu;
    m_menuRows.clear();
    if (m_view) m_view->PanelDestroyed();
}

// Each call builds the menu for one kind and adds that menu's ids to m_menuRows, which
// OnCommonSize uses to find the chosen row. The pixel kind fills the pixel slot and any other kind
// fills the print slot; a menu already in the slot is deleted.
wxButton* apDestSizePanel::AddCommonSizeButton(wxWindow* parent, int kind) {
    wxButton* const button = new wxButton(parent, wxID_ANY, ">", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                                          wxDefaultValidator, "button");
    // Narrow, but never below what the theme needs for the label and its padding.
    button->SetMinSize(wxSize(std::max(kSizesButtonWidth, button->GetBestSize().x), -1));
    wxMenu* const menu = BuildCommonSizeMenu(kind, m_menuRows);
    wxMenu*& slot = kind == kPixelKind ? m_pixelSizesMenu : m_printSizesMenu;
    delete slot;
    slot = menu;
    return button;
}

// The default case covers the resolution width and every other index, so the resolution height
// shares the single resolution edit.
hlEditDimension* apDestSizePanel::GetSizeEdit(int field) const {
    switch (field) {
        case FilterDoc::kPixelWidth: return m_pixelWidthEdit;
        case FilterDoc::kPixelHeight: return m_pixelHeightEdit;
        case FilterDoc::kPrintWidth: return m_printWidthEdit;
        case FilterDoc::kPrintHeight: return m_printHeightEdit;
        default: return m_resolutionEdit;
    }
}

// Kinds other than pixel and length map to the density choice, so both resolution fields share it.
wxChoice* apDestSizePanel::GetUnitChoiceOf(int field) const {
    switch (KindOf(field)) {
        case kPixelKind: return m_pixelUnitChoice;
        case kLengthKind: return m_printUnitChoice;
        default: return m_densityUnitChoice;
    }
}

// Null once the view is detached, or when the view's document is not an apFilterDocSelection.
apFilterDocSelection* apDestSizePanel::GetSelection() const {
    return m_view ? dynamic_cast<apFilterDocSelection*>(m_view->GetDocument()) : nullptr;
}

void apDestSizePanel::UpdateAll(wxObject* subject) {
    apFilterDocSelection* const selection = GetSelection();
    if (!selection) return;
    selection->Modify(true);
    // Without a sender: this panel learns the consequences of its own edit
    // (the fields it did not touch) from the same update.
    apUpdateViewHint hint(apUpdateViewHint::kSizeChanged, subject);
    selection->UpdateAllViews(nullptr, &hint);
}

// ---- events

void apDestSizePanel::OnValueChanged(wxCommandEvent& event) {
    // Only the five size edits are handled here; other senders are skipped so they can be handled
    // elsewhere.
    wxObject* const source = event.GetEventObject();
    for (int k = 0; k < 5; ++k)
        if (source == GetSizeEdit(k)) {
            ApplyEdit(source);
            return;
        }
    event.Skip();
}

void apDestSizePanel::OnSizesButton(wxCommandEvent& event) {
    // The chosen menu item comes back as an EVT_MENU event and is handled by OnCommonSize.
    if (event.GetEventObject() == m_pixelSizesButton)
        PopupMenu(m_pixelSizesMenu);
    else if (event.GetEventObject() == m_printSizesButton)
        PopupMenu(m_printSizesMenu);
    else
        event.Skip();
}

void apDestSizePanel::OnUnitChoice(wxCommandEvent& event) {
    wxObject* const choice = event.GetEventObject();
    // The unit is saved as the application's setting only when the application is a krImageApp.
    // The documents are converted either way by ApplyEdit below.
    krImageApp* const app = dynamic_cast<krImageApp*>(wxTheApp);
    if (choice == m_pixelUnitChoice) {
        if (app) app->SetPixelUnit(GetPixelUnitChoice(m_pixelUnitChoice));
    } else if (choice == m_printUnitChoice) {
        if (app) app->SetPrintUnit(GetLengthUnitChoice(m_printUnitChoice));
    } else if (choice == m_densityUnitChoice) {
        if (app) app->SetDensityUnit(GetDensityUnitChoice(m_densityUnitChoice));
    } else {
        event.Skip();
        return;
    }
    ApplyEdit(choice);
}

void apDestSizePanel::OnAspectCheck(wxCommandEvent& event) {
    if (event.GetEventObject() == m_aspectBox)
        ApplyEdit(m_aspectBox);
    else
        event.Skip();
}

void apDestSizePanel::OnCommonSize(wxCommandEvent& event) {
    const auto found = m_menuRows.find(event.GetId());
    if (found == m_menuRows.end()) {
        event.Skip();
        return;
    }
    apFilterDocSelection* const selection = GetSelection();
    if (!selection) return;
    const Dimension& row = GetCommonSize(found->second);
    const int unit = row.GetUnit();
    // A percent row with equal sides (for example 100 x 100 percent) keeps each document's aspect
    // setting. Any other row turns the aspect off, so both sides of the row are used as given.
    const bool originalSize = IsPercentUnit(unit) && row.GetWidth() == row.GetHeight();
    const int64_t count = selection->GetDocCount();
    for (int64_t i = 0; i < count; ++i) {
        FilterDoc* const doc = selection->GetDoc(i);
        if (!doc) continue;
        if (!originalSize) doc->SetMaintainAspect(false);
        double width = row.GetWidth();
        double height = row.GetHeight();
        if (GetUnitKind(unit) == kLengthKind) {
            // The paper follows the image's orientation.
            const IntSize image = doc->GetImage().GetSize();
            // Example: a 210 x 297 row on an image 3000 wide and 2000 high. The row is portrait
            // and the image is landscape, so the row becomes 297 x 210.
            if ((width < height) != (image.width < image.height)) std::swap(width, height);
            // The pixel values are cleared so the solver derives them from the new print size; the
            // else branch does the reverse.
            ClearValue(*doc, FilterDoc::kPixelWidth);
            ClearValue(*doc, FilterDoc::kPixelHeight);
            doc->SetPrintWidth(width, unit);
            doc->SetPrintHeight(height, unit);
        } else {
            ClearValue(*doc, FilterDoc::kPrintWidth);
            ClearValue(*doc, FilterDoc::kPrintHeight);
            doc->SetPixelWidth(width, unit);
            doc->SetPixelHeight(height, unit);
        }
    }
    // No origin is passed, so every control, unit choices included, is refreshed from the
    // documents.
    UpdateAll(nullptr);
}

// ---- writing into the documents

void apDestSizePanel::ApplyEdit(wxObject* changed) {
    apFilterDocSelection* const selection = GetSelection();
    if (!selection || selection->GetDocCount() <= 0) return;
    if (changed == m_aspectBox)
        ApplyAspectBox(*selection);
    else
        ApplyValueOrUnit(*selection, changed);
    UpdateAll(changed);
}

void apDestSizePanel::ApplyAspectBox(apFilterDocSelection& selection) {
    // An undetermined (mixed) state counts as unchecked, so every document then loses its kept
    // aspect.
    const bool checked = m_aspectBox->Get3StateValue() == wxCHK_CHECKED;
    const int64_t count = selection.GetDocCount();
    for (int64_t i = 0; i < count; ++i) {
        FilterDoc* const doc = selection.GetDoc(i);
        if (!doc) continue;
        if (checked) {
            doc->SetMaintainAspect(true);
            continue;
        }
        doc->SetMaintainAspect(false);
        // Every set value gets its partner on the other axis, so the size
        // shown stays the size used now that neither axis leads.
        bool set[4];
        // The set flags are read before the loop, so partners stored during the loop do not count
        // as set values.
        for (int k = 0; k < 4; ++k) set[k] = doc->IsSizeValueSet(k);
        const IntSize image = doc->GetImage().GetSize();
        for (int k = 0; k < 4; ++k) {
            if (!set[k]) continue;
            const int partner = k ^ 1;
            hlEditDimension* const edit = GetSizeEdit(partner);
            double value = edit->GetValue();
            const int unit = GetUnitChoice(GetUnitChoiceOf(partner), KindOf(partner));
            // When the partner's edit is empty (unset or mixed), the partner is derived from this
            // value through the image's ratio. Example: a pixel width of 800 on a 4000 x 3000
            // image gives 800 * 3000 / 4000 = 600. A percent value is copied unchanged.
            if (edit->GetEdit()->GetValue().empty()) {
                value = doc->GetSizeValue(k);
                if (!IsPercentUnit(unit) && image.width > 0 && image.height > 0)
                    value *= IsWidthField(k) ? double(image.height) / image.width
                                             : double(image.width) / image.height;
            }
            StoreValue(*doc, partner, value, unit);
        }
    }
}

void apDestSizePanel::ApplyValueOrUnit(apFilterDocSelection& selection, wxObject* changed) {
    // Every field starts unrequested. The changed edit supplies its value and unit. A changed unit
    // choice supplies a unit for both fields of its pair, because both fields share that choice.
    // The resolution edit matches both resolution fields, so both get the typed value.
    double request[kFieldCount];
    int requestUnit[kFieldCount];
    for (int i = 0; i < kFieldCount; ++i) {
        request[i] = kUnset;
        requestUnit[i] = kUnitNone;
        wxChoice* const choice = GetUnitChoiceOf(i);
        const int unit = GetUnitChoice(choice, KindOf(i));
        if (changed == GetSizeEdit(i)) {
            request[i] = GetSizeEdit(i)->GetValue();
            if (unit != kUnitNone) requestUnit[i] = unit;
        }
        if (changed == choice) requestUnit[i] = unit;
    }

    const int64_t count = selection.GetDocCount();
    for (int64_t d = 0; d < count; ++d) {
        FilterDoc* const doc = selection.GetDoc(d);
        if (!doc) continue;
        const BasicImageInfo info = GetDocumentImageInfo(*doc);
        // Read before the loop below, which can change the aspect mode.
        const bool aspectOn = doc->GetAspectMode() != FilterDoc::kAspectFree;
        bool recalculate[kFieldCount] = {};
        bool edited = false;
        for (int k = 0; k < kFieldCount; ++k) {
            // Only the first requested value is applied; later fields and unrequested fields take
            // only a unit change. An unset value just adopts the new unit, while a set value is
            // marked to be solved again in the new unit.
            if (edited || request[k] < 0) {
                if (!IsValidUnit(requestUnit[k])) continue;
                if (!doc->IsSizeValueSet(k))
                    doc->m_sizeUnits[k] = requestUnit[k];
                else
                    recalculate[k] = true;
                continue;
            }
            edited = true;
            doc->m_lastEditedSize = k;
            if (k < FilterDoc::kResolutionWidth) {
                // A pixel value replaces the print value of its axis (and, with
                // the aspect kept, of both axes), and the reverse.
                if (doc->GetAspectMode() != FilterDoc::kAspectFree) doc->SetMaintainAspect(true);
                // The opposite pair is chosen: a pixel edit clears print values, a print edit
                // clears pixel values. Example: with the aspect free, editing the pixel width
                // clears only the print width; with the aspect kept, both print values are
                // cleared.
                const int other = k < FilterDoc::kPrintWidth ? FilterDoc::kPrintWidth : FilterDoc::kPixelWidth;
                if (aspectOn || IsWidthField(k)) ClearValue(*doc, other);
                if (aspectOn || !IsWidthField(k)) ClearValue(*doc, other + 1);
            } else {
                // The print size stays: the pixel size follows the resolution.
                const double newValue = request[k];
                const int newUnit = requestUnit[k] != kUnitNone ? requestUnit[k] : doc->GetSizeUnit(k);
                double old;
                double factor;
                // The old resolution is found in the new unit. If the stored value is a percent,
                // that value is used. If the new unit is a percent, the old value counts as 100.
                // Otherwise the stored value, or the image's X resolution in dpi, is converted to
                // the new unit. Example: 72 dpi changed to 144 dpi gives factor 2, which doubles
                // the set pixel values and keeps the print size.
                if (doc->IsSizeValueSet(k) && doc->GetSizeUnit(k) == kUnitDensityPercent) {
                    old = doc->GetSizeValue(k);
                    factor = newValue / old;
                } else if (newUnit == kUnitDensityPercent) {
                    old = 100;
                    factor = newValue / 100;
                } else {
                    old = doc->IsSizeValueSet(k)
                              ? FilterDoc::ConvertResolution(doc->GetSizeValue(k), doc->GetSizeUnit(k), newUnit)
                              : FilterDoc::ConvertResolution(info.GetXResolution(), kUnitDotsPerInch, newUnit);
                    factor = newValue / old;
                }
                // An old resolution of 0 (0 percent can be typed) gives no
                // factor; the pixel size then stays as it is.
                if (old > 0 && std::isfinite(factor) && factor > 0)
                    for (int p : {FilterDoc::kPixelWidth, FilterDoc::kPixelHeight})
                        if (doc->IsSizeValueSet(p)) doc->m_sizeValues[p] *= factor;
            }
            StoreValue(*doc, k, request[k], requestUnit[k]);
        }

        double values[kFieldCount];
        // Only the fields marked above are solved, in their requested units, and stored back.
        Solve(*doc, recalculate, requestUnit, values);
        for (int k = 0; k < 5; ++k)
            if (recalculate[k]) StoreValue(*doc, k, values[k], requestUnit[k]);
    }
}

// ---- showing the documents

void apDestSizePanel::UpdateFromDocuments(wxObject* origin) {
    apFilterDocSelection* const selection = GetSelection();
    if (!selection) return;
    const int64_t count = selection->GetDocCount();
    // With no documents the panel is disabled, the edits are emptied and the size reads "-".
    if (count <= 0) {
        Disable();
        for (int k = 0; k < 5; ++k) GetSizeEdit(k)->SetText(wxEmptyString);
        if (m_sizeText->GetLabel() != "-") m_sizeText->SetLabel("-");
        return;
    }
    if (!IsEnabled()) Enable();

    // The largest image size and resolution across all documents are passed to the edits' SetUnit
    // below.
    double maxWidth = 0, maxHeight = 0, maxXResolution = 0, maxYResolution = 0;
    int wanted[kFieldCount];
    // The wanted units are kept across documents. The first document fills them from the unit
    // choices or its stored units, and a set value fixes the unit of both fields in its pair.
    for (int& unit : wanted) unit = kUnitNone;
    double values[kFieldCount];
    int units[kFieldCount];
    bool aspect = false;
    bool aspectMixed = false;
    bool first = true;
    for (int64_t d = 0; d < count; ++d) {
        FilterDoc* const doc = selection->GetDoc(d);
        if (!doc) continue;
        const BasicImageInfo info = GetDocumentImageInfo(*doc);
        maxWidth = std::max<double>(maxWidth, info.GetWidth());
        maxHeight = std::max<double>(maxHeight, info.GetHeight());
        maxXResolution = std::max(maxXResolution, info.GetXResolution());
        maxYResolution = std::max(maxYResolution, info.GetYResolution());

        double v[kFieldCount];
        int u[kFieldCount];
        bool solve[kFieldCount] = {};
        for (int k = 0; k < kFieldCount; ++k) {
            if (wanted[k] == kUnitNone) wanted[k] = GetUnitChoice(GetUnitChoiceOf(k), KindOf(k));
            if (doc->IsSizeValueSet(k)) {
                v[k] = doc->GetSizeValue(k);
                wanted[k] = wanted[k ^ 1] = doc->GetSizeUnit(k);
            } else {
                v[k] = kUnset;
                // Only the first five fields are solved; an unset resolution height keeps -1.
                solve[k] = k < 5;
            }
        }
        // A set value later in its pair decides the unit of both.
        for (int k = 0; k < kFieldCount; ++k) u[k] = doc->IsSizeValueSet(k) ? doc->GetSizeUnit(k) : wanted[k];
        Solve(*doc, solve, u, v);

        const bool docAspect = doc->GetAspectMode() != FilterDoc::kAspectFree;
        // The first document sets the shown values. Every later document blanks any value or unit
        // that differs from them, so mixed fields show as empty.
        if (first) {
            std::copy(v, v + kFieldCount, values);
            std::copy(u, u + kFieldCount, units);
            aspect = docAspect;
            first = false;
            continue;
        }
        for (int k = 0; k < kFieldCount; ++k) {
            if (values[k] != v[k]) values[k] = kUnset;
            if (units[k] != u[k]) units[k] = kUnitNone;
        }
        if (aspect != docAspect) aspectMixed = true;
    }

    // If one unit of a pair is mixed, the whole pair counts as mixed.
    for (int k = 0; k < kFieldCount; k += 2)
        if (units[k] == kUnitNone || units[k + 1] == kUnitNone) units[k] = units[k + 1] = kUnitNone;
    // A mixed unit loses its value and falls back to the unit in its choice.
    for (int k = 0; k < kFieldCount; ++k)
        if (units[k] == kUnitNone) {
            values[k] = kUnset;
            units[k] = GetUnitChoice(GetUnitChoiceOf(k), KindOf(k));
        }

    for (int k = 0; k < 5; ++k) {
        hlEditDimension* const edit = GetSizeEdit(k);
        wxChoice* const choice = GetUnitChoiceOf(k);
        const bool width = IsWidthField(k);
        // Units are applied only on a full refresh, or when this pair's choice caused the update.
        // This is done once per pair at the width field, and the height edit is set along with it.
        // The resolution height has no edit of its own, which is why the kResolutionWidth check
        // stops there.
        if ((origin == choice || !origin) && width) {
            if (IsValidUnit(units[k])) edit->SetUnit(units[k], maxWidth, maxXResolution);
            if (k < FilterDoc::kResolutionWidth && IsValidUnit(units[k + 1]))
                GetSizeEdit(k + 1)->SetUnit(units[k + 1], maxHeight, maxYResolution);
        }
        // The edit that sent the change is not rewritten, so the user's typing stays as typed.
        if (origin != edit) {
            // -1 (unset or mixed) and what the solver cannot give show as empty.
            if (!std::isfinite(values[k]) || values[k] < 0 || static_cast<int>(values[k]) == -1)
                edit->SetText(wxEmptyString);
            else
                edit->SetValueAndText(values[k], false);
        }
        if (origin != choice && width) SetUnitChoice(choice, units[k], KindOf(k));
    }

    if (aspectMixed)
        m_aspectBox->Set3StateValue(m_aspectBox->Is3State() ? wxCHK_UNDETERMINED : wxCHK_UNCHECKED);
    else
        m_aspectBox->Set3StateValue(aspect ? wxCHK_CHECKED : wxCHK_UNCHECKED);

    wxString sizeText = "-";
    // The uncompressed size is shown only for a single document. Formats below 24 bits per pixel
    // are counted as PixelFormat code 20.
    if (count == 1) {
        if (FilterDoc* const doc = selection->GetDoc(0)) {
            uint32_t width = 0, height = 0;
            doc->GetOutputPixelSize(width, height);
            PixelFormat format = doc->GetSourcePixelFormat();
            if (format.GetBitsPerPixel() < 24) format = PixelFormat::FromCode(20);
            sizeText = FormatByteSize(static_cast<uint64_t>(GetImageByteSize(width, height, format)));
        }
    }
    // The label is set only when it differs, which avoids needless relayouts.
    if (m_sizeText->GetLabel() != sizeText) m_sizeText->SetLabel(sizeText);
}

// ---------------------------------------------------------------------------
// apDestSizeView

apDestSizeView::apDestSizeView(wxWindow* parent) : m_panel(new apDestSizePanel(this, parent)) {}

// Detaching stops the panel's destructor from calling back into a deleted view.
apDestSizeView::~apDestSizeView() {
    if (m_panel) m_panel->DetachView();
}

wxWindow* apDestSizeView::GetPanel() const { return m_panel; }

// This and the two setters below change only a choice's selection and leave the documents
// untouched.
void apDestSizeView::SetPixelUnit(int unit) {
    if (m_panel) SetUnitChoice(m_panel->GetUnitChoiceOf(FilterDoc::kPixelWidth), unit, kPixelKind);
}

void apDestSizeView::SetPrintUnit(int unit) {
    if (m_panel) SetLengthUnitChoice(m_panel->GetUnitChoiceOf(FilterDoc::kPrintWidth), unit);
}

void apDestSizeView::SetDensityUnit(int unit) {
    if (m_panel) SetDensityUnitChoice(m_panel->GetUnitChoiceOf(FilterDoc::kResolutionWidth), unit);
}

// Only a kSizeChanged hint carries an origin; any other update refreshes every control.
void apDestSizeView::OnUpdate(wxView*, wxObject* hint) {
    if (!m_panel) return;
    wxObject* origin = nullptr;
    if (auto* sizeHint = dynamic_cast<apUpdateViewHint*>(hint))
        if (sizeHint->m_flags & apUpdateViewHint::kSizeChanged) origin = sizeHint->m_subject;
    m_panel->UpdateFromDocuments(origin);
}
