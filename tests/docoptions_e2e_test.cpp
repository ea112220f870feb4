// A local document's properties sheet driven as the user would: the options page, the tab and
// guide stops pages and the COBOL change-tag page, applied, cancelled and refused, with the
// document's settings and its database record compared after each step.
#include "documents/tarnldoc.h"

#include "app/cobxpage.h"
#include "app/docinfopage.h"
#include "platform/ui/dlgtesthelp.h"
#include "app/docoptpage.h"
#include "app/tabspage.h"
#include "app/tarnvaleapp.h"
#include "documents/docarch.h"
#include "documents/hostdocfixture.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/propsheet.h"
#include "resources/dialogs_prefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

using namespace conntest;

namespace {

// Each test stores a script in fDrive and then calls OnEditOptions on a document opened from a
// small temporary file. The modal responder installed by SetUp hands the property sheet to that
// script, which works the controls and closes the sheet, and it records the text of other modal
// requests in fMessages. Checks inside the script see the sheet while it is open; those after
// OnEditOptions see what remained in the document and its archive record. These enumerators are
// the page indexes given to PageAt, so they must keep the sheet's page order, from 0 to 4.
enum { kOptionsPage, kCOBXPage, kInfoPage, kTabsPage, kGuidesPage };

// Tests a zero-based column, with the high bit of each byte as the lowest column: column 10 is
// byte 1, mask 0x20. The pages' IsStopSet counts from one, so IsStopSet(11) there matches Bit(map,
// 10) here.
bool Bit(const unsigned char* map, long column0) { return (map[column0 / 8] & (0x80 >> (column0 % 8))) != 0; }

class DocumentOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/docoptions-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
        // The list is in place before the document is opened, as the tests need the document to
        // have an archive record.
        GetTarnvaleApp().fDocArchiveList =
            new CDocArchiveList((fFolder + "/DADEDUV.DAT").c_str(), (fFolder + "/DADEDUV.BKP").c_str());
        // A property sheet goes to the script, whose return value becomes the dialog's result.
        // Anything else is logged and answered with OK, so a message box never blocks the test.
        fOld = SetModalResponder([this](const TModalRequest& r) {
            if (r.kind == TModalRequest::Dialog)
                if (auto* sheet = dynamic_cast<CPropertySheet*>(r.dialog); sheet && fDrive)
                    return fDrive(*sheet);
            fMessages.push_back(r.text.GetString());
            return IDOK;
        });
        const std::string path = fFolder + "/sample.txt";
        // Two lines, the first with a tab; the information page test counts on the two.
        std::ofstream(path) << "alpha\tbeta\ngamma\n";
        fDocument = new CWKLocalDoc;
        CEditError error;
        ASSERT_TRUE(fDocument->OnOpenDocument(path.c_str(), 0, 0, &error));
        ASSERT_NE(fDocument->fDocArchive, nullptr);
    }
    // Runs even when an assertion stops SetUp, hence the null test. The document is closed while
    // the archive list still exists, and only then is the list deleted.
    void TearDown() override
    {
        if (fDocument)
            fDocument->OnCloseDocument();
        SetModalResponder(fOld);
        delete GetTarnvaleApp().fDocArchiveList;
        GetTarnvaleApp().fDocArchiveList = nullptr;
        ResetApplication();
        (void)!system(("rm -rf '" + fFolder + "'").c_str());
    }

    // Activates the page before returning it. The cast is unchecked, so Page must be the class at
    // that index; tabs and guides share one class. EXPECT is used because ASSERT needs a function
    // returning void.
    template <class Page>
    static Page& PageAt(CPropertySheet& sheet, int index)
    {
        EXPECT_TRUE(sheet.SetActivePage(index));
        return *static_cast<Page*>(sheet.GetPage(index));
    }

    std::string fFolder;
    // Not deleted by the fixture; OnCloseDocument ends its use.
    CWKLocalDoc* fDocument = nullptr;
    TModalResponder fOld;
    std::function<int(CPropertySheet&)> fDrive;
    std::vector<std::string> fMessages;
};

