// srvpush: installs the host-side editor server on HP-UX and MPE hosts by FTP, in its dialog or,
// given a host on the command line, without a window.
#include "installer/srvpushapp.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    // A file written past the process's file-size limit fails (EFBIG) and is reported as any
    // failed write, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kSrvpushUsage, stdout);
            return 0;
        }
    TSrvpushAnswers answers;
    CString error;
    if (!ParseSrvpushArguments(argc, argv, answers, error)) {
        std::fprintf(stderr, "srvpush: %s\n%s", error.GetString(), kSrvpushUsage);
        return 64;
    }
    if (answers.fUnattended) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);   // the dialog is never shown
        QApplication qt(argc, argv);
        return RunSrvpushUnattended(answers, stdout, stderr);
    }
    QApplication qt(argc, argv);
    CSrvpushApp app;
    app.SetCommandLine(argc, argv);
    app.InitInstance();
    return app.ExitInstance();
}
