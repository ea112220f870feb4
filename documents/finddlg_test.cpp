// The find and replace dialog driven as a user would, through the modal responder.
#include "documents/finddlg.h"

#include "platform/ui/dlgtesthelp.h"
#include "resources/dialogs_edit.h"

#include <string>
#include <vector>

namespace {

using Messages = std::vector<std::string>;

// Google Test builds a new fixture for each test, so no history passes from one test to another.
// Within a test the same fDialog is shown again and again, which is how settings and recent
// searches carry over between Run calls.
class SearchDialog : public ::testing::Test {
protected:
    // The callback works the open dialog and returns the id of the button that closes it. Run
    // gives back the dialog's result, which can differ from that id: returning IDC_SEARCH_FORWARD
    // yields IDOK.
    int Run(std::function<int(CSearchDialog&)> drive) { return fDriver.Run<CSearchDialog>(fDialog, drive); }
    // One search for text made through the dialog with "&Search Forward".
    void Search(const char* text)
    {
        // Typing replaces the text that the dialog preselects from the history, so each call
        // searches for exactly the given text.
        Run([&](CSearchDialog& d) {
            d.TypeDlgItemText(IDC_SEARCH_TEXT, text);
            return IDC_SEARCH_FORWARD;
        });
    }
    std::vector<std::string> History() const
    {
        std::vector<std::string> texts;
        for (const TRecentSearch& r : fDialog.fRecentSearches)
            texts.push_back(r.fText.GetString());
        return texts;
    }

    TDialogDriver fDriver;
    CSearchDialog fDialog;
};

} // namespace

TEST_F(SearchDialog, FindModeSearchesBackwardsWhenAskedAndRemembersTheSearch)
{
    fDialog.SetMode(srFind);
    fDialog.SetSelectionOption(srNoSelection);
    fDialog.fRegularExpressionsAllowed = 1;
    fDialog.fColumnsAllowed = 1;
    // The checks inside the callback see the live controls; the fields are checked after Run, when
    // the dialog has copied the controls back.
    const int result = Run([](CSearchDialog& d) {
        CString caption;
        d.GetWindowText(caption);
        EXPECT_EQ(std::string(caption), "Find String");
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_SEARCH_FORWARD)), "&Search Forward");
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_SELECTION_ONLY)), "From current location");
        EXPECT_EQ(d.GetDefID(), IDC_SEARCH_FORWARD);
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_SEARCH_REPLACE_TEXT));
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_SEARCH_RESULTS_GROUP));
        EXPECT_TRUE(d.IsDlgItemVisible(IDC_SEARCH_REGEX));
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_SEARCH_RESULTS_HERE));
        // Nothing to search for yet: the three search buttons wait for a text.
        for (int id : {IDC_SEARCH_FORWARD, IDC_SEARCH_REVERSE, IDC_SEARCH_DONT_SEARCH})
            EXPECT_FALSE(d.IsDlgItemEnabled(id)) << id;
        // The column boxes stay disabled until "in columns" is checked, even though column search
        // is allowed here.
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_SEARCH_LEFT_COLUMN));

        d.TypeDlgItemText(IDC_SEARCH_TEXT, "PERFORM");
        for (int id : {IDC_SEARCH_FORWARD, IDC_SEARCH_REVERSE, IDC_SEARCH_DONT_SEARCH})
            EXPECT_TRUE(d.IsDlgItemEnabled(id)) << id;
        d.ClickDlgItem(IDC_SEARCH_IGNORE_CASE);
        d.ClickDlgItem(IDC_SEARCH_IN_COLUMNS);
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_SEARCH_LEFT_COLUMN));
        // The right box is left blank on purpose, to get the open end of -1 checked below.
        d.TypeDlgItemText(IDC_SEARCH_LEFT_COLUMN, "8");
        ExpectTextsFit(d);
        GrabDialog(d, "find_dialog.png");
        return IDC_SEARCH_REVERSE;
    });
    // Reverse closes with IDOK like a forward search; the direction is told by fReverse alone.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(fDialog.fReverse, 1);
    EXPECT_EQ(std::string(fDialog.fSearchText), "PERFORM");
    EXPECT_EQ(fDialog.fIgnoreCase, 1);
    EXPECT_EQ(fDialog.fSearchBetween, 1);
    EXPECT_EQ(fDialog.fLeftColumn, 8);
    EXPECT_EQ(fDialog.fRightColumn, -1) << "an empty right column box";
    EXPECT_EQ(fDialog.fEntireFile, 0);
    EXPECT_EQ(fDialog.fSelectionOnly, 1);
    EXPECT_EQ(History(), std::vector<std::string>{"PERFORM"});
    // Shows that the blank right column was accepted without a message.
    EXPECT_TRUE(fDriver.TakeMessages().empty());
}