TEST_F(DocumentOptions, ApplyTakesTheSettingsAndCancelKeepsThem)
{
    // Kept for the end, where a cancelled click on the detabbed box must have left this value
    // alone.
    const BOOL detabbed = fDocument->fDisplayDetabbedColumn;
    fDrive = [&](CPropertySheet& sheet) {
        EXPECT_EQ(sheet.GetTitle(), "Properties for " + fDocument->GetUIName());
        auto& options = PageAt<CDocOptionsPropertyPage>(sheet, kOptionsPage);
        // A local file shows its line termination, not a language.
        EXPECT_TRUE(options.IsDlgItemVisible(IDC_OPT_LINE_TERM));
        EXPECT_FALSE(options.IsDlgItemVisible(IDC_OPT_LANGUAGE));
        EXPECT_FALSE(sheet.IsApplyEnabled());
        options.ClickDlgItem(IDC_OPT_SPACES_FOR_TABS);
        EXPECT_TRUE(sheet.IsApplyEnabled());
        // Apply follows the difference from the document's settings, not the mere fact of a click,
        // so a second click turns it off again.
        options.ClickDlgItem(IDC_OPT_SPACES_FOR_TABS);   // back as it was
        EXPECT_FALSE(sheet.IsApplyEnabled());
        options.ClickDlgItem(IDC_OPT_SPACES_FOR_TABS);
        options.TypeDlgItemText(IDC_OPT_RECORD_LENGTH, "120");
        options.ChooseDlgItem(IDC_OPT_LINE_TERM, options.ComboFindStringExact(IDC_OPT_LINE_TERM, "Macintosh (cr)"));
        GrabDialog(sheet, "docoptions_options.png");

        auto& tabs = PageAt<CTabsPropertyPage>(sheet, kTabsPage);
        EXPECT_FALSE(tabs.IsDlgItemEnabled(IDC_TABS_REVERT));
        // The document starts with a stop every 4 columns: the "Every" button clears them.
        tabs.TypeDlgItemText(IDC_TABS_EVERY, "4");
        EXPECT_EQ(tabs.GetDlgItemText(IDC_TABS_EVERY_SET), "&Clear");
        tabs.ClickDlgItem(IDC_TABS_EVERY_SET);
        EXPECT_FALSE(tabs.IsStopSet(5));
        // With the stops of every 4 columns gone none is left, so there is nothing for Clear All
        // to do.
        EXPECT_FALSE(tabs.IsDlgItemEnabled(IDC_TABS_CLEAR_ALL));
        tabs.ClickDlgItem(IDC_TABS_REVERT);
        EXPECT_TRUE(tabs.IsStopSet(5));
        EXPECT_FALSE(tabs.IsDlgItemEnabled(IDC_TABS_REVERT));
        tabs.ClickDlgItem(IDC_TABS_CLEAR_ALL);
        EXPECT_FALSE(tabs.IsStopSet(5));
        tabs.TypeDlgItemText(IDC_TABS_EVERY, "8");
        EXPECT_EQ(tabs.GetDlgItemText(IDC_TABS_EVERY_SET), "&Set");
        tabs.ClickDlgItem(IDC_TABS_EVERY_SET);
        // Stops of every 8 fall on columns 1 + 8k: 9, 17 and so on up to 8169 (k = 1021), the last
        // within the record length limit of 8172. Column 8 itself is not one.
        EXPECT_TRUE(tabs.IsStopSet(9));
        EXPECT_TRUE(tabs.IsStopSet(17));
        EXPECT_TRUE(tabs.IsStopSet(8169));
        EXPECT_FALSE(tabs.IsStopSet(8));
        EXPECT_EQ(tabs.GetDlgItemText(IDC_TABS_EVERY_SET), "&Clear");
        EXPECT_TRUE(tabs.IsDlgItemEnabled(IDC_TABS_REVERT));
        // While the sheet is open the document shows the stops being edited.
        EXPECT_TRUE(Bit(fDocument->GetTabBitmap(), 8));
        GrabDialog(sheet, "docoptions_tabs.png");

        auto& guides = PageAt<CTabsPropertyPage>(sheet, kGuidesPage);
        guides.TypeDlgItemText(IDC_TABS_AT, "10");
        EXPECT_EQ(guides.fPosition, 10);
        guides.ClickDlgItem(IDC_TABS_AT_SET);
        // One step up from 10 gives 11, so the two guides are neighbours and show that setting one
        // keeps the other.
        guides.SpinDlgItem(IDC_TABS_AT_SPIN, 1);
        EXPECT_EQ(guides.GetDlgItemText(IDC_TABS_AT), "11");
        guides.ClickDlgItem(IDC_TABS_AT_SET);
        EXPECT_TRUE(guides.IsStopSet(10));
        EXPECT_TRUE(guides.IsStopSet(11));

        sheet.ClickDlgItem(ID_APPLY_NOW);
        EXPECT_FALSE(sheet.IsEnded());
        EXPECT_FALSE(sheet.IsApplyEnabled());
        EXPECT_TRUE(fDocument->fConvertTabsToSpaces);
        EXPECT_EQ(fDocument->fDocumentWidth, 120);
        EXPECT_EQ(fDocument->GetLineTermType(), 2);
        EXPECT_TRUE(Bit(fDocument->fTabBitmap, 8));
        EXPECT_TRUE(Bit(fDocument->fTabBitmap, 16));
        // Column 5 belongs to the old stops of every 4 but not to the new ones of every 8, so this
        // bit tells the two sets apart; columns 9 and 17 are in both.
        EXPECT_FALSE(Bit(fDocument->fTabBitmap, 4));
        EXPECT_TRUE(Bit(fDocument->fGuideBitmap, 9));
        EXPECT_TRUE(Bit(fDocument->fGuideBitmap, 10));
        CDocArchive* record = fDocument->fDocArchive;
        EXPECT_TRUE(record->GetConvertTabsToSpacesChanged());
        EXPECT_TRUE(record->GetConvertTabsToSpaces());
        EXPECT_TRUE(record->GetTabsChanged());
        unsigned char stored[kTabBitmapBytes] = {};
        record->GetTabs(stored, kTabBitmapBytes);
        EXPECT_TRUE(Bit(stored, 16));
        record->GetGuides(stored, kTabBitmapBytes);
        // The buffer held the tabs before, but column 11 is no stop of every 8, so this bit can
        // only come from the guides.
        EXPECT_TRUE(Bit(stored, 10));

        // After Apply, setting the box back is a change again.
        auto& again = PageAt<CDocOptionsPropertyPage>(sheet, kOptionsPage);
        again.ClickDlgItem(IDC_OPT_SPACES_FOR_TABS);
        EXPECT_TRUE(sheet.IsApplyEnabled());
        again.ClickDlgItem(IDC_OPT_DETABBED);
        auto& tabsAgain = PageAt<CTabsPropertyPage>(sheet, kTabsPage);
        // Edits made after Apply, here and on the options page, are pending when Cancel is
        // clicked, so the checks below must find the applied values.
        tabsAgain.ClickDlgItem(IDC_TABS_CLEAR_ALL);
        sheet.ClickDlgItem(IDCANCEL);
        return IDCANCEL;
    };
    fDocument->OnEditOptions();
    EXPECT_TRUE(fMessages.empty());
    EXPECT_TRUE(fDocument->fConvertTabsToSpaces);
    EXPECT_EQ(fDocument->fDisplayDetabbedColumn, detabbed);
    EXPECT_TRUE(Bit(fDocument->fTabBitmap, 8));
    // The substitutes serve only while the sheet is open; one left behind would keep showing
    // cancelled stops.
    EXPECT_EQ(fDocument->fTabBitmapSubstitute, nullptr);
    EXPECT_EQ(fDocument->fGuideBitmapSubstitute, nullptr);
}

