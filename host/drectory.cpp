// The directory browser of a connection.
#include "host/drectory.h"

#include "foundation/foundservices.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/bitmappanel.h"
#include "host/conntmpl.h"
#include "host/hostplace.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "platform/ui/cwinapp.h"
#include "resources/dialogs.h"
#include "resources/strings.h"

#include <QListWidget>
#include <QWidget>

#include <cctype>
#include <cstring>

namespace {

constexpr UINT IDS_LINE_COUNT_MISSING = 184;
constexpr UINT IDS_NO_MEMORY_FOR_BROWSER = 185;
constexpr UINT IDS_ENTRY_NOT_SAVED = 186;
constexpr UINT IDS_ENTRY_NOT_ADDED = 187;
constexpr UINT IDS_ENTRY_NOT_RETRIEVED = 188;
constexpr UINT IDS_NO_CURRENT_DIRECTORY = 201;
constexpr UINT IDS_SAVE_BUTTON = 221;
constexpr UINT IDS_FILES_SELECTED = 227;
constexpr UINT IDS_TOO_MANY_FILES = 228;
constexpr UINT IDS_OPEN_BUTTON = 355;
constexpr UINT IDS_READ_ONLY = 356;
constexpr UINT IDS_OPEN_A_COPY = 357;
constexpr UINT IDS_OVERWRITE = 358;
constexpr UINT IDS_SAVE_AS_WORKFILE = 359;
constexpr UINT IDS_FORCE_UNNUMBERED = 157;
constexpr UINT IDS_PATH_TOO_LONG = 12030;
// Goes out as tagOpenFlags in the request that opens the directory; the later requests do not
// carry it.
constexpr int32_t kDirectoryOpenFlags = 144;
// Tested in the flags of the open reply. When it is set, the reply should also name the group and
// account, which the path line then shows.
constexpr int32_t kMPEGroupFlag = 0x100;
// Longest path in characters that ChangeDirectory sends, closing slash included: 1023 goes out,
// 1024 is refused with a message.
constexpr int kPathLimit = 1023;
// Most files that can be handled in one go: 10 selected rows are accepted, 11 bring up the
// message.
constexpr int kSelectionLimit = 10;
constexpr UINT IDB_BUSY = 165;
constexpr UINT IDB_BUSY_MASK = 263;

// The test for an empty text comes first because the index of the last character would otherwise
// be -1.
bool EndsWithSlash(const CString& text)
{
    return !text.IsEmpty() && text[text.GetLength() - 1] == '/';
}

} // namespace

void TDirTXTracker::OnReceivedMessage(DWORD* message, long length)
{
    fBrowser->OnReceivedMessage(message, length);
}

// The tracker is made with the dialog, before there is a window or a connection, so Initialize can
// register it at once. The destructor deletes it.
CDirectoryDialog::CDirectoryDialog()
    : CDialog(FindDialogResource(IDD_DIRECTORY_BROWSER)), fTracker(new TDirTXTracker(this))
{
}

// The pointers in fRows are borrowed from the listing, so they are not freed one by one here.
CDirectoryDialog::~CDirectoryDialog()
{
    DropDisplay();
    delete fBusyIndicator;
    delete fTracker;
    delete fDirectory;
}

// Builds the window first and then sends the open request, whose answer arrives later through
// OnReceivedMessage. FALSE means that the window could not be made; TRUE says nothing about
// whether a listing will come.
BOOL CDirectoryDialog::Initialize(CKServerConnection* connection, const char* path, const char* wildcard)
{
    fConnection = connection;
    fConnection->RegisterTracker(fTracker);
    if (!CreateDialogWindow())
        return FALSE;
    // Set once the window exists: from here on PostNcDestroy deletes the dialog together with its
    // window. After a failed creation the flag is still false and the object is not deleted that
    // way.
    fDeleteWithWindow = true;
    MakeMenuBar();
    // The busy clock stands where the hidden static marks; without it nothing is asked for.
    auto* busy = new CBitmapPanel;
    fBusyIndicator = busy;
    const UINT clock[1] = {IDB_BUSY};
    const UINT mask[1] = {IDB_BUSY_MASK};
    if (!busy->Create(GetDlgItemRect(IDC_DIR_BUSY), this, IDC_DIR_BUSY + 1000) || !busy->LoadBitmaps(clock, mask, 1))
        return TRUE;
    // State -1 is the idle state and 0 shows the one loaded bitmap; SetTalking switches between
    // the two.
    busy->SetState(-1);
    MakeDisplay();
    SetDlgItemText(IDC_DIR_WILDCARD, wildcard ? wildcard : "");
    // The controls start disabled because there is no listing to act on. SetTalking turns the name
    // field and Refresh back on, a complete listing turns on Print, and
    // HandleChangeFilenameOrWildcard decides about Open and Directory.
    EnableDlgItem(IDC_DIR_FILENAME, FALSE);
    EnableDlgItem(IDC_DIR_OPEN, FALSE);
    EnableDlgItem(IDC_DIR_DIRECTORY, FALSE);
    EnableDlgItem(IDC_DIR_PRINT, FALSE);
    EnableDlgItem(IDC_DIR_REFRESH, FALSE);

    CString where(path ? path : "");
    CString pattern(wildcard ? wildcard : "");
    // The last argument grows by one for each four characters of text: a path of 40 and a pattern
    // of 8 characters give 100 + 48 / 4 = 112.
    TTaggedYarloPacket packet(txOpenFile, kTXHeaderWord1, 0, 100 + (where.GetLength() + pattern.GetLength()) / 4);
    packet.AddTaggedValue(tagOpenFlags, kDirectoryOpenFlags);
    if (!where.IsEmpty())
        packet.AddTaggedValue(tagPathName, where);
    // The host applies the wildcard by its own rules.
    if (!pattern.IsEmpty())
        packet.AddTaggedValue(tagWildcard, pattern);
    // The talking state is entered after a successful send, since it is the reply that ends it. If
    // the send failed, the controls would otherwise wait for an answer that cannot come.
    if (SendRequest(packet))
        SetTalking(TRUE);
    ShowWindow(SW_SHOW);
    // Where the program's dialogs show, once the window system has the window.
    PlaceHostDialog(this);
    return TRUE;
}

