// A document window on a live stand-in host with the program's idle passes running, for tests of
// replies that come late, never or refused: the ticks stand for the one-second timer, the test
// clock is moved past the reply time-out instead of waiting for it, and every message the user is
// shown is recorded (and answered by fAnswer, or by Cancel for a dialog and OK for a box).
#pragma once

#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"

#include "host/procmon.h"
#include "platform/core/tickcount.h"

#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace conntest {

class THostWaitTest : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedStarted = app.fInstanceStarted;
        app.fInstanceStarted = TRUE;
        QObject::connect(&fTicker, &QTimer::timeout, [] {});
        fTicker.start(20);
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            fShown.push_back(r.text.GetString());
            fRequests.push_back(r);
            // Progress windows run as they would for the user, when the test asks for it.
            if (fRunProgressWindows && r.kind == TModalRequest::Dialog && r.id == IDD_PROCESS_MONITOR && r.run)
                return r.run();
            if (fAnswer)
                return fAnswer(r);
            return r.kind == TModalRequest::Dialog ? IDCANCEL : IDOK;
        });
    }
    void TearDown() override
    {
        fTicker.stop();
        SetTickCountOffsetForTesting(0);
        fAnswer = nullptr;
        CTarnvaleApp& app = GetTarnvaleApp();
        app.AbortShutdown();
        app.FlushPendingCommands(nullptr);
        app.fInstanceStarted = fSavedStarted;
        if (!fDataFolder.empty())
            app.fDataFolder = fSavedDataFolder;
        SetModalResponder(fPrevious);
        TDocWindowTest::TearDown();
        if (!fDataFolder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(fDataFolder, ignored);
        }
    }

    // The program's data folder (local copies among its files) is a new folder of the test's.
    void UseOwnDataFolder()
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        char folder[] = "/tmp/hostwait-data-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        fDataFolder = folder;
        fSavedDataFolder = app.fDataFolder;
        app.fDataFolder = fDataFolder.c_str();
    }
    // Moves the test clock past the reply time-out.
    void PassTheTimeout()
    {
        fOffset += CTarnvaleDoc::HostReplyTimeout() + 1000;
        SetTickCountOffsetForTesting(fOffset);
    }
    // Runs the posted commands (the messages the user is shown among them) until the condition.
    bool Until(const std::function<bool()>& condition, int ms = 10000)
    {
        return PumpMessagesUntil(
            [&] {
                GetTarnvaleApp().DispatchCommand();
                return condition();
            },
            ms);
    }
    bool AnyShown(const std::string& part) const
    {
        for (const std::string& s : fShown)
            if (s.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string AllShown() const
    {
        std::string all;
        for (const std::string& s : fShown)
            all += s + "\n";
        return all;
    }

    QTimer fTicker;
    BOOL fSavedStarted = FALSE;
    DWORD fOffset = 0;
    CString fSavedDataFolder;
    std::string fDataFolder;              // empty: the program's own
    TModalResponder fPrevious;
    std::vector<std::string> fShown;      // the texts of the messages shown, in order
    std::vector<TModalRequest> fRequests; // the same requests whole
    std::function<int(const TModalRequest&)> fAnswer;
    bool fRunProgressWindows = false;
};

} // namespace conntest
