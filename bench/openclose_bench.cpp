// The memory a day's work keeps: documents opened and closed, one after another, in the whole
// program (started in this process as tarnvale starts it, with -n and settings of its own, its
// main window shown), by a KSL script run as `tarnvale -r` runs one. A host file of LINES lines on
// yarlo-hostd, and a local file of as many, are each opened and closed TURNS times by one run of
// a script, after a first run of the same script that pays for what is made once. The growth of
// the heap (the bytes the allocator has handed out and not got back) and of the resident memory
// from the end of the first run to the end of the second, divided by the turns, is what each open
// and close keeps:
//
//   host-open-close TURNS turns: heap +BYTES bytes a turn, resident +KB KB a turn
//   local-open-close TURNS turns: heap +BYTES bytes a turn, resident +KB KB a turn
//
//   openclose_bench [--turns N] [--lines N]      (defaults: 300 turns, 2000 lines)
//
// Any message box or dialog is printed and the run ends with a non-zero status.
#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "host/hostdfixture.h"
#include "host/logindia.h"
#include "host/procmon.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/styleicons.h"
#include "script/scriptmgr.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

// A generous limit: a wait that runs out is reported as a failure, never measured.
constexpr int kScriptLimitMs = 1800000;

struct TRun {
    int turns = 300;
    int lines = 2000;
    std::string home;
    std::string failure;
    bool closing = false;
};

TRun gRun;

CTarnvaleApp& App()
{
    return GetTarnvaleApp();
}

void Fail(const std::string& what)
{
    if (gRun.failure.empty())
        gRun.failure = what;
}

bool Idle()
{
    return !App().CommandsPending() && !(gScriptManager && gScriptManager->Running()) && GetModalDepth() == 0;
}

// The bytes the allocator has handed out and not got back, and the resident memory in KB.
long long HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = -1;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> kb;
        std::string rest;
        std::getline(status, rest);
    }
    return kb;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string NumberedLines(int count)
{
    std::string text;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%09d the quick brown fox jumps over\n", i);
        text += line;
    }
    return text;
}

