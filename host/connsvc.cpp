// The services a connection offers documents, dialogs and scripts besides moving messages:
// handles, the busy document, untitled numbers, the directory browser and the host command
// panel, the script object and the comparison of host path names.
#include "host/ksvrconn.h"

#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/drectory.h"
#include "host/hostcmdpanel.h"
#include "host/hostscripts.h"
#include "platform/ui/cwinapp.h"

namespace {

constexpr UINT IDS_DIRECTORY_FOR = 189;   // "Directory for %1"

// FILE.GROUP.ACCOUNT: exactly two dots, neither first nor last, at least 5 characters.
bool IsMPEFileName(const CString& name)
{
    int length = name.GetLength();
    // The shortest name that passes is A.B.C, five characters. The length test comes first, so an
    // empty name is never indexed.
    if (length < 5 || name[0] == '.' || name[length - 1] == '.')
        return false;
    int dots = 0;
    for (int i = 0; i < length; ++i)
        if (name[i] == '.')
            ++dots;
    // The search for ".." rejects an empty middle part: "AB..C" has two dots and five characters
    // but no group.
    return dots == 2 && name.Find("..") < 0;
}

// The hierarchical, upper-case form of an MPE name: FILE.GROUP.ACCOUNT becomes
// /ACCOUNT/GROUP/FILE; other names only change case.
CString NormalMPEName(const char* text)
{
    CString name(text ? text : "");
    if (IsMPEFileName(name)) {
        // For EDITME.PUB.SYS the dots are at 6 and 10: Mid(11) gives SYS, Mid(7, 3) gives PUB and
        // Left(6) gives EDITME, which makes /SYS/PUB/EDITME.
        int first = name.Find('.');
        int second = name.Find('.', first + 1);
        name = "/" + name.Mid(second + 1) + "/" + name.Mid(first + 1, second - first - 1) + "/" + name.Left(first);
    }
    name.MakeUpper();
    return name;
}

// A dot parts components only on MPE. On other hosts it belongs to the name, so "ab" is not a
// component of "/u/ab.c".
bool IsSeparator(char c, bool mpe)
{
    return c == '/' || (mpe && c == '.');
}

} // namespace

DWORD CKServerConnection::SetDirectoryHandle(DWORD handle)
{
    // The old handle is not closed here; it goes back to the caller, since the connection forgets
    // it.
    DWORD previous = fDirectoryHandle;
    fDirectoryHandle = handle;
    return previous;
}

BOOL CKServerConnection::SetBusyDocument(CTarnvaleDoc* document)
{
    // The holder may claim the connection again. Claims are not counted, so a single
    // ClearBusyDocument frees it however often it was claimed.
    if (fBusyDocument && fBusyDocument != document)
        return FALSE;
    fBusyDocument = document;
    return TRUE;
}

void CKServerConnection::ClearBusyDocument(CTarnvaleDoc* document)
{
    // Only the holder can release the connection; a call from another document is reported and
    // leaves the holder in place.
    if (fBusyDocument != document) {
        ICC_Check(kICCShowAndContinue, "Non-busy document attempted to reset connection attention.\n");
        return;
    }
    fBusyDocument = nullptr;
}

BOOL CKServerConnection::SameFullPathname(const char* a, const char* b) const
{
    CString first(a ? a : "");
    CString second(b ? b : "");
    // Other hosts compare exactly, case included. Null counts as the empty string, so null and ""
    // are the same path.
    if (!IsMPEHost())
        return first == second;
    if (first.CompareNoCase(second) == 0)
        return TRUE;
    // Either side may be written FILE.GROUP.ACCOUNT or /ACCOUNT/GROUP/FILE, in any case.
    return NormalMPEName(first) == NormalMPEName(second);
}

