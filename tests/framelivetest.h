// The fixture of the end-to-end tests that use the main window itself: a shown main frame of
// 900 x 600 with its preferences in a folder of the test's own, the application's idle passes
// ticking, the host documents' templates in place, and the frame closed without asking at the
// end. A test starts its stand-in host server (fServer) itself.
#pragma once

#include "documents/hostdocfixture.h"

#include "app/apptesting.h"
#include "app/mainfrm.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace conntest {

class TMainFrameLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fHostDocs.Install();
        CTarnvaleApp& app = GetTarnvaleApp();
        BeforeFrame(app);
        fSavedProfile = app.m_strProfileName;
        fSavedMaximize = app.fMaximizeChildren;
        app.m_strProfileName = (fFolder.Path() + "/ZUBO.INI").c_str();
        fSavedStarted = app.fInstanceStarted;
        app.fInstanceStarted = TRUE;
        QObject::connect(&fTicker, &QTimer::timeout, [] {});
        fTicker.start(20);
        fFrame = new CMainFrame;
        ASSERT_TRUE(fFrame->LoadFrame(2, WS_OVERLAPPEDWINDOW));
        fSavedMain = app.m_pMainWnd;
        app.m_pMainWnd = fFrame;
        fFrame->GetWidget()->resize(900, 600);
        fFrame->ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        fTicker.stop();
        CTarnvaleApp& app = GetTarnvaleApp();
        app.FlushPendingCommands(nullptr);
        fHostDocs.Restore();
        app.fInstanceStarted = fSavedStarted;
        app.m_pMainWnd = fSavedMain;
        app.fExiting = TRUE;   // the frame closes without asking
        fFrame->DestroyWindow();
        AfterFrame(app);
        ResetApplication();
        WSACleanup();
        // A window maximised by the test leaves the preference as it found it.
        app.fMaximizeChildren = fSavedMaximize;
        app.m_strProfileName = fSavedProfile;
    }
    // What a test sets up before the frame is made, and takes back once it is gone.
    virtual void BeforeFrame(CTarnvaleApp&) {}
    virtual void AfterFrame(CTarnvaleApp&) {}

    QMdiArea* Area() const
    {
        auto* main = qobject_cast<QMainWindow*>(fFrame->GetWidget());
        return main ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr;
    }

    TTempFolder fFolder;
    BOOL fSavedStarted = FALSE;
    QTimer fTicker;
    CString fSavedProfile;
    long fSavedMaximize = 0;
    TRemoteTemplateSwap fHostDocs;
    CMainFrame* fFrame = nullptr;
    CWnd* fSavedMain = nullptr;
    std::unique_ptr<THostd> fServer;
};

} // namespace conntest
