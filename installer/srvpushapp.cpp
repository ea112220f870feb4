/*
 * Takes the installer's answers from a command line or from its dialog and starts the
 * installation, which CSrvpushDlg carries out in both forms. ParseSrvpushArguments sorts the
 * arguments into TSrvpushAnswers and marks them unattended when a host is given.
 * RunSrvpushUnattended copies the answers and passwords into a dialog object that it never runs
 * modally, redirects the list lines and messages, and calls OnInstallServer as the button would.
 * InitInstance runs the same dialog modally, and the user fills in the answers.
 */
#include "installer/srvpushapp.h"

#include "installer/srvpushdlg.h"
#include "platform/ui/msgbox.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

const char* const kSrvpushUsage =
    "usage: srvpush [SOURCE-FOLDER [WORK-FOLDER]]\n"
    "       srvpush [--hpux HOST[:PORT]] [--mpe HOST[:PORT] [--session NAME]] [--passwords FILE]\n"
    "               [SOURCE-FOLDER [WORK-FOLDER]]\n"
    "  SOURCE-FOLDER       holds the server files below server/hpux/ and server/mpe/\n"
    "  WORK-FOLDER         gets the MPE job file for the time of the upload\n"
    "  --hpux HOST[:PORT]  install on this HP-UX host without a window\n"
    "  --mpe HOST[:PORT]   install on this MPE host without a window\n"
    "  --session NAME      the MPE session name\n"
    "  --passwords FILE    FILE (\"-\": the standard input) holds one key=value a line: hpux, session,\n"
    "                      user, account, group\n"
    "  --help              print this text and exit\n"
    "Without a window each step is printed; the exit code is 0, or 1 (connection), 2 (upload),\n"
    "3 (host command), 64 (usage).\n";

namespace {

// Lies apart from the installation's states 1 to 3, so a caller can tell unusable input from a
// failed step.
constexpr int kUsageError = 64;

// The passwords of the window-less form, by key.
bool ReadPasswords(std::istream& in, CSrvpushDlg& d, CString& error)
{
    std::string line;
    while (std::getline(in, line)) {
        // A file with CR LF line ends would otherwise leave a CR at the end of each password.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // The value starts after the first "=", so user=a=b gives the password a=b. Without a "="
        // the line is rejected before key is used, and the message doesn't quote it, since it may
        // be a password.
        size_t eq = line.find('=');
        std::string key = line.substr(0, eq);
        CString value(eq == std::string::npos ? "" : line.substr(eq + 1).c_str());
        if (eq == std::string::npos) {
            error = "a passwords line without \"=\"";
            return false;
        }
        if (key == "hpux")
            d.fHpuxPassword = value;
        else if (key == "session")
            d.fMpeSessionPassword = value;
        else if (key == "user")
            d.fMpeUserPassword = value;
        else if (key == "account")
            d.fMpeAccountPassword = value;
        else if (key == "group")
            d.fMpeGroupPassword = value;
        else {
            error.Format("unknown passwords key \"%s\"", key.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

CSrvpushApp::CSrvpushApp() : CWinApp("srvpush") {}

BOOL CSrvpushApp::InitInstance()
{
    SetMessageBoxCaption(m_strAppName);
    CSrvpushDlg dialog;
    dialog.fCommandLine = m_lpCmdLine;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    // The dialog lives on this stack frame, so the pointer must not outlast it.
    m_pMainWnd = nullptr;
    return FALSE;
}

bool ParseSrvpushArguments(int argc, char** argv, TSrvpushAnswers& answers, CString& error)
{
    answers = TSrvpushAnswers();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        CString* target = nullptr;
        if (arg == "--hpux")
            target = &answers.fHpuxHost;
        else if (arg == "--mpe")
            target = &answers.fMpeHost;
        else if (arg == "--session")
            target = &answers.fSessionName;
        else if (arg == "--passwords")
            target = &answers.fPasswordsFile;
        else if (arg.rfind("--", 0) == 0) {
            error.Format("unknown option %s", arg.c_str());
            return false;
        }
        if (target) {
            if (i + 1 >= argc) {
                error.Format("%s wants a value", arg.c_str());
                return false;
            }
            *target = argv[++i];
            continue;
        }
        // The folders are joined with a blank, one of the separators at which
        // SplitSrvpushCommandLine cuts: src and work become "src work".
        if (!answers.fFolders.IsEmpty())
            answers.fFolders += " ";
        answers.fFolders += arg.c_str();
    }
    answers.fUnattended = !answers.fHpuxHost.IsEmpty() || !answers.fMpeHost.IsEmpty();
    if (!answers.fUnattended && (!answers.fSessionName.IsEmpty() || !answers.fPasswordsFile.IsEmpty())) {
        error = "--session and --passwords go with --hpux or --mpe";
        return false;
    }
    return true;
}

int RunSrvpushUnattended(const TSrvpushAnswers& answers, std::FILE* out, std::FILE* err)
{
    CSrvpushDlg dialog;
    // Comes before the answers are filled in, because it creates the controls and sets the default
    // user, account and group names.
    if (!dialog.OnInitDialog())
        return kUsageError;
    dialog.fCommandLine = answers.fFolders;
    dialog.fInstallHpux = answers.fHpuxHost.IsEmpty() ? 0 : 1;
    dialog.fHpuxHost = answers.fHpuxHost;
    dialog.fInstallMpe = answers.fMpeHost.IsEmpty() ? 0 : 1;
    dialog.fMpeHost = answers.fMpeHost;
    dialog.fMpeSessionName = answers.fSessionName;
    if (!answers.fPasswordsFile.IsEmpty()) {
        CString error;
        bool ok;
        if (answers.fPasswordsFile == "-") {
            ok = ReadPasswords(std::cin, dialog, error);
        } else {
            std::ifstream file(answers.fPasswordsFile.GetString());
            if (!file) {
                error.Format("cannot read %s: %s", answers.fPasswordsFile.GetString(), std::strerror(errno));
                ok = false;
            } else {
                ok = ReadPasswords(file, dialog, error);
            }
        }
        if (!ok) {
            std::fprintf(err, "srvpush: %s\n", error.GetString());
            return kUsageError;
        }
    }
    // OnInstallServer reads the controls back into the members, so the answers have to be in the
    // controls first, or the old contents would replace them.
    dialog.UpdateData(FALSE);
    // Flushing after each line shows a step as soon as it is done, even when out is a file or a
    // pipe.
    dialog.fLineObserver = [out](const CString& line) {
        std::fprintf(out, "%s\n", line.GetString());
        std::fflush(out);
    };
    // Message boxes are printed and answered with OK, so the installation doesn't wait for a user.
    TModalResponder previous = SetModalResponder([err](const TModalRequest& r) {
        std::fprintf(err, "srvpush: %s\n", r.text.GetString());
        return IDOK;
    });
    dialog.OnInstallServer();
    SetModalResponder(previous);
    return dialog.fErrorState;
}
