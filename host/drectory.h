// Remote directories: the directory browser of a connection, its listings and the fetch that
// scripts use to walk a host directory.
#pragma once

#include "foundation/editerror.h"
#include "host/remotedir.h"
#include "host/procmon.h"
#include "host/tracker.h"
#include "platform/core/cstring.h"
#include "platform/ui/cdc.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/cwnd.h"
#include "protocol/taggedpacket.h"

#include <vector>

class QMenu;
class QMenuBar;
struct TMenuResourceItem;

class CKServerConnection;
class CTarnvaleDoc;
class CDC;
class CFont;
class CDirectoryTitleBar;
class CSortIndicator;

class CDirectoryDialog;

// A name from the host as the browser shows and prints it: control bytes become "?", and a name
// too long to read is cut with "...".
CString ShownDirectoryName(const char* name);
// The short date and time texts of an entry; both empty when it has no date.
void DirectoryEntryWhen(const stRemoteDirectoryEntry* entry, CString* date, CString* time);

// The tracker of a directory browser: every reply goes to the browser.
class TDirTXTracker : public TTXTracker {
public:
    explicit TDirTXTracker(CDirectoryDialog* browser) : fBrowser(browser) {}
    void OnReceivedMessage(DWORD* message, long length) override;

private:
    CDirectoryDialog* fBrowser;
};

// Controls and commands of the directory browser (dialog 111).
constexpr UINT IDD_DIRECTORY_BROWSER = 111;
constexpr int IDC_DIR_FILENAME = 1099;
constexpr int IDC_DIR_WILDCARD = 1014;
constexpr int IDC_DIR_OPEN = 1095;
constexpr int IDC_DIR_DIRECTORY = 1054;
constexpr int IDC_DIR_CHECK1 = 1001;
constexpr int IDC_DIR_CHECK2 = 1004;
constexpr int IDC_DIR_CHECK3 = 1172;
constexpr int IDC_DIR_PATH = 1098;
constexpr int IDC_DIR_LIST = 1053;
constexpr int IDC_DIR_PRINT = 1097;
constexpr int IDC_DIR_REFRESH = 1096;
constexpr int IDC_DIR_HELP = 1173;
constexpr int IDC_DIR_CLOSE = 1101;
constexpr int IDC_DIR_BUSY = 1100;
constexpr UINT ID_DIR_SORT_NAME = 32796;
constexpr UINT ID_DIR_SORT_DATE = 32798;
constexpr UINT ID_DIR_SORT_SIZE = 32811;
constexpr UINT ID_DIR_SORT_FILECODE = 32842;
constexpr UINT ID_DIR_SORT_ASCENDING = 32835;
constexpr UINT ID_DIR_SORT_DESCENDING = 32836;

// The directory browser of one live connection: a modeless window listing one host directory,
// from which the user moves through the host's directories, opens host files, or picks the
// name a host document is saved under. Every request goes out through its own tracker and the
// window stays live while the replies come in.
class CDirectoryDialog : public CDialog {
public:
    CDirectoryDialog();
    ~CDirectoryDialog() override;

    // Makes the window, registers the tracker and asks for the listing; always TRUE.
    virtual BOOL Initialize(CKServerConnection* connection, const char* path, const char* wildcard);
    // Lists another directory: "..", a name relative to the current path, or an absolute path.
    virtual void ChangeDirectory(const char* target, const char* wildcard);
    virtual void InitForOpen();
    virtual void InitForSaveAs(CTarnvaleDoc* document);
    // The current listing or null; not handed over.
    virtual TRemoteDirectory* GetRemoteDirectory() const { return fDirectory; }
    virtual void OnReceivedMessage(DWORD* message, long length);
    virtual void BringWindowToTop() {}
    // The connection is going: the browser no longer talks to it.
    void ForgetConnection() { fConnection = nullptr; }

    // State for the window's users and tests.
    BOOL IsTalking() const { return fTalking; }
    BOOL IsMPEGroup() const { return fMPEGroup; }
    const CString& GetCurrentPath() const { return fCurrentPath; }
    int GetSortKind() const { return fSortKind; }
    int GetSortDirection() const { return fSortDirection; }
    // The entry shown in a row of the list; null for the parent entry "..".
    stRemoteDirectoryEntry* GetRowEntry(int row) const;
    // Whether the name is an MPE file name of the listed group.
    virtual BOOL MPEFileName(const char* name) const;

