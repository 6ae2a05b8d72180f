// The about dialog: the product's picture, name, version and release date,
// the maker's links, the copyright notice and the credits as one HTML page.
// Main thread only.
#pragma once

#include <wx/colour.h>
#include <wx/datetime.h>
#include <wx/dialog.h>
#include <wx/html/htmlwin.h>
#include <wx/string.h>

#include <vector>

// Credit flags.
constexpr int kCreditJpeg = 1;
constexpr int kCreditTiff = 2;

// The release date shown ("Feb 26 2014").
extern const char* const kReleaseDateText;

struct AboutPageContent {
    wxString productName;
    wxString version;
    int creditFlags = kCreditJpeg | kCreditTiff;
    std::vector<wxString> thanks;
    std::vector<wxString> photoCredits;
    wxColour background;       // the page colour (the button face)
    wxString releaseDate = kReleaseDateText;
};

// "About <product>[ <version>]".
wxString AboutTitle(const wxString& productName, const wxString& version);
// The release date as "26 February 2014" ("26. Februar 2014" in German), the
// month name from the translation table; empty when the text does not parse.
wxString FormatReleaseDate(const wxString& dateText);
// The whole page; the picture is memory:about.png.
wxString BuildAboutPage(const AboutPageContent& content);

class MyHtmlWindow : public wxHtmlWindow {
public:
    using wxHtmlWindow::wxHtmlWindow;
    // Opens the address in the browser (when the launcher's checks allow).
    void OnLinkClicked(const wxHtmlLinkInfo& link) override;
};

class wxAboutDialog : public wxDialog {
public:
    wxAboutDialog(wxWindow* parent, const wxString& productName, const wxString& version, int creditFlags,
                  const std::vector<wxString>& thanks, const std::vector<wxString>& photoCredits);
    ~wxAboutDialog() override;

    MyHtmlWindow* GetHtmlWindow() const { return m_html; }

private:
    MyHtmlWindow* m_html = nullptr;
};

// Builds the dialog, shows it modally and destroys it.
void ShowAboutDialog(wxWindow* parent, const wxString& productName, const wxString& version, int creditFlags,
                     const std::vector<wxString>& thanks, const std::vector<wxString>& photoCredits);
