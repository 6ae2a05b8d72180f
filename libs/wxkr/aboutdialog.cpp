#include "libs/wxkr/aboutdialog.h"

#include <wx/button.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/weblinks.h"

extern const EmbeddedBlock embedded_about;

const char* const kReleaseDateText = "Feb 26 2014";

namespace {

constexpr const char* kPictureFile = "about.png";
constexpr int kPictureWidth = 415, kPictureHeight = 232;
constexpr const char* kToolkitSite = "https://www.wxwidgets.org/";

// Wraps the translated text in a wxString so it can be joined straight into the page.
wxString T(const wchar_t* english) { return wxString(Translate(english)); }

const wchar_t* const kMonths[12] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                    L"July",    L"August",   L"September", L"October", L"November", L"December"};

// "Mmm dd yyyy" as the compiler writes dates.
bool ParseReleaseDate(const wxString& text, int& day, int& month, int& year) {
    // Matches the three-letter English month abbreviations at the start of the text,
    // case-sensitively; anything else leaves month at -1 and fails.
    static const char* const abbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const wxString name = text.Left(3);
    month = -1;
    for (int m = 0; m < 12; ++m)
        if (name == abbreviations[m]) month = m;
    long d = 0, y = 0;
    // A single-digit day is padded with a space, leaving two spaces after the month; stripping
    // them first lets BeforeFirst(' ') yield the day and AfterFirst the year.
    wxString rest = text.Mid(3).Strip(wxString::both);
    if (month < 0 || !rest.BeforeFirst(' ').ToLong(&d) || !rest.AfterFirst(' ').Strip(wxString::both).ToLong(&y))
        return false;
    // Only the ranges are checked, so a day of 31 is accepted in any month.
    if (d < 1 || d > 31 || y < 1900 || y > 9999) return false;
    day = static_cast<int>(d);
    year = static_cast<int>(y);
    return true;
}

wxString Link(const wxString& address, const wxString& label) {
    return "<a href=\"" + address + "\">" + label + "</a>";
}

