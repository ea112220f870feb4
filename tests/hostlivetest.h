// The fixture of the end-to-end tests that log in to the stand-in host server through the
// application: the server for ann with the test's files, a "Demo" template, the application's
// idle passes ticking, and the modal responder that records message boxes and runs dialogs (a
// test may answer requests itself first).
#pragma once

#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include "documents/cmdqueue.h"
#include "host/connlist.h"
#include "platform/ui/cdialog.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace conntest {

class THostLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        CTarnvaleApp& app = GetTarnvaleApp();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fTemplate = fHostDocs.Install();
        fSavedPort = app.fServerPort;
        fSavedStarted = app.fInstanceStarted;
        // The idle passes of the application do their work from here on; a ticking timer stands
        // for the application's one-second timer, whose ticks bring idle passes.
        app.fInstanceStarted = TRUE;
        QObject::connect(&fTicker, &QTimer::timeout, [] {});
        fTicker.start(20);
        // A test's own answer comes first; message boxes are recorded; other dialogs run their
        // own loop (cancelled after 15 s so that a test never hangs).
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            int answer = 0;
            if (fAnswer && fAnswer(r, &answer))
                return answer;
            if (r.kind != TModalRequest::Dialog || !r.run) {
                fBoxes.push_back(r.text.GetString());
                return IDOK;
            }
            fDialogs.push_back(r.id);
            QTimer ticker;
            int ticks = 0;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                if (++ticks > 750 && r.dialog)
                    r.dialog->ClickDlgItem(IDCANCEL);
            });
            ticker.start(20);
            int result = r.run();
            ticker.stop();
            return result;
        });
    }
    void TearDown() override
    {
        fTicker.stop();
        CTarnvaleApp& app = GetTarnvaleApp();
        app.CommandQueue().AbortCurrent(nullptr);
        app.FlushPendingCommands(nullptr);
        fHostDocs.Restore();
        if (fDemo) {
            GetConnTemplateList().Remove(fDemo);
            delete fDemo;
        }
        app.fServerPort = fSavedPort;
        app.fInstanceStarted = fSavedStarted;
        SetModalResponder(fPrevious);
        ResetApplication();
        WSACleanup();
    }

    // Starts the server for ann with the files (their folders made on the way) and the options,
    // and adds the "Demo" template for it. False when the server did not come up.
    bool StartServer(bool mpe, const std::vector<TServedFile>& files, const std::vector<std::string>& options = {})
    {
        fServer = std::make_unique<THostd>(mpe ? "hostlive-mpe-" : "hostlive-hpux-");
        fServer->ServeAnn(mpe);
        for (const TServedFile& f : files) {
            for (size_t slash = f.path.find('/', 1); slash != std::string::npos; slash = f.path.find('/', slash + 1))
                fServer->MakeFolders({f.path.substr(0, slash)});
            fServer->AddFile(f.path, f.content, f.attributes);
        }
        std::vector<std::string> args = {mpe ? "--mpe" : "--hpux"};
        args.insert(args.end(), options.begin(), options.end());
        if (!fServer->Launch(args))
            return false;
        GetTarnvaleApp().fServerPort = static_cast<WORD>(fServer->port);
        auto* demo = new CConnectionTemplate;
        demo->fName = "Demo";
        demo->fHostName = "127.0.0.1";
        demo->fType = mpe ? kTemplateTypeMPEDirect : kTemplateTypeHPUX;
        demo->fLogon = mpe ? "ANN.DEV,SRC" : "ann";
        demo->fPasswords = mpe ? "secret,," : "secret";
        GetConnTemplateList().Append(demo);
        fDemo = demo;
        return true;
    }

    // Opens a host file by its "demo:path" name (logging in first when needed) and waits for the
    // document with the path and its first line; null when it does not come.
    CTarnvaleDoc* OpenByName(const std::string& path)
    {
        if (!GetTarnvaleApp().TryToOpenFullyQualifiedFilename(CString(("demo:" + path).c_str())))
            return nullptr;
        CTarnvaleDoc* found = nullptr;
        PumpMessagesUntil(
            [&] {
                for (CTarnvaleDoc* d : Documents())
                    if (d->GetDocState() == kdsOpenOnRemote && d->GetLineReference(0) &&
                        (d->GetActualFilename() == CString(path.c_str()) || Documents().size() == 1))
                        found = d;
                return found != nullptr;
            },
            10000);
        return found;
    }

    // Starts the server and logs in by opening the first file; the live connection or null.
    CKServerConnection* StartLive(bool mpe, const std::vector<TServedFile>& files, const std::string& first,
                                  const std::vector<std::string>& options = {})
    {
        if (!StartServer(mpe, files, options) || !OpenByName(first))
            return nullptr;
        return GetTarnvaleApp().FindConnection("demo");
    }

    std::vector<CTarnvaleDoc*> Documents() const
    {
        std::vector<CTarnvaleDoc*> documents;
        for (POSITION pos = fTemplate->GetFirstDocPosition(); pos;)
            documents.push_back(fTemplate->GetNextDoc(pos));
        return documents;
    }
    CTarnvaleDoc* OnlyDocument() { return fHostDocs.OnlyDocument(); }

    QTimer fTicker;
    std::unique_ptr<THostd> fServer;
    CConnectionTemplate* fDemo = nullptr;
    TRemoteTemplateSwap fHostDocs;
    CRemoteDocTemplate* fTemplate = nullptr;
    WORD fSavedPort = 0;
    BOOL fSavedStarted = FALSE;
    TModalResponder fPrevious;
    std::vector<std::string> fBoxes;
    std::vector<UINT> fDialogs;
    // Answers a request before the default handling: true with *answer set when it did.
    std::function<bool(const TModalRequest&, int* answer)> fAnswer;
};

} // namespace conntest
