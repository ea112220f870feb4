/*
 * Installs server files over FTP on an HP-UX host, an MPE host or both, for the dialog and the
 * window-less form alike. OnInstallServer runs the HP-UX part and then the MPE part over one FTP
 * control, whose properties are set before the step method that acts on them is called. The steps
 * share fErrorState: a failed connection, upload or command sets it and shows a message, and later
 * uploads are skipped until the next installation resets it. The MPE part also writes a job file
 * with passwords, uploads and streams it, and then tries to delete both copies.
 */
#include "installer/srvpushdlg.h"

#include "installer/srvpushabout.h"
#include "installer/srvpushres.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/winmsg.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Parents stand before their children, so a directory's parent from this list has been dealt with
// when its own turn comes.
const char* const kHpuxDirectories[] = {
    "/opt/falbrin",     "/opt/falbrin/bin", "/opt/falbrin/man",        "/opt/falbrin/man/cat1",
    "/opt/falbrin/man/man1", "/opt/falbrin/log", "/opt/falbrin/log/yarlo",
};

// One file to send. For MPE the remote name carries file attributes from its first semicolon on;
// keepExisting is looked at by the HP-UX loop only.
struct TUpload {
    const char* local;    // below the source folder
    const char* remote;
    bool keepExisting;    // a log file: the host's own copy is not overwritten
};

// Sent in this order, and a failure ends the list, so bin/yarlo reaches the host only after both
// manual pages. The upload failure test counts on that.
const TUpload kHpuxFiles[] = {
    {"server/hpux/bin/extend", "/opt/falbrin/bin/extend", false},
    {"server/hpux/man/cat1/yarlo.1", "/opt/falbrin/man/cat1/yarlo.1", false},
    {"server/hpux/man/man1/yarlo.1", "/opt/falbrin/man/man1/yarlo.1", false},
    {"server/hpux/bin/yarlo", "/opt/falbrin/bin/yarlo", false},
    {"server/hpux/log/yarlo/access.log", "/opt/falbrin/log/yarlo/access.log", true},
    {"server/hpux/log/yarlo/error.log", "/opt/falbrin/log/yarlo/error.log", true},
    {"server/hpux/log/yarlo/trace.log", "/opt/falbrin/log/yarlo/trace.log", true},
};

// Each path here is one that kHpuxFiles puts on the host; a file added there needs a line here to
// get its mode.
const char* const kHpuxPermissions[] = {
    "site chmod 755 /opt/falbrin/bin/yarlo",
    "site chmod 755 /opt/falbrin/bin/extend",
    "site chmod 744 /opt/falbrin/man/cat1/yarlo.1",
    "site chmod 744 /opt/falbrin/man/man1/yarlo.1",
    "site chmod 664 /opt/falbrin/log/yarlo/access.log",
    "site chmod 664 /opt/falbrin/log/yarlo/error.log",
    "site chmod 664 /opt/falbrin/log/yarlo/trace.log",
};

const TUpload kMpeFiles[] = {
    {"server/mpe/lzw", "lzwfal.pub.sys;rec=128,1,f,binary;code=nmprg;disc=2000", false},
    {"server/mpe/lk.lzw", "lk.pub.sys;rec=256,8,f,binary;code=665;disc=10000", false},
};

constexpr const char* kJobTemplate = "server/mpe/kwminst";
constexpr const char* kJobFile = "mpejob";
constexpr const char* kJobRemoteFile = "kwminst.pub.sys;rec=-80,,f,ascii;disc=1000";
// The same file as kJobRemoteFile without the attributes. The stream and DELE commands use this
// form, so the two have to be changed together.
constexpr const char* kJobHostFile = "kwminst.pub.sys";

// An MPE name or password: letters and digits, at most eight (a name starts with a letter).
// Anything else would reshape the logon or the job line that runs as the system manager.
bool IsMpeWord(const CString& text, bool name)
{
    // Empty text passes, since there is no character to test. As a name A1 passes and 1A doesn't;
    // as a password both do.
    if (text.GetLength() > 8)
        return false;
    for (int i = 0; i < text.GetLength(); ++i) {
        // isalnum is defined for unsigned char values, so a negative char has to be converted
        // first. The 0x7F test keeps out accented characters that a locale may count as letters.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) || c > 0x7F)
            return false;
        if (i == 0 && name && !std::isalpha(c))
            return false;
    }
    return true;
}

