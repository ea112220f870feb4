// Edit > Find on a host document as a person uses it: the selection made with the mouse and the
// keyboard fills the dialog (a part of one line becomes the search text, two lines turn on
// "Selection only", with pattern matching on the selection is not taken), Find selection names its text in
// the menu cut to 32 characters, and with
// "push before find" a find of a new text leaves the way back in the saved positions. In a COBOL
// source the column range counts the text columns from 7, as the sequence area comes first: 7 to
// the width + 6 are accepted, and the search looks only in the columns given.
#include "tests/menupathhelp.h"
#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"
#include "documents/finddlg.h"
#include "documents/tarnedoc.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/msgbox.h"
#include "resources/dialogs_edit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

using namespace conntest;

namespace {

// The find dialog serves every document of the process and keeps what was typed into it: each test
// starts with the dialog as the program first makes it, whatever ran before.
void MakeTheFindDialogAnew()
{
    delete CTarnvaleDoc::fgSearchDialog;
    CTarnvaleDoc::fgSearchDialog = new CSearchDialog;
}

class FindDialogLive : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        MakeTheFindDialogAnew();
        fSavedPush = GetTarnvaleApp().fAutoPushOnFind;
        fSavedEntireFile = GetTarnvaleApp().fSearchEntireFilePref;
        fSavedIgnoreCase = GetTarnvaleApp().fIgnoreCasePref;
        fSavedSmart = GetTarnvaleApp().fSmartSearchPref;
        // Without a selection to search, the whole file is searched.
        GetTarnvaleApp().fSearchEntireFilePref = 1;
        fPrevious = SetModalResponder([this](const TModalRequest& request) {
            if (request.kind != TModalRequest::Dialog || !request.run || !request.dialog || !fUser)
                return fPrevious(request);
            CDialog* dialog = request.dialog;
            std::function<void(CDialog&)> user = fUser;
            QTimer::singleShot(0, [dialog, user] {
                QWidget* window = dialog->GetWidget();
                window->activateWindow();
                QApplication::setActiveWindow(window);
                QApplication::processEvents();
                user(*dialog);
                if (!dialog->IsEnded())
                    Click(*dialog, IDCANCEL);
            });
            return request.run();
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        // The next test, of this file or another, finds the dialog as the program first makes it.
        MakeTheFindDialogAnew();
        GetTarnvaleApp().fAutoPushOnFind = fSavedPush;
        GetTarnvaleApp().fSearchEntireFilePref = fSavedEntireFile;
        GetTarnvaleApp().fIgnoreCasePref = fSavedIgnoreCase;
        GetTarnvaleApp().fSmartSearchPref = fSavedSmart;
        TDocWindowTest::TearDown();
    }

    static QWidget* Item(CDialog& dialog, int id)
    {
        CWnd* item = dialog.GetDlgItem(id);
        return item ? item->GetWidget() : nullptr;
    }
    static void Click(CDialog& dialog, int id)
    {
        QWidget* w = Item(dialog, id);
        ASSERT_NE(w, nullptr) << id;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }
    static std::string Text(CDialog& dialog, int id)
    {
        QWidget* w = Item(dialog, id);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            return combo->currentText().toStdString();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text().toStdString();
        return "(no text box)";
    }
    static bool Checked(CDialog& dialog, int id)
    {
        auto* button = qobject_cast<QAbstractButton*>(Item(dialog, id));
        return button && button->isChecked();
    }
    // Types into a text box after a click into it and Ctrl+A, replacing what it holds, as a person
    // does.
    static void TypeOver(CDialog& dialog, int id, const char* text)
    {
        QWidget* w = Item(dialog, id);
        ASSERT_NE(w, nullptr) << id;
        auto* combo = qobject_cast<QComboBox*>(w);
        QWidget* edit = combo && combo->lineEdit() ? combo->lineEdit() : w;
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::fromLatin1(text));
    }
    static void TypeSearchText(CDialog& dialog, const char* text) { TypeOver(dialog, IDC_SEARCH_TEXT, text); }
    // "Search in columns:" ticked and the two column boxes typed over.
    static void TypeColumns(CDialog& dialog, const std::string& left, const std::string& right)
    {
        if (!Checked(dialog, IDC_SEARCH_IN_COLUMNS))
            Click(dialog, IDC_SEARCH_IN_COLUMNS);
        ASSERT_TRUE(Checked(dialog, IDC_SEARCH_IN_COLUMNS));
        for (const auto& [id, text] : {std::pair{IDC_SEARCH_LEFT_COLUMN, left}, std::pair{IDC_SEARCH_RIGHT_COLUMN, right}}) {
            QWidget* w = Item(dialog, id);
            ASSERT_NE(w, nullptr) << id;
            ASSERT_TRUE(w->isEnabled()) << id;
            QTest::mouseClick(w, Qt::LeftButton);
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(w, Qt::Key_Delete);
            QTest::keyClicks(w, QString::fromStdString(text));
        }
    }
    // A click on the cell, then Shift with the arrow keys.
    void Select(const TShownDocument& shown, long line, long column, int right, int down = 0)
    {
        QWidget* w = shown.view->GetWidget();
        QTest::mouseClick(w, Qt::LeftButton, {}, CellPoint(shown.view, line, column));
        for (int i = 0; i < right; ++i)
            QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
        for (int i = 0; i < down; ++i)
            QTest::keyClick(w, Qt::Key_Down, Qt::ShiftModifier);
        QApplication::processEvents();
    }
    // Ctrl+Home: a caret at the start of the document, nothing selected.
    static void CaretAtStart(const TShownDocument& shown)
    {
        QTest::keyClick(shown.view->GetWidget(), Qt::Key_Home, Qt::ControlModifier);
        QApplication::processEvents();
    }
    // Edit > Find..., with the person's part in the dialog.
    void Find(std::function<void(CDialog&)> user) { Choose("&Find...\tCtrl+F", std::move(user)); }
    // Edit > Replace..., the same dialog in its replace form.
    void Replace(std::function<void(CDialog&)> user) { Choose("R&eplace...\tCtrl+R", std::move(user)); }
    void Choose(const char* item, std::function<void(CDialog&)> user)
    {
        fUser = std::move(user);
        ChooseMenuPath(fFrame, {"&Edit", item});
        fUser = nullptr;
    }
    static std::string Label(CDialog& dialog, int id)
    {
        auto* button = qobject_cast<QAbstractButton*>(Item(dialog, id));
        return button ? button->text().toStdString() : "(no button)";
    }
    // Runs what was posted as the idle passes do and waits for the host's answers.
    static bool RunPosted(CTarnvaleDoc* document)
    {
        return PumpMessagesUntil(
            [document] {
                GetTarnvaleApp().DispatchCommand();
                return !GetTarnvaleApp().CommandsPending() && !document->IsBusy() && !document->fSearchInProgress;
            },
            20000);
    }
    // The line as the host holds it now (fetched again after a replace dropped it).
    static std::string Fetched(CTarnvaleDoc* document, long line)
    {
        document->GetLinesForDisplay(line, 1);
        PumpMessagesUntil([&] { return document->GetLineReference(line) != nullptr; }, 10000);
        return LineOf(document, line);
    }
    static std::vector<long> Selected(CTarnvaleDoc* document)
    {
        long sr = 0, sc = 0, er = 0, ec = 0;
        document->GetSelection(sr, sc, er, ec);
        return {sr, sc, er, ec};
    }
    // The text of the Edit menu's item that starts with prefix.
    std::string EditMenuItem(const char* prefix)
    {
        fFrame->OnIdleUpdateCmdUI();
        for (QAction* title : fFrame->GetQMenuBar()->actions())
            if (title->text() == QLatin1String("&Edit") && title->menu()) {
                Q_EMIT title->menu()->aboutToShow();
                for (QAction* a : title->menu()->actions())
                    if (a->text().startsWith(QLatin1String(prefix)))
                        return a->text().toStdString();
            }
        return "(missing)";
    }