    // The display: one owner-drawn row of the list (rect in the list's client area), the title
    // bar above the list (dc in the bar's own coordinates) and a click or double click in the
    // window (window coordinates).
    virtual void DrawDirectoryListItem(CDC* dc, const RECT& rect, int row, BOOL selected);
    virtual void PaintTitles(CDC* dc);
    virtual void HandleButtonDown(POINT point, BOOL doubleClick);
    // The title bar's rectangle in window coordinates.
    virtual CRect GetListboxTitleRect() const;
    virtual void CalculateDisplayParameters();
    virtual void CalculateDisplayLayout();
    // Prints the listing (the Print button).
    virtual void PrintListing();
    // Rows selected now, in list order.
    std::vector<int> GetSelectedRows() const;
    // Column starts from the list's client left: file type, date, time, size.
    int GetTypeColumn() const { return fTypeColumn; }
    int GetDateColumn() const { return fDateColumn; }
    int GetTimeColumn() const { return fTimeColumn; }
    int GetSizeColumn() const { return fSizeColumn; }
    int GetLineHeight() const { return fLineHeight; }
    CRect GetSortIndicatorRect() const { return fSortIndicatorRect; }
    // Colour depth the row and title greys are chosen for (0: the screen's).
    void SetColorDepthForTesting(int bits) { fDepthForTesting = bits; }

protected:
    BOOL OnControlNotify(UINT id, UINT code) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnDestroy() override;
    void PostNcDestroy() override;

    virtual void HandleChangeFilenameOrWildcard();
    virtual void ProcessOpenMessage(const TTaggedYarloPacket& reply);
    virtual void ProcessRefreshResponse(const TTaggedYarloPacket& reply);
    virtual void ProcessGetLines(const TTaggedYarloPacket& reply);
    virtual void ProcessChangeDirectoryResponse(const TTaggedYarloPacket& reply);
    virtual void RefreshDirectory();
    virtual void LoadListboxFromDirectory();
    virtual void SetTalking(BOOL talking);
    virtual void IssueFileOpenCommand(const char* name);
    virtual void SendDirectoryLinesRequest();
    virtual void SortEntries();

    void OnSelchangeDirectoryList();
    void OnDblclkDirectoryList();
    void OnOpenButton();
    void OnDirectoryButton();
    void OnDoneButton();

private:
    void ReportServerError(const TTaggedYarloPacket& reply);
    void FailListing(UINT message);
    void PostMessageCommand(UINT message);
    void ShowPath();
    void SortByKind(int kind);
    void SetDirection(int direction);
    BOOL SendRequest(TTaggedYarloPacket& packet);
    BOOL RequestLines(long first, long count);
    void SelectOnly(int row);
    void MakeDisplay();
    void DropDisplay();
    // The View menu (menu 122) over the window; its items are made each time it opens, the
    // current sort kind checked (drectory_menu.cpp).
    void MakeMenuBar();
    void FillViewMenu(QMenu* menu, const std::vector<TMenuResourceItem>& items);
    void InvalidateTitles();
    BOOL HasVerticalScrollBar() const;
    COLORREF RowGrey() const;
    CFont* ListFont();
    void PostSortCommand(UINT command);

    // Display metrics and columns.
    int fLineHeight = 18;
    int fAveCharWidth = 7;
    int fDigitWidth = 7;
    int fTypeColumn = 0;
    int fDateColumn = 0;
    int fTimeColumn = 0;
    int fSizeColumn = 0;
    CRect fSortIndicatorRect;
    int fDepthForTesting = 0;
    CFont* fListFont = nullptr;
    CDirectoryTitleBar* fTitleBar = nullptr;
    CSortIndicator* fSortIndicator = nullptr;
    BOOL fSortIndicatorMade = FALSE;
    CWnd* fBusyIndicator = nullptr;
    QMenuBar* fMenuBar = nullptr;   // owned by the window