void AppendPart(CString& out, const CString& name, const CString& password)
{
    out += name;
    if (!password.IsEmpty()) {
        out += "/";
        out += password;
    }
}

// The user, account and group part of a logon: USER/pw.ACCOUNT/pw,GROUP/pw.
CString UserAccountGroup(const CSrvpushDlg& d)
{
    // User MANAGER/upw, account SYS/apw and group PUB/gpw give MANAGER/upw.SYS/apw,PUB/gpw. The
    // logon and the job line both use this, so they name the same user.
    CString out;
    AppendPart(out, d.fMpeUser, d.fMpeUserPassword);
    out += ".";
    AppendPart(out, d.fMpeAccount, d.fMpeAccountPassword);
    if (!d.fMpeGroup.IsEmpty()) {
        out += ",";
        out += d.fMpeGroup;
    }
    if (!d.fMpeGroupPassword.IsEmpty()) {
        out += "/";
        out += d.fMpeGroupPassword;
    }
    return out;
}

// Adds the slash that lets a file name be appended. An empty folder stays empty, so names then
// resolve against the current directory and not the root.
CString Folder(const CString& token)
{
    if (token.IsEmpty() || token[token.GetLength() - 1] == '/')
        return token;
    return token + "/";
}

// Removes the local job file when the MPE part ends, whichever way it ends: it holds the
// passwords.
class CJobFileRemover {
public:
    CJobFileRemover(CSrvpushDlg& dialog, const CString& path) : fDialog(dialog), fPath(path) {}
    ~CJobFileRemover()
    {
        // A missing file is no error, since an upload may have failed before the job was written.
        // The line is added without changing fErrorState, so the installation's result stands.
        if (::unlink(fPath) != 0 && errno != ENOENT) {
            CString line;
            line.Format("Could not delete the job file %s: %s", fPath.GetString(), std::strerror(errno));
            fDialog.AddErrorLine(line);
        }
    }

private:
    CSrvpushDlg& fDialog;
    CString fPath;
};

} // namespace

void SplitSrvpushCommandLine(const char* commandLine, CString& sourceFolder, CString& workFolder)
{
    CString tokens[2];
    int count = 0;
    const char* p = commandLine ? commandLine : "";
    // Two tokens at most are taken and the rest is ignored. " src,/tmp/w x" yields src and /tmp/w,
    // which become src/ and /tmp/w/.
    while (*p && count < 2) {
        while (*p && std::strchr(" ,\t\n", *p))
            ++p;
        const char* start = p;
        while (*p && !std::strchr(" ,\t\n", *p))
            ++p;
        if (p > start)
            tokens[count++] = CString(start, static_cast<int>(p - start));
    }
    sourceFolder = Folder(tokens[0]);
    workFolder = Folder(tokens[1]);
}

CSrvpushDlg::CSrvpushDlg(CWnd* parent) : CDialog(&SrvpushDialogResource(), parent) {}

BOOL CSrvpushDlg::OnInitDialog()
{
    if (!m_hWnd && !CreateDialogWindow())
        return FALSE;
    ShowDlgItem(IDC_FTP_CONTROL, FALSE);   // the control works without a window of its own
    // These defaults replace whatever the members held, so a caller that wants other names has to
    // set them after this method.
    fMpeUser = "MANAGER";
    fMpeAccount = "SYS";
    fMpeGroup = "PUB";
    fHpuxUser = "root";
    if (fSystemMenu.GetMenuItemCount() == 0) {
        fSystemMenu.CreatePopupMenu();
        fSystemMenu.AppendMenu(MF_STRING, SC_CLOSE, "&Close");
        const char* about = SrvpushString(IDS_SRVPUSH_ABOUTBOX);
        if (about[0] != '\0') {
            fSystemMenu.AppendMenu(MF_SEPARATOR);
            fSystemMenu.AppendMenu(MF_STRING, IDM_SRVPUSH_ABOUTBOX, about);
        }
    }
    UpdateData(FALSE);
    return TRUE;
}

