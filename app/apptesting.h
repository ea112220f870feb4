// Test support for the application object: a user folder of its own for each test (through
// XDG_CONFIG_HOME), an application object that runs the real start-up, and a record of every
// message box the code under test shows.
#pragma once

#include "platform/testing/tempfolder.h"
#include "app/tarnvaleapp.h"
#include "platform/core/cstring.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/winsock.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Sets an environment variable for the life of the object, restoring the old value after.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const char* value) : fName(name)
    {
        if (const char* old = std::getenv(name)) {
            fHadOld = true;
            fOld = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TScopedEnv()
    {
        if (fHadOld)
            setenv(fName.c_str(), fOld.c_str(), 1);
        else
            unsetenv(fName.c_str());
    }

private:
    std::string fName;
    bool fHadOld = false;
    std::string fOld;
};


// The fixture: XDG_CONFIG_HOME points at a fresh folder, zuboini is unset, message boxes and
// dialogs are recorded (and answered with OK), and the sockets start normally.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fXdg = std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", fTemp.Path().c_str());
        fZuboini = std::make_unique<TScopedEnv>("zuboini", nullptr);
        fPreviousResponder = SetModalResponder([this](const TModalRequest& r) {
            if (r.kind == TModalRequest::Dialog)
                fDialogs.push_back(r.id);
            else
                fShown.push_back(r.text.GetString());
            if (fOnMessage)
                fOnMessage();
            return IDOK;
        });
        SetWSAStartupBehaviourForTesting(0, nullptr);
        FlushQuit();
    }
    void TearDown() override
    {
        FlushQuit();
        SetWSAStartupBehaviourForTesting(0, nullptr);
        SetModalResponder(fPreviousResponder);
        fZuboini.reset();
        fXdg.reset();
    }

    // Handles what is still queued (a quit posted when a main window closed) and forgets the
    // quit, so that it cannot end the next test's waiting.
    static void FlushQuit()
    {
        QCoreApplication::processEvents();
        ResetQuitRequestForTesting();
    }

    std::string UserFolder() const { return fTemp.Path() + "/yarlo"; }
    std::string IniPath(const char* name = "ZUBO.INI") const { return UserFolder() + "/" + name; }

    // Writes a whole INI file (the user folder is made first).
    void WriteIni(const std::string& text, const char* name = "ZUBO.INI")
    {
        std::filesystem::create_directories(UserFolder());
        std::ofstream(IniPath(name)) << text;
    }
    // The INI file's text.
    std::string ReadIni(const char* name = "ZUBO.INI") const
    {
        std::ifstream in(IniPath(name));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TTempFolder fTemp;
    std::unique_ptr<TScopedEnv> fXdg;
    std::unique_ptr<TScopedEnv> fZuboini;
    TModalResponder fPreviousResponder;
    std::vector<std::string> fShown;       // texts of the message boxes shown
    std::vector<UINT> fDialogs;            // resource numbers of the dialogs shown
    std::function<void()> fOnMessage;      // runs while a message box is up
};
