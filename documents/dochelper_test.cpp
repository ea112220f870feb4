#include "documents/dochelper.h"

#include "documents/tarnedoc.h"
#include "foundation/rorudline.h"
#include "documents/language.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A document whose cache holds some of its lines and which records its notices to the views.
class TFakeDoc : public CTarnvaleDoc {
public:
    explicit TFakeDoc(int count) : fLines(static_cast<size_t>(count))
    {
        for (auto& line : fLines)
            line = std::make_unique<TCoreRorudLine>("int x;");
    }
    long GetLineCount() override { return static_cast<long>(fLines.size()); }
    const TCoreRorudLine* GetLineReference(long line) override
    {
        ++fLookups;
        return line >= 0 && line < GetLineCount() ? fLines[static_cast<size_t>(line)].get() : nullptr;
    }
    void LineUpdated(long line) override { fUpdated.push_back(line); }
    void InvalidateLineDisplay(long line, long count) override { fInvalidated.push_back({line, count}); }

    std::vector<std::unique_ptr<TCoreRorudLine>> fLines;
    int fLookups = 0;   // calls of GetLineReference
    std::vector<long> fUpdated;
    std::vector<std::pair<long, long>> fInvalidated;
};

} // namespace

TEST(DocBasedAnalyzerHelper, RedrawsOnlyWhenTheColouringChanges)
{
    TFakeDoc doc(3);
    CDocBasedAnalyzerHelper helper(&doc);
    EXPECT_EQ(helper.GetLineReference(-1), nullptr);
    EXPECT_EQ(helper.GetLineReference(3), nullptr);
    EXPECT_EQ(helper.GetLineCount(), 3);

    helper.SetRunInformation(1, new CStyleRunList(6, 0));   // none before: redraw
    helper.SetRunInformation(1, new CStyleRunList(6, 0));   // the same again: no redraw
    helper.SetRunInformation(1, new CStyleRunList(6, 4));   // different: redraw
    helper.SetRunInformation(1, nullptr);                   // removed: redraw
    helper.SetRunInformation(5, new CStyleRunList(6, 0));   // no such line: dropped
    EXPECT_EQ(doc.fUpdated, (std::vector<long>{1, 1, 1}));

    helper.SetRunInformationChanged(2);
    ASSERT_EQ(doc.fInvalidated.size(), 1u);
    EXPECT_EQ(doc.fInvalidated[0], std::make_pair(2L, 1L));
}

// The lines an analyzer colours come with their runs, as GetLineReference and GetRunInformation
// give them, each looked up in the cache once; lines outside the document come as none.
TEST(DocBasedAnalyzerHelper, GivesLinesToColourWithTheirRuns)
{
    TFakeDoc doc(3);
    CDocBasedAnalyzerHelper helper(&doc);
    helper.SetRunInformation(1, new CStyleRunList(6, 2));
    TAnalyzerLine lines[5];
    for (TAnalyzerLine& line : lines)
        line = TAnalyzerLine{doc.fLines[0].get(), doc.fLines[0]->ModifyRunInformation()};
    doc.fLookups = 0;
    helper.GetLinesToColour(-1, 5, lines);
    EXPECT_EQ(doc.fLookups, 3);
    for (int i = 0; i < 5; ++i) {
        const int32_t line = i - 1;
        SCOPED_TRACE(line);
        EXPECT_EQ(lines[i].line, helper.GetLineReference(line));
        EXPECT_EQ(lines[i].runs, helper.GetRunInformation(line));
    }
    EXPECT_EQ(lines[2].line, doc.fLines[1].get());
    EXPECT_NE(lines[2].runs, nullptr);
    EXPECT_EQ(lines[0].line, nullptr);
    EXPECT_EQ(lines[4].line, nullptr);
    EXPECT_EQ(lines[4].runs, nullptr);
    // None asked for: nothing written.
    lines[0] = TAnalyzerLine{doc.fLines[2].get(), nullptr};
    helper.GetLinesToColour(0, 0, lines);
    EXPECT_EQ(lines[0].line, doc.fLines[2].get());
}