// The four kinds of request (open, lines, change of directory, refresh) all leave through here. It
// gives FALSE without sending when the connection has been forgotten or the packet has no body, so
// callers must test the result before they start waiting.
BOOL CDirectoryDialog::SendRequest(TTaggedYarloPacket& packet)
{
    DWORD* body = packet.GetPacket();
    return fConnection && body && fConnection->SendRequest(body, packet.GetByteLength(), fTracker);
}

// The same three check boxes serve both modes. Here they mean read only, open a copy and force
// unnumbered, which is how IssueFileOpenCommand reads them; old ticks are cleared because they may
// have been set under the other meaning.
void CDirectoryDialog::InitForOpen()
{
    fSaveAs = FALSE;
    fSaveDocument = nullptr;
    SetDlgItemText(IDC_DIR_CHECK1, LoadResourceText(IDS_READ_ONLY));
    SetDlgItemText(IDC_DIR_CHECK2, LoadResourceText(IDS_OPEN_A_COPY));
    SetDlgItemText(IDC_DIR_CHECK3, LoadResourceText(IDS_FORCE_UNNUMBERED));
    SetDlgItemText(IDC_DIR_OPEN, LoadResourceText(IDS_OPEN_BUTTON));
    for (int id : {IDC_DIR_CHECK1, IDC_DIR_CHECK2, IDC_DIR_CHECK3})
        CheckDlgButton(id, BST_UNCHECKED);
    ShowDlgItem(IDC_DIR_CHECK3, TRUE);
    SetDefID(IDC_DIR_FILENAME);
}

// Gives the first two check boxes their save meanings, overwrite and workfile, and hides the
// third, which has none here. OnOpenButton looks at fSaveAs to tell which meaning applies.
void CDirectoryDialog::InitForSaveAs(CTarnvaleDoc* document)
{
    fSaveAs = TRUE;
    fSaveDocument = document;
    SetDlgItemText(IDC_DIR_CHECK1, LoadResourceText(IDS_OVERWRITE));
    SetDlgItemText(IDC_DIR_CHECK2, LoadResourceText(IDS_SAVE_AS_WORKFILE));
    SetDlgItemText(IDC_DIR_OPEN, LoadResourceText(IDS_SAVE_BUTTON));
    for (int id : {IDC_DIR_CHECK1, IDC_DIR_CHECK2, IDC_DIR_CHECK3})
        CheckDlgButton(id, BST_UNCHECKED);
    ShowDlgItem(IDC_DIR_CHECK3, FALSE);
    SetDefID(IDC_DIR_FILENAME);
}

// Null stands both for the parent row ".." and for a row out of range, so a caller that must tell
// them apart checks the row number first, as OnDblclkDirectoryList does.
stRemoteDirectoryEntry* CDirectoryDialog::GetRowEntry(int row) const
{
    if (row < 0 || row >= static_cast<int>(fRows.size()))
        return nullptr;
    return fRows[static_cast<size_t>(row)];
}

// ---------------------------------------------------------------------------------------------
// Replies

void CDirectoryDialog::OnReceivedMessage(DWORD* message, long length)
{
    TTaggedYarloPacket reply(message, static_cast<int32_t>(length));
    switch (reply.GetTXCode()) {
    case txGetLines: ProcessGetLines(reply); break;
    case txChangeDirectory: ProcessChangeDirectoryResponse(reply); break;
    case txRefresh: ProcessRefreshResponse(reply); break;
    case txOpenFile: ProcessOpenMessage(reply); break;
    default:
        ICC_Check(kICCLogOnly, "Received unexpected directory message (%ld).", static_cast<long>(reply.GetTXCode()));
        break;
    }
}