    std::function<void(CDialog&)> fUser;
    TModalResponder fPrevious;
    long fSavedPush = 0;
    long fSavedEntireFile = 0;
    long fSavedIgnoreCase = 0;
    long fSavedSmart = 0;
};

TEST_F(FindDialogLive, TheSelectionFillsTheDialogUnlessPatternMatchingIsOn)
{
    ASSERT_TRUE(StartServer("find-dialog-", false,
                            {{"/home/ann/find.txt", "alpha beta gamma\nsecond line with beta\nthird line\nbeta again\n", ""}}));
    TShownDocument shown = OpenShown("/home/ann/find.txt");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;

    struct TSeen {
        std::string text;
        bool selectionOnly = false;
    };
    auto look = [](TSeen& seen) {
        return [&seen](CDialog& d) {
            seen.text = Text(d, IDC_SEARCH_TEXT);
            seen.selectionOnly = Checked(d, IDC_SELECTION_ONLY);
        };
    };

    // "beta" of the first line: the search text; the whole file is searched.
    Select(shown, 0, 6, 4);
    TSeen one;
    Find(look(one));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(one.text, "beta");
    EXPECT_FALSE(one.selectionOnly);

    // Two lines: "Selection only" is on, and the text stays the last one.
    Select(shown, 0, 0, 0, 2);
    TSeen two;
    Find(look(two));
    EXPECT_EQ(two.text, "beta");
    EXPECT_TRUE(two.selectionOnly);

    // A text found: the selection moves to it.
    Select(shown, 1, 0, 0);
    Find([](CDialog& d) {
        TypeSearchText(d, "third");
        Click(d, IDC_SEARCH_FORWARD);
    });
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(Selected(document), (std::vector<long>{2, 0, 2, 5}));

    // Pattern matching chosen (kept with "Don't Search"): the next time the dialog opens the text
    // is empty, whatever is selected.
    Find([](CDialog& d) {
        Click(d, IDC_SEARCH_MATCH_PATTERN);
        Click(d, IDC_SEARCH_DONT_SEARCH);
    });
    ASSERT_EQ(CTarnvaleDoc::fgSearchDialog->fMatchPattern, 1);
    Select(shown, 0, 6, 4);
    TSeen pattern;
    Find(look(pattern));
    // The selection is not taken: the emptied text shows the last search, as the list of recent
    // searches offers it.
    EXPECT_EQ(pattern.text, "third");
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(FindDialogLive, FindSelectionNamesItsTextAndAFindPushesThePositionFirst)
{
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    ASSERT_TRUE(StartServer("find-selection-", false,
                            {{"/home/ann/sel.txt", "first\n" + forty + " here\nmiddle\nother " + forty + "\nlast R&D\n", ""}}));
    TShownDocument shown = OpenShown("/home/ann/sel.txt");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    GetTarnvaleApp().fAutoPushOnFind = 1;

    // The menu names the selection's first 32 characters.
    Select(shown, 1, 0, 40);
    EXPECT_EQ(EditMenuItem("F&ind \""), "F&ind \"" + forty.substr(0, 32) + " ...\"\tCtrl+H");
    Select(shown, 2, 0, 3);
    EXPECT_EQ(EditMenuItem("F&ind \""), "F&ind \"mid\"\tCtrl+H");
    // An "&" of the text shows as itself, not as the item's letter (which stays "i").
    Select(shown, 4, 5, 8);
    EXPECT_EQ(EditMenuItem("F&ind \""), "F&ind \"R&&D\"\tCtrl+H");
    EXPECT_EQ(EditMenuItem("Fi&nd previous \""), "Fi&nd previous \"R&&D\"\tCtrl+Shift+H");

    // Find selection finds the whole text further down; the position it left is saved first.
    Select(shown, 1, 0, 40);
    ChooseMenuPath(fFrame, {"&Edit", "F&ind \"" + forty.substr(0, 32) + " ...\"\tCtrl+H"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(Selected(document), (std::vector<long>{3, 6, 3, 46}));
    ChooseMenuPath(fFrame, {"&Mark", "Go to &last position\tF12"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(Selected(document)[0], 1);

    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(FindDialogLive, InACobolSourceTheColumnsCountFromSevenAndLimitTheSearch)
{
    // Text column 7 is the first character of a line's text. "X" stands at 7, 8, 10 and 11;
    // "Y" at 12 and in the last column of a line as wide as the file's text.
    const std::string full = "tail" + std::string(75, '-') + "Y";
    const std::vector<std::string> model = {"X----Y", "-X----", "---X--", "----X-", full};
    ASSERT_TRUE(StartServer("find-cobol-", true, {{"/DEV/SRC/PAYFIND", Joined(model, 80), "language=2;reclen=80;format=f"}}));
    TShownDocument shown = OpenShown("PAYFIND");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    const long width = document->GetDocumentWidth();
    ASSERT_EQ(width, static_cast<long>(full.size()));
    const std::string last = std::to_string(width + 6);

    // Outside 7 to width + 6 the dialog says so and stays open; nothing is searched.
    const struct {
        std::string left, right, box;
    } refused[] = {
        {"6", "10", "Column numbers must be 7 or greater."},
        {"1", "", "Column numbers must be 7 or greater."},
        {"8", std::to_string(width + 7), "Column greater than document width."},
        {std::to_string(width + 7), "", "Column greater than document width."},
    };
    Select(shown, 2, 0, 2);
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.left + ".." + entry.right);
        fBoxes.texts.clear();
        bool open = false;
        Find([&](CDialog& d) {
            TypeSearchText(d, "X");
            TypeColumns(d, entry.left, entry.right);
            Click(d, IDC_SEARCH_FORWARD);
            open = !d.IsEnded();
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(open);
        EXPECT_EQ(fBoxes.texts, std::vector<std::string>{entry.box});
        ASSERT_TRUE(RunPosted(document));
        EXPECT_EQ(Selected(document), (std::vector<long>{2, 0, 2, 2}));
    }

    // Inside, the search looks only in the columns given (the whole file, from its start: the
    // selection of one line left by each find does not make it "Selection only").
    const struct {
        std::string left, right, text;
        std::vector<long> found;
    } accepted[] = {
        {"8", "10", "X", {1, 1, 1, 2}},            // not the "X" in column 7 of the first line
        {"7", "7", "X", {0, 0, 0, 1}},
        {"7", last, "Y", {0, 5, 0, 6}},
        {"13", last, "Y", {4, width - 1, 4, width}},  // not the "Y" in column 12
        {last, last, "Y", {4, width - 1, 4, width}},
    };
    for (const auto& entry : accepted) {
        SCOPED_TRACE(entry.left + ".." + entry.right);
        fBoxes.texts.clear();
        Find([&](CDialog& d) {
            TypeSearchText(d, entry.text.c_str());
            TypeColumns(d, entry.left, entry.right);
            Click(d, IDC_SEARCH_FORWARD);
        });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(RunPosted(document));
        EXPECT_EQ(Selected(document), entry.found);
        EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
    }

    // Columns 8 to 10 again: the next find takes the "X" in column 10, and then the one in
    // column 11 is not found.
    Find([](CDialog& d) {
        TypeSearchText(d, "X");
        TypeColumns(d, "8", "10");
        Click(d, IDC_SEARCH_FORWARD);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(Selected(document), (std::vector<long>{1, 1, 1, 2}));
    ChooseMenuPath(fFrame, {"&Edit", "Find a&gain\tCtrl+G"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(Selected(document), (std::vector<long>{2, 3, 2, 4}));
    fBoxes.texts.clear();
    ChooseMenuPath(fFrame, {"&Edit", "Find a&gain\tCtrl+G"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(Selected(document), (std::vector<long>{2, 3, 2, 4}));
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"String not found."});
}

TEST_F(FindDialogLive, ReplaceWithASelectionOfOneLineWorksOnTheSelectionOnly)
{
    ASSERT_TRUE(StartServer("replace-selection-", false,
                            {{"/home/ann/rep.txt", "beta and beta\nbeta\nbeta beta\n", ""}}));
    TShownDocument shown = OpenShown("/home/ann/rep.txt");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;

    // A caret only: the replace runs from the current location, as a find does.
    Select(shown, 1, 0, 0);
    bool selectionOnly = true;
    Replace([&](CDialog& d) {
        selectionOnly = Checked(d, IDC_SELECTION_ONLY);
        EXPECT_EQ(Label(d, IDC_SELECTION_ONLY), "From current location");
        Click(d, IDC_SEARCH_DONT_SEARCH);
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(selectionOnly);

    // The last "beta" of the first line selected (one line, where a find would search from the
    // current location): "Selection only", and only that one is replaced.
    Select(shown, 0, 9, 4);
    std::string label;
    Replace([&](CDialog& d) {
        selectionOnly = Checked(d, IDC_SELECTION_ONLY);
        label = Label(d, IDC_SELECTION_ONLY);
        EXPECT_EQ(Text(d, IDC_SEARCH_TEXT), "beta");
        TypeOver(d, IDC_SEARCH_REPLACE_TEXT, "GAMMA");
        Click(d, IDC_SEARCH_FORWARD);
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(selectionOnly);
    EXPECT_EQ(label, "Selection only");
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(Fetched(document, 0), "beta and GAMMA");
    EXPECT_EQ(Fetched(document, 1), "beta");
    EXPECT_EQ(Fetched(document, 2), "beta beta");
}

// Ignore case and Smart search as the preferences set them each time the dialog opens: 0 and 1
// clear and tick the box, 2 leaves it as the last search left it.
TEST_F(FindDialogLive, ThePreferencesSetIgnoreCaseAndSmartSearchAsTheDialogOpens)
{
    ASSERT_TRUE(StartServer("find-prefs-", false, {{"/home/ann/prefs.txt", "one\ntwo\n", ""}}));
    TShownDocument shown = OpenShown("/home/ann/prefs.txt");
    ASSERT_NE(shown.view, nullptr);
    const struct {
        const char* why;
        bool ignoreBefore, smartBefore;   // as the person left the boxes at the last opening
        long ignorePref, smartPref;
        bool ignoreShown, smartShown;
    } cases[] = {
        {"both ticked by 1", false, false, 1, 1, true, true},
        {"both cleared by 0", true, true, 0, 0, false, false},
        {"each its own", false, true, 1, 0, true, false},
        {"each its own, the other way", true, false, 0, 1, false, true},
        {"2 keeps them ticked", true, true, 2, 2, true, true},
        {"2 keeps them clear", false, false, 2, 2, false, false},
        {"2 for one only", true, false, 2, 1, true, true},
    };
    // Every case searches the same text: the dialog opens with the last search, which its list
    // of recent searches holds with the boxes as they were.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        GetTarnvaleApp().fIgnoreCasePref = 2;
        GetTarnvaleApp().fSmartSearchPref = 2;
        CaretAtStart(shown);
        Find([&](CDialog& d) {
            TypeSearchText(d, "two");
            if (Checked(d, IDC_SEARCH_IGNORE_CASE) != c.ignoreBefore)
                Click(d, IDC_SEARCH_IGNORE_CASE);
            if (Checked(d, IDC_SEARCH_SMART) != c.smartBefore)
                Click(d, IDC_SEARCH_SMART);
            Click(d, IDC_SEARCH_DONT_SEARCH);
        });
        ASSERT_FALSE(HasFatalFailure());
        GetTarnvaleApp().fIgnoreCasePref = c.ignorePref;
        GetTarnvaleApp().fSmartSearchPref = c.smartPref;
        bool ignore = !c.ignoreShown, smart = !c.smartShown;
        CaretAtStart(shown);
        Find([&](CDialog& d) {
            ignore = Checked(d, IDC_SEARCH_IGNORE_CASE);
            smart = Checked(d, IDC_SEARCH_SMART);
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(ignore, c.ignoreShown);
        EXPECT_EQ(smart, c.smartShown);
    }
}

// Without a selection to search, where the search runs as the preference says: 0 from the
// current location, 1 the entire file, 2 as the last search chose; the same for a replace.
TEST_F(FindDialogLive, WithoutASelectionThePreferenceChoosesTheRange)
{
    ASSERT_TRUE(StartServer("find-range-", false, {{"/home/ann/range.txt", "one\ntwo\n", ""}}));
    TShownDocument shown = OpenShown("/home/ann/range.txt");
    ASSERT_NE(shown.view, nullptr);
    const struct {
        const char* why;
        bool replace;
        bool entireBefore;   // the range the person chose at the last opening
        long pref;
        bool entireShown;
    } cases[] = {
        {"0 after the entire file", false, true, 0, false},
        {"1 after the current location", false, false, 1, true},
        {"2 keeps the entire file", false, true, 2, true},
        {"2 keeps the current location", false, false, 2, false},
        {"a replace, 0", true, true, 0, false},
        {"a replace, 1", true, false, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        GetTarnvaleApp().fSearchEntireFilePref = 2;
        CaretAtStart(shown);
        Find([&](CDialog& d) {
            TypeSearchText(d, "two");
            Click(d, c.entireBefore ? IDC_ENTIRE_FILE : IDC_SELECTION_ONLY);
            Click(d, IDC_SEARCH_DONT_SEARCH);
        });
        ASSERT_FALSE(HasFatalFailure());
        GetTarnvaleApp().fSearchEntireFilePref = c.pref;
        bool entire = !c.entireShown, current = c.entireShown;
        CaretAtStart(shown);
        std::string label;
        auto look = [&](CDialog& d) {
            entire = Checked(d, IDC_ENTIRE_FILE);
            current = Checked(d, IDC_SELECTION_ONLY);
            label = Label(d, IDC_SELECTION_ONLY);
        };
        if (c.replace)
            Replace(look);
        else
            Find(look);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(entire, c.entireShown);
        EXPECT_EQ(current, !c.entireShown);
        EXPECT_EQ(label, "From current location");
    }
}

} // namespace
