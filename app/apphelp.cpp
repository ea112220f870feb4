// Help: the program's help pages are HTML pages in the program folder ("zubo/htm/<topic>.htm",
// "zubo/index.htm", "ksldoc/index.htm"), opened with the desktop's browser.
#include "app/tarnvaleapp.h"

#include "platform/ui/screens.h"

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

} // namespace

void CTarnvaleApp::GetContextHelp(const char* topic)
{
    ShellOpen(HelpFolder(GetRunPath(), "zubo.chm") + "htm/" + (topic ? topic : "") + ".htm");
}

void CTarnvaleApp::OpenHelpFile(const char* fileName)
{
    ShellOpen(HelpFolder(GetRunPath(), fileName) + "index.htm");
}

void CTarnvaleApp::WinHelp(DWORD_PTR data, UINT command)
{
    if (command == HELP_CONTEXT)
        return;
    CWinApp::WinHelp(data, command);
}
