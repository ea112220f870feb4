// A host document's busy state while lines are fetched: lines that arrive while a column edit, a
// setting or a save is on its way leave the document busy until that request's own reply, with
// the stand-in host server holding every reply back.
#include "tests/hostlivetest.h"

#include "documents/cmdedit.h"
#include "documents/updatehint.h"

#include <functional>
#include <string>

using namespace conntest;

namespace {

std::string NumberedLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\tline " + std::to_string(i) + "\n";
    return text;
}

// A view that notes the document's state at the moment the lines it waits for reach it.
class TLineArrivalWatcher : public CView {
public:
    TLineArrivalWatcher(CTarnvaleDoc* document, long line) : fDocument(document), fLine(line) {}
    void OnUpdate(CView*, LPARAM hint, CObject* object) override
    {
        const auto* lines = dynamic_cast<CUpdateHint*>(object);
        if (hint != kHintEverything || !lines || fLine < lines->fFirstLine ||
            fLine >= lines->fFirstLine + lines->fCount || arrived)
            return;
        arrived = true;
        busyThen = fDocument->IsBusy() != FALSE;
        columnRequestsThen = fDocument->fColumnRequestsOut.size();
    }

    bool arrived = false;
    bool busyThen = false;
    size_t columnRequestsThen = 0;

private:
    CTarnvaleDoc* fDocument;
    long fLine;
};

class DocumentBusyLive : public THostLiveTest {};

// A line request goes out first, then a request that makes the document busy; the host answers
// in order, so the lines come while the other request is still unanswered.
TEST_F(DocumentBusyLive, LinesArrivingBeforeAnotherRequestsReplyLeaveTheDocumentBusy)
{
    const std::string path = "/home/ann/cols.txt";
    ASSERT_NE(StartLive(false, {{path, NumberedLines(600), ""}}, path, {"--delay-ms", "120"}), nullptr);
    CTarnvaleDoc* document = OnlyDocument();
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !document->IsBusy(); }, 10000));
    CTarnvaleApp& app = GetTarnvaleApp();
    auto post = [&app](TEditorCommand* command) {
        app.PostCommand(command);
        app.DispatchCommand();
    };
    struct TCase {
        const char* name;
        std::function<void()> start;
        bool column;
    };
    const TCase cases[] = {
        {"column shift", [&] { post(new TEditorShiftColumnCommand(document, 1, 3, 2, kShiftRight)); }, true},
        {"entab", [&] { 
             post(new TEditorEntabCommand(
                 document, CSelectionDescriptor(TRCAddress{1, 0}, TRCAddress{3, 0}, CSelectionDescriptor::kStreamSelection)));
         }, true},
        {"document width", [&] { post(new TEditorSetDocWidthCommand(72, document)); }, false},
        {"tab stop", [&] { post(new TEditorManageTabCommand(document, 5, 0, kTabSet)); }, false},
        {"save", [&] {
             document->SetModifiedFlag(TRUE);
             document->FileSave();
         }, false},
    };
    long line = 150;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(document->GetLineReference(line), nullptr);
        auto* watcher = new TLineArrivalWatcher(document, line);
        document->AddView(watcher);
        // The lines are asked for; the request that makes the document busy follows at once.
        document->GetLinesIntoCache(line, 20, 0);
        c.start();
        ASSERT_TRUE(document->IsBusy());
        ASSERT_TRUE(PumpMessagesUntil([&] { return !document->IsBusy(); }, 10000));
        EXPECT_TRUE(watcher->arrived);
        EXPECT_TRUE(watcher->busyThen);
        if (c.column) {
            EXPECT_EQ(watcher->columnRequestsThen, 1u);
        }
        EXPECT_TRUE(document->fColumnRequestsOut.empty());
        EXPECT_NE(document->GetLineReference(line), nullptr);
        document->RemoveView(watcher);
        delete watcher;
        line += 100;
    }
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

} // namespace