BOOL CKServerConnection::FullPathnameContains(const char* path, const char* part) const
{
    CString whole(path ? path : "");
    CString piece(part ? part : "");
    // An empty part would be found at once, and the separator tests below would then index its
    // first and last characters, which do not exist.
    if (piece.IsEmpty())
        return FALSE;
    bool mpe = IsMPEHost();
    // Only the case is evened out, not the form: "/sys/pub" is not found in "EDITME.PUB.SYS",
    // although SameFullPathname treats the two ways of writing a full name as equal.
    if (mpe) {
        whole.MakeLower();
        piece.MakeLower();
    }
    // The part must cover whole components: it starts at the start of the path or after a
    // separator (or begins with one), and ends at the end or before one (or ends with one).
    int length = piece.GetLength();
    // Going on from at + 1 keeps a rejected match from hiding a later one: in "/u/abc/ab" the part
    // "ab" fails at 3, where "c" follows, and succeeds at 7.
    for (int at = whole.Find(piece); at >= 0; at = whole.Find(piece, at + 1)) {
        bool startOK = at == 0 || IsSeparator(whole[at - 1], mpe) || IsSeparator(piece[0], mpe);
        int end = at + length;
        // The test for the end of the path comes first, so whole[end] is read only inside it.
        // "/u/a" in "/u/ab/file" starts well at 0 but ends at 4, before "b", and is refused.
        bool endOK = end == whole.GetLength() || IsSeparator(whole[end], mpe) || IsSeparator(piece[length - 1], mpe);
        if (startOK && endOK)
            return TRUE;
    }
    return FALSE;
}

CConnProxyObject* CKServerConnection::GetProxy()
{
    // The object is made on first demand and then handed out again on later calls. Without an
    // observer the result is null, and a later call tries again.
    CHostScriptObserver* scripts = GetHostScriptObserver();
    if (!fProxy && scripts)
        fProxy = scripts->MakeConnectionProxy(this);
    return fProxy;
}

void CKServerConnection::VacateProxy()
{
    if (!fProxy)
        return;
    // Drops the connection's reference; scripts still holding the object keep it as an orphan.
    CConnProxyObject* proxy = fProxy;
    // Cleared before the observer is told, so nothing it runs can reach the departing object
    // through this connection.
    fProxy = nullptr;
    if (CHostScriptObserver* scripts = GetHostScriptObserver())
        scripts->VacateConnectionProxy(proxy);
}

CGetRemoteDirectoryProcess* CKServerConnection::MakeDirectoryFetchProcess(const char* path)
{
    return new CGetRemoteDirectoryProcess(this, path);
}

// ---------------------------------------------------------------------------------------------
// Directory browser

void CKServerConnection::SetBrowserInitialized(BOOL initialized)
{
    // The flag is set before the script is told, so a script that resumes sees the new value. The
    // test is on fProxy, not GetProxy(), so that no script object is created just to be notified.
    fBrowserInitialized = initialized;
    CHostScriptObserver* scripts = GetHostScriptObserver();
    if (fProxy && scripts)
        scripts->ConnectionMethodFinished(fProxy);
}

void CKServerConnection::OpenDirectoryWindow(const char* path, const char* wildcard)
{
    if (!fActive)
        return;
    // Set directly, because SetBrowserInitialized would tell a waiting script that the call had
    // finished before the listing began.
    fBrowserInitialized = FALSE;
    CString where(path ? path : "");
    CString pattern(wildcard ? wildcard : "");
    if (fDirectoryBrowser) {
        // With both arguments empty, an existing browser stays in the directory it shows.
        if (!where.IsEmpty() || !pattern.IsEmpty())
            fDirectoryBrowser->ChangeDirectory(where, pattern);
        fDirectoryBrowser->InitForOpen();
        fDirectoryBrowser->BringWindowToTop();
        fDirectoryBrowser->ShowWindow(SW_RESTORE);
        return;
    }
    auto* browser = new CDirectoryDialog;
    // The connection takes the browser over only once Initialize has succeeded; until then this
    // function has to destroy it.
    if (browser->Initialize(this, where, pattern)) {
        fDirectoryBrowser = browser;
        browser->InitForOpen();
        CString title;
        WKFormatMessage(title, IDS_DIRECTORY_FOR, fConnectionName);
        browser->SetWindowText(title);
    } else {
        browser->DestroyWindow();
        delete browser;
        // A script waiting for the listing goes on.
        SetBrowserInitialized(TRUE);
    }
}