void CDirectoryDialog::ReportServerError(const TTaggedYarloPacket& reply)
{
    CString text = DirectoryErrorText(reply);
    ReportEditErrorToApplication(CEditError(yeDirectoryListing, 183, scoComplete, &text), mdoShowNow);
}

void CDirectoryDialog::PostMessageCommand(UINT message)
{
    GetHostServices().PostInteraction((LoadResourceText(message)));
}

// Gives up the listing after a failure. The rows are emptied before the directory is deleted
// because they point to its entries. WM_CLOSE is posted, not sent, so the reply handler that
// called this can return before the window closes.
void CDirectoryDialog::FailListing(UINT message)
{
    ListResetContent(IDC_DIR_LIST);
    fRows.clear();
    delete fDirectory;
    fDirectory = nullptr;
    SetTalking(FALSE);
    PostMessage(WM_CLOSE);
    PostMessageCommand(message);
}

// Handles the answer to the first request. It must supply the flags, the line total, the field
// count and a directory handle of exactly 4 bytes; that handle goes into the later requests. A
// missing path is not treated as an error.
void CDirectoryDialog::ProcessOpenMessage(const TTaggedYarloPacket& reply)
{
    SetTalking(FALSE);
    // The code stays 0 when the reply carries no error tag, so such a reply counts as success.
    int32_t code = 0;
    reply.RetrieveValue(tagErrorCode, &code);
    int32_t flags = 0;
    int32_t total = 0;
    int32_t fields = 0;
    DWORD handle = 0;
    int32_t handleLength = 0;
    bool failed = code != 0;
    if (failed) {
        ReportServerError(reply);
    } else if (!reply.RetrieveValue(tagOpenFlags, &flags) || !reply.RetrieveValue(tagTotalLines, &total) ||
               !reply.RetrieveValue(tagEntryFieldCount, &fields) ||
               !reply.RetrieveValue(tagFileHandle, &handle, 4, &handleLength) || handleLength != 4) {
        CString text("Directory open response is missing a required field.");
        ReportEditErrorToApplication(CEditError(yeDirectoryListing, 0, scoComplete, &text), mdoShowNow);
        failed = true;
    }
    if (failed) {
        // This is set on failure as well as on success, so it does not tell whether a listing is
        // there.
        fConnection->SetBrowserInitialized(TRUE);
        // Never listed anything: the browser goes away with its window (after this reply).
        if (!fOpened)
            fDestroyOnClose = true;
        PostMessage(WM_CLOSE);
        return;
    }
    fOpened = TRUE;
    fTotalLines = total;
    fFieldsPerLine = fields;
    fDirectoryHandle = handle;
    reply.RetrieveValue(tagPathName, &fCurrentPath);
    fConnection->RecordCWD(fCurrentPath);
    fMPEGroup = (flags & kMPEGroupFlag) != 0;
    fGroupAccount.Empty();
    if (fMPEGroup) {
        // A missing name is logged and no more: ShowPath falls back to the path when the group
        // text is empty.
        if (!reply.RetrieveValue(tagDirectoryGroupAccount, &fGroupAccount))
            ICC_Check(kICCLogOnly, "Directory open is missing the group/account name.");
        fConnection->RecordGroupAccount(fGroupAccount);
    }
    ShowPath();
    if (fTotalLines > 0) {
        SendDirectoryLinesRequest();
    } else {
        // With no lines to fetch, no further request goes out. LoadListboxFromDirectory takes the
        // null directory as zero entries and shows at most the parent row.
        delete fDirectory;
        fDirectory = nullptr;
        LoadListboxFromDirectory();
        fConnection->SetBrowserInitialized(TRUE);
    }
}

// Just the shown text changes for a group; fCurrentPath remains the base from which
// ChangeDirectory builds paths.
void CDirectoryDialog::ShowPath()
{
    SetDlgItemText(IDC_DIR_PATH, fMPEGroup && !fGroupAccount.IsEmpty() ? fGroupAccount : fCurrentPath);
}

// Starts a fresh listing of fTotalLines lines. The old rows go before the old directory, since
// they point into it, and the new directory must exist before replies arrive because
// ProcessGetLines ignores lines when there is none.
void CDirectoryDialog::SendDirectoryLinesRequest()
{
    ListResetContent(IDC_DIR_LIST);
    fRows.clear();
    delete fDirectory;
    fDirectory = new TRemoteDirectory(fTotalLines);
    fDirectory->SetConnectionName(fConnection->GetConnectionName());
    fDirectory->SetPathName(fCurrentPath);
    fLinesReceived = 0;
    if (RequestLines(0, fTotalLines))
        SetTalking(TRUE);
}

BOOL CDirectoryDialog::RequestLines(long first, long count)
{
    TTaggedYarloPacket packet(txGetLines, kTXHeaderWord1, 0, 100);
    packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(first));
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(count));
    packet.AddTaggedValue(tagFileHandle, &fDirectoryHandle, 4);
    return SendRequest(packet);
}

