// Edit > Replace in a COBOL file with change tags, typed into the dialog as a person does: the host
// measures each line's text against the 66 text columns, so a line with room grows, a line whose
// text would pass column 66 stops the replace and is named, and every record keeps its tag and its
// 74 bytes (a tag that happens to hold the search text included). The saved file is compared byte
// for byte.
#include "tests/menupathhelp.h"
#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"
#include "documents/finddlg.h"
#include "documents/tarnedoc.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/msgbox.h"
#include "resources/dialogs_edit.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

using namespace conntest;

namespace {

class TaggedReplace : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        fSavedEntireFile = GetTarnvaleApp().fSearchEntireFilePref;
        // Without a selection the whole file is searched.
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
        // The find dialog is shared by every document: the next test finds it empty.
        if (CSearchDialog* dialog = CTarnvaleDoc::fgSearchDialog) {
            dialog->fSearchText.Empty();
            dialog->fReplaceText.Empty();
        }
        GetTarnvaleApp().fSearchEntireFilePref = fSavedEntireFile;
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
    // A click into the box, Ctrl+A, and the text typed over what it held.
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
    static bool RunPosted(CTarnvaleDoc* document)
    {
        return PumpMessagesUntil(
            [document] {
                GetTarnvaleApp().DispatchCommand();
                return !GetTarnvaleApp().CommandsPending() && !document->IsBusy() && !document->fSearchInProgress &&
                       AllLinesCached(document);
            },
            20000);
    }
    // Edit > Replace..., the search and replacement typed, then Replace.
    void ReplaceAll(const char* search, const char* with)
    {
        fUser = [search, with](CDialog& d) {
            TypeOver(d, IDC_SEARCH_TEXT, search);
            TypeOver(d, IDC_SEARCH_REPLACE_TEXT, with);
            Click(d, IDC_SEARCH_FORWARD);
        };
        ChooseMenuPath(fFrame, {"&Edit", "R&eplace...\tCtrl+R"});
        fUser = nullptr;
    }
    bool Save(CTarnvaleDoc* document)
    {
        ChooseMenuPath(fFrame, {"&File", "&Save"});
        return !HasFatalFailure() && RunPosted(document) && !document->IsModified();
    }

    std::function<void(CDialog&)> fUser;
    TModalResponder fPrevious;
    int fSavedEntireFile = 0;
};

std::string Record(std::string text, const std::string& tag)
{
    text.resize(66, ' ');
    return text + tag;
}

TEST_F(TaggedReplace, LinesGrowWithinTheTextColumnsAndKeepTheirTags)
{
    const std::string full = " 01  WS-LIMIT              PIC 9(3)V99 VALUE 8.  * FILLS THE TEXT.";
    ASSERT_EQ(full.size(), 66u);
    const std::vector<std::string> model = {
        Record(" IDENTIFICATION DIVISION.", std::string(8, ' ')),
        Record(" 01  WS-BONUS               PIC 9(3)V99 VALUE 8.", "BK141210"),
        // The tag holds the search text: tags are not searched.
        Record(" 01  WS-FLAG                PIC 9       VALUE 8.", "VALUE 8."),
        " 01  WS-SHORT PIC 9 VALUE 8.",   // a line the host holds without a tag
        Record(full, "AN141201"),
        Record(" 01  WS-LAST                PIC 9       VALUE 8.", "AN141201"),
    };
    ASSERT_TRUE(StartServer("tagged-replace-", true,
                            {{"/DEV/SRC/PAYTAGS", Joined(model), "language=4;numbered=1;code=1052;showtags=1;prefix=DM"}}));
    TShownDocument shown = OpenShown("PAYTAGS");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    ASSERT_FALSE(document->GetCobXString().IsEmpty());

    // One column more on each line: the full line stops the replace and is named as the user
    // counts lines; the lines before it are replaced.
    ReplaceAll("VALUE 8.", "VALUE 88.");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunPosted(document));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !fBoxes.texts.empty(); }, 5000));
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"Line 5 would be too long. 3 occurrences replaced."});
    fBoxes.texts.clear();

    std::vector<std::string> expected = model;
    expected[1] = Record(" 01  WS-BONUS               PIC 9(3)V99 VALUE 88.", "BK141210");
    expected[2] = Record(" 01  WS-FLAG                PIC 9       VALUE 88.", "VALUE 8.");
    expected[3] = " 01  WS-SHORT PIC 9 VALUE 88.";
    ASSERT_TRUE(Save(document));
    std::string saved = ReadFile(fServer->root + "/DEV/SRC/PAYTAGS");
    EXPECT_EQ(saved, Joined(expected));

    // Text filling all 66 columns is still text: a replace that keeps it within them is done,
    // up to the last column, and the tag stays.
    ReplaceAll("8.  *", "8. *");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunPosted(document));
    ReplaceAll("VALUE 8. *", "VALUE 88. *");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunPosted(document));
    ASSERT_TRUE(PumpMessagesUntil([&] { return fBoxes.texts.size() >= 2; }, 5000));
    EXPECT_EQ(fBoxes.texts, (std::vector<std::string>{"1 occurrence replaced.", "1 occurrence replaced."}));
    expected[4] = Record(" 01  WS-LIMIT              PIC 9(3)V99 VALUE 88. * FILLS THE TEXT.", "AN141201");
    ASSERT_EQ(expected[4].size(), 74u);
    ASSERT_TRUE(Save(document));
    saved = ReadFile(fServer->root + "/DEV/SRC/PAYTAGS");
    EXPECT_EQ(saved, Joined(expected));
    // Every record that had a tag has it, the same, in columns 67 to 74.
    size_t start = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const size_t end = saved.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(end - start, expected[i].size()) << i;
        if (model[i].size() == 74) {
            EXPECT_EQ(saved.substr(start + 66, 8), model[i].substr(66)) << i;
        }
        start = end + 1;
    }
}

} // namespace