void CKServerConnection::SaveDirectoryWindow(CTarnvaleDoc* document)
{
    if (!fActive)
        return;
    // Saving shares the one browser with opening and only switches its mode. Unlike
    // OpenDirectoryWindow, it leaves fBrowserInitialized alone and notifies no script.
    if (fDirectoryBrowser) {
        fDirectoryBrowser->InitForSaveAs(document);
        fDirectoryBrowser->BringWindowToTop();
        fDirectoryBrowser->ShowWindow(SW_RESTORE);
        return;
    }
    auto* browser = new CDirectoryDialog;
    if (browser->Initialize(this, "", "")) {
        fDirectoryBrowser = browser;
        browser->InitForSaveAs(document);
        CString title;
        WKFormatMessage(title, IDS_DIRECTORY_FOR, fConnectionName);
        browser->SetWindowText(title);
    } else {
        browser->DestroyWindow();
        delete browser;
    }
}

TRemoteDirectory* CKServerConnection::GetRemoteDirectory() const
{
    return fDirectoryBrowser ? fDirectoryBrowser->GetRemoteDirectory() : nullptr;
}

void CKServerConnection::HideBrowser()
{
    if (!fDirectoryBrowser)
        return;
    // The main window is shown first, so the browser does not vanish while the main window is
    // hidden. The browser object is kept, and ShowBrowser brings the same one back.
    if (CWnd* main = AfxGetMainWnd())
        main->ShowWindow(SW_SHOW);
    fDirectoryBrowser->ShowWindow(SW_HIDE);
}

void CKServerConnection::ShowBrowser()
{
    if (!fActive)
        return;
    if (fDirectoryBrowser) {
        fDirectoryBrowser->InitForOpen();
        fDirectoryBrowser->BringWindowToTop();
        fDirectoryBrowser->ShowWindow(SW_SHOW);
    } else {
        OpenDirectoryWindow("", "");
    }
}

BOOL CKServerConnection::IsBrowserVisible() const
{
    return fDirectoryBrowser && fDirectoryBrowser->IsWindowVisible();
}

// ---------------------------------------------------------------------------------------------
// Host command panel

void CKServerConnection::CreateHostCommandPanel()
{
    // An existing panel makes this a no-op, so a connection has at most one. Callers get no result
    // and must test fHostCommandPanel afterwards.
    if (!fActive || !ReadyForHostCommand() || fHostCommandPanel)
        return;
    auto* panel = new CHostCommandControlPanel(this);
    RECT rect;
    if (!panel->Create(rect)) {
        delete panel;
        return;
    }
    // Stored only after Create succeeded, so a non-null pointer stands for a panel with a window.
    fHostCommandPanel = panel;
}

void CKServerConnection::ShowHostCommandPanel()
{
    if (!fActive || !ReadyForHostCommand())
        return;
    CreateHostCommandPanel();
    if (!fHostCommandPanel)
        return;
    fHostCommandPanel->BringWindowToTop();
    fHostCommandPanel->ShowWindow(SW_SHOW);
    fHostCommandPanel->RestoreWindowState();
}

BOOL CKServerConnection::HostCommandInProgress() const
{
    return fHostCommandPanel && fHostCommandPanel->IsCommandInProgress();
}

BOOL CKServerConnection::RunFileRangeOnHost(DWORD fileHandle, long firstLine, long lineCount, long startColumn,
                                            long endColumn)
{
    if (!ReadyForHostCommand())
        return FALSE;
    CreateHostCommandPanel();
    if (!fHostCommandPanel)
        return FALSE;
    // TRUE means that the range was handed to the panel, not that the host has finished with it;
    // HostCommandInProgress answers that.
    fHostCommandPanel->ExecuteFromFile(fileHandle, firstLine, lineCount, startColumn, endColumn);
    return TRUE;
}

void CKServerConnection::DestroyServiceWindows()
{
    // Each window is destroyed before its object is deleted, and the pointer is then nulled. A
    // second call does nothing, and the queries that test these pointers answer false or null.
    if (fDirectoryBrowser) {
        fDirectoryBrowser->DestroyWindow();
        delete fDirectoryBrowser;
        fDirectoryBrowser = nullptr;
    }
    if (fHostCommandPanel) {
        fHostCommandPanel->DestroyWindow();
        delete fHostCommandPanel;
        fHostCommandPanel = nullptr;
    }
}