// Adds the lines of one reply to the listing and finishes once the directory holds fTotalLines
// entries. Say 5 lines are expected and the first reply brings 3, one of them skipped: the total
// drops to 4, 2 entries are held, and the browser goes on waiting. A second reply with 2 usable
// lines makes 4 of 4, and the list is sorted and shown.
void CDirectoryDialog::ProcessGetLines(const TTaggedYarloPacket& reply)
{
    // Lines of a listing that was replaced meanwhile (a refresh or change of directory went
    // out after them) are not this listing's.
    if (!fDirectory || !fTalking)
        return;
    int32_t code = 0;
    reply.RetrieveValue(tagErrorCode, &code);
    if (code != 0) {
        ReportServerError(reply);
        fConnection->SetBrowserInitialized(TRUE);
        delete fDirectory;
        fDirectory = nullptr;
        SetTalking(FALSE);
        PostMessage(WM_CLOSE);
        return;
    }
    int32_t count = 0;
    if (!reply.RetrieveValue(tagLineCount, &count)) {
        SetTalking(FALSE);
        PostMessageCommand(IDS_LINE_COUNT_MISSING);
        PostMessage(WM_CLOSE);
        return;
    }
    TTaggedPacketTagIterator values(&reply, tagLineValue);
    const char* value = nullptr;
    int32_t length = 0;
    long read = 0;
    // Two limits apply: the count the reply states and the line values it really holds. Whichever
    // runs out first ends the loop.
    while (read < count && values.NextValue(&value, &length)) {
        // Skipped lines count as read too, so a reply made up of skipped lines is not mistaken
        // below for one that brought nothing.
        ++read;
        stRemoteDirectoryEntry* entry = nullptr;
        TDirLine kind = ReadDirectoryLine(value, length, fFieldsPerLine, &entry);
        if (kind == TDirLine::kSkipped) {
            // A skipped line yields no entry, so the expected total goes down with it; otherwise
            // the file count could not reach the total and the listing would not end.
            --fTotalLines;
            continue;
        }
        if (kind == TDirLine::kNoMemory) {
            FailListing(IDS_NO_MEMORY_FOR_BROWSER);
            return;
        }
        // An entry the directory did not take still belongs to this method, so it is freed before
        // the listing is given up.
        if (!fDirectory->AddDirectoryEntry(entry)) {
            FreeDirectoryEntry(entry);
            FailListing(IDS_ENTRY_NOT_SAVED);
            return;
        }
    }
    fLinesReceived += read;
    // If 2 lines were expected and both were skipped, the total is 0 and 0 < 0 is false, so the
    // listing ends here as an empty one.
    if (fDirectory->GetFileCount() < fTotalLines) {
        // More replies may follow; one that brings no line would leave the browser waiting
        // for ever.
        if (read == 0)
            FailListing(IDS_ENTRY_NOT_RETRIEVED);
        return;
    }
    // The wait is over, so the entries can be put in order; SortEntries also fills the list box.
    SetTalking(FALSE);
    SortEntries();
    EnableDlgItem(IDC_DIR_PRINT, TRUE);
    fConnection->SetBrowserInitialized(TRUE);
}

