// An application object for the tests of the documents floor: the plain application
// (documents/plainapp.h) that counts what a test may want to see. Made, it is the running
// application and the error reporter until it goes.
#pragma once

#include "documents/plainapp.h"
#include "foundation/foundservices.h"

#include <string>
#include <vector>

class TDocTestApp : public CPlainEditorApp {
public:
    TDocTestApp() : fOuterReporter(GetErrorReporter()) { SetErrorReporter(this); }
    ~TDocTestApp() override
    {
        if (GetErrorReporter() == this)
            SetErrorReporter(fOuterReporter);
    }
    TDocTestApp(const TDocTestApp&) = delete;
    TDocTestApp& operator=(const TDocTestApp&) = delete;

    void ExpressMinorRegretsToUser(long messageNumber) override { fRegrets.push_back(messageNumber); }
    void ReportCommandCompletion(TEditorCommand*) override { ++fCompletions; }
    CTarnvaleDoc* GetActiveDocument() override { return fActiveDocument; }
    void AbortScript() override { ++fScriptAborts; }

    // The queue's pending commands, newest first.
    using CEditorApp::fPendingCommands;

    CTarnvaleDoc* fActiveDocument = nullptr;
    std::vector<long> fRegrets;   // message numbers of the refused keystrokes
    int fCompletions = 0;         // completions reported to a waiting script
    int fScriptAborts = 0;

private:
    CErrorReporter* fOuterReporter;
};
