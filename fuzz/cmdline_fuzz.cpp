// Reads arbitrary text as the editor's command line: its words, quotes and switches.
#include "app/cmdline.h"
#include "app/tarnvaleapp.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    CCmdLine line;
    line.SetCommandLine(text.c_str());
    line.DoIt();
    (void)line.KInhibitStartupProcessing();
    (void)line.KAutoQuit();
    (void)line.GetScriptName().GetLength();
    line.ExitInstance();
    // The files and commands the line asked for wait in the application's queue, which a run of
    // the program would carry out; here they go, so that runs do not pile them up.
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    return 0;
}
