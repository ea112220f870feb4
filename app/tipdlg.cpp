/*
 * Steps through a text file of tips across program runs. The CTipDialog constructor opens the
 * file, seeks to the stored offset and fetches the first tip, so the preference and the text are
 * ready before any window exists. The destructor stores the offset reached, and OnOK stores the
 * check box.
 */
#include "app/tipdlg.h"

#include "platform/ui/dlgtemplates.h"

#include "app/tarnvaleapp.h"

#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace {

constexpr const char* kTip = "Tip";

const TDialogResource kTipDialog = {
    IDD_TIP, "Tip of the Day", 230, 120, "MS Sans Serif", 8,
    {
        {"Static", IDC_TIP_PICTURE, "Did you know...", 7, 7, 216, 14, WS_CHILD | WS_VISIBLE},
        {"Static", IDC_TIP_TEXT, "", 7, 24, 216, 64, WS_CHILD | WS_VISIBLE},
        {"Button", IDC_TIP_STARTUP, "&Show Tips on StartUp", 7, 100, 100, 10,
         WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
        {"Button", IDC_TIP_NEXT, "&Next Tip", 115, 98, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
        {"Button", IDOK, "&Close", 173, 98, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    }};
const TDialogTemplateEntry kTipDialogEntry(kTipDialog);

bool IsSkipped(const char* line)
{
    return line[0] == ' ' || line[0] == '\t' || line[0] == '\n' || line[0] == '\r' || line[0] == ';' ||
           line[0] == '\0';
}

} // namespace

CTipDialog::CTipDialog() : CDialog(&kTipDialog)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    // The stored value is inverted: 0, also the default for a missing key, means show, so a first
    // run shows tips.
    fStartup = app.GetProfileInt(kTip, "StartUp", 0) == 0;
    long position = static_cast<int>(app.GetProfileInt(kTip, "FilePos", 0));
    const CString path = app.GetTipsFilename();
    fFile = std::fopen(path, "r");
    if (!fFile) {
        fTip.LoadString(330);
        return;
    }
    struct stat info;
    CString stamp;
    if (stat(path, &info) == 0) {
        char text[64] = {};
        ctime_r(&info.st_mtime, text);
        stamp = text;
        // ctime_r ends its text with a newline; left in, it could keep the stamp from matching the
        // stored one.
        stamp.TrimRight();
    }
    // An offset saved for a changed file could land in the middle of a line, so reading restarts
    // at 0.
    if (stamp != app.GetProfileString(kTip, "TimeStamp", "")) {
        app.WriteProfileString(kTip, "TimeStamp", stamp);
        position = 0;
    }
    if (std::fseek(fFile, position, SEEK_SET) != 0)
        fTip.LoadString(331);
    else
        GetNextTipString(fTip);
}

// Saves the offset even when the dialog was never shown, so a start-up with tips turned off still
// moves on by one tip.
CTipDialog::~CTipDialog()
{
    if (fFile) {
        GetTarnvaleApp().WriteProfileInt(kTip, "FilePos", static_cast<int>(std::ftell(fFile)));
        std::fclose(fFile);
    }
}

void CTipDialog::GetNextTipString(CString& text)
{
    if (!fFile)
        return;
    char line[1000];
    // Two passes at most: a file without any tip line shows none instead of reading for ever.
    for (int restarts = 0; restarts < 2;) {
        // A line over 999 characters comes back in pieces, each taken as a tip of its own unless
        // its first character marks it as skipped.
        if (!std::fgets(line, sizeof line, fFile)) {
            if (std::fseek(fFile, 0, SEEK_SET) != 0) {
                text.LoadString(331);
                return;
            }
            // The seek also cleared the end-of-file state, so fgets can read again.
            ++restarts;
            continue;
        }
        if (!IsSkipped(line)) {
            text = line;
            return;
        }
    }
    text.Empty();
}

BOOL CTipDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!fFile)
        EnableDlgItem(IDC_TIP_NEXT, FALSE);
    CString shown = fTip;
    shown.TrimRight();
    SetDlgItemText(IDC_TIP_TEXT, shown);
    return TRUE;
}

void CTipDialog::DoDataExchange(CDataExchange* dx)
{
    int startup = fStartup ? 1 : 0;
    DDX_Check(dx, IDC_TIP_STARTUP, startup);
    fStartup = startup != 0;
}

BOOL CTipDialog::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && id == static_cast<UINT>(IDC_TIP_NEXT)) {
        GetNextTipString(fTip);
        CString shown = fTip;
        shown.TrimRight();
        SetDlgItemText(IDC_TIP_TEXT, shown);
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

void CTipDialog::OnOK()
{
    // The box is read while the window still exists; closing by another way than OK leaves the
    // stored choice unchanged.
    fStartup = IsDlgButtonChecked(IDC_TIP_STARTUP) == BST_CHECKED;
    EndDialog(IDOK);
    GetTarnvaleApp().WriteProfileInt(kTip, "StartUp", fStartup ? 0 : 1);
}

CString CTarnvaleApp::GetTipsFilename() const
{
    return GetRunPath() + "zubotips.txt";
}

void CTarnvaleApp::ShowTipAtStartup()
{
    CTipDialog dialog;
    if (dialog.fStartup)
        dialog.DoModal();
}

void CTarnvaleApp::ShowTipDialog()
{
    CTipDialog dialog;
    dialog.DoModal();
}