TEST_F(SearchDialog, ReplaceModeShowsTheReplaceBoxAndOffersNoReverseOrDontSearch)
{
    // Regular expressions are not allowed here because fRegularExpressionsAllowed keeps its
    // default of 0, so the check box must be hidden.
    fDialog.SetMode(srReplace);
    fDialog.SetSelectionOption(srHasSelection);
    int replaceTop = 0;
    const int result = Run([&](CSearchDialog& d) {
        CString caption;
        d.GetWindowText(caption);
        EXPECT_EQ(std::string(caption), "Replace");
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_SEARCH_FORWARD)), "&Replace");
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_SELECTION_ONLY)), "Selection only");
        EXPECT_TRUE(d.IsDlgItemVisible(IDC_SEARCH_REPLACE_TEXT));
        EXPECT_TRUE(d.IsDlgItemVisible(IDC_SEARCH_REPLACE_LABEL));
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_SEARCH_REVERSE));
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_SEARCH_DONT_SEARCH));
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_SEARCH_REGEX)) << "the host side has no regular expressions";
        // The search row rises, the replace row comes under it, nothing overlaps.
        const RECT search = d.GetDlgItemRect(IDC_SEARCH_TEXT);
        const RECT replace = d.GetDlgItemRect(IDC_SEARCH_REPLACE_TEXT);
        const RECT ignore = d.GetDlgItemRect(IDC_SEARCH_IGNORE_CASE);
        // Strict comparisons: the search box must end above the replace box, and that one above
        // the ignore-case box, so the scaled rows neither touch nor overlap.
        EXPECT_LT(search.bottom, replace.top);
        EXPECT_LT(replace.bottom, ignore.top);
        EXPECT_EQ(replace.left, search.left);
        // Despite its name this holds the top of the search box in replace mode, to be compared
        // with find mode further down.
        replaceTop = search.top;

        d.TypeDlgItemText(IDC_SEARCH_TEXT, "old");
        d.TypeDlgItemText(IDC_SEARCH_REPLACE_TEXT, "new");
        // Hidden buttons cannot be pressed.
        d.ClickDlgItem(IDC_SEARCH_REVERSE);
        d.ClickDlgItem(IDC_SEARCH_DONT_SEARCH);
        // Both clicks must have been ignored: an accepted one could have closed the dialog.
        EXPECT_FALSE(d.IsEnded());
        ExpectTextsFit(d);
        GrabDialog(d, "replace_dialog.png");
        return IDC_SEARCH_FORWARD;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(fDialog.fReverse, 0);
    EXPECT_EQ(std::string(fDialog.fReplaceText), "new");

    // Back in find mode the rows are where the resource has them.
    fDialog.SetMode(srFind);
    Run([&](CSearchDialog& d) {
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_SEARCH_REPLACE_TEXT));
        // Replace mode shows the box at 2/3 of its height, so 3/2 of that leads back to the
        // original. Integer division loses a little: 31 becomes 20, and 20 * 3 / 2 is 30. The
        // tolerance of 2 covers this.
        EXPECT_NEAR(d.GetDlgItemRect(IDC_SEARCH_TEXT).top, replaceTop * 3 / 2, 2);
        return IDCANCEL;
    });
}

