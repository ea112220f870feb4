/*
 * Runs the application's start-up and shut-down inside the test process and checks what they make,
 * show and leave behind. A test prepares the surroundings (environment variables, an INI file, a
 * forced socket or timer refusal), runs InitInstance, compares the application's fields and the
 * global managers with what is expected, and calls ExitInstance; the last test calls ExitInstance
 * with no start-up before it. Messages end up in the fixture's fShown, and a function put in
 * fOnMessage runs while a message is up, which is how a test looks at or disturbs a start-up that
 * is only half done.
 */
#include "app/apptesting.h"
#include "app/cmdline.h"
#include "app/hostprefs.h"
#include "app/mainfrm.h"
#include "app/timerhelper.h"
#include "documents/clipmgr.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/doctmpl.h"
#include "foundation/charset.h"
#include "foundation/icc.h"
#include "platform/ui/cwnd.h"
#include "resources/bitmaps.h"
#include "script/scriptmgr.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <fstream>

#include <sys/stat.h>

namespace {

bool IsFolder(const std::string& path)
{
    struct stat st;
    // The mode is read only after stat succeeded, because a failed call leaves st unfilled. A
    // missing path therefore counts as no folder, and a symbolic link to a folder counts as one.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What start-up had made at one moment (read while a failure message is up).
struct TMade {
    // The tests fill these by position, so this order must stay in step with WhatIsMade: {true,
    // true, true, false, false, false} means window, preferences and script manager exist, but not
    // yet the timer helper, the clipboard manager and the archive list.
    bool mainWindow, hostPrefs, scriptManager, timerHelper, clipboard, docArchive;
    // Memberwise comparison lets EXPECT_EQ check a whole snapshot at once.
    bool operator==(const TMade&) const = default;
};

TMade WhatIsMade(const CTarnvaleApp& app)
{
    // Only pointers are compared with null, so this can be called in the middle of InitInstance.
    // The first host preferences entry stands for the whole array.
    return {app.m_pMainWnd != nullptr, app.fHostPreferences[0] != nullptr, gScriptManager != nullptr,
            app.fTimerHelper != nullptr, gClipboardManager != nullptr, app.fDocArchiveList != nullptr};
}

// Everything ExitInstance frees is gone.
void ExpectAllFreed(const CTarnvaleApp& app)
{
    // A null pointer is the test here, so ExitInstance must reset what it frees, not just delete
    // it. The same checks hold after a full start-up, a failed one and none at all.
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(app.fTimerHelper, nullptr);
    EXPECT_EQ(app.fDocArchiveList, nullptr);
    EXPECT_EQ(app.fFilecode, nullptr);
    EXPECT_EQ(app.fAppProxy, nullptr);
    EXPECT_EQ(app.fSystemCommandResult, nullptr);
    EXPECT_EQ(app.fCmdLine, nullptr);
    // Every slot is checked, not only the first one that WhatIsMade looks at.
    for (auto* prefs : app.fHostPreferences)
        EXPECT_EQ(prefs, nullptr);
    for (auto* docTemplate : app.fDocTemplates)
        EXPECT_EQ(docTemplate, nullptr);
    EXPECT_EQ(gScriptManager, nullptr);
    EXPECT_EQ(gClipboardManager, nullptr);
    EXPECT_EQ(gTranslatorManager, nullptr);
}

// The application with its command queue in view.
class TApp : public CTarnvaleApp {
public:
    using CTarnvaleApp::fPendingCommands;
};

// The test framework builds a new fixture for each test, so fApp has never been started when a
// test begins. Tests that need several starts use local applications instead.
class StartUp : public AppFixture {
protected:
    // Runs start-up with a command line.
    BOOL Start(std::vector<const char*> args = {})
    {
        // The program name takes the first place, as in the argv that main receives, so the caller
        // passes only the real arguments.
        args.insert(args.begin(), "tarnvale");
        // args is this function's own copy and lives until InitInstance has returned, so the
        // argument pointers stay valid throughout start-up.
        fApp.SetCommandLine(static_cast<int>(args.size()), const_cast<char**>(args.data()));
        return fApp.InitInstance();
    }

    TApp fApp;
};

} // namespace

TEST_F(StartUp, MakesTheUserFolderTheIniFileAndEveryManager)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(fShown.empty());
    EXPECT_TRUE(IsFolder(UserFolder()));
    EXPECT_EQ(fApp.fIniFileName, IniPath().c_str());
    EXPECT_EQ(fApp.m_strProfileName, IniPath().c_str());
    EXPECT_TRUE(std::filesystem::exists(IniPath()));
    // Without zuboini there is no data folder of its own and no RootDir is written.
    EXPECT_EQ(ReadIni().find("RootDir"), std::string::npos);
    EXPECT_EQ(fApp.fDataFolder, UserFolder().c_str());
    EXPECT_EQ(fApp.fConnTemplateFilename, (UserFolder() + "/YRLCONN.DAT").c_str());
    EXPECT_EQ(fApp.fDocArchivePath, (UserFolder() + "/DADEDUV.DAT").c_str());
    EXPECT_EQ(fApp.fDocArchiveBackupPath, (UserFolder() + "/DADEDUV.BKP").c_str());
    EXPECT_STREQ(ICC_GetLogFilename(), (UserFolder() + "/YRLERR.LOG").c_str());
    EXPECT_FALSE(fApp.GetRunPath().IsEmpty());
    // The closing slash is needed because the loading code appends names such as
    // "System/AutoLoad/" directly to the run path.
    EXPECT_EQ(fApp.GetRunPath()[fApp.GetRunPath().GetLength() - 1], '/');

