// Whole lines of a COBOL file with change tags, selected with Shift+Down from column 0, copied with
// Ctrl+C and pasted with Ctrl+V at the start of another line; Enter at the end and at the start of
// a line whose tag is blank. The window and the host count the same lines (no discrepancy is
// reported), the pasted lines carry the document's tag, the lines the edits leave alone keep
// theirs, and the saved file holds 74-byte records only.
#include "tests/menupathhelp.h"
#include "tests/taggeddoctest.h"

#include "app/tarnvaleapp.h"
#include "documents/clipmgr.h"
#include "documents/tarnedoc.h"

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

using namespace conntest;

namespace taggedpaste {

class TaggedPaste : public TTaggedDocTest {
protected:
    // Ctrl+Home, then Down to the line.
    static void ToLine(const TShownDocument& shown, long line)
    {
        QWidget* widget = shown.view->GetWidget();
        QTest::keyClick(widget, Qt::Key_Home, Qt::ControlModifier);
        for (long i = 0; i < line; ++i)
            QTest::keyClick(widget, Qt::Key_Down);
    }
    // A key with Ctrl, as the menus' accelerators take it.
    void ControlKey(const TShownDocument& shown, Qt::Key key)
    {
        fFrame->OnIdleUpdateCmdUI();
        QTest::keyClick(shown.view->GetWidget(), key, Qt::ControlModifier);
    }
    // Saves with Ctrl+S and gives the records the host wrote.
    std::vector<std::string> Saved(const TShownDocument& shown, const std::string& path)
    {
        ControlKey(shown, Qt::Key_S);
        if (!RunPosted(shown.document) || shown.document->IsModified())
            return {"<not saved>"};
        std::vector<std::string> records;
        const std::string bytes = ReadFile(fServer->root + path);
        size_t start = 0;
        for (size_t nl; (nl = bytes.find('\n', start)) != std::string::npos; start = nl + 1)
            records.push_back(bytes.substr(start, nl - start));
        return records;
    }

};

std::string Record(std::string text, const std::string& tag)
{
    text.resize(66, ' ');
    return text + tag;
}

std::string TextOf(const std::string& record)
{
    std::string text = record.substr(0, 66);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

const std::string kBlank(8, ' ');

const std::vector<std::string> kModel = {
    Record(" IDENTIFICATION DIVISION.", kBlank),
    Record(" PROGRAM-ID. PAYTAGS.", kBlank),
    Record(" DATA DIVISION.", kBlank),
    Record(" 01  WS-RATE                PIC 9(3)V99 VALUE 12.50.", "AN141201"),
    Record(" 01  WS-BONUS               PIC 9(3)V99 VALUE ZERO.", "BK141210"),
    Record(" PROCEDURE DIVISION.", kBlank),
    Record("     COMPUTE WS-BONUS = WS-RATE * 0.1.", "BK141210"),
    Record("     DISPLAY \"BONUS \" WS-BONUS.", "BK141210"),
    Record("     STOP RUN.", kBlank),
};

const char kAttributes[] = "language=4;numbered=1;code=1052;showtags=1;prefix=DM";

TEST_F(TaggedPaste, WholeLinesPastedBeforeALineAreCountedAlikeAndKeepTheRecords)
{
    struct TCase
    {
        const char* name;
        long from, count, before;
    };
    const std::vector<TCase> cases = {
        {"PAYONE", 4, 1, 8},     // before the line whose tag is blank
        {"PAYTWO", 3, 2, 6},     // before a tagged line
        {"PAYTHREE", 5, 3, 0},   // before the first line
    };
    std::vector<TServedFile> files;
    for (const TCase& c : cases)
        files.push_back({std::string("/DEV/SRC/") + c.name, Joined(kModel), kAttributes});
    ASSERT_TRUE(StartServer("tagged-paste-", true, files));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TShownDocument shown = OpenShown(c.name);
        ASSERT_NE(shown.view, nullptr);
        CTarnvaleDoc* document = shown.document;
        std::string tag = document->GetCobXString().GetString();
        tag.resize(8, ' ');
        ASSERT_EQ(tag.substr(0, 2), "DM");

        ToLine(shown, c.from);
        for (long i = 0; i < c.count; ++i)
            QTest::keyClick(shown.view->GetWidget(), Qt::Key_Down, Qt::ShiftModifier);
        ASSERT_EQ(document->GetSelection().fStart, (TRCAddress{static_cast<int32_t>(c.from), 0}));
        ASSERT_EQ(document->GetSelection().fEnd, (TRCAddress{static_cast<int32_t>(c.from + c.count), 0}));
        ControlKey(shown, Qt::Key_C);
        ASSERT_TRUE(RunPosted(document));
        ToLine(shown, c.before);
        ASSERT_EQ(shown.view->fCaret, (TRCAddress{static_cast<int32_t>(c.before), 0}));
        ControlKey(shown, Qt::Key_V);
        ASSERT_TRUE(RunPosted(document));
        EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
        fBoxes.texts.clear();

        std::vector<std::string> expected(kModel.begin(), kModel.begin() + c.before);
        for (long i = c.from; i < c.from + c.count; ++i)
            expected.push_back(Record(TextOf(kModel[static_cast<size_t>(i)]), tag));
        expected.insert(expected.end(), kModel.begin() + c.before, kModel.end());
        EXPECT_EQ(document->GetLineCount(), static_cast<long>(expected.size()));
        std::vector<std::string> texts;
        for (const std::string& record : expected)
            texts.push_back(TextOf(record));
        EXPECT_EQ(LinesOf(document), texts);
        const std::vector<std::string> saved = Saved(shown, std::string("/DEV/SRC/") + c.name);
        EXPECT_EQ(saved, expected);
        EXPECT_EQ(document->GetLineCount(), static_cast<long>(saved.size()));
        for (const std::string& record : saved)
            EXPECT_EQ(record.size(), 74u) << record;
    }
}

TEST_F(TaggedPaste, EnterBesideALineWithABlankTagKeepsItsRecordWhole)
{
    ASSERT_TRUE(StartServer("tagged-enter-", true, {{"/DEV/SRC/PAYTAGS", Joined(kModel), kAttributes}}));
    TShownDocument shown = OpenShown("PAYTAGS");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    const long stop = 8;
    const std::string text = TextOf(kModel[stop]);
    QWidget* widget = shown.view->GetWidget();
    // Enter at the end of "     STOP RUN." (the new line is indented as it is), then at its start.
    ToLine(shown, stop);
    QTest::keyClick(widget, Qt::Key_End);
    ASSERT_EQ(shown.view->fCaret, (TRCAddress{stop, static_cast<int32_t>(text.size())}));
    QTest::keyClick(widget, Qt::Key_Return);
    QTest::keyClick(widget, Qt::Key_Up);
    QTest::keyClick(widget, Qt::Key_Home);
    ASSERT_EQ(shown.view->fCaret, (TRCAddress{stop, 0}));
    QTest::keyClick(widget, Qt::Key_Return);
    ASSERT_TRUE(RunPosted(document));
    std::vector<std::string> texts;
    for (const std::string& record : kModel)
        texts.push_back(TextOf(record));
    texts.insert(texts.begin() + stop, "");
    texts.push_back("");
    std::vector<std::string> shownTexts;
    for (const std::string& line : LinesOf(document))
        shownTexts.push_back(TextOf(line));
    EXPECT_EQ(shownTexts, texts);

    const std::vector<std::string> saved = Saved(shown, "/DEV/SRC/PAYTAGS");
    ASSERT_EQ(saved.size(), texts.size());
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(saved[i].size(), 74u) << i << ": " << saved[i];
        EXPECT_EQ(TextOf(saved[i]), texts[i]) << i;
    }
    // The lines before keep their records; the line's own tag stays blank.
    for (long i = 0; i < stop; ++i)
        EXPECT_EQ(saved[static_cast<size_t>(i)], kModel[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(saved[stop + 1], kModel[stop]);
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

} // namespace taggedpaste