TEST_F(SearchDialog, RecentSearchesKeepFifteenNewestFirstOneEntryPerSearch)
{
    // The third search equals the first in text and flags, so its entry moves to the front and the
    // list stays at two.
    Search("alpha");
    Search("beta");
    Search("alpha");
    EXPECT_EQ(History(), (std::vector<std::string>{"alpha", "beta"})) << "the same search moves to the front";

    // The same text with another ignore-case setting is another search; Don't Search counts too.
    const int result = Run([](CSearchDialog& d) {
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_SEARCH_TEXT)), "alpha") << "the newest is preselected";
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_SEARCH_FORWARD));
        EXPECT_EQ(d.ComboGetCount(IDC_SEARCH_TEXT), 2);
        // Turns the flag from 0 to 1, so the preselected "alpha" no longer matches the stored
        // entry and a third one is added in front of it.
        d.ClickDlgItem(IDC_SEARCH_IGNORE_CASE);
        return CSearchDialog::kDontSearch;
    });
    EXPECT_EQ(result, CSearchDialog::kDontSearch);
    EXPECT_EQ(History(), (std::vector<std::string>{"alpha", "alpha", "beta"}));
    EXPECT_EQ(fDialog.fRecentSearches[0].fIgnoreCase, 1);
    EXPECT_EQ(fDialog.fRecentSearches[1].fIgnoreCase, 0);

    // Choosing an entry brings back its text and options.
    fDialog.fRegularExpressionsAllowed = 1;
    // Index 2 is "beta", the oldest. The flag is set straight in the list to give the entry an
    // option that choosing it must bring back.
    fDialog.fRecentSearches[2].fMatchPattern = 1;
    Run([](CSearchDialog& d) {
        d.ChooseDlgItem(IDC_SEARCH_TEXT, 2);
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_SEARCH_TEXT)), "beta");
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_SEARCH_MATCH_PATTERN));
        // The showing before left ignore case on, so an unchecked box proves that the entry's own
        // setting replaced it.
        EXPECT_FALSE(d.IsDlgButtonChecked(IDC_SEARCH_IGNORE_CASE));
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_SEARCH_SMART));
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_SEARCH_REGEX));
        return IDCANCEL;
    });

    // Fifteen at most: the sixteenth different search drops the oldest.
    fDialog.fRecentSearches.clear();
    for (int i = 1; i <= 16; ++i)
        Search(std::string(1, 's').append(std::to_string(i)).c_str());
    // ASSERT stops the test on a wrong size, so front and back are not called on an empty list.
    ASSERT_EQ(fDialog.fRecentSearches.size(), 15u);
    EXPECT_EQ(History().front(), "s16");
    // Sixteen searches and fifteen places: s1 was dropped when s16 came in, which leaves s2 as the
    // oldest.
    EXPECT_EQ(History().back(), "s2");
}

TEST_F(SearchDialog, PatternOptionsExcludeEachOther)
{
    // Needed for the regular expression box to be shown and kept when the dialog opens.
    fDialog.fRegularExpressionsAllowed = 1;
    fDialog.fSmart = 1;
    fDialog.fMatchPattern = 1;   // both set: match pattern wins at showing
    Run([](CSearchDialog& d) {
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_SEARCH_MATCH_PATTERN));
        EXPECT_FALSE(d.IsDlgButtonChecked(IDC_SEARCH_SMART));
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_SEARCH_SMART));
        // Unchecking enables the other two options but checks neither, so the next click on the
        // regular expression box starts from a clear state.
        d.ClickDlgItem(IDC_SEARCH_MATCH_PATTERN);   // cleared: the others come back
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_SEARCH_SMART));
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_SEARCH_REGEX));
        d.ClickDlgItem(IDC_SEARCH_REGEX);
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_SEARCH_SMART));
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_SEARCH_MATCH_PATTERN));
        d.TypeDlgItemText(IDC_SEARCH_TEXT, "a.*b");
        return IDC_SEARCH_FORWARD;
    });
    EXPECT_EQ(fDialog.fRegularExpression, 1);
    EXPECT_EQ(fDialog.fMatchPattern, 0);
    EXPECT_EQ(fDialog.fSmart, 0);

    // A host side without regular expressions: the box is gone and the setting is 0, even when
    // a recent search had it.
    fDialog.fRegularExpressionsAllowed = 0;
    Run([](CSearchDialog& d) {
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_SEARCH_REGEX));
        // Entry 0 is the "a.*b" search just made, stored with its regular expression flag.
        // Choosing it must not check the hidden box, and the search that follows must leave the
        // field at 0.
        d.ChooseDlgItem(IDC_SEARCH_TEXT, 0);
        return IDC_SEARCH_FORWARD;
    });
    EXPECT_EQ(fDialog.fRegularExpression, 0);
}