// Registered once per toolkit start: the toolkit drops its handlers when it
// shuts down, and the host may start it again in one process.
void EnsureMemoryFileSystem() {
    if (!wxFileSystem::HasHandlerForPath("memory:about.png")) wxFileSystem::AddHandler(new wxMemoryFSHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

void RemovePicture() {
    // Opening a missing file would log an error; the null log keeps the existence probe silent.
    wxLogNull quiet;
    wxFileSystem fs;
    if (wxFSFile* file = fs.OpenFile(wxString("memory:") + kPictureFile)) {
        delete file;
        wxMemoryFSHandler::RemoveFile(kPictureFile);
    }
}

void AddPicture() {
    // Drops any earlier copy first, so showing the dialog again never adds the same name twice.
    RemovePicture();
    const EmbeddedBlock& block = embedded_about;
    // Skips the first four bytes of the block and registers the rest as the PNG that the page's
    // img tag names.
    wxMemoryFSHandler::AddFileWithMimeType(kPictureFile, block.data + 4, block.size - 4, "image/png");
}

}  // namespace

wxString AboutTitle(const wxString& productName, const wxString& version) {
    wxString title = wxString::Format(T(L"About %s"), productName);
    if (!version.empty()) title += " " + version;
    return title;
}

// Returns an empty string for unparsable text. Otherwise the day gets two digits and the month is
// translated; for de_DE a ". " follows the day, else a single space.
wxString FormatReleaseDate(const wxString& dateText) {
    int day = 0, month = 0, year = 0;
    if (!ParseReleaseDate(dateText, day, month, year)) return wxString();
    const bool german = wxString(GetLanguageLocale(GetCurrentLanguage())) == "de_DE";
    return wxString::Format("%02d", day) + (german ? ". " : " ") + T(kMonths[month]) + wxString::Format(" %d", year);
}

wxString BuildAboutPage(const AboutPageContent& c) {
    wxString page = "<html>" + GetHtmlCharsetHead();
    page += wxString::Format("<body bgcolor=\"#%02x%02x%02x\">", c.background.Red(), c.background.Green(),
                             c.background.Blue());
    page += "<center><img src=\"memory:about.png\"></center><br><br>";
    page += "<font size=+1>";
    page += wxString::Format("<center><b>%s&nbsp;(%s-bit)</b></center>", c.productName + " " + c.version, "64");
    page += "</font>";
    page += "<br><br><table><tr><td>" + T(L"Release date:") + "</td><td>" + FormatReleaseDate(c.releaseDate) +
            "</td></tr></table>";

    int day = 0, month = 0, year = 0;
    if (!ParseReleaseDate(c.releaseDate, day, month, year)) year = wxDateTime::GetCurrentYear();
    page += "<br><br>" + wxString::Format(
                             "Amplora Pro is copyright &copy; 2004-%d Halvaro. All rights reserved. This program "
                             "is licensed, not sold: its use is governed by the licence agreement that came with it.",
                             year);

    page += "<br><br>";
    const wchar_t* support = L"Get Support";
    // With language 0, or when "Get Support" has a translation, two labelled links are shown;
    // otherwise a table shows each address as its own link text.
    if (GetCurrentLanguage() == 0 || Translate(support) != support) {
        page += "<center>" + Link(GetHomePageUrl(kOwnProductId), T(L"Visit Website")) + "<br><br>" +
                Link(GetSupportPageUrl(kOwnProductId), T(support)) + "</center>";
    } else {
        const wxString home = GetMakerHomePageUrl();
        const wxString supportPage = GetSupportPageUrl(kOwnProductId);
        page += "<table><tr><td>" + T(L"Internet-site") + " :</td><td>" + Link(home, home) + "</td></tr>";
        page += "<tr><td>" + T(L"Support") + " :</td><td>" + Link(supportPage, supportPage) + "</td></tr></table>";
    }

    page += "<hr>" + T(L"This software uses wxWidgets. For more information go to:") + " " +
            Link(kToolkitSite, kToolkitSite);
    if (c.creditFlags & kCreditJpeg)
        page += "<hr>This software is based in part on the work of the Independent JPEG Group.";
    if (c.creditFlags & kCreditTiff)
        page += "<hr>" + T(L"This software uses LibTIFF which is:") +
                "<br><br>Copyright (c) 1988-1997 Sam Leffler<br>Copyright (c) 1991-1997 Silicon Graphics, Inc.";
    if (!c.photoCredits.empty()) {
        page += "<hr>" + T(L"Photo copyrights:") + "<br>";
        for (const wxString& credit : c.photoCredits) page += "<br>" + credit;
    }
    if (!c.thanks.empty()) {
        page += "<hr>" + T(L"Special thanks to:") + "<br><br>";
        wxString line;
        // Names are joined with ", " and the line is flushed before a name once the length so far
        // plus that name reaches 71. For example, 60 characters plus a 12-character name gives 72,
        // so the line goes to the page and a new one starts with "<br>", whose four characters
        // count toward the next limit.
        for (size_t i = 0; i < c.thanks.size(); ++i) {
            if (i > 0) {
                line += ",";
                if (line.length() + c.thanks[i].length() < 71) {
                    line += " ";
                } else {
                    page += line;
                    line = "<br>";
                }
            }
            line += c.thanks[i];
        }
        page += line;
    }
    page += "</body></html>";
    // Writes the l of any &lang= query as %6C, so the HTML parser cannot read &lang as the start
    // of a character entity; the browser decodes it back to l.
    page.Replace("&lang=", "&%6Cang=");
    return page;
}

void MyHtmlWindow::OnLinkClicked(const wxHtmlLinkInfo& link) { OpenUrlInDefaultBrowser(link.GetHref()); }

wxAboutDialog::wxAboutDialog(wxWindow* parent, const wxString& productName, const wxString& version,
                             int creditFlags, const std::vector<wxString>& thanks,
                             const std::vector<wxString>& photoCredits)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog") {
    SetTitle(AboutTitle(productName, version));
    // Clears any application-wide cursor and gives the dialog the standard arrow.
    wxSetCursor(wxNullCursor);
    SetCursor(*wxSTANDARD_CURSOR);

    // Handlers and the picture must be in place before SetPage, since the page loads
    // memory:about.png while it is laid out.
    EnsureMemoryFileSystem();
    AddPicture();
    m_html = new MyHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxHW_SCROLLBAR_AUTO | wxBORDER_SUNKEN, "htmlWindow");
    AboutPageContent content;
    content.productName = productName;
    content.version = version;
    content.creditFlags = creditFlags;
    content.thanks = thanks;
    content.photoCredits = photoCredits;
    content.background = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    m_html->SetPage(BuildAboutPage(content));

    auto* close = new wxButton(this, wxID_CANCEL, T(L"Close"), wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    close->SetDefault();

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(m_html, 3, wxEXPAND | wxTOP, 5);
    // The HTML area is at least 456 x 464 pixels: 110% of the picture's 415 width and 200% of its
    // 232 height, with integer division.
    column->SetItemMinSize(m_html, kPictureWidth * 110 / 100, kPictureHeight * 200 / 100);
    column->Add(close, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 10);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxALL, 5);
    SetSizer(outer);
    outer->SetSizeHints(this);
    Centre(wxBOTH);
}

// Takes the picture out of the memory file system so it does not outlive the dialog.
wxAboutDialog::~wxAboutDialog() { RemovePicture(); }

void ShowAboutDialog(wxWindow* parent, const wxString& productName, const wxString& version, int creditFlags,
                     const std::vector<wxString>& thanks, const std::vector<wxString>& photoCredits) {
    // Returns without showing anything when called off the main thread.
    wxCHECK_RET(wxIsMainThread(), "the about dialog is shown on the main thread only");
    auto* dialog = new wxAboutDialog(parent, productName, version, creditFlags, thanks, photoCredits);
    dialog->ShowModal();
    // The dialog is destroyed right after the modal loop ends, which also runs the destructor that
    // removes the picture.
    dialog->Destroy();
}