    // Templates in their order, and every manager.
    ASSERT_NE(fApp.GetFirstDocTemplate(), nullptr);
    EXPECT_NE(dynamic_cast<CRemoteDocTemplate*>(fApp.GetFirstDocTemplate()), nullptr);
    EXPECT_NE(dynamic_cast<CLocalDocTemplate*>(fApp.GetLocalDocTemplate()), nullptr);
    EXPECT_EQ(WhatIsMade(fApp), (TMade{true, true, true, true, true, true}));
    EXPECT_NE(gTranslatorManager, nullptr);
    EXPECT_NE(fApp.fFilecode, nullptr);
    EXPECT_NE(fApp.GetLastSystemCommandResult(), nullptr);
    // Zero would mean that the timer was refused, as the refused-timer test below shows.
    EXPECT_NE(fApp.fTimerNumber, 0u);
    EXPECT_EQ(fApp.fTickCount, 0u);

    fApp.ExitInstance();
    ExpectAllFreed(fApp);
}

TEST_F(StartUp, TheWindowsShowTheProgramsIconAtEverySize)
{
    ASSERT_TRUE(Start());
    // The frame, and through the application the document windows and dialogs, show the
    // program's own pictures, never the toolkit's stand-in.
    for (const QIcon& icon : {AfxGetMainWnd()->GetWidget()->windowIcon(), QApplication::windowIcon()}) {
        for (int size : {16, 32, 48}) {
            SCOPED_TRACE(size);
            // Both pictures are brought to the same pixel format, so that the comparison is about
            // the pixels and not about how they are stored.
            const QImage expected = QPixmap(FindProgramIcon(size)).toImage().convertToFormat(QImage::Format_ARGB32);
            // Two null images compare equal, so without this check a missing picture could pass
            // unnoticed.
            ASSERT_FALSE(expected.isNull());
            EXPECT_EQ(icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32), expected);
        }
    }
    fApp.ExitInstance();
}

