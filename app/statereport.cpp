// Test harness: when the environment names a state file (TARNVALE_STATE_FILE), each idle pass that
// finds the program's visible state changed rewrites that file: the document windows' titles,
// whether the main window is maximised, the -r script and the -p parameters. Tests that run the
// real program read it; without the variable nothing is written.
#include "app/cmdline.h"
#include "app/mainfrm.h"
#include "app/tarnvaleapp.h"
#include "platform/core/process.h"
#include "platform/ui/cdocument.h"

#include <QWidget>

#include <cstdio>

void WriteStateReportIfAsked()
{
    static const CString path = GetEnvironmentText("TARNVALE_STATE_FILE");
    static CString last;
    if (path.IsEmpty())
        return;
    CTarnvaleApp& app = GetTarnvaleApp();
    CString state;
    if (auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd)) {
        for (CFrameWnd* window : frame->GetDocWindows()) {
            CString title;
            window->GetWindowText(title);
            state += "document " + title + "\n";
        }
        state += CString("maximized ") + (frame->GetWidget()->isMaximized() ? "1" : "0") + "\n";
        state += CString("menubar ") + (frame->GetMenuBarId() == 3 ? "3" : "2") + "\n";
    }
    if (app.fCmdLine) {
        state += "script " + app.fCmdLine->GetScriptName() + "\n";
        state += "parameters " + app.fCmdLine->GetParameters() + "\n";
    }
    if (state == last)
        return;
    last = state;
    const CString temporary = path + ".new";
    if (std::FILE* file = std::fopen(temporary, "wb")) {
        std::fwrite(state.GetString(), 1, static_cast<size_t>(state.GetLength()), file);
        std::fclose(file);
        std::rename(temporary, path);
    }
}
