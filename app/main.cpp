// The tarnvale program: the Qt application, then the application object's start-up, message loop
// and clean-up. A request from the system to end the program (SIGTERM, SIGINT, SIGHUP) puts every
// unsaved text in the Recovered folder and ends the program without a question, within a few
// seconds (app/endrequest.h).
#include "app/cmdline.h"
#include "app/endrequest.h"
#include "app/tarnvaleapp.h"

#include "platform/core/process.h"
#include "platform/core/startheap.h"
#include "platform/ui/styleicons.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kStartUpHeapBytes = 1344 * 1024;

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kTarnvaleUsage, stdout);
            return 0;
        }
    // A write past the process's file-size limit fails (EFBIG) and the writer reports it, as it
    // reports a full disk, instead of the signal ending the program; the programs it starts get
    // the signal's default back.
    FailWritesPastFileSizeLimit();
    // What a start-up allocates, from the Qt application to the idle main window, made ready at
    // once (about 1.3 MB with the language definitions loaded).
    ReadyStartUpHeap(kStartUpHeapBytes);
    QApplication application(argc, argv);
    // The overflow buttons of the tool bar and the menu bar get their icons when first drawn.
    InstallDeferredStyleIcons();
    // The program's application object (naming it here also links it in).
    if (AfxGetApp() != &theApp)
        return 1;
    InstallSystemSignalHandling();

    // Several files named (as a desktop passes those the user chose) open one by one.
    std::vector<std::string> arguments = QuoteFileArguments(std::vector<std::string>(argv + 1, argv + argc));
    std::vector<char*> programArguments{argv[0]};
    for (std::string& argument : arguments)
        programArguments.push_back(argument.data());
    programArguments.push_back(nullptr);
    return ExitCodeAfterRun(AfxWinMain(static_cast<int>(arguments.size()) + 1, programArguments.data()));
}