TEST_F(DocumentOptions, RecordLengthOutsideItsRangeKeepsTheSheetOpen)
{
    const long width = fDocument->fDocumentWidth;
    fDrive = [&](CPropertySheet& sheet) {
        auto& options = PageAt<CDocOptionsPropertyPage>(sheet, kOptionsPage);
        // One more than the largest length accepted.
        options.TypeDlgItemText(IDC_OPT_RECORD_LENGTH, "8173");
        sheet.ClickDlgItem(IDOK);
        EXPECT_FALSE(sheet.IsEnded());
        // The refused OK left the sheet open, so the script has to close it itself.
        sheet.ClickDlgItem(IDCANCEL);
        return IDCANCEL;
    };
    fDocument->OnEditOptions();
    ASSERT_FALSE(fMessages.empty());
    EXPECT_EQ(fMessages.back(), "Please enter an integer between 1 and 8172.");
    EXPECT_EQ(fDocument->fDocumentWidth, width);
}

TEST_F(DocumentOptions, TheTagPageRefusesATagLongerThanEightCharacters)
{
    // Set before the sheet opens, since the tag page is enabled or disabled according to the
    // document's language.
    fDocument->fLanguageCode = 4;
    fDrive = [&](CPropertySheet& sheet) {
        auto& cobx = PageAt<CCOBXPropertyPage>(sheet, kCOBXPage);
        EXPECT_TRUE(cobx.IsEnabled());
        cobx.ChooseDlgItem(IDC_COBX_DATE, 5);   // CCYYMMDD fills the tag
        EXPECT_FALSE(cobx.IsDlgItemEnabled(IDC_COBX_PREFIX));
        EXPECT_FALSE(cobx.IsDlgItemEnabled(IDC_COBX_SUFFIX));
        // The eight-character date had locked the prefix, so the date is taken away to let one be
        // typed.
        cobx.ChooseDlgItem(IDC_COBX_DATE, 0);
        cobx.TypeDlgItemText(IDC_COBX_PREFIX, "ABC");
        cobx.ChooseDlgItem(IDC_COBX_DATE, 5);
        // Prefix and date now make 3 + 8 = 11 characters. The prefix stays enabled so that the
        // user can shorten it.
        EXPECT_TRUE(cobx.IsDlgItemEnabled(IDC_COBX_PREFIX));
        EXPECT_EQ(cobx.GetDlgItemText(IDC_COBX_TAG).GetLength(), 11);
        GrabDialog(sheet, "docoptions_cobx.png");
        sheet.ClickDlgItem(IDOK);
        EXPECT_FALSE(sheet.IsEnded());
        cobx.TypeDlgItemText(IDC_COBX_PREFIX, "");
        cobx.ClickDlgItem(IDC_COBX_DISPLAY);
        sheet.ClickDlgItem(IDOK);
        EXPECT_TRUE(sheet.IsEnded());
        return IDOK;
    };
    fDocument->OnEditOptions();
    // Comparing the whole list shows that the first OK gave one message and the second, with the
    // tag back to eight characters, gave none.
    EXPECT_EQ(fMessages, std::vector<std::string>{"Tag longer than eight characters."});
    EXPECT_EQ(fDocument->fCOBXDateFormat, 5);
    EXPECT_TRUE(fDocument->fDisplayCOBXTags);
    EXPECT_TRUE(fDocument->fDocArchive->GetCOBXTagsChanged());
    EXPECT_EQ(fDocument->fDocArchive->GetCOBXTagDateFormat(), 5);
    EXPECT_TRUE(fDocument->fDocArchive->GetCOBXDisplayTags());
}