    int fReadOnly = 0;
    int fOpenCopy = 0;
    int fForceUnnumbered = 0;
    CKServerConnection* fConnection = nullptr;
    TDirTXTracker* fTracker;
    TRemoteDirectory* fDirectory = nullptr;
    BOOL fOpened = FALSE;
    long fTotalLines = 0;
    long fLinesReceived = 0;
    DWORD fDirectoryHandle = 0;
    long fFieldsPerLine = 0;
    CString fCurrentPath;
    CString fGroupAccount;
    BOOL fMPEGroup = FALSE;
    int fSortKind = 1;
    int fSortDirection = 1;
    BOOL fTalking = FALSE;
    BOOL fSaveAs = FALSE;
    CTarnvaleDoc* fSaveDocument = nullptr;
    bool fSelecting = false;
    bool fDeleteWithWindow = false;
    bool fDestroyOnClose = false;   // the first open failed: a close request destroys
    std::vector<stRemoteDirectoryEntry*> fRows;   // item data of the list's rows; null = ".."
};

class CGetRemoteDirectoryProcess;

// The tracker of a directory fetch: every reply goes to the fetch.
class TGetRemoteDirectoryTracker : public TTXTracker {
public:
    explicit TGetRemoteDirectoryTracker(CGetRemoteDirectoryProcess* process) : fProcess(process) {}
    void OnReceivedMessage(DWORD* message, long length) override;

private:
    CGetRemoteDirectoryProcess* fProcess;
};

// The listing of one host directory for a script, fetched under a progress window the user can
// cancel. The requests go out one after the other as the replies come in; the window's modal
// loop keeps the program answering meanwhile. The server's working directory is left where the
// fetch found it.
class CGetRemoteDirectoryProcess : public CServerProcessMonitor {
public:
    // Nothing is sent until RunProcess.
    CGetRemoteDirectoryProcess(CKServerConnection* connection, const char* path);
    ~CGetRemoteDirectoryProcess() override;

    // Runs the fetch to its end; true unless the user cancelled or the first request could not
    // be sent.
    virtual BOOL RunProcess();
    // Hands the listing over (the caller owns it; null when there is none).
    virtual TRemoteDirectory* GetDirectory();
    virtual CEditError GetError() const { return fError; }
    // The path the server reported last.
    virtual CString GetActualPath() const { return fActualPath; }
    virtual BOOL UserCancelled() const { return fCancelled; }
    // The listing without handing it over.
    virtual TRemoteDirectory* PeekDirectory() const { return fDirectory; }
    void DoCancel() override;

    // Every reply of the fetch.
    virtual void ProcessReceivedPacket(DWORD* message, long length);

    CKServerConnection* GetConnection() const { return fConnection; }

protected:
    virtual BOOL ChangeToTargetDirectory();
    virtual BOOL RequestMoreLines();
    virtual BOOL RefreshDirectory();
    virtual BOOL RevertToOldCWD();
    virtual void EndWithError(const CEditError& error);
    virtual BOOL ProcessOpenFileReturn(const TTaggedYarloPacket& reply);
    virtual BOOL ProcessChangeDirectoryReturn(const TTaggedYarloPacket& reply);
    virtual BOOL ProcessRefreshDirectoryReturn(const TTaggedYarloPacket& reply);
    virtual BOOL ProcessGetLinesReturn(const TTaggedYarloPacket& reply);

private:
    BOOL Send(TTaggedYarloPacket& packet);
    BOOL SendChangeDirectory(const CString& path);
    void NewListing(long total);
    BOOL MissingField(const char* where);
    // Ends the modal run (result 0).
    void End();

    long fFieldsPerLine = 0;
    TGetRemoteDirectoryTracker* fTracker = nullptr;
    CKServerConnection* fConnection;
    long fLinesProcessed = 0;
    long fLastLineIndex = -1;
    CString fTargetPath;
    CString fPreviousDirectory;
    bool fCancelled = false;
    bool fChangedDirectory = false;
    bool fChangeSent = false;   // a change to the target went out, answered or not
    bool fReturning = false;
    bool fEnded = false;
    CEditError fError;
    CString fActualPath;
    TRemoteDirectory* fDirectory = nullptr;
};