TEST_F(StartUp, ZuboiniNamesTheIniFileAndTheDataFolder)
{
    // The value is upper-cased and gives both names: "test" leads to TEST.INI and the data folder
    // TEST. The default name and an empty value both lead to ZUBO.INI without a folder.
    struct {
        const char* value;
        const char* iniName;
        const char* dataFolder;   // null: none of its own
    } cases[] = {
        {"test", "TEST.INI", "TEST"},
        {"ZUBO", "ZUBO.INI", nullptr},
        {"zubo", "ZUBO.INI", nullptr},   // upper-cased first, so it is the default name
        {"", "ZUBO.INI", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Declared before app, so it is destroyed after it and the variable stays in place for the
        // application's whole life.
        TScopedEnv env("zuboini", c.value);
        CTarnvaleApp app;
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(app.fIniFileName, IniPath(c.iniName).c_str());
        std::string ini = ReadIni(c.iniName);
        if (c.dataFolder) {
            EXPECT_TRUE(IsFolder(UserFolder() + "/" + c.dataFolder));
            // RootDir holds the folder's name relative to the user folder, while fDataFolder below
            // holds the full path.
            EXPECT_NE(ini.find(std::string("RootDir=") + c.dataFolder), std::string::npos);
            EXPECT_EQ(app.fDataFolder, (UserFolder() + "/" + c.dataFolder).c_str());
            EXPECT_EQ(app.fConnTemplateFilename, (UserFolder() + "/" + c.dataFolder + "/YRLCONN.DAT").c_str());
        } else {
            EXPECT_EQ(ini.find("RootDir"), std::string::npos);
            EXPECT_EQ(app.fDataFolder, UserFolder().c_str());
        }
        app.ExitInstance();
    }
    // A second start with the data folder already there is fine.
    TScopedEnv env("zuboini", "test");
    CTarnvaleApp again;
    EXPECT_TRUE(again.InitInstance());
    again.ExitInstance();
    // Nothing clears fShown in this test, so this covers all five starts: the four rows and the
    // repeated one.
    EXPECT_TRUE(fShown.empty());
}

TEST_F(StartUp, AConnectionTemplateFileNamedInTheIniFileIsKept)
{
    WriteIni("[TarnvaleDefaults]\nConnTemplateFilename=/srv/conn/MY.DAT\n");
    ASSERT_TRUE(Start());
    // Without the INI entry this would be YRLCONN.DAT in the data folder, as the first test
    // expects.
    EXPECT_EQ(fApp.fConnTemplateFilename, "/srv/conn/MY.DAT");
    fApp.ExitInstance();
}

TEST_F(StartUp, EachFailureShowsItsMessageAtItsStepAndExitInstanceFreesWhatWasMade)
{
    const TMade nothing{false, false, false, false, false, false};
    struct TCase {
        const char* name;
        // The environment settings go into a vector owned by the loop, because locals of arrange
        // would be gone before InitInstance runs.
        std::function<void(const std::string&, std::vector<std::unique_ptr<TScopedEnv>>&)> arrange;
        // A function rather than a text, since the temporary folder's path is known only at run
        // time.
        std::function<std::string(const std::string&)> message;
        TMade madeWhenShown;
    } cases[] = {
        {"user folder cannot be made",
         [](const std::string& root, auto& envs) {
             // A plain file stands where the configuration folder should be, so no folder "yarlo"
             // can be made beneath it.
             std::ofstream(root + "/plain-file") << "x";
             envs.push_back(std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", (root + "/plain-file").c_str()));
         },
         [](const std::string& root) { return "Unable to create application data directory " + root + "/plain-file/yarlo"; },
         nothing},
        {"zuboini leaves the user folder",
         [](const std::string&, auto& envs) { envs.push_back(std::make_unique<TScopedEnv>("zuboini", "../outside")); },
         [](const std::string&) { return std::string("The zuboini environment variable must be a plain name, without \"/\" or \"..\": ../OUTSIDE"); },
         nothing},
        {"INI file cannot be made",
         [](const std::string& root, auto&) { std::filesystem::create_directories(root + "/yarlo/ZUBO.INI"); },
         [](const std::string& root) { return "Unable to create the settings file " + root + "/yarlo/ZUBO.INI"; },
         nothing},
        {"data folder cannot be made",
         [](const std::string& root, auto& envs) {
             // The parent folder has to exist first, because ofstream does not make folders.
             std::filesystem::create_directories(root + "/yarlo");
             // "data" is upper-cased to DATA, and this file already occupies that name, so the
             // folder cannot be made.
             std::ofstream(root + "/yarlo/DATA") << "x";
             envs.push_back(std::make_unique<TScopedEnv>("zuboini", "data"));
         },
         [](const std::string& root) { return "Unable to create directory " + root + "/yarlo/DATA"; },
         nothing},
        {"sockets refused",
         [](const std::string&, auto&) { SetWSAStartupBehaviourForTesting(10091, nullptr); },
         [](const std::string&) { return std::string("Unable to start Windows Sockets subsystem."); },
         TMade{true, true, true, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must show exactly one message, so those of the case before are dropped.
        fShown.clear();
        std::vector<std::unique_ptr<TScopedEnv>> envs;
        c.arrange(fTemp.Path(), envs);
        CTarnvaleApp app;
        TMade made{};
        // The snapshot is taken while the message is up, which tells at which step start-up
        // failed; after InitInstance has returned, that moment is past.
        fOnMessage = [&] { made = WhatIsMade(app); };
        EXPECT_FALSE(app.InitInstance());
        ASSERT_EQ(fShown.size(), 1u);
        EXPECT_EQ(fShown[0], c.message(fTemp.Path()));
        EXPECT_EQ(made, c.madeWhenShown);
        // The function refers to the locals app and made, so it must not stay installed beyond
        // this turn of the loop.
        fOnMessage = nullptr;
        // ExitInstance also has to follow a failed InitInstance, and must cope with things that
        // were never made.
        app.ExitInstance();
        ExpectAllFreed(app);
        SetWSAStartupBehaviourForTesting(0, nullptr);
        std::error_code ignored;
        // What one case left would make the next fail at the wrong step: the folder named
        // ZUBO.INI, for instance, would stop the sockets case before it reached the sockets. The
        // error_code form does not throw.
        std::filesystem::remove_all(fTemp.Path() + "/yarlo", ignored);
    }
}

TEST_F(StartUp, ARefusedTimerIsStartedAgainAtTheNextIdlePass)
{
    SetTimerRefusalForTesting(true);
    BOOL started = Start();
    // The refusal is lifted before the first ASSERT, because a failing ASSERT leaves the test at
    // once and would keep it switched on.
    SetTimerRefusalForTesting(false);
    ASSERT_TRUE(started);
    ASSERT_NE(fApp.fTimerHelper, nullptr);
    // A refused timer does not fail start-up: the helper exists, and only the number stays 0.
    EXPECT_EQ(fApp.fTimerNumber, 0u);
    fApp.OnIdle(0);
    EXPECT_NE(fApp.fTimerNumber, 0u);
    // The application and the helper each keep the number, and the two must agree after the
    // restart.
    EXPECT_EQ(fApp.fTimerHelper->GetTimerNumber(), fApp.fTimerNumber);
    fApp.ExitInstance();
}

TEST_F(StartUp, AnExitAskedForWhileAStartUpBoxIsUpRunsOnceStartUpHasFinished)
{
    // A template file whose ID is not the one of the INI file makes start-up show a box; the
    // system asks the program to end while it is up (the main window gets WM_CLOSE in the box's
    // message loop).
    WriteIni("[TarnvaleDefaults]\nConnectionID=7\n");
    {
        // The stream lives in its own block, so the file is closed and fully written before
        // start-up reads it.
        std::ofstream file(UserFolder() + "/YRLCONN.DAT", std::ios::binary);
        const char bytes[] = {5, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        file.write(bytes, sizeof bytes);
    }
    ResetQuitRequestForTesting();
    bool asked = false;
    fOnMessage = [&] {
        // With no main window there is nothing to send WM_CLOSE to; asked then stays false and the
        // check after start-up reports it.
        if (!fApp.m_pMainWnd)
            return;
        asked = true;
        fApp.m_pMainWnd->PostMessage(WM_CLOSE);
        // A posted message only waits in the queue. Processing events here stands in for the box's
        // message loop and delivers WM_CLOSE while start-up is still under way.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    ASSERT_TRUE(Start({"-n"}));
    fOnMessage = nullptr;
    ASSERT_TRUE(asked);
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0], "Your connection template file is not valid.");
    // Start-up ran to its end with its main window, and only then did the Exit sequence begin.
    ASSERT_NE(fApp.m_pMainWnd, nullptr);
    EXPECT_TRUE(static_cast<CMainFrame*>(fApp.m_pMainWnd)->fAcceptFiles);
    EXPECT_NE(fApp.fDocArchiveList, nullptr);
    // The request has been put off, not started; it is the pumping on the next line that lets it
    // run.
    EXPECT_FALSE(fApp.IsExiting());
    EXPECT_TRUE(PumpMessagesUntil([&] { return AfxQuitRequested(); }, 5000));
    EXPECT_EQ(fApp.m_pMainWnd, nullptr);
    ResetQuitRequestForTesting();
    fApp.ExitInstance();
    ExpectAllFreed(fApp);
}

TEST_F(StartUp, AnExitAskedForDuringAFailedStartUpIsDropped)
{
    SetWSAStartupBehaviourForTesting(10091, nullptr);
    ResetQuitRequestForTesting();
    fOnMessage = [&] {
        // The sockets fail after the main window was made, so the window is there to receive the
        // close request.
        if (fApp.m_pMainWnd) {
            fApp.m_pMainWnd->PostMessage(WM_CLOSE);
            QCoreApplication::processEvents();
        }
    };
    EXPECT_FALSE(Start());
    fOnMessage = nullptr;
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0], "Unable to start Windows Sockets subsystem.");
    EXPECT_FALSE(fApp.IsExiting());
    fApp.ExitInstance();
    ExpectAllFreed(fApp);
    // One more round of events would bring out a close request that survived ExitInstance.
    QCoreApplication::processEvents();
    EXPECT_FALSE(AfxQuitRequested());
}

TEST_F(StartUp, TheScriptOfTheCommandLineIsPostedAndQuitAfterItEndsTheProgram)
{
    ResetQuitRequestForTesting();
    ASSERT_TRUE(Start({"-n", "-r", "job.ksl", "-q"}));
    EXPECT_TRUE(fApp.fCmdLine->KInhibitStartupProcessing());
    EXPECT_EQ(fApp.fQuitAfterScript, 1);
    // InitInstance only queues the script; it does not run it.
    ASSERT_EQ(fApp.fPendingCommands.GetCount(), 1);
    auto* command = dynamic_cast<TEditorRunFileBasedScriptCommand*>(fApp.fPendingCommands.GetHead());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetFileName(), "job.ksl");

    // The first idle pass dispatches the script; with no script running the program then ends
    // through the Exit sequence: no document, so the main window closes and the loop is told to quit.
    EXPECT_TRUE(PumpMessagesUntil([&] { return AfxQuitRequested(); }, 5000));
    EXPECT_EQ(fApp.m_pMainWnd, nullptr);
    EXPECT_EQ(fApp.fQuitAfterScript, 0);
    ResetQuitRequestForTesting();
    fApp.ExitInstance();
}

TEST_F(StartUp, WithoutQuitTheProgramKeepsRunningAfterTheScript)
{
    ResetQuitRequestForTesting();
    ASSERT_TRUE(Start({"-r", "job.ksl"}));
    EXPECT_EQ(fApp.fQuitAfterScript, 0);
    // The wait is expected to run out: false means that no quit was requested during the whole
    // time.
    EXPECT_FALSE(PumpMessagesUntil([&] { return AfxQuitRequested(); }, 300));
    // The empty queue shows that the script was dispatched, so the missing quit is not due to
    // nothing having happened.
    EXPECT_TRUE(fApp.fPendingCommands.IsEmpty());
    EXPECT_NE(fApp.m_pMainWnd, nullptr);
    fApp.ExitInstance();
}

// Files named on the command line open one by one; one that cannot be opened is named in its
// message (the user named it long before the message comes), the others open, the program runs on.
TEST_F(StartUp, AFileOfTheCommandLineThatCannotBeOpenedIsNamedInItsMessage)
{
    const std::string present = fTemp.Path() + "/here.txt";
    std::ofstream(present) << "text\n";
    // The space in the name checks that quoting keeps it one argument.
    const std::string absent = fTemp.Path() + "/not here.txt";
    ResetQuitRequestForTesting();
    // As main() hands over several names, each quoted.
    std::vector<std::string> arguments = QuoteFileArguments({"-n", absent, present});
    // These pointers lead into the strings of arguments, which must stay alive and unchanged until
    // Start returns.
    std::vector<const char*> args;
    for (const std::string& argument : arguments)
        args.push_back(argument.c_str());
    ASSERT_TRUE(Start(args));
    CTarnvaleDocTemplate* local = fApp.GetLocalDocTemplate();
    // Both outcomes are awaited, as the files open while messages are pumped and not inside Start.
    EXPECT_TRUE(PumpMessagesUntil([&] { return !fShown.empty() && local->GetDocumentCount() == 1; }, 10000));
    EXPECT_EQ(fShown, std::vector<std::string>{absent + ": Unable to open the local file. No such file or directory."});
    EXPECT_EQ(local->GetDocumentCount(), 1);
    EXPECT_FALSE(AfxQuitRequested());
    // A file opened afterwards in another way is not taken for the command line's.
    fShown.clear();
    // The same missing file, so that the only difference in the message is the absent name.
    fApp.OpenFile("", absent.c_str(), 0, 0, 0, 0, 0);
    EXPECT_TRUE(PumpMessagesUntil([&] { return !fShown.empty(); }, 10000));
    EXPECT_EQ(fShown, std::vector<std::string>{"Unable to open the local file. No such file or directory."});
    fApp.ExitInstance();
}

TEST_F(StartUp, ExitInstanceWithoutStartUpIsHarmless)
{
    CTarnvaleApp app;
    EXPECT_EQ(app.ExitInstance(), 0);
    ExpectAllFreed(app);
    // Idle passes before start-up do nothing of the program's own.
    EXPECT_FALSE(app.OnIdle(0));
}