// Runs the script file as -r runs it, to its end and until the program is idle again, with what
// the end left to delete deleted.
bool RunScript(const std::string& path)
{
    App().PostCommand(new TEditorRunFileBasedScriptCommand(path.c_str()));
    if (!PumpMessagesUntil([] { return Idle() && AfxGetApp()->GetIdleCount() >= 1; }, kScriptLimitMs)) {
        Fail("the script " + path + " did not end");
        return false;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return gRun.failure.empty();
}

// The script of one kind of turn, run twice; prints what the second run kept a turn.
void Measure(const char* name, const std::string& script)
{
    if (!gRun.failure.empty() || !RunScript(script))
        return;
    const long long heap = HeapBytes();
    const long resident = ResidentKb();
    if (!RunScript(script))
        return;
    std::printf("%s %d turns: heap %+.0f bytes a turn, resident %+.2f KB a turn\n", name, gRun.turns,
                static_cast<double>(HeapBytes() - heap) / gRun.turns, static_cast<double>(ResidentKb() - resident) / gRun.turns);
    std::fflush(stdout);
}

void MeasureAll()
{
    QWidget* main = App().m_pMainWnd ? App().m_pMainWnd->GetWidget() : nullptr;
    if (!main || !PumpMessagesUntil([&] { return App().fInstanceStarted && main->isVisible() && Idle(); }, 60000))
        Fail("the main window did not come up");
    const std::string turns = std::to_string(gRun.turns);
    WriteText(gRun.home + "/login.ksl",
              "t = YARLO.newconnectiontemplate(Name: \"hostd\", Host: \"127.0.0.1\", LogonInformation: "
              "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n"
              "c = YARLO.openconnection(\"hostd\");\n");
    WriteText(gRun.home + "/host.ksl", "WITH TIMEOUT 60\n  REPEAT FOR i FROM 1 TO " + turns +
                                           "\n    f = YARLO.open(\"/home/ann/file.txt\", \"hostd\");\n    x = f.Close();\n"
                                           "  ENDREPEAT\nENDWITH\n");
    WriteText(gRun.home + "/local.ksl", "WITH TIMEOUT 60\n  REPEAT FOR i FROM 1 TO " + turns + "\n    f = YARLO.open(\"" +
                                            gRun.home + "/file.txt\");\n    x = f.Close();\n  ENDREPEAT\nENDWITH\n");
    if (gRun.failure.empty())
        RunScript(gRun.home + "/login.ksl");
    Measure("host-open-close", gRun.home + "/host.ksl");
    Measure("local-open-close", gRun.home + "/local.ksl");
    gRun.closing = true;
    if (App().m_pMainWnd)
        App().m_pMainWnd->PostMessage(WM_CLOSE);
    else
        PostQuitMessage(0);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--turns") == 0 && i + 1 < argc) {
            gRun.turns = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc) {
            gRun.lines = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--turns N] [--lines N]\n", argv[0]);
            return 2;
        }
    }
    if (gRun.turns < 1 || gRun.lines < 1) {
        std::fprintf(stderr, "usage: %s [--turns N] [--lines N]\n", argv[0]);
        return 2;
    }

    // The host, serving user ann (password "secret") with the file.
    conntest::THostd server("openclose-bench-");
    server.ServeAnn(false);
    const std::string text = NumberedLines(gRun.lines);
    server.AddFile("/home/ann/file.txt", text);
    if (!server.Launch()) {
        std::fprintf(stderr, "%s: yarlo-hostd did not start\n", argv[0]);
        return 1;
    }

    // Settings of its own: a folder made for this run, the server's port, no tip of the day.
    gRun.home = (std::filesystem::temp_directory_path() / "openclose-bench.XXXXXX").string();
    if (!mkdtemp(gRun.home.data())) {
        std::fprintf(stderr, "%s: cannot make a settings folder\n", argv[0]);
        return 1;
    }
    std::filesystem::create_directories(gRun.home + "/yarlo");
    WriteText(gRun.home + "/yarlo/ZUBO.INI",
              "[TarnvaleDefaults]\nServerPort=" + std::to_string(server.port) + "\n[Tip]\nStartUp=1\n");
    WriteText(gRun.home + "/file.txt", text);
    setenv("HOME", gRun.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", gRun.home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // The program's own start, as its main does it.
    QApplication application(argc, argv);
    InstallDeferredStyleIcons();
    if (AfxGetApp() != &theApp)
        return 1;
    SetModalResponder([](const TModalRequest& request) {
        // The login window and progress windows run as they do for the user, until their work ends them.
        if (request.kind == TModalRequest::Dialog && request.run &&
            (dynamic_cast<CLoginDialog*>(request.dialog) || dynamic_cast<CServerProcessMonitor*>(request.dialog)))
            return request.run();
        std::fprintf(stderr, "openclose: %s: %s\n", request.kind == TModalRequest::MessageBox ? "message box" : "dialog",
                     request.text.GetString());
        if (gRun.closing)
            return (request.type & MB_TYPEMASK) == MB_YESNOCANCEL || (request.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
        Fail(std::string("a box came up: ") + request.text.GetString());
        return IDCANCEL;
    });
    char program[] = "tarnvale";
    char noStart[] = "-n";
    char* arguments[] = {program, noStart, nullptr};
    theApp.SetCommandLine(2, arguments);
    if (!theApp.InitInstance()) {
        if (theApp.m_pMainWnd)
            theApp.m_pMainWnd->DestroyWindow();
        theApp.ExitInstance();
        Fail("the program did not start");
    } else {
        MeasureAll();
        theApp.Run();
    }

    std::error_code error;
    std::filesystem::remove_all(gRun.home, error);
    if (!gRun.failure.empty()) {
        std::fprintf(stderr, "openclose: FAILED: %s\n", gRun.failure.c_str());
        return 1;
    }
    return 0;
}
