// The about page as text: colours, dates, links, credits and wrapping.
#include <gtest/gtest.h>

#include "libs/wxkr/aboutdialog.h"
#include "libs/wxkr/language.h"
#include "settings_fixture.h"

namespace {

class AboutPageTest : public SettingsTest {
protected:
    // Language 0 is set back before the settings fixture tears down, because some tests switch to
    // German or to a loaded translation table and later tests expect the untranslated texts.
    void TearDown() override {
        SetLanguage(0);
        SettingsTest::TearDown();
    }
    // The minimal content every test starts from; the grey 240, 240, 240 is what the first check
    // expects as #f0f0f0, since 240 is 0xf0.
    static AboutPageContent Content() {
        AboutPageContent c;
        c.productName = "Amplora Pro";
        c.version = "3.5";
        c.background = wxColour(240, 240, 240);
        return c;
    }
};

TEST_F(AboutPageTest, ColoursTitleAndDate) {
    AboutPageContent c = Content();
    EXPECT_NE(BuildAboutPage(c).Find("<body bgcolor=\"#f0f0f0\">"), wxNOT_FOUND);
    // Components 0 and 8 check that each component keeps two lowercase hex digits, giving #0008ff
    // rather than #08ff.
    c.background = wxColour(0, 8, 255);
    const wxString page = BuildAboutPage(c);
    EXPECT_NE(page.Find("<body bgcolor=\"#0008ff\">"), wxNOT_FOUND);
    EXPECT_NE(page.Find("<center><b>Amplora Pro 3.5&nbsp;(64-bit)</b></center>"), wxNOT_FOUND);
    EXPECT_NE(page.Find("<img src=\"memory:about.png\">"), wxNOT_FOUND);
    EXPECT_NE(page.Find("2004-2014 Halvaro"), wxNOT_FOUND);
    EXPECT_TRUE(page.StartsWith("<html>"));
    EXPECT_TRUE(page.EndsWith("</body></html>"));

    // With an empty version, the title drops both the version and the space before it.
    EXPECT_EQ(AboutTitle("Amplora Pro", ""), "About Amplora Pro");
    EXPECT_EQ(AboutTitle("Amplora Pro", "3.5"), "About Amplora Pro 3.5");
    // The date is read as month abbreviation, day and year; a missing day or an unknown month name
    // gives an empty string rather than a partial date.
    EXPECT_EQ(FormatReleaseDate("Feb 26 2014"), "26 February 2014");
    EXPECT_EQ(FormatReleaseDate("Feb 2014"), "");
    EXPECT_EQ(FormatReleaseDate("Xyz 26 2014"), "");
    // Month names and day punctuation follow the current language, so the German index turns the
    // same input into "26. Februar 2014".
    SetLanguage(FindLanguageIndex("de_DE", false));
    EXPECT_EQ(FormatReleaseDate("Feb 26 2014"), "26. Februar 2014");
    // A date that does not parse gives the current year in the notice.
    c.releaseDate = "soon";
    EXPECT_NE(BuildAboutPage(c).Find(wxString::Format("2004-%d Halvaro", wxDateTime::GetCurrentYear())), wxNOT_FOUND);
}

TEST_F(AboutPageTest, LinksHideTheLanguageParameter) {
    const wxString page = BuildAboutPage(Content());
    // The literal "&lang=" never appears: the parameter is written with its l percent-encoded as
    // %6C, and under language 0 its value starts with en_.
    EXPECT_EQ(page.Find("&lang="), wxNOT_FOUND);
    EXPECT_NE(page.Find("&%6Cang=en_"), wxNOT_FOUND);
    // With an English support text, the support link is a centred anchor whose query names the
    // product with the space turned into an underscore.
    EXPECT_NE(page.Find("<center><a href=\"https://service.halvaro.example/visit.php?page=home&product=Amplora_Pro_3"),
              wxNOT_FOUND);
    EXPECT_NE(page.Find(">Get Support</a></center>"), wxNOT_FOUND);
    // The toolkit credit uses the wxWidgets address as its own link text.
    EXPECT_NE(page.Find("<a href=\"https://www.wxwidgets.org/\">https://www.wxwidgets.org/</a>"), wxNOT_FOUND);
}

TEST_F(AboutPageTest, CreditsAndThanks) {
    AboutPageContent c = Content();
    // With no credit flags and no photo or thanks lists, neither library notice is written.
    c.creditFlags = 0;
    wxString page = BuildAboutPage(c);
    EXPECT_EQ(page.Find("Independent JPEG Group"), wxNOT_FOUND);
    EXPECT_EQ(page.Find("LibTIFF"), wxNOT_FOUND);
    // The toolkit's line is the only rule when the lists are empty.
    wxString rules = page;
    // Replace returns how many occurrences it replaced, which is used here to count the <hr>
    // rules.
    EXPECT_EQ(rules.Replace("<hr>", ""), 1u);

    c.creditFlags = kCreditJpeg | kCreditTiff;
    c.photoCredits = {"Photo one", "Photo two"};
    // Entries of 30, 30, 20 and 5 characters exercise the wrapping of the thanks list at 71
    // characters, checked below.
    const wxString a(30, 'a'), b(30, 'b'), d(20, 'd'), e(5, 'e');
    c.thanks = {a, b, d, e};
    page = BuildAboutPage(c);
    EXPECT_NE(page.Find("<hr>This software is based in part on the work of the Independent JPEG Group."), wxNOT_FOUND);
    EXPECT_NE(page.Find("<hr>This software uses LibTIFF which is:<br><br>Copyright (c) 1988-1997 Sam Leffler<br>"),
              wxNOT_FOUND);
    EXPECT_NE(page.Find("<hr>Photo copyrights:<br><br>Photo one<br>Photo two"), wxNOT_FOUND);
    // a, + b is 61 < 71: same line; "a, b," (63) + d (20) reaches 71: new line.
    EXPECT_NE(page.Find("<hr>Special thanks to:<br><br>" + a + ", " + b + ",<br>" + d + ", " + e + "</body>"),
              wxNOT_FOUND);
}

}  // namespace

namespace {

TEST_F(AboutPageTest, WithoutATranslatedSupportLinkTheLinksFormATable) {
    // Two languages by three keys: the first row holds the English keys and the second the
    // translations, with nullptr marking a key that has no translation.
    const char* const table[] = {
        "Get Support", "Internet-site", "Support",  // English keys
        nullptr,       "Netzseite",     "Hilfe",    // "Get Support" untranslated
    };
    UseTranslationTable(table, 2, 3);
    SetLanguage(1);
    const wxString page = BuildAboutPage(Content());
    // The table is unset as soon as the page is built, so later tests see the normal texts again.
    UseTranslationTable(nullptr, 0, 0);
    EXPECT_NE(page.Find("<table><tr><td>Netzseite :</td><td><a href=\"https://www.halvaro.example/\">"
                        "https://www.halvaro.example/</a></td></tr><tr><td>Hilfe :</td><td><a href=\""
                        "https://service.halvaro.example/visit.php?page=support"),
              wxNOT_FOUND);
    // In this table layout no centred link is written at all.
    EXPECT_EQ(page.Find("<center><a href"), wxNOT_FOUND);
}

}  // namespace
