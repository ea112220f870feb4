// Edit > Column > Delete and Insert on COBOL sources, chosen with the mouse and filled in with the
// keyboard: the dialogs number the text columns from 7 (the sequence area is not part of the
// text), so column 8 is the text's second character; in a COBOL file with change tags the last
// column offered is 72, which keeps the tag area out of reach. The saved files are compared byte
// for byte.
#include "tests/menupathhelp.h"
#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"
#include "resources/dialogs_edit.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

using namespace conntest;

namespace {

class ColumnsCobol : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        // A column dialog is filled in by the test's person inside its own modal loop; message
        // boxes go on to the box recorder.
        fPrevious = SetModalResponder([this](const TModalRequest& request) {
            if (request.kind != TModalRequest::Dialog || !request.run || !request.dialog || !fFill)
                return fPrevious(request);
            CDialog* dialog = request.dialog;
            std::function<void(CDialog&)> fill = fFill;
            QTimer::singleShot(0, [this, dialog, fill] {
                // The dialog is the active window, as it is for a person.
                QWidget* window = dialog->GetWidget();
                window->activateWindow();
                QApplication::setActiveWindow(window);
                QApplication::processEvents();
                fill(*dialog);
                // A refused entry leaves the dialog open: the person gives up.
                if (!dialog->IsEnded())
                    Click(*dialog, IDCANCEL);
            });
            return request.run();
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        TDocWindowTest::TearDown();
    }

    static QWidget* Item(CDialog& dialog, int id)
    {
        CWnd* item = dialog.GetDlgItem(id);
        return item ? item->GetWidget() : nullptr;
    }
    // A click into an edit box, then the keys.
    static void TypeInto(CDialog& dialog, int id, const char* text)
    {
        QWidget* w = Item(dialog, id);
        ASSERT_NE(w, nullptr) << id;
        QTest::mouseClick(w, Qt::LeftButton);
        QTest::keyClicks(w, QString::fromLatin1(text));
    }
    static void Click(CDialog& dialog, int id)
    {
        QWidget* w = Item(dialog, id);
        ASSERT_NE(w, nullptr) << id;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }
    static std::string Text(CDialog& dialog, int id)
    {
        auto* edit = qobject_cast<QLineEdit*>(Item(dialog, id));
        return edit ? edit->text().toStdString() : std::string("(no edit box)");
    }
    // Runs what the dialog posted as the idle passes do and waits for the host's answers.
    static bool RunPosted(CTarnvaleDoc* document)
    {
        return PumpMessagesUntil(
            [document] {
                GetTarnvaleApp().DispatchCommand();
                return !GetTarnvaleApp().CommandsPending() && !document->IsBusy() && AllLinesCached(document);
            },
            20000);
    }
    void Choose(const char* item, std::function<void(CDialog&)> fill)
    {
        fFill = std::move(fill);
        ChooseMenuPath(fFrame, {"&Edit", "C&olumn", item});
        fFill = nullptr;
    }
    bool Save(CTarnvaleDoc* document)
    {
        ChooseMenuPath(fFrame, {"&File", "&Save"});
        return !HasFatalFailure() && RunPosted(document) && !document->IsModified();
    }

    std::function<void(CDialog&)> fFill;
    TModalResponder fPrevious;
};

TEST_F(ColumnsCobol, DeleteAndInsertCountTheTextColumnsFromSeven)
{
    const std::vector<std::string> model = {"ABCDEFGHIJKLMNOP", "abcdefghijklmnop", "0123456789"};
    ASSERT_TRUE(StartServer("columns-cobol-", true, {{"/DEV/SRC/PAYROLL", Joined(model, 80), "language=2;reclen=80;format=f"}}));
    TShownDocument shown = OpenShown("PAYROLL");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;

    // Columns 8 to 10 of every line: the text's second to fourth characters.
    std::string offered;
    Choose("&Delete...", [&](CDialog& d) {
        TypeInto(d, IDC_COLUMN_FROM, "8");
        // Tab to "To:", empty: it offers the last column, selected, and the keys replace it.
        QTest::keyClick(Item(d, IDC_COLUMN_FROM), Qt::Key_Tab);
        offered = Text(d, IDC_COLUMN_TO);
        QTest::keyClicks(QApplication::focusWidget(), "10");
        Click(d, IDC_ENTIRE_FILE);
        Click(d, IDOK);
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(offered, std::to_string(document->GetDocumentWidth() + 6));
    ASSERT_TRUE(RunPosted(document));
    std::vector<std::string> expected = {"AEFGHIJKLMNOP", "aefghijklmnop", "0456789"};
    EXPECT_EQ(LinesOf(document), expected);

    // "XY" at column 9: after the text's second character.
    Choose("&Insert...", [&](CDialog& d) {
        TypeInto(d, IDC_COLUMN_TEXT, "XY");
        TypeInto(d, IDC_COLUMN_TO, "9");
        Click(d, IDC_ENTIRE_FILE);
        Click(d, IDOK);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunPosted(document));
    expected = {"AEXYFGHIJKLMNOP", "aeXYfghijklmnop", "04XY56789"};
    EXPECT_EQ(LinesOf(document), expected);

    // Column 6 is the sequence area's: refused with the first text column named.
    fBoxes.texts.clear();
    Choose("&Delete...", [&](CDialog& d) {
        TypeInto(d, IDC_COLUMN_FROM, "6");
        Click(d, IDOK);
    });
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"Column numbers must be 7 or greater."});
    EXPECT_EQ(LinesOf(document), expected);

    fBoxes.texts.clear();
    ASSERT_TRUE(Save(document));
    EXPECT_EQ(ReadFile(fServer->root + "/DEV/SRC/PAYROLL"), Joined(expected, 80));
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(ColumnsCobol, WithChangeTagsTheLastColumnIs72AndTheTagsStay)
{
    // Text columns 7 to 72, then the tag area (73 to 80).
    const std::string text(66, '-');
    const std::vector<std::string> model = {text.substr(0, 60) + "ABCDEF" + "AN141201", text + "TAGGED02"};
    ASSERT_TRUE(StartServer("columns-cobx-", true,
                            {{"/DEV/SRC/PAYTAGS", Joined(model), "language=4;numbered=1;code=1052;showtags=1;prefix=DM"}}));
    TShownDocument shown = OpenShown("PAYTAGS");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    ASSERT_FALSE(document->GetCobXString().IsEmpty());

    // Column 73 is the tag's: refused.
    std::string offered;
    Choose("&Delete...", [&](CDialog& d) {
        TypeInto(d, IDC_COLUMN_FROM, "73");
        Click(d, IDOK);
    });
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"Column greater than document width."});
    fBoxes.texts.clear();

    // Columns 70 to the last offered (72): the text's last three characters, the tags untouched
    // (the line is kept at its width with spaces).
    Choose("&Delete...", [&](CDialog& d) {
        TypeInto(d, IDC_COLUMN_FROM, "70");
        QTest::keyClick(Item(d, IDC_COLUMN_FROM), Qt::Key_Tab);
        offered = Text(d, IDC_COLUMN_TO);
        Click(d, IDC_ENTIRE_FILE);
        Click(d, IDOK);
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(offered, "72");
    ASSERT_TRUE(RunPosted(document));
    ASSERT_TRUE(Save(document));
    const std::string saved = ReadFile(fServer->root + "/DEV/SRC/PAYTAGS");
    EXPECT_NE(saved.find("AN141201"), std::string::npos) << saved;
    EXPECT_NE(saved.find("TAGGED02"), std::string::npos) << saved;
    EXPECT_NE(saved.find(text.substr(0, 60) + "ABC"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("ABCDEF"), std::string::npos) << saved;
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

// Insert "|" at column 30 of every line of a COBOL file with change tags: the text moves right
// inside its 66 columns while every record keeps its 74 bytes and its tag; the third line, whose
// text fills its columns, cannot take it, and the message names it as the user counts lines.
TEST_F(ColumnsCobol, AColumnInsertKeepsTheTagsAndNamesTheLineThatCannotTakeIt)
{
    auto record = [](std::string text, const std::string& tag) {
        text.resize(66, ' ');
        return text + tag;
    };
    const std::string full = " 01  WS-RATE                PIC 9(3)V99 VALUE 12.50. * FULL LINES.";
    ASSERT_EQ(full.size(), 66u);
    const std::vector<std::string> model = {record(" IDENTIFICATION DIVISION.", std::string(8, ' ')),
                                            record(" PROGRAM-ID. PAYTAGS.", "AN141201"),
                                            record(full, "BK141210"),
                                            record(" DATA DIVISION.", std::string(8, ' '))};
    ASSERT_TRUE(StartServer("columns-cobx-insert-", true,
                            {{"/DEV/SRC/PAYTAGS", Joined(model), "language=4;numbered=1;code=1052;showtags=1;prefix=DM"}}));
    TShownDocument shown = OpenShown("PAYTAGS");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    ASSERT_FALSE(document->GetCobXString().IsEmpty());

    Choose("&Insert...", [&](CDialog& d) {
        TypeInto(d, IDC_COLUMN_TEXT, "|");
        TypeInto(d, IDC_COLUMN_TO, "30");
        Click(d, IDC_ENTIRE_FILE);
        Click(d, IDOK);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunPosted(document));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !fBoxes.texts.empty(); }, 5000));
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"Can not insert columns on line 3. 2 lines have been modified."});
    fBoxes.texts.clear();

    // Text column 23 is the dialog's column 30.
    std::vector<std::string> expected = model;
    for (size_t i = 0; i < 2; ++i) {
        std::string text = expected[i].substr(0, 66);
        text.insert(23, "|");
        expected[i] = text.substr(0, 66) + expected[i].substr(66);
    }
    ASSERT_TRUE(RunPosted(document));
    ASSERT_TRUE(Save(document));
    const std::string saved = ReadFile(fServer->root + "/DEV/SRC/PAYTAGS");
    EXPECT_EQ(saved, Joined(expected));
    size_t start = 0;
    for (size_t end = saved.find('\n'); end != std::string::npos; start = end + 1, end = saved.find('\n', start))
        EXPECT_EQ(end - start, 74u) << saved.substr(start, end - start);
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

} // namespace