void CSrvpushDlg::ShowSystemMenu(int x, int y)
{
    // With TPM_RETURNCMD the menu returns the chosen id, or 0 when it is closed without a choice.
    // The id is sent on as WM_SYSCOMMAND, which OnMessage passes to OnSysCommand.
    if (const UINT id = fSystemMenu.TrackPopupMenu(TPM_RETURNCMD, x, y, this))
        SendMessage(WM_SYSCOMMAND, id, 0);
}

void CSrvpushDlg::OnSysCommand(UINT id, LPARAM)
{
    // Windows keeps the low four bits of a system command for its own use, so they are masked off
    // before the comparison.
    if ((id & 0xFFF0) == IDM_SRVPUSH_ABOUTBOX) {
        CSrvpushAboutDlg about(this);
        about.DoModal();
    } else if ((id & 0xFFF0) == SC_CLOSE) {
        SendMessage(WM_CLOSE);
    }
}

BOOL CSrvpushDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_SYSCOMMAND) {
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        *result = 0;
        return TRUE;
    }
    return CDialog::OnMessage(message, wParam, lParam, result);
}

bool CSrvpushDlg::TranslateWidgetEvent(QEvent* event)
{
    QWidget* widget = GetWidget();
    if (widget && event->type() == QEvent::ContextMenu) {
        const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
        ShowSystemMenu(at.x(), at.y());
        return true;
    }
    if (widget && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::AltModifier)) {
            const QPoint at = widget->mapToGlobal(QPoint(0, 0));
            ShowSystemMenu(at.x(), at.y());
            return true;
        }
    }
    return CDialog::TranslateWidgetEvent(event);
}

void CSrvpushDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_HPUX_HOST, fHpuxHost);
    DDX_Text(dx, IDC_HPUX_USER, fHpuxUser);
    DDX_Text(dx, IDC_HPUX_PASSWORD, fHpuxPassword);
    DDX_Check(dx, IDC_INSTALL_HPUX, fInstallHpux);
    DDX_Check(dx, IDC_INSTALL_MPE, fInstallMpe);
    DDX_Text(dx, IDC_MPE_ACCOUNT, fMpeAccount);
    DDX_Text(dx, IDC_MPE_ACCOUNT_PASSWORD, fMpeAccountPassword);
    DDX_Text(dx, IDC_MPE_GROUP, fMpeGroup);
    DDX_Text(dx, IDC_MPE_GROUP_PASSWORD, fMpeGroupPassword);
    DDX_Text(dx, IDC_MPE_HOST, fMpeHost);
    DDX_Text(dx, IDC_MPE_SESSION, fMpeSessionName);
    DDX_Text(dx, IDC_MPE_SESSION_PASSWORD, fMpeSessionPassword);
    DDX_Text(dx, IDC_MPE_USER, fMpeUser);
    DDX_Text(dx, IDC_MPE_USER_PASSWORD, fMpeUserPassword);
    DDX_LBString(dx, IDC_STEP_LIST, fListSelection);
}

