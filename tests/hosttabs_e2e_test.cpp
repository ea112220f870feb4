// A host that announces its tab stops as a list of columns instead of an interval: the document
// window of one of its files places every stop at the host's column, in the view (a click on a
// column after a tab), in typing (a Tab typed as blanks), in column ranges and in the bytes the
// host writes after a detab.
#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"

#include "platform/ui/dlgtesthelp.h"
#include "documents/cmdedit.h"
#include "documents/cmdqueue.h"
#include "foundation/tabbitmap.h"

#include <QTest>

using namespace conntest;

namespace {

class HostTabListLive : public TDocWindowTest {
protected:
    // Until the document is idle, every posted command has run and every line is cached.
    static bool Settled(CTarnvaleDoc* document)
    {
        return PumpMessagesUntil(
            [&] {
                GetTarnvaleApp().DispatchCommand();
                if (GetTarnvaleApp().CommandsPending() || document->IsBusy() || !document->Quiescent())
                    return false;
                for (long i = 0; i < document->GetLineCount(); ++i)
                    if (!document->GetLineReference(i)) {
                        document->GetLinesIntoCache(i, document->GetLineCount() - i, 0);
                        return false;
                    }
                return true;
            },
            5000);
    }
};

std::vector<long> Stops(CTarnvaleDoc* document)
{
    std::vector<long> stops;
    const unsigned char* bitmap = document->GetTabBitmap();
    for (long c = 0; c < kTabBitmapColumns; ++c)
        if (bitmap[c / 8] & (0x80 >> (c % 8)))
            stops.push_back(c);
    return stops;
}

TEST_F(HostTabListLive, TheStopsOfAHostsTabListAreTheHostsColumns)
{
    const std::string path = "/home/ann/tabs.txt";
    ASSERT_TRUE(StartServer("hosttabs-e2e-", false, {{path, "ab\tc\td\n\tx\nplain\n", ""}}, false,
                            {"--tab-stops", "4,10,20"}));
    TShownDocument shown = OpenShown(path);
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    ASSERT_TRUE(Settled(document));

    // The host counts columns from 0, as the bitmap does.
    EXPECT_EQ(Stops(document), (std::vector<long>{4, 10, 20}));
    EXPECT_EQ(document->NextTabColumn(0), 4);
    EXPECT_EQ(document->NextTabColumn(4), 10);

    // Column ranges: "ab<TAB>c<TAB>d" shows the d at column 10, the sixth character.
    EXPECT_EQ(document->VisualToPhysicalColumn(TRCAddress{0, 10}), 5);
    EXPECT_EQ(document->VisualToPhysicalColumn(TRCAddress{0, 4}), 3);

    // The view: a click on the cell at column 10 puts the caret before the d.
    QWidget* w = shown.view->GetWidget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CellPoint(shown.view, 0, 10));
    EXPECT_EQ(document->GetSelection().fStart, (TRCAddress{0, 5}));
    ASSERT_TRUE(shown.window->GetWidget()->grab().save(
        QString::fromStdString(DialogArtifactPath("hosttabs_view.png"))));

    // Typing: with tabs typed as blanks, a Tab at the start of "plain" fills up to column 4.
    document->fConvertTabsToSpaces = TRUE;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CellPoint(shown.view, 2, 0));
    ASSERT_EQ(document->GetSelection().fStart, (TRCAddress{2, 0}));
    QTest::keyClick(w, Qt::Key_Tab);
    document->EndTyping();
    ASSERT_TRUE(Settled(document));
    EXPECT_EQ(LineOf(document, 2), "    plain");

    // The host detabs with the stops the document gave it: the same columns in the saved bytes.
    document->fConvertTabsToSpaces = FALSE;
    GetTarnvaleApp().PostCommand(new TEditorDetabCommand(
        document, CSelectionDescriptor(TRCAddress{0, 0}, TRCAddress{0, 0}, CSelectionDescriptor::kStreamSelection)));
    ASSERT_TRUE(Settled(document));
    EXPECT_EQ(LineOf(document, 0), "ab  c     d");
    EXPECT_EQ(LineOf(document, 1), "    x");
    document->FileSave();
    ASSERT_TRUE(Settled(document));
    const std::string expected = "ab  c     d\n    x\n    plain\n";
    EXPECT_TRUE(PumpMessagesUntil([&] { return ReadFile(fServer->root + path) == expected; }, 5000))
        << ReadFile(fServer->root + path);
}

} // namespace
