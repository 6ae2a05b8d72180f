// The job document's texts: the job command line, the progress titles and
// the job report.
#include <wx/filename.h>
#include <wx/log.h>

#include <cmath>

#include "common/filterdoc.h"
#include "common/jobcommandline.h"
#include "common/resamplers/filter.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/translate.h"
#include "libs/wxkr/units.h"

namespace {

// Wraps Translate so each label below can be passed straight into wxString formatting.
wxString Tr(const wchar_t* english) { return wxString(Translate(english)); }

// A translated label placed into a format text: its own percent signs must
// not become conversions.
wxString Label(const wchar_t* english) {
    wxString label = Tr(english);
    // Each percent sign is doubled so that wxString::Format prints it back as one sign: a
    // translated "50%" label becomes "50%%" in the format text and shows as "50%".
    label.Replace("%", "%%");
    return label;
}

// Accepts only unit numbers from kUnitMillimetre through kUnitPoint inclusive; Describe falls back
// to inches for any other value.
bool IsAbsoluteLength(int unit) { return unit >= kUnitMillimetre && unit <= kUnitPoint; }


}  // namespace

wxString FilterDoc::GetSizeOptionName(int index) {
    static const char* const names[kSizeValueCount] = {"w", "h", "printw", "printh", "res", "res"};
    // The bounds check guards the table read: index 3 gives "-printh", both resolution indices
    // give "-res", and -1 or 6 give "-w".
    return wxString("-") + (index >= 0 && index < kSizeValueCount ? names[index] : "w");
}

// The parts are appended in a fixed order (source, the image transform's own options, the set size
// values, method key, settings), each followed by a space.
wxString FilterDoc::GetCommandLine() const {
    wxString line = "-i " + QuoteCommandLineValue(GetFilename()) + " ";
    line += m_image.GetTransform().GetCommandLine();
    for (int i = 0; i < kSizeValueCount; ++i) {
        // A negative stored value means the user never entered it, so only entered values reach
        // the command line.
        if (!IsSizeValueSet(i)) continue;
        // The value gets up to four decimals and a point whatever the locale, with its unit name
        // appended without a space.
        line += GetSizeOptionName(i) + " " + FormatSizeValue(i, 0, 4) + GetSizeUnitName(i) + " ";
    }
    // With no method, "-m" and an empty quoted "-s" still appear, so the option layout stays the
    // same.
    line += "-m " + (m_filter ? m_filter->GetKey() : wxString()) + " ";
    line += "-s \"" + (m_filter ? m_filter->ToCommandLine(false) : wxString()) + "\"";
    line.Trim(true);
    return line;
}

wxString FilterDoc::DescribeSize(int kind) const {
    if (kind < 0 || kind > 2) return wxString();
    // Kind selects a pair of size indices: 0 gives 0 and 1, 1 gives 2 and 3, 2 gives 4 and 5.
    const int a = kind * 2;
    const auto counts = [this](int i) { return IsSizeValueSet(i) && !IsPercentUnit(m_sizeUnits[i]); };
    if (!counts(a) && !counts(a + 1)) return wxString();
    // The first side that counts lends its unit to both: print width unset and print height in
    // centimetres gives both print sides in centimetres.
    const int unit = counts(a) ? m_sizeUnits[a] : m_sizeUnits[a + 1];
    if (kind == 0) {
        uint32_t w = 0, h = 0;
        GetOutputPixelSize(w, h);
        // The solved pixel size is shown, not the stored values, so one entered side still yields
        // both numbers.
        return wxString::Format("%u x %u", w, h);
    }
    if (kind == 1) {
        double w = 0, h = 0;
        ComputeOutputSize(nullptr, 0, nullptr, 0, &w, unit, &h, unit, nullptr, 0);
        return wxString::Format("%s x %s %s", FormatNumber(w, 1, 0, 2), FormatNumber(h, 1, 0, 2),
                                ::GetUnitName(unit, false));
    }
    const double resolution = GetOutputResolution(unit);
    return wxString::Format("%s %s", FormatNumber(resolution, 1, 0, 2), ::GetUnitName(unit, true));
}

wxString FilterDoc::GetProgressTitle() const {
    wxString size = DescribeSize(1);
    if (size.empty()) size = DescribeSize(0);
    const wxString resolution = DescribeSize(2);
    // Print size wins over pixel size; a resolution is joined with " @ ", or stands alone when
    // neither size counts.
    if (!resolution.empty()) size += (size.empty() ? "" : " @ ") + resolution;

    double w = 0, h = 0;
    ComputeOutputSize(&w, kUnitPercent, &h, kUnitPercent, nullptr, 0, nullptr, 0, nullptr, 0);
    const wxString pw = FormatNumber(w, 1, 0, 1);
    const wxString ph = FormatNumber(h, 1, 0, 1);
    // Sizes are solved as percentages with one decimal; equal sides show once as "50%", unequal
    // ones as "50% x 40%".
    const wxString percent = pw == ph ? pw + "%" : pw + "% x " + ph + "%";

    wxString name = wxFileName(GetFilename()).GetFullName();
    // Only a file opened without a forced format gets quotes around its name.
    if (m_sourceFormat.empty()) name = "'" + name + "'";
    if (!size.empty()) return wxString::Format(Tr(L"Resizing %s to %s (%s)"), name, size, percent);
    return wxString::Format(Tr(L"Resizing %s %s"), name, percent);
}

