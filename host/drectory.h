// Remote directories: the directory browser of a connection, its listings and the fetch that
// scripts use to walk a host directory.
#pragma once

#include "foundation/editerror.h"
#include "host/remotedir.h"
#include "host/srvmonitor.h"
#include "host/tracker.h"
#include "platform/core/cstring.h"
#include "platform/ui/cwnd.h"
#include "protocol/taggedpacket.h"

class CKServerConnection;
class CTarnvaleDoc;

// provisional: the directory browser window; only the members a connection calls exist, and
// Initialize fails because the browser itself (its window, listing and requests) is missing.
class CDirectoryDialog : public CWnd {
public:
    CDirectoryDialog() = default;
    // provisional: creating the window and requesting the first listing are missing; fails.
    virtual BOOL Initialize(CKServerConnection* connection, const char* path, const char* wildcard)
    {
        (void)connection, (void)path, (void)wildcard;
        return FALSE;
    }
    // provisional: resets the browser for opening a file; does nothing yet.
    virtual void InitForOpen() {}
    // provisional: prepares the browser for a Save As of the document; does nothing yet.
    virtual void InitForSaveAs(CTarnvaleDoc* document) { (void)document; }
    // provisional: asks the host for another directory; does nothing yet.
    virtual void ChangeDirectory(const char* path, const char* wildcard) { (void)path, (void)wildcard; }
    // provisional: the current listing; none yet.
    virtual TRemoteDirectory* GetRemoteDirectory() const { return nullptr; }
    // provisional: raises the window above its siblings; does nothing yet.
    virtual void BringWindowToTop() {}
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
    bool fReturning = false;
    bool fEnded = false;
    CEditError fError;
    CString fActualPath;
    TRemoteDirectory* fDirectory = nullptr;
};
