// Remote directories: the directory browser of a connection, its listings and the fetch that
// scripts use to walk a host directory.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cwnd.h"

class CKServerConnection;
class CTarnvaleDoc;

// provisional: the listing of a host directory; nothing of it is built yet.
class TRemoteDirectory;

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

// provisional: the directory fetch that scripts use; the requests and the listing are missing.
class CGetRemoteDirectoryProcess {
public:
    CGetRemoteDirectoryProcess(CKServerConnection* connection, const char* path)
        : fConnection(connection), fPath(path) {}
    virtual ~CGetRemoteDirectoryProcess() = default;

    CKServerConnection* fConnection;
    CString fPath;
};