TEST_F(DocumentOptions, TheTagPageOfAnotherLanguageIsDisabledAndAppliesNothing)
{
    fDrive = [&](CPropertySheet& sheet) {
        auto& cobx = PageAt<CCOBXPropertyPage>(sheet, kCOBXPage);
        EXPECT_FALSE(cobx.IsEnabled());
        EXPECT_FALSE(cobx.IsDlgItemEnabled(IDC_COBX_DATE));
        EXPECT_FALSE(cobx.IsDlgItemEnabled(IDC_COBX_DISPLAY));
        sheet.ClickDlgItem(IDOK);
        return IDOK;
    };
    fDocument->OnEditOptions();
    // OK was clicked, yet the disabled page must not mark the tags as changed in the record.
    EXPECT_FALSE(fDocument->fDocArchive->GetCOBXTagsChanged());
}

TEST_F(DocumentOptions, TheInformationPageListsTheDocumentAndCopiesTheList)
{
    fDrive = [&](CPropertySheet& sheet) {
        auto& info = PageAt<CDocInfoPropertyPage>(sheet, kInfoPage);
        const std::vector<std::string> rows = info.GetRows();
        // Guards the indexing below. ASSERT cannot be used in a lambda that returns a value, so
        // the failure is added by hand and the sheet closed.
        if (rows.size() < 3) {
            ADD_FAILURE() << "too few rows";
            sheet.ClickDlgItem(IDCANCEL);
            return IDCANCEL;
        }
        EXPECT_EQ(rows[0], "Document:");
        // The newline that ends the file does not start a third line.
        EXPECT_EQ(rows[1], "     Lines\t2");
        EXPECT_NE(std::find(rows.begin(), rows.end(), "Cache Statistics:"), rows.end());
        // A local document has no connection, traffic, response or server rows.
        for (const char* heading : {"Connection:", "Transmit Queue:", "Connection Response Time:", "Server settings:"})
            EXPECT_EQ(std::find(rows.begin(), rows.end(), heading), rows.end()) << heading;
        EXPECT_EQ(info.GetDlgItemText(IDC_INFO_FILE), fDocument->fActualFilename);
        GrabDialog(sheet, "docoptions_info.png");
        info.ClickDlgItem(IDC_INFO_COPY);
        std::string copied;
        EXPECT_TRUE(sysclip::GetText(copied));
        EXPECT_EQ(copied.find("Yarlo"), 0u);
        // The copy puts the file name straight under the heading, where the list on the page has
        // the line count, and ends lines with CR LF.
        EXPECT_NE(copied.find("Document:\r\n     " + std::string(fDocument->fActualFilename.GetString())), std::string::npos);
        EXPECT_EQ(info.GetRows(), rows);
        sheet.ClickDlgItem(IDCANCEL);
        return IDCANCEL;
    };
    fDocument->OnEditOptions();
}

} // namespace
