// Keys typed with the caret in the change-tag area of a COBOL line whose tags the document keeps
// itself (a click right of a short text, on the first tag column or further in): the characters are
// refused with the tag-area message in insert and overwrite mode, nothing lands at the end of the
// text left of the caret, the Delete key takes nothing out of the tag, and the host's records stay
// byte for byte as they were.
#include "tests/taggeddoctest.h"
#include "tests/menupathhelp.h"

#include "app/tarnvaleapp.h"
#include "documents/clipmgr.h"
#include "documents/tarnedoc.h"

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

using namespace conntest;

namespace {

class TaggedTyping : public TTaggedDocTest {
protected:
    // A click on the right half of a cell right of the text: that column in insert and overwrite
    // mode alike.
    static void ClickCell(const TShownDocument& shown, long line, long column)
    {
        const QPoint point = CellPoint(shown.view, line, column) + QPoint(static_cast<int>(shown.view->fHMI / 2), 0);
        QTest::mouseClick(shown.view->GetWidget(), Qt::LeftButton, {}, point);
        QApplication::processEvents();
    }
    static void Type(const TShownDocument& shown, const char* text)
    {
        QTest::keyClicks(shown.view->GetWidget(), QString::fromLatin1(text));
        QApplication::processEvents();
    }
    bool Save(CTarnvaleDoc* document)
    {
        ChooseMenuPath(fFrame, {"&File", "&Save"});
        return !HasFatalFailure() && RunPosted(document) && !document->IsModified();
    }

};

std::string KeptTagRecord(std::string text, const std::string& tag)
{
    text.resize(66, ' ');
    return text + tag;
}

const std::vector<std::string> kKeptTagModel = {
    KeptTagRecord(" IDENTIFICATION DIVISION.", "        "),
    KeptTagRecord(" 01  WS-BONUS               PIC 9(3)V99 VALUE ZERO.", "BK141210"),
    KeptTagRecord(" PROCEDURE DIVISION.", "        "),
};

const char kTagAreaMessage[] = "The COBOL tag area for this file may not be changed.";

TEST_F(TaggedTyping, WithTheDocumentsOwnTagTypingInTheTagAreaIsRefusedInBothModes)
{
    ASSERT_TRUE(StartServer("tagged-typing-kept-", true,
                            {{"/DEV/SRC/PAYTAGS", Joined(kKeptTagModel), "language=4;numbered=1;code=1052;showtags=1;prefix=DM"}}));
    TShownDocument shown = OpenShown("PAYTAGS");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    ASSERT_FALSE(document->GetCobXString().IsEmpty());
    const std::vector<std::string> before = LinesOf(document);

    ClickCell(shown, 1, 66);
    EXPECT_EQ(shown.view->fCaret, (TRCAddress{1, 66}));
    // The caret is drawn where it stands, on the first tag column, not at the end of the text.
    EXPECT_EQ(shown.view->GetSurface().GetCaretPos().x,
              shown.view->fTextLeft + (66 - shown.view->fCurrentStartingChar) * shown.view->fHMI);
    // Each character is refused; the fourth refusal in a row says why.
    Type(shown, "QQQQ");
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{kTagAreaMessage});
    // Overwrite mode (the Insert key): refused the same way.
    QTest::keyClick(shown.view->GetWidget(), Qt::Key_Insert);
    ASSERT_NE(GetTarnvaleApp().fOverwrite, 0);
    Type(shown, "W");
    EXPECT_EQ(fBoxes.texts, (std::vector<std::string>{kTagAreaMessage, kTagAreaMessage}));
    // Further in the tag area, too.
    ClickCell(shown, 1, 70);
    EXPECT_EQ(shown.view->fCaret, (TRCAddress{1, 70}));
    Type(shown, "V");
    EXPECT_EQ(fBoxes.texts.size(), 3u);
    // The Delete key on the first tag column (four columns left with the arrow key) takes nothing
    // out of the tag.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(shown.view->GetWidget(), Qt::Key_Left);
    EXPECT_EQ(shown.view->fCaret, (TRCAddress{1, 66}));
    QTest::keyClick(shown.view->GetWidget(), Qt::Key_Delete);
    EXPECT_EQ(fBoxes.texts.size(), 4u);
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(LinesOf(document), before);
    // Nothing changed, so there is nothing to save (when something did, it is saved to be seen).
    EXPECT_FALSE(document->IsModified());
    if (document->IsModified()) {
        ASSERT_TRUE(Save(document));
    }
    EXPECT_EQ(ReadFile(fServer->root + "/DEV/SRC/PAYTAGS"), Joined(kKeptTagModel));
}

// Edit > Paste by its key, Ctrl+V, with the caret on the first tag column or further in, in insert
// and overwrite mode: refused as typing there is; the copied text lands nowhere, the line keeps
// its tag and the host's records stay as they were.
TEST_F(TaggedTyping, PastingWithTheCaretInTheTagAreaIsRefusedInBothModes)
{
    ASSERT_TRUE(StartServer("tagged-typing-paste-", true,
                            {{"/DEV/SRC/PAYTAGS", Joined(kKeptTagModel), "language=4;numbered=1;code=1052;showtags=1;prefix=DM"}}));
    TShownDocument shown = OpenShown("PAYTAGS");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    ASSERT_FALSE(document->GetCobXString().IsEmpty());
    const std::vector<std::string> before = LinesOf(document);
    QWidget* widget = shown.view->GetWidget();
    auto control = [&](Qt::Key key) {
        fFrame->OnIdleUpdateCmdUI();
        QTest::keyClick(widget, key, Qt::ControlModifier);
        QApplication::processEvents();
    };

    // "IDENT" of line 1 copied.
    QTest::mouseClick(widget, Qt::LeftButton, {}, CellPoint(shown.view, 0, 1));
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(widget, Qt::Key_Right, Qt::ShiftModifier);
    control(Qt::Key_C);
    ASSERT_TRUE(RunPosted(document));

    ClickCell(shown, 1, 66);
    EXPECT_EQ(shown.view->fCaret, (TRCAddress{1, 66}));
    // Pastes, each refused; the fourth refusal in a row says why (sooner when refusals with that
    // message came just before), and so does each one after it.
    for (int i = 0; i < 4 && fBoxes.texts.empty(); ++i)
        control(Qt::Key_V);
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{kTagAreaMessage});
    // Overwrite mode, and further in the tag area.
    QTest::keyClick(widget, Qt::Key_Insert);
    ASSERT_NE(GetTarnvaleApp().fOverwrite, 0);
    control(Qt::Key_V);
    ClickCell(shown, 1, 70);
    EXPECT_EQ(shown.view->fCaret, (TRCAddress{1, 70}));
    control(Qt::Key_V);
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(fBoxes.texts, (std::vector<std::string>{kTagAreaMessage, kTagAreaMessage, kTagAreaMessage}));
    EXPECT_EQ(LinesOf(document), before);
    EXPECT_FALSE(document->IsModified());
    if (document->IsModified()) {
        ASSERT_TRUE(Save(document));
    }
    EXPECT_EQ(ReadFile(fServer->root + "/DEV/SRC/PAYTAGS"), Joined(kKeptTagModel));

    // A caret in the text still pastes there.
    QTest::mouseClick(widget, Qt::LeftButton, {}, CellPoint(shown.view, 2, 0));
    control(Qt::Key_V);
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(LinesOf(document)[2], "IDENT PROCEDURE DIVISION.");
}

} // namespace
