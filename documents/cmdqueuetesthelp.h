// Helpers of the command queue tests: a document whose lines, cache and views the test scripts, a
// command that logs every phase, and a fixture with an application object of the test's choice
// (documents/doctestapp.h, or the program's for its menu handlers).
#pragma once

#include "documents/cmdqueue.h"
#include "documents/commands.h"
#include "text/linegroup.h"
#include "documents/tarnedoc.h"
#include "documents/updatehint.h"
#include "platform/ui/msgbox.h"
#include "resources/dialogs_edit.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cmdqueuetest {

using TLog = std::vector<std::string>;

// A document whose lines, cache and views are a script of the test: lines in fCached are in the
// cache, every cache request and view hint is logged.
class TTestDoc : public CTarnvaleDoc {
public:
    long GetLineCount() override { return fLines; }
    int GetLinesIntoCache(long first, long count, int priority) override
    {
        fRequests.push_back({first, count, priority});
        return fCached.count(first) ? TRUE : FALSE;
    }
    const TCoreRorudLine* GetLineReference(long line) override
    {
        auto it = fCached.find(line);
        return it == fCached.end() ? nullptr : &it->second;
    }
    int IsServerDocument() override { return fServer; }
    int Quiescent() override { return fQuiet; }
    BOOL CommandsAllowed() override { return fAllowed; }
    long GetTextWidth() override { return fWidth; }
    void UpdateAllViews(CView*, LPARAM hint, CObject* hintObject) override
    {
        auto* update = dynamic_cast<CUpdateHint*>(hintObject);
        fHints.push_back({static_cast<long>(hint), update ? update->fFirstLine : -1, update ? update->fCount : -1});
    }

    struct TRequest {
        long first, count;
        int priority;
        bool operator==(const TRequest& o) const { return first == o.first && count == o.count && priority == o.priority; }
    };
    struct THint {
        long code, first, count;
        bool operator==(const THint& o) const { return code == o.code && first == o.first && count == o.count; }
    };

    long fLines = 0;
    std::map<long, TCoreRorudLine> fCached;
    std::vector<TRequest> fRequests;
    std::vector<THint> fHints;
    int fServer = 1;
    int fQuiet = 1;
    BOOL fAllowed = TRUE;
    long fWidth = 80;
};

// A command that logs what the queue asks of it.
class TProbe : public TEditorCommand {
public:
    TProbe(TLog* log, std::string name, CTarnvaleDoc* target = nullptr, int undoable = 0)
        : fLog(log), fName(std::move(name))
    {
        fTarget = target;
        fUndoable = undoable;
        fUndoText = fName.c_str();
        fCommandState = kcsConstructed;
    }
    ~TProbe() override { fLog->push_back("delete " + fName); }

    int Preflight() override
    {
        fLog->push_back("preflight " + fName);
        if (fPreflightThrows)
            fPreflightThrows();
        if (fWaits > 0) {
            --fWaits;
            fCommandState = kcsWaiting;
            return FALSE;
        }
        return TEditorCommand::Preflight();
    }
    int DoIt() override
    {
        fLog->push_back("do " + fName);
        if (fDoThrows)
            fDoThrows();
        if (fClearOnDo)
            fUndoable = 0;
        return TEditorCommand::DoIt();
    }
    void UndoIt() override
    {
        fLog->push_back("undo " + fName);
        if (fClearOnUndo)
            fUndoable = 0;
        fCommandState = kcsUndone;
    }
    void RedoIt() override
    {
        fLog->push_back("redo " + fName);
        fCommandState = kcsDone;
    }

    // Test access to the protected helpers.
    using TEditorCommand::fInitialRange;

    int fWaits = 0;
    bool fClearOnDo = false;
    bool fClearOnUndo = false;
    std::function<void()> fPreflightThrows;
    std::function<void()> fDoThrows;

private:
    TLog* fLog;
    std::string fName;
};

// The queue's application: the documents floor's test application, or the program's own class
// for the tests of its menu handlers.
template <class TApp>
class TQueueApp : public TApp {
public:
    ~TQueueApp() override
    {
        this->CommandQueue().AbortCurrent(nullptr);
        this->FlushPendingCommands(nullptr);
        this->FlushUndoQueue();
        this->FlushRedoQueue();
    }
    using TApp::fPendingCommands;
};

template <class TApp>
class TCommandQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            // A message box's text; the undo warning's text from its dialog.
            if (r.kind == TModalRequest::Dialog && r.id == IDD_UNDO_WARNING)
                fShown.push_back(r.dialog->GetDlgItemText(IDC_UNDO_WARNING_TEXT).GetString());
            else
                fShown.push_back(r.text.GetString());
            return fAnswer;
        });
    }
    void TearDown() override
    {
        // Commands still held refer to the documents: empty the histories first.
        fApp.CommandQueue().AbortCurrent(nullptr);
        fApp.FlushPendingCommands(nullptr);
        for (TTestDoc* doc : {&fDoc, &fOther}) {
            doc->FlushUndoStack();
            doc->FlushRedoStack();
        }
        SetModalResponder(fPrevious);
    }

    TProbe* Probe(const std::string& name, CTarnvaleDoc* target = nullptr, int undoable = 0)
    {
        return new TProbe(&fLog, name, target, undoable);
    }
    TCommandQueue Queue() { return fApp.CommandQueue(); }

    TModalResponder fPrevious;
    std::vector<std::string> fShown;
    int fAnswer = IDOK;
    TLog fLog;
    TQueueApp<TApp> fApp;
    TTestDoc fDoc;
    TTestDoc fOther;
};

} // namespace cmdqueuetest