BOOL CSrvpushDlg::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && id == IDC_INSTALL_SERVER) {
        OnInstallServer();
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_EXIT) {
        OnOK();
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

// --- Lines and messages -------------------------------------------------------------------------

void CSrvpushDlg::AddStatusLine(const char* text)
{
    // fStatusLine is updated even after a failure, but the line is then neither listed nor passed
    // to the observer. Callers can therefore report progress and completion without testing the
    // state, and no success is claimed after an error.
    fStatusLine = text;
    if (fErrorState != kInstallOK)
        return;
    if (m_hWnd)
        ListAddString(IDC_STEP_LIST, text);
    if (fLineObserver)
        fLineObserver(fStatusLine);
}

void CSrvpushDlg::AddErrorLine(const char* text)
{
    // Error lines aren't held back by fErrorState, so trouble with the clean-up after a failed
    // step still shows.
    fErrorLine = text;
    if (m_hWnd)
        ListAddString(IDC_STEP_LIST, text);
    if (fLineObserver)
        fLineObserver(fErrorLine);
}

void CSrvpushDlg::ShowInstallError()
{
    const char* text = nullptr;
    switch (fErrorState) {
    case kConnectFailed:
        text = "A connection error occurred, these are typically due to incorrect password or incorrect host name. "
               "Please correct and press Install Server again.";
        break;
    case kPutFailed:
        text = "A error occurred while putting a file to the server. Please contact your distributor with the name "
               "of the file that was being put to the server, which is found in the list box below.";
        break;
    case kQuoteFailed:
        text = "An error occurred while executing a Quote Command. Please contact your distributor with the error "
               "and the command being executed, which is found in the list box below.";
        break;
    default: return;
    }
    TModalRequest request;
    request.kind = TModalRequest::MessageBox;
    request.text = text;
    request.caption = *AfxGetAppName() ? AfxGetAppName() : "srvpush";
    request.type = MB_OK;
    RunModal(request);
}

// --- Step operations ----------------------------------------------------------------------------

BOOL CSrvpushDlg::ConnectToHost(int)
{
    if (fErrorState != kInstallOK)
        return FALSE;
    try {
        fFtp.Connect();
    } catch (const CException&) {
        AddErrorLine("Error Connecting to : " + fFtp.GetHostName());
        AddErrorLine("Error reported as : " + fFtp.GetErrorText());
        fErrorState = kConnectFailed;
        ShowInstallError();
        return FALSE;
    }
    AddStatusLine("Connected to: " + fFtp.GetHostName());
    return TRUE;
}

int CSrvpushDlg::MakeRemoteDirectory(int)
{
    try {
        fFtp.MakeDirectory();
    } catch (const CException&) {
        // Most often the directory is there already: the installation goes on.
        fErrorLine = "Warning: " + fFtp.GetErrorText();
        // The result is 1 either way: the warning goes to fErrorLine but not to the list, and
        // fErrorState is left alone. A directory that really couldn't be made shows up when a file
        // is put into it.
        return 1;
    }
    AddStatusLine("Created Directory: " + fFtp.GetRemoteDirectory());
    return 1;
}

BOOL CSrvpushDlg::PutRemoteFile(int)
{
    if (fErrorState != kInstallOK)
        return FALSE;
    AddStatusLine("Putting the file : " + fFtp.GetRemoteFile());
    AddStatusLine("Using : " + fFtp.GetLocalFile() + " as the source.");
    try {
        fFtp.PutFile();
    } catch (const CException&) {
        AddErrorLine("Put File Error: " + fFtp.GetErrorText());
        fErrorState = kPutFailed;
        ShowInstallError();
        return FALSE;
    }
    AddStatusLine("Successfully put file : " + fFtp.GetRemoteFile());
    return TRUE;
}

BOOL CSrvpushDlg::SendQuoteCommand(int)
{
    if (fErrorState != kInstallOK)
        return FALSE;
    try {
        fFtp.Quote();
    } catch (const CException&) {
        AddErrorLine("Error : " + fFtp.GetErrorText());
        fErrorState = kQuoteFailed;
        ShowInstallError();
        return FALSE;
    }
    AddStatusLine("Command: " + fFtp.GetQuoteCommand());
    AddStatusLine("Server returned : " + fFtp.GetReplyText());
    return TRUE;
}

// --- The installation ---------------------------------------------------------------------------

void CSrvpushDlg::OnInstallServer()
{
    // Each press starts afresh; without the reset, one failed attempt would block the connection
    // of the next.
    fErrorState = kInstallOK;
    CString sourceFolder, workFolder;
    SplitSrvpushCommandLine(fCommandLine, sourceFolder, workFolder);

    // Exit comes back whichever way the installation ends.
    struct ExitButton {
        CSrvpushDlg& d;
        ~ExitButton()
        {
            if (d.m_hWnd)
                d.EnableDlgItem(IDC_EXIT, TRUE);
        }
    } exitButton{*this};
    if (m_hWnd)
        EnableDlgItem(IDC_EXIT, FALSE);
    fFtp.SetProperty4(0);
    fFtp.SetProperty3(TRUE);
    if (m_hWnd)
        UpdateData(TRUE);

    if (fInstallHpux)
        InstallHpux(sourceFolder);
    if (fInstallMpe)
        InstallMpe(sourceFolder, workFolder);
}

void CSrvpushDlg::InstallHpux(const CString& sourceFolder)
{
    fFtp.SetHostName(fHpuxHost);
    fFtp.SetUserName(fHpuxUser);
    fFtp.SetPassword(fHpuxPassword);
    if (!ConnectToHost(kHostKindHpux))
        return;

    AddStatusLine("Checking and Creating Directory Structure.");
    for (const char* directory : kHpuxDirectories) {
        fFtp.SetRemoteDirectory(directory);
        MakeRemoteDirectory(kHostKindHpux);
    }
    AddStatusLine("Directory structure is built.");
    AddStatusLine("Starting to Upload files.");
    for (const TUpload& file : kHpuxFiles) {
        // Stops before RemoteFileExists would query a host whose connection may be gone.
        if (fErrorState != kInstallOK)
            break;
        if (file.keepExisting && RemoteFileExists(file.remote)) {
            AddStatusLine(CString("Kept the host's own file : ") + file.remote);
            continue;
        }
        fFtp.SetLocalFile(sourceFolder + file.local);
        fFtp.SetRemoteFile(file.remote);
        PutRemoteFile(kHostKindHpux);
    }
    AddStatusLine("Setting correct permissions");
    for (const char* command : kHpuxPermissions) {
        // The loop needs no test of its own: after a failure SendQuoteCommand returns at once and
        // AddStatusLine lists nothing, while EndSession below still runs.
        fFtp.SetQuoteCommand(command);
        SendQuoteCommand(kHostKindHpux);
    }
    AddStatusLine("Completed installing HPUX Server");
    EndSession();
}

void CSrvpushDlg::InstallMpe(const CString& sourceFolder, const CString& workFolder)
{
    if (fErrorState != kInstallOK)
        return;   // the failure of the HP-UX part was shown; nothing is done here
    fFtp.SetHostName(fMpeHost);
    CString reason;
    // Checked before connecting, because these texts are pasted into the logon and the job line. A
    // refusal is reported like a failed connection, with the same state.
    if (!CheckMpeLogon(reason)) {
        AddErrorLine("Error Connecting to : " + fMpeHost);
        AddErrorLine("Error reported as : " + reason);
        fErrorState = kConnectFailed;
        ShowInstallError();
        return;
    }
    SetMpeLogonUser();
    // Replaces the HP-UX password that the shared control may still hold; the MPE passwords are
    // part of the user name.
    fFtp.SetPassword("");
    if (!ConnectToHost(kHostKindMpe))
        return;

    for (const TUpload& file : kMpeFiles) {
        fFtp.SetLocalFile(sourceFolder + file.local);
        fFtp.SetRemoteFile(file.remote);
        PutRemoteFile(kHostKindMpe);
    }
    // Created before the job file is written, so the file is removed when this method returns,
    // whether or not the upload works. That happens after EndSession.
    CJobFileRemover remover(*this, workFolder + kJobFile);
    if (fErrorState == kInstallOK) {
        fFtp.SetProperty12(0);
        WriteMpeJobFile(sourceFolder, workFolder);
        fFtp.SetLocalFile(workFolder + kJobFile);
        fFtp.SetRemoteFile(kJobRemoteFile);
        if (PutRemoteFile(kHostKindMpe)) {
            CString stream("site stream ");
            stream += kJobHostFile;
            fFtp.SetQuoteCommand(stream);
            SendQuoteCommand(kHostKindMpe);
            // The host spooled its own copy of the job when it was streamed; the file with the
            // passwords goes.
            CString purge("DELE ");
            purge += kJobHostFile;
            fFtp.SetQuoteCommand(purge);
            try {
                // Quote is called directly and not through SendQuoteCommand: the file has to go
                // even when the stream command failed, and a failed removal adds a line without
                // failing an installation whose job was submitted.
                fFtp.Quote();
                AddStatusLine(CString("Removed the job file from the host: ") + kJobHostFile);
            } catch (const CException&) {
                AddErrorLine(CString("Could not remove ") + kJobHostFile + " from the host, which holds the logon's "
                             "passwords; purge it there: " + fFtp.GetErrorText());
            }
        }
    }
    AddStatusLine("Submitted the installation job on the MPE system; the job completes the installation there.");
    EndSession();
}

void CSrvpushDlg::EndSession()
{
    fFtp.Disconnect();
}

BOOL CSrvpushDlg::RemoteFileExists(const char* path)
{
    // A server answers SIZE with an error for a file it doesn't have, which arrives here as an
    // exception. Other errors count as absent too, and the file is then uploaded.
    fFtp.SetQuoteCommand(CString("SIZE ") + path);
    try {
        fFtp.Quote();
    } catch (const CException&) {
        return FALSE;
    }
    return TRUE;
}

// --- The MPE logon and job ----------------------------------------------------------------------

BOOL CSrvpushDlg::CheckMpeLogon(CString& reason) const
{
    struct Field {
        const CString& text;
        bool name;
        const char* what;
    } const fields[] = {
        {fMpeSessionName, true, "session name"},   {fMpeSessionPassword, false, "session password"},
        {fMpeUser, true, "user name"},             {fMpeUserPassword, false, "user password"},
        {fMpeAccount, true, "account name"},       {fMpeAccountPassword, false, "account password"},
        {fMpeGroup, true, "group name"},           {fMpeGroupPassword, false, "group password"},
    };
    // The first bad field ends the check. The reason names the field but not its content, so no
    // password gets into the list.
    for (const Field& f : fields)
        if (!IsMpeWord(f.text, f.name)) {
            reason.Format("The MPE %s may hold only letters and digits, at most 8%s.", f.what,
                          f.name ? ", beginning with a letter" : "");
            return FALSE;
        }
    return TRUE;
}

CString CSrvpushDlg::GetMpeLogon() const
{
    CString logon;
    // A session INST with password spw makes the logon begin INST/spw,MANAGER; without a session
    // it begins with MANAGER.
    logon += fMpeSessionName;
    if (!fMpeSessionPassword.IsEmpty()) {
        logon += "/";
        logon += fMpeSessionPassword;
    }
    if (!fMpeSessionName.IsEmpty())
        logon += ",";
    logon += UserAccountGroup(*this);
    return logon;
}

void CSrvpushDlg::SetMpeLogonUser()
{
    fFtp.SetUserName(GetMpeLogon());
}

CString CSrvpushDlg::GetMpeJobLine() const
{
    // There is no session part here, unlike in the logon. The newline ends the job line, so the
    // template starts on the second line.
    return "!job kwminst," + UserAccountGroup(*this) + "\n";
}

BOOL CSrvpushDlg::WriteMpeJobFile(const char* sourceFolder, const char* workFolder)
{
    CString templatePath = CString(sourceFolder) + kJobTemplate;
    CString jobPath = CString(workFolder) + kJobFile;
    // Opened before the job file is created, so a missing template leaves nothing behind.
    std::FILE* in = std::fopen(templatePath, "rb");
    if (!in)
        return FALSE;
    // Owner-only from the start: the job line holds the passwords.
    int fd = ::open(jobPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_NOFOLLOW makes open fail when the path is a symbolic link, so the passwords aren't written
    // to the link's target.
    if (fd < 0) {
        std::fclose(in);
        return FALSE;
    }
    // The mode given to open applies to a new file only. A job file that was there already keeps
    // its old mode until this call, which therefore comes before the first write.
    bool ok = ::fchmod(fd, 0600) == 0;
    auto writeAll = [&](const char* data, size_t size) {
        while (ok && size > 0) {
            // write may take only part of the data: if it takes 1000 of 4096 bytes, the loop goes
            // on with the other 3096. An interrupted call is repeated; another failure clears ok,
            // which also stops the copying below.
            ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
    };
    CString line = GetMpeJobLine();
    writeAll(line.GetString(), static_cast<size_t>(line.GetLength()));
    char block[4096];
    size_t n;
    while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0)
        writeAll(block, n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
    if (std::ferror(in))
        ok = false;
    std::fclose(in);
    // close can report a write that failed late, so its result counts too.
    if (::close(fd) != 0)
        ok = false;
    // A half-written job, which may already hold the passwords, isn't left on the disk.
    if (!ok) {
        ::unlink(jobPath);
        return FALSE;
    }
    return TRUE;
}
