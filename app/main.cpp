// The tarnvale program: the Qt application, then the application object's start-up, message loop
// and clean-up. A request from the system to end the program (SIGTERM, SIGINT, SIGHUP) closes the
// main window the way the user would, so the Exit sequence runs.
#include "app/cmdline.h"
#include "app/tarnvaleapp.h"

#include "platform/ui/cwnd.h"
#include "platform/ui/styleicons.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    char byte = 1;
    ssize_t written = ::write(gSignalPipe[1], &byte, 1);
    (void)written;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kTarnvaleUsage, stdout);
            return 0;
        }
    // A write past the process's file-size limit fails (EFBIG) and the writer reports it, as it
    // reports a full disk, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    // The overflow buttons of the tool bar and the menu bar get their icons when first drawn.
    InstallDeferredStyleIcons();
    // The program's application object (naming it here also links it in).
    if (AfxGetApp() != &theApp)
        return 1;

    QSocketNotifier* notifier = nullptr;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) == 0) {
        ::fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);
        notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char buffer[16];
            ssize_t n = ::read(gSignalPipe[0], buffer, sizeof buffer);
            (void)n;
            // A modal box up at that moment is cancelled first, as its Cancel button would be,
            // so that the Exit sequence can run (and ask about unsaved changes).
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            if (CWnd* frame = AfxGetMainWnd())
                frame->PostMessage(WM_CLOSE);
            else
                PostQuitMessage(0);
        });
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    }

    // Several files named (as a desktop passes those the user chose) open one by one.
    std::vector<std::string> arguments = QuoteFileArguments(std::vector<std::string>(argv + 1, argv + argc));
    std::vector<char*> programArguments{argv[0]};
    for (std::string& argument : arguments)
        programArguments.push_back(argument.data());
    programArguments.push_back(nullptr);
    return AfxWinMain(static_cast<int>(arguments.size()) + 1, programArguments.data());
}