TEST(DocBasedAnalyzerHelper, InvalidatesFromALineToTheEnd)
{
    TFakeDoc doc(4);
    CDocBasedAnalyzerHelper helper(&doc);
    for (int line = 0; line < 4; ++line)
        helper.SetRunInformation(line, new CStyleRunList(6, 2));
    helper.InvalidateRunInformation(1, 0);
    EXPECT_NE(helper.GetRunInformation(1), nullptr);
    helper.InvalidateRunInformation(2, 1);
    EXPECT_NE(helper.GetRunInformation(1), nullptr);
    EXPECT_EQ(helper.GetRunInformation(2), nullptr);
    EXPECT_EQ(helper.GetRunInformation(3), nullptr);
    EXPECT_EQ(helper.EarliestValidLineBefore(3, 2), 1);
    EXPECT_EQ(helper.EarliestValidLineBefore(3, 10), 0);
}

TEST(DocBasedAnalyzerHelper, ColoursADocument)
{
    TFakeDoc doc(2);
    doc.fLines[1] = std::make_unique<TCoreRorudLine>("/* c */");
    CDocBasedAnalyzerHelper helper(&doc);
    CGenericLanguageAnalyzer c;
    c.SetForC();
    std::unique_ptr<CLanguageAnalyzer> language(c.Clone());
    language->SetHelper(&helper);
    language->ScrollChange(0, 2);
    ASSERT_NE(doc.fLines[0]->GetRunInformation(), nullptr);
    EXPECT_EQ(doc.fLines[0]->GetRunInformation()->StyleAt(0), kStyleKeyword);
    EXPECT_EQ(doc.fLines[1]->GetRunInformation()->StyleAt(6), kStyleComment);
}

// A view scrolled to a line tells its document the top line and how many lines it shows; the
// document's language rules colour exactly those lines.
TEST(DocBasedAnalyzerHelper, ScrollChangeColoursTheLinesShown)
{
    TFakeDoc doc(200);
    CGenericLanguageAnalyzer c;
    c.SetForC();
    doc.fLanguage = new CLanguage(&doc, &c);
    ASSERT_TRUE(doc.fLanguage->HasAnalyzer());
    doc.ScrollChange(100, 40);
    for (long line = 0; line < 200; ++line) {
        const bool shown = line >= 100 && line < 140;
        EXPECT_EQ(doc.fLines[static_cast<size_t>(line)]->GetRunInformation() != nullptr, shown) << line;
    }
    ASSERT_NE(doc.fLines[139]->GetRunInformation(), nullptr);
    EXPECT_EQ(doc.fLines[139]->GetRunInformation()->StyleAt(0), kStyleKeyword);
    doc.ScrollChange(0, 1);
    EXPECT_NE(doc.fLines[0]->GetRunInformation(), nullptr);
    EXPECT_EQ(doc.fLines[1]->GetRunInformation(), nullptr);
}

// Typing below an unclosed comment re-colours the lines after it, but the views hear only of the
// line whose colouring changed.
TEST(DocBasedAnalyzerHelper, AKeystrokeBelowAnOpenCommentRedrawsOneLine)
{
    TFakeDoc doc(2000);
    doc.fLines[5]->GetText() = "/* open";
    CGenericLanguageAnalyzer c;
    c.SetForC();
    doc.fLanguage = new CLanguage(&doc, &c);
    doc.ScrollChange(0, 2000);
    ASSERT_NE(doc.fLines[1999]->GetRunInformation(), nullptr);
    EXPECT_EQ(doc.fLines[1999]->GetRunInformation()->StyleAt(0), kStyleComment);
    doc.fUpdated.clear();
    doc.fInvalidated.clear();

    doc.fLines[5]->GetText() = "/* open!";
    doc.fLanguage->LinesUpdated(5, 1);
    EXPECT_EQ(doc.fUpdated, std::vector<long>{5});
    EXPECT_TRUE(doc.fInvalidated.empty());
}