TEST_F(SearchDialog, ColumnRangesAreCheckedAndBadOnesKeepTheDialogOpen)
{
    struct Case {
        const char* left;
        const char* right;
        Messages messages;   // shown for the bad entry (the dialog stays open)
    };
    // A bad entry can meet two checks. With 10 and 5, the data exchange wants the left column
    // within 1 to 5, then the column check finds 5 below 10. "abc" and 0 also fail both. 90 is
    // within 32767 and fails only against the width of 80. A blank left column passes the column
    // check, so its second message comes from the validation that OnOK repeats.
    const Case cases[] = {
        {"10", "5", {"Please enter an integer between 1 and 5.",
                     "The left column number cannot be greater than the right column number."}},
        {"abc", "", {"Please enter an integer.", "Column numbers must be 1 or greater."}},
        {"90", "", {"Column greater than document width."}},
        {"0", "", {"Please enter an integer between 1 and 32767.", "Column numbers must be 1 or greater."}},
        {"", "", {"Please enter an integer.", "Please enter an integer."}},
    };
    for (const Case& c : cases) {
        // A new dialog for each case, so no column values or recent searches are left from the one
        // before.
        CSearchDialog dialog;
        dialog.fColumnsAllowed = 1;
        dialog.fMaximumColumn = 80;
        Messages shown;
        const int result = fDriver.Run<CSearchDialog>(dialog, [&](CSearchDialog& d) {
            d.TypeDlgItemText(IDC_SEARCH_TEXT, "x");
            d.ClickDlgItem(IDC_SEARCH_IN_COLUMNS);
            d.TypeDlgItemText(IDC_SEARCH_LEFT_COLUMN, c.left);
            d.TypeDlgItemText(IDC_SEARCH_RIGHT_COLUMN, c.right);
            // Pressed inside the callback instead of being returned, so the test can look at the
            // dialog while it is still open.
            d.ClickDlgItem(IDC_SEARCH_FORWARD);
            EXPECT_FALSE(d.IsEnded()) << c.left << "-" << c.right;
            // Taking the messages also empties the store, so the check after Run sees only what
            // the corrected entry caused.
            shown = fDriver.TakeMessages();
            // Mended, the search goes ahead.
            d.TypeDlgItemText(IDC_SEARCH_LEFT_COLUMN, "3");
            d.TypeDlgItemText(IDC_SEARCH_RIGHT_COLUMN, "72");
            return IDC_SEARCH_FORWARD;
        });
        EXPECT_EQ(shown, c.messages) << c.left << "-" << c.right;
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(dialog.fLeftColumn, 3);
        EXPECT_EQ(dialog.fRightColumn, 72);
        EXPECT_TRUE(fDriver.TakeMessages().empty());
    }

    // Columns the host side cannot search in: the box is disabled and cleared.
    fDialog.fSearchBetween = 1;
    Run([](CSearchDialog& d) {
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_SEARCH_IN_COLUMNS));
        EXPECT_FALSE(d.IsDlgButtonChecked(IDC_SEARCH_IN_COLUMNS));
        return IDCANCEL;
    });
    // The dialog was cancelled, so no controls were copied back: the 0 was set while the dialog
    // opened.
    EXPECT_EQ(fDialog.fSearchBetween, 0);
}