// Builds an absolute path with a closing slash and asks the host to change to it. fCurrentPath and
// the list stay as they are until the host has agreed.
void CDirectoryDialog::ChangeDirectory(const char* target, const char* wildcard)
{
    // The wildcard is not part of this request. It waits in its field, where RefreshDirectory
    // picks it up after the change has succeeded.
    SetDlgItemText(IDC_DIR_WILDCARD, wildcard ? wildcard : "");
    CString to(target ? target : "");
    CString path;
    if (to == "..") {
        path = fCurrentPath;
        // Cuts the last component off. For "/usr/lib/" the end is 8, the slash before "lib" is at
        // 4, and "/usr" remains. "/usr/" is cut to an empty text, which becomes "/" below. For "/"
        // the loop finds nothing and the path stays the root.
        int end = path.GetLength();
        if (EndsWithSlash(path))
            --end;
        int cut = -1;
        for (int i = end - 1; i >= 0; --i)
            if (path[i] == '/') {
                cut = i;
                break;
            }
        if (cut >= 0)
            path = path.Left(cut);
    } else if (!to.IsEmpty() && to[0] == '/') {
        path = to;
    } else {
        // A relative name is joined to the current path: "src" under "/usr/lib" gives
        // "/usr/lib/src/". An empty or null target leads back to the current path.
        path = fCurrentPath;
        if (!path.IsEmpty() && !EndsWithSlash(path))
            path += "/";
        path += to;
    }
    if (!EndsWithSlash(path))
        path += "/";
    // Checked after the closing slash is added, so the limit applies to the text that is really
    // sent.
    if (path.GetLength() > kPathLimit) {
        AfxMessageBox(LoadResourceText(IDS_PATH_TOO_LONG), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    TTaggedYarloPacket packet(txChangeDirectory, kTXHeaderWord1, 0, 100 + path.GetLength() / 4);
    packet.AddTaggedValue(tagFileHandle, &fDirectoryHandle, 4);
    packet.AddTaggedValue(tagDirectoryPath, path);
    if (SendRequest(packet))
        SetTalking(TRUE);
}

// When the host refuses, the error is reported and the old path and list stay in use. On success
// the new directory still has to be listed, which takes a refresh and then a request for its
// lines.
void CDirectoryDialog::ProcessChangeDirectoryResponse(const TTaggedYarloPacket& reply)
{
    SetTalking(FALSE);
    int32_t code = 0;
    reply.RetrieveValue(tagErrorCode, &code);
    if (code != 0) {
        ReportServerError(reply);
        return;
    }
    CString path;
    if (!reply.RetrieveValue(tagDirectoryPath, &path)) {
        CString text = LoadResourceText(IDS_NO_CURRENT_DIRECTORY);
        ReportEditErrorToApplication(CEditError(yeDirectoryListing, IDS_NO_CURRENT_DIRECTORY, scoComplete, &text),
                                         mdoShowNow);
        PostMessage(WM_CLOSE);
        return;
    }
    // The path the host reports is taken over, not the one that was asked for.
    fCurrentPath = path;
    SetDlgItemText(IDC_DIR_FILENAME, "");
    fConnection->RecordCWD(fCurrentPath);
    fGroupAccount.Empty();
    // This reply is not checked for a group flag; a group name in it is what marks an MPE group.
    // Emptying the text first keeps the name of the previous directory from lingering when the tag
    // is absent.
    reply.RetrieveValue(tagDirectoryGroupAccount, &fGroupAccount);
    fConnection->RecordGroupAccount(fGroupAccount);
    fMPEGroup = !fGroupAccount.IsEmpty();
    ShowPath();
    RefreshDirectory();
}

// Asks the host to read the open directory again under the wildcard in the field. The answer gives
// the number of lines; the lines themselves are requested by ProcessRefreshResponse.
void CDirectoryDialog::RefreshDirectory()
{
    const CString wildcard = GetDlgItemText(IDC_DIR_WILDCARD);
    TTaggedYarloPacket packet(txRefresh, kTXHeaderWord1, 0, 100 + wildcard.GetLength() / 4);
    packet.AddTaggedValue(tagFileHandle, &fDirectoryHandle, 4);
    if (!wildcard.IsEmpty())
        packet.AddTaggedValue(tagWildcard, wildcard);
    if (SendRequest(packet))
        SetTalking(TRUE);
}

void CDirectoryDialog::ProcessRefreshResponse(const TTaggedYarloPacket& reply)
{
    SetTalking(FALSE);
    int32_t code = 0;
    reply.RetrieveValue(tagErrorCode, &code);
    if (code != 0) {
        ReportServerError(reply);
        fConnection->SetBrowserInitialized(TRUE);
        PostMessage(WM_CLOSE);
        return;
    }
    // The line count is the one field this reply must have. Without a field count or a path, the
    // earlier values stay in force.
    int32_t total = 0;
    if (!reply.RetrieveValue(tagLineCount, &total)) {
        PostMessageCommand(IDS_LINE_COUNT_MISSING);
        PostMessage(WM_CLOSE);
        return;
    }
    fTotalLines = total;
    int32_t fields = 0;
    if (reply.RetrieveValue(tagEntryFieldCount, &fields))
        fFieldsPerLine = fields;
    CString path;
    if (reply.RetrieveValue(tagDirectoryPath, &path)) {
        fCurrentPath = path;
        SetDlgItemText(IDC_DIR_FILENAME, "");
        fConnection->RecordCWD(fCurrentPath);
    }
    fGroupAccount.Empty();
    reply.RetrieveValue(tagDirectoryGroupAccount, &fGroupAccount);
    fConnection->RecordGroupAccount(fGroupAccount);
    fMPEGroup = !fGroupAccount.IsEmpty();
    ShowPath();
    if (fTotalLines > 0) {
        SendDirectoryLinesRequest();
    } else {
        delete fDirectory;
        fDirectory = nullptr;
        LoadListboxFromDirectory();
        fConnection->SetBrowserInitialized(TRUE);
    }
}

// ---------------------------------------------------------------------------------------------
// The list

void CDirectoryDialog::LoadListboxFromDirectory()
{
    // While this is set, OnSelchangeDirectoryList returns at once, so filling the list does not
    // rewrite the name field. Each way out of this method has to clear it again.
    fSelecting = true;
    ListResetContent(IDC_DIR_LIST);
    fRows.clear();
    // The root has no parent row. Elsewhere ".." takes row 0 with a null entry, so entry i stands
    // in row i + 1; fRows must grow in step with the list box for GetRowEntry to find the right
    // entry.
    if (fCurrentPath != "/") {
        ListAddString(IDC_DIR_LIST, "..");
        fRows.push_back(nullptr);
    }
    long count = fDirectory ? fDirectory->GetFileCount() : 0;
    for (long i = 0; i < count; ++i) {
        stRemoteDirectoryEntry* entry = fDirectory->GetDirectoryEntry(i);
        if (!entry) {
            fSelecting = false;
            FailListing(IDS_ENTRY_NOT_RETRIEVED);
            return;
        }
        // The shown name may be altered or cut, so opening and changing directory work from
        // entry->name, reached through fRows, and not from the text of the row.
        if (ListAddString(IDC_DIR_LIST, ShownDirectoryName(entry->name)) == LB_ERR) {
            fSelecting = false;
            FailListing(IDS_ENTRY_NOT_ADDED);
            return;
        }
        fRows.push_back(entry);
    }
    fSelecting = false;
    InvalidateTitles();
}

// Sorting changes the order of the entries, so the list box and fRows are rebuilt afterwards;
// without that, rows would point to the wrong entries. Kind 1 and unknown kinds sort by name.
void CDirectoryDialog::SortEntries()
{
    if (fDirectory) {
        fDirectory->SetSortDirection(fSortDirection);
        switch (fSortKind) {
        case 2: fDirectory->SortEntriesByDate(); break;
        case 3: fDirectory->SortEntriesBySize(); break;
        case 4: fDirectory->SortEntriesByFilecode(); break;
        default: fDirectory->SortEntriesByName(); break;
        }
    }
    LoadListboxFromDirectory();
}

// The kind is kept, so the listings that arrive later are sorted the same way.
void CDirectoryDialog::SortByKind(int kind)
{
    fSortKind = kind;
    SortEntries();
}

void CDirectoryDialog::SetDirection(int direction)
{
    fSortDirection = direction;
    SortEntries();
    LoadListboxFromDirectory();
}

BOOL CDirectoryDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case ID_DIR_SORT_NAME: SortByKind(1); return TRUE;
    case ID_DIR_SORT_DATE: SortByKind(2); return TRUE;
    case ID_DIR_SORT_SIZE: SortByKind(3); return TRUE;
    case ID_DIR_SORT_FILECODE: SortByKind(4); return TRUE;
    case ID_DIR_SORT_ASCENDING: SetDirection(1); return TRUE;
    case ID_DIR_SORT_DESCENDING: SetDirection(2); return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------------------
// The user's actions

BOOL CDirectoryDialog::OnControlNotify(UINT id, UINT code)
{
    switch (id) {
    case IDC_DIR_LIST:
        if (code == LBN_SELCHANGE)
            OnSelchangeDirectoryList();
        else if (code == LBN_DBLCLK)
            OnDblclkDirectoryList();
        return TRUE;
    case IDC_DIR_FILENAME:
    case IDC_DIR_WILDCARD:
        if (code == EN_CHANGE)
            HandleChangeFilenameOrWildcard();
        return TRUE;
    case IDC_DIR_OPEN: OnOpenButton(); return TRUE;
    case IDC_DIR_DIRECTORY: OnDirectoryButton(); return TRUE;
    case IDC_DIR_REFRESH:
        // Cleared before the refresh because RefreshDirectory reads this field: the button lists
        // the directory without a wildcard.
        SetDlgItemText(IDC_DIR_WILDCARD, "");
        RefreshDirectory();
        return TRUE;
    case IDC_DIR_CLOSE: OnDoneButton(); return TRUE;
    case IDC_DIR_PRINT: PrintListing(); return TRUE;
    case IDC_DIR_HELP:
        if (code == BN_CLICKED)
            GetHostServices().GetContextHelp("hostdirectories");
        return TRUE;
    default: return CDialog::OnControlNotify(id, code);
    }
}

// Decides whether a name can stand without "./" in front. In a listed group "REPORT.PUB" passes,
// while "9LIVES" fails on its first character and "my_file" on the underscore; outside a group no
// name passes. The limit is 36 characters.
BOOL CDirectoryDialog::MPEFileName(const char* name) const
{
    if (!fMPEGroup || !name)
        return FALSE;
    size_t length = std::strlen(name);
    if (length == 0 || length > 36 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return FALSE;
    for (size_t i = 0; i < length; ++i) {
        // The cast keeps bytes above 127 from becoming negative, which isalnum does not accept.
        auto c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '.' && c != '\\')
            return FALSE;
    }
    return TRUE;
}

std::vector<int> CDirectoryDialog::GetSelectedRows() const
{
    std::vector<int> rows;
    // The cast is needed because GetDlgItem is not const; the list is merely read here.
    CWnd* list = const_cast<CDirectoryDialog*>(this)->GetDlgItem(IDC_DIR_LIST);
    auto* widget = list ? qobject_cast<QListWidget*>(list->GetWidget()) : nullptr;
    if (!widget)
        return rows;
    for (int i = 0; i < widget->count(); ++i)
        if (widget->item(i)->isSelected())
            rows.push_back(i);
    return rows;
}

// Selects one row in code. fSelecting keeps the resulting notifications from running
// OnSelchangeDirectoryList again.
void CDirectoryDialog::SelectOnly(int row)
{
    fSelecting = true;
    CWnd* list = GetDlgItem(IDC_DIR_LIST);
    if (auto* widget = list ? qobject_cast<QListWidget*>(list->GetWidget()) : nullptr) {
        for (int i = 0; i < widget->count(); ++i)
            widget->item(i)->setSelected(i == row);
        // NoUpdate moves the current row without touching the selection just made.
        widget->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    }
    fSelecting = false;
}

// Turns the selection into the text of the name field, on which the buttons depend. One row gives
// its name, several give a count, and none empties the field.
void CDirectoryDialog::OnSelchangeDirectoryList()
{
    if (fSelecting)
        return;
    std::vector<int> rows = GetSelectedRows();
    if (rows.size() > 1) {
        // The parent entry or a directory among several: it alone stays selected.
        for (int row : rows) {
            // The rows are in list order, so the topmost parent or directory row wins when several
            // are selected.
            stRemoteDirectoryEntry* entry = GetRowEntry(row);
            if (!entry || entry->type == kDirEntryDirectory) {
                SelectOnly(row);
                rows.assign(1, row);
                break;
            }
        }
    }
    if (rows.empty()) {
        SetDlgItemText(IDC_DIR_FILENAME, "");
        HandleChangeFilenameOrWildcard();
        return;
    }
    if (rows.size() > 1) {
        // Above the limit the selection and the old text stay as they are; OnOpenButton makes the
        // same test again before it opens anything.
        if (static_cast<int>(rows.size()) > kSelectionLimit) {
            AfxMessageBox(LoadResourceText(IDS_TOO_MANY_FILES), MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        CString count;
        count.Format("%d", static_cast<int>(rows.size()));
        CString text;
        // With several files the field holds a summary such as a count, not a name, which is why
        // OnOpenButton looks at the selected rows before it reads the field.
        WKFormatMessage(text, IDS_FILES_SELECTED, count.GetString());
        SetDlgItemText(IDC_DIR_FILENAME, text);
        HandleChangeFilenameOrWildcard();
        return;
    }
    stRemoteDirectoryEntry* entry = GetRowEntry(rows.front());
    CString name;
    if (!entry) {
        // The closing slash makes OnOpenButton treat the text as a directory to change to.
        name = "../";
    } else {
        name = entry->name;
        // A plain name such as "makefile" becomes "./makefile"; names that begin with "./" or "/"
        // and valid MPE names stay as they are.
        if (!(name.Left(2) == "./" || name.Left(1) == "/" || MPEFileName(name)))
            name = "./" + name;
    }
    SetDlgItemText(IDC_DIR_FILENAME, name);
    HandleChangeFilenameOrWildcard();
}

void CDirectoryDialog::OnDblclkDirectoryList()
{
    // The item with the focus.
    CWnd* list = GetDlgItem(IDC_DIR_LIST);
    auto* widget = list ? qobject_cast<QListWidget*>(list->GetWidget()) : nullptr;
    const int row = widget ? widget->currentRow() : -1;
    // This test must come before GetRowEntry, whose null for row -1 would look like the parent
    // entry.
    if (row < 0)
        return;
    stRemoteDirectoryEntry* entry = GetRowEntry(row);
    if (!entry || entry->type == kDirEntryDirectory) {
        SetDlgItemText(IDC_DIR_WILDCARD, "");
        ChangeDirectory(entry ? entry->name : "..", "");
        return;
    }
    IssueFileOpenCommand(entry->name);
    ListSetCurSel(IDC_DIR_LIST, -1);
    OnDoneButton();
}

// Open needs a name. Directory needs a name or a wildcard, as a wildcard alone is enough to list
// the current directory again.
void CDirectoryDialog::HandleChangeFilenameOrWildcard()
{
    // Open is the default button to begin with; the branch for a wildcard without a name moves the
    // default to Directory.
    SetDefID(IDC_DIR_OPEN);
    CString name = GetDlgItemText(IDC_DIR_FILENAME);
    if (name.IsEmpty()) {
        EnableDlgItem(IDC_DIR_OPEN, FALSE);
        bool wildcard = !GetDlgItemText(IDC_DIR_WILDCARD).IsEmpty();
        EnableDlgItem(IDC_DIR_DIRECTORY, wildcard);
        if (wildcard)
            SetDefID(IDC_DIR_DIRECTORY);
    } else {
        EnableDlgItem(IDC_DIR_DIRECTORY, TRUE);
        EnableDlgItem(IDC_DIR_OPEN, TRUE);
    }
}

// The order of the tests matters: several selected rows come first because the field then holds a
// summary, and a closing slash comes before the save branch so that one can move through
// directories while choosing where to save.
void CDirectoryDialog::OnOpenButton()
{
    std::vector<int> rows = GetSelectedRows();
    if (rows.size() > 1) {
        if (static_cast<int>(rows.size()) > kSelectionLimit) {
            AfxMessageBox(LoadResourceText(IDS_TOO_MANY_FILES), MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        for (int row : rows) {
            stRemoteDirectoryEntry* entry = GetRowEntry(row);
            if (entry && entry->type != kDirEntryDirectory)
                IssueFileOpenCommand(entry->name);
        }
        OnDoneButton();
        ListSetCurSel(IDC_DIR_LIST, -1);
        return;
    }
    CString name = GetDlgItemText(IDC_DIR_FILENAME);
    CString wildcard = GetDlgItemText(IDC_DIR_WILDCARD);
    if (EndsWithSlash(name)) {
        // "../" becomes ".." and "./src/" becomes "./src". The temporary text from Left lives
        // until the call has ended, so passing its pointer is valid.
        ChangeDirectory(name == "../" ? ".." : static_cast<const char*>(name.Left(name.GetLength() - 1)), wildcard);
    } else if (fSaveAs) {
        // The flags start at 4; overwrite adds 1 and workfile adds 0x20, so both boxes together
        // give 0x25.
        long flags = 4;
        if (IsDlgButtonChecked(IDC_DIR_CHECK1))
            flags |= 1;
        if (IsDlgButtonChecked(IDC_DIR_CHECK2))
            flags |= 0x20;
        if (fSaveDocument)
            GetHostServices().SaveDocumentAs(fSaveDocument, flags, name);
        OnDoneButton();
    } else if (!name.IsEmpty()) {
        IssueFileOpenCommand(name);
        OnDoneButton();
    }
    ListSetCurSel(IDC_DIR_LIST, -1);
}

// With no name the current directory is listed again under the wildcard in the field; otherwise
// the name is taken as a directory, with or without a closing slash.
void CDirectoryDialog::OnDirectoryButton()
{
    CString name = GetDlgItemText(IDC_DIR_FILENAME);
    if (name.IsEmpty())
        RefreshDirectory();
    else
        ChangeDirectory(name, GetDlgItemText(IDC_DIR_WILDCARD));
}

// Posts the opening of one file, with the options read from the check boxes at this moment. When
// several files are opened in a row, each gets the same options.
void CDirectoryDialog::IssueFileOpenCommand(const char* name)
{
    fReadOnly = IsDlgButtonChecked(IDC_DIR_CHECK1);
    fOpenCopy = IsDlgButtonChecked(IDC_DIR_CHECK2);
    fForceUnnumbered = IsDlgButtonChecked(IDC_DIR_CHECK3);
    CString path(name);
    if (!(MPEFileName(path) || path.Left(2) == "./" || path.Left(1) == "/"))
        path = "./" + path;
    // Without a connection or its original template there is nothing to open the file with, and
    // the call does nothing.
    const CConnectionTemplate* original = fConnection ? fConnection->GetOriginalTemplate() : nullptr;
    if (!original)
        return;
    // Passes a new copy of the template, not the one the connection holds, and does not delete it
    // here.
    GetHostServices().PostOpenHostFile(new CConnectionTemplate(*original), path, fOpenCopy, fReadOnly, fForceUnnumbered);
}

// Hides the browser and leaves the object, its listing and its path in place for the next time it
// is shown.
void CDirectoryDialog::OnDoneButton()
{
    if (CWnd* main = AfxGetMainWnd())
        main->ShowWindow(SW_SHOW);
    ShowWindow(SW_HIDE);
}

// Closing normally just hides the window. It is destroyed when the first open failed, since there
// is then no listing to come back to.
void CDirectoryDialog::OnClose()
{
    if (fDestroyOnClose)
        DestroyWindow();
    else
        OnDoneButton();
}

void CDirectoryDialog::OnOK()
{
    OnDoneButton();
}

void CDirectoryDialog::OnCancel()
{
    OnClose();
}

// Switches the controls between waiting for the host and ready. The clock, the name field and the
// focus follow real changes of state, so a repeated FALSE does not pull the focus away from where
// the user is.
void CDirectoryDialog::SetTalking(BOOL talking)
{
    if (talking != fTalking) {
        fTalking = talking;
        if (auto* busy = dynamic_cast<CBitmapPanel*>(fBusyIndicator))
            busy->SetState(talking ? 0 : -1);
        EnableDlgItem(IDC_DIR_FILENAME, !talking);
        if (!talking)
            GotoDlgCtrl(IDC_DIR_FILENAME);
    }
    // Stands outside the test so that Refresh is also set when the state has not changed.
    EnableDlgItem(IDC_DIR_REFRESH, !talking);
}

void CDirectoryDialog::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    // Clears the name both on showing and on hiding, so a name from the last use does not come
    // back with the window.
    SetDlgItemText(IDC_DIR_FILENAME, "");
    if (show)
        CalculateDisplayLayout();
}

void CDirectoryDialog::OnDestroy()
{
    // The pointer is null after ForgetConnection, and then there is no connection left to tell.
    if (fConnection)
        fConnection->DirectoryWindowClosing();
    CDialog::OnDestroy();
}

void CDirectoryDialog::PostNcDestroy()
{
    CDialog::PostNcDestroy();
    // Must stay the last step: after it no member may be touched.
    if (fDeleteWithWindow)
        delete this;
}
