// Help: the program's help pages are HTML pages in the program folder ("zubo/htm/<topic>.htm",
// "zubo/index.htm", "ksldoc/index.htm"), installed there by the build, and opened with the
// desktop's browser. A page that is missing or that the desktop cannot show is reported.
#include "app/tarnvaleapp.h"

#include "platform/ui/msgbox.h"
#include "platform/ui/screens.h"

#include <sys/stat.h>

namespace {

constexpr UINT HELP_CONTEXT = 1;

// "zubo.chm" names the folder "zubo" of the program folder.
CString HelpFolder(const CString& runPath, const char* fileName)
{
    CString name = fileName;
    const int dot = name.ReverseFind('.');
    if (dot > 0)
        name = name.Left(dot);
    return runPath + name + "/";
}

bool IsFile(const CString& path)
{
    struct stat info;
    return ::stat(path.GetString(), &info) == 0 && S_ISREG(info.st_mode);
}

// Opens one help page in the browser, or says why it cannot.
void OpenHelpPage(const CString& page)
{
    if (!IsFile(page)) {
        AfxMessageBox("The help page " + page + " is not installed, so it cannot be shown.", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!ShellOpen(page))
        AfxMessageBox("The help page " + page + " could not be opened: the desktop has no program to show it.",
                      MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

void CTarnvaleApp::GetContextHelp(const char* topic)
{
    if (!topic || !*topic) {
        OpenHelpFile("zubo.chm");
        return;
    }
    OpenHelpPage(HelpFolder(GetRunPath(), "zubo.chm") + "htm/" + topic + ".htm");
}

void CTarnvaleApp::OpenHelpFile(const char* fileName)
{
    OpenHelpPage(HelpFolder(GetRunPath(), fileName) + "index.htm");
}

void CTarnvaleApp::WinHelp(DWORD_PTR data, UINT command)
{
    if (command == HELP_CONTEXT)
        return;
    CWinApp::WinHelp(data, command);
}
