// Reads arbitrary text as the editor's command line: its words, quotes and switches.
#include "app/cmdline.h"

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
    return 0;
}