void FilterDoc::Describe(int lengthUnit, int resolutionUnit) const {
    // Returning early when message logging is off skips every size solve and format below.
    if (!wxLog::IsLevelEnabled(wxLOG_Message, wxLOG_COMPONENT)) return;
    if (!IsAbsoluteLength(lengthUnit)) lengthUnit = kUnitInch;
    if (resolutionUnit != kUnitDotsPerInch && resolutionUnit != kUnitDotsPerCentimetre)
        resolutionUnit = kUnitDotsPerInch;
    // One logger serves every report line, so all share this source location.
    wxLogger log(wxLOG_Message, __FILE__, __LINE__, "FilterDoc::Describe", wxLOG_COMPONENT);
    const auto line = [&log](const wxString& text) { log.Log("%s", text); };
    const wxString lengthName = ::GetUnitName(lengthUnit, false);
    const wxString resolutionName = ::GetUnitName(resolutionUnit, false);
    const auto number = [](double v, int decimals) { return FormatNumber(v, 1, 0, decimals); };

    // The transformed info reflects the edits, so the input size is the image after turns and
    // crop, and its x resolution converts both sides to print lengths.
    const BasicImageInfo info = m_image.GetTransformedInfo();
    const int W = static_cast<int>(info.GetWidth());
    const int H = static_cast<int>(info.GetHeight());
    const double D = info.GetXResolution();
    line(Tr(L"Input Information"));
    line(wxString::Format("\t" + Label(L"Name:") + " '%s'", GetFilename()));
    line(wxString::Format("\t" + Label(L"Pixel size") + ": %d x %d", W, H));
    line(wxString::Format("\t" + Label(L"Print size") + ": %s x %s %s @ %s %s",
                          number(::PixelsToLength(W, D, lengthUnit), 2), number(::PixelsToLength(H, D, lengthUnit), 2),
                          lengthName, number(ConvertDensity(D, kUnitDotsPerInch, resolutionUnit), 3),
                          resolutionName));
    line(wxString::Format("\t" + Label(L"Color-mode") + ": %s",
                          wxString::FromUTF8(m_image.GetPixelFormat().GetDescription(false).c_str())));

    line(Tr(L"Resize information"));
    // The action text is picked before translation; a value outside the three actions prints
    // "Unknown".
    const wchar_t* action = m_fileExistsAction == kSkipExisting ? L"Skip file"
                            : m_fileExistsAction == kUniqueName ? L"Create unique name"
                            : m_fileExistsAction == kOverwrite  ? L"Overwrite existing file"
                                                                : L"Unknown";
    line(wxString::Format("\t%s", Tr(L"When file exists:") + " " + Tr(action)));
    // Translated at each call: the language may have changed since the last.
    static const wchar_t* const labels[kSizeValueCount] = {L"Pixel width:",     L"Pixel height:",
                                                           L"Print width:",     L"Print height:",
                                                           L"Resolution width:", L"Resolution height:"};
    // Only entered values are listed, each with three decimals and its stored unit, in index
    // order.
    for (int i = 0; i < kSizeValueCount; ++i) {
        if (!IsSizeValueSet(i)) continue;
        line(wxString::Format("\t%s", wxString::Format("%s %s %s", Tr(labels[i]), number(m_sizeValues[i], 3),
                                                       ::GetUnitName(m_sizeUnits[i], false))));
    }

    line(Tr(L"Output Information"));
    line(wxString::Format("\t" + Label(L"Name:") + " '%s'", m_outputFileName.GetFullPath()));
    uint32_t ow = 0, oh = 0;
    GetOutputPixelSize(ow, oh);
    line(wxString::Format("\t" + Label(L"Pixel size") + ": %d x %d", static_cast<int>(ow), static_cast<int>(oh)));
    double pw = 0, ph = 0, resolution = 0;
    // The output print size and resolution are solved in the report's units, which may differ from
    // the units the user entered.
    ComputeOutputSize(nullptr, 0, nullptr, 0, &pw, lengthUnit, &ph, lengthUnit, &resolution, resolutionUnit);
    line(wxString::Format("\t" + Label(L"Print size") + ": %s x %s %s @ %s %s", number(pw, 2), number(ph, 2),
                          lengthName, number(resolution, 3), resolutionName));
    // An empty output format means the output keeps the input format.
    line(wxString::Format("\t" + Label(L"Format:") + " %s",
                          m_outputFormat.empty() ? Tr(L"Same as input format") : m_outputFormat));
}

bool FilterDoc::ReloadIfSourceIs(const wxString& name) {
    // A name that differs returns false without touching the image; a match reloads, which clears
    // the edit history.
    if (wxFileName(GetFilename()).GetFullPath() != wxFileName(name).GetFullPath()) return false;
    return ReloadImage();
}
