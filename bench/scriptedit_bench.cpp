// A script that edits a 100,000-line local file line by line: it opens the file, replaces every
// line through the File object (each Replace waits for its command as scripts do), saves and
// closes it. One iteration is the whole script; the file is written afresh before each.
#include "app/tarnvaleapp.h"
#include "documents/clipmgr.h"
#include "documents/doctmpl.h"
#include "platform/ui/msgbox.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptvm.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kLines = 100000;

// The script manager of the run: the program's own Application object, no windows.
class CBenchManager : public CScriptManager {
public:
    // The member initializer below has already made the object when this body publishes it; the
    // destructor withdraws the pointer before it gives up its reference.
    CBenchManager() { GetTarnvaleApp().fAppProxy = fApplication; }
    ~CBenchManager() override
    {
        GetTarnvaleApp().fAppProxy = nullptr;
        fApplication->Release();
    }
    CScriptProxyObject* GetApplicationObject() override { return fApplication; }
    // Constant, so code that asks this manager is told that a script is running, between the steps
    // of the VM too.
    BOOL Running() override { return TRUE; }

private:
    CAppProxyObject* fApplication = new CAppProxyObject(&GetTarnvaleApp());
};

void WriteLines(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 1; i <= kLines; ++i)
        out << "line " << i << " of the file that the script edits\n";
}

void BM_ScriptEditsEveryLine(benchmark::State& state)
{
    const std::string folder = (std::filesystem::temp_directory_path() / "scriptedit-bench").string();
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/lines.txt";
    // Line i becomes "edited i", counted from 1 as in WriteLines, so the first line must end up as
    // "edited 1", which is checked after the loop.
    const std::string source = "f = YARLO.open(Filename: \"" + path +
                               "\");\n"
                               "REPEAT FOR i FROM 1 TO f.linecount\n"
                               "  x = f.Replace(Line: i, Text: \"edited \" + STRING(i));\n"
                               "ENDREPEAT\n"
                               "x = f.Save();\n"
                               "x = f.Close();\n";
    CTarnvaleApp& app = GetTarnvaleApp();
    // Put in place by hand, since this main does not run the application's InitInstance; deleted
    // and its slot cleared at the end.
    app.fDocTemplates[1] = new CLocalDocTemplate;
    if (!gClipboardManager) {
        gClipboardManager = new CClipboardManager;
        gClipboardManager->Initialize(nullptr);
    }
    // Nobody is there to answer a box, so each one gets OK at once.
    SetModalResponder([](const TModalRequest&) { return IDOK; });
    auto script = std::make_unique<CScript>();
    CMemoryScriptLineSource lines(source.data(), static_cast<int>(source.size()));
    // Compiled once, before the loop: the measured time is that of running the script, not of
    // compiling it.
    if (script->CompileFromLineSource(nullptr, &lines).Error()) {
        state.SkipWithError("the script does not compile");
        return;
    }
    CBenchManager manager;
    gScriptManager = &manager;
    for (auto _ : state) {
        state.PauseTiming();
        WriteLines(path);
        // The same compiled script serves every iteration, so it is initialized again before each
        // run.
        script->Initialize();
        state.ResumeTiming();
        CScriptVM vm(&manager);
        vm.BeginExecution(script.get(), 0);
        CScriptError error;
        for (;;) {
            // Run comes back with kVMPending when the script has to wait for a command.
            // DispatchCommand lets the application do queued work, and the next Run carries on;
            // any other number ends the loop.
            error = vm.Run(kStepRun);
            if (error.fNumber != kVMPending)
                break;
            app.DispatchCommand();
        }
        // Zero and kVMStopped are the two normal ends.
        if (error.fNumber != 0 && error.fNumber != kVMStopped) {
            state.SkipWithError(("the script failed with error " + std::to_string(error.fNumber)).c_str());
            break;
        }
    }
    // Cleared while manager still exists, as it is a local that goes away when this function
    // returns.
    gScriptManager = nullptr;
    std::ifstream check(path);
    std::string first;
    std::getline(check, first);
    // Catches a script that ended without an error but left the file as it was; only the first
    // line is looked at.
    if (first != "edited 1")
        state.SkipWithError("the file was not edited");
    state.counters["lines"] = kLines;
    delete app.fDocTemplates[1];
    app.fDocTemplates[1] = nullptr;
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_ScriptEditsEveryLine)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Set before QApplication is made, which chooses its platform then; the 0 keeps a value the
    // user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
