// The application's list of live host connections, its attention pass and the keep-alive tick.
#include "app/tarnvaleapp.h"

#include "documents/dociter.h"
#include "documents/clipmgr.h"
#include "documents/commands.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "foundation/msgformat.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"

#include <vector>

namespace {

// A snapshot of the live list, so that connections may leave it while it is walked.
std::vector<CKServerConnection*> Snapshot(const CObList& list)
{
    std::vector<CKServerConnection*> result;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        result.push_back(static_cast<CKServerConnection*>(list.GetNext(pos)));
    return result;
}

} // namespace

void CTarnvaleApp::AddConnection(CKServerConnection* connection)
{
    if (connection && !fLiveConnections.Find(connection))
        fLiveConnections.AddHead(connection);
}

void CTarnvaleApp::DeleteConnection(CKServerConnection* connection)
{
    if (POSITION pos = fLiveConnections.Find(connection))
        fLiveConnections.RemoveAt(pos);
    if (gClipboardManager)
        gClipboardManager->ConnectionClosed(connection);
    // A close sequence aimed at this connection has nothing left to close.
    if (connection && connection == fConnectionToClose) {
        fConnectionToClose = nullptr;
        fClosingOneConnection = FALSE;
        if (!fExiting) {
            delete fCloseList;
            fCloseList = nullptr;
        }
    }
}

CKServerConnection* CTarnvaleApp::FindConnection(const char* name)
{
    // A connection marked for termination stays in the list until the next idle pass deletes it;
    // it is no longer live, so a new login may take its name.
    for (CKServerConnection* connection : Snapshot(fLiveConnections))
        if (!connection->IsErrorTerminated() && ustrcmp(connection->GetConnectionName(), name ? name : "") == 0)
            return connection;
    return nullptr;
}

void CTarnvaleApp::CloseDocumentsForConnection(CKServerConnection* connection)
{
    // Every document of the failed connection closes at once, without a close transaction.
    if (CTarnvaleDocTemplate* hostDocuments = GetFirstDocTemplate()) {
        std::vector<CTarnvaleDoc*> closing;
        for (POSITION pos = hostDocuments->GetFirstDocPosition(); pos;) {
            CTarnvaleDoc* document = hostDocuments->GetNextDoc(pos);
            if (document->GetConnection() == connection)
                closing.push_back(document);
        }
        // Closing one document may close others (a temporary document with its owner): only
        // those still open are closed.
        auto stillOpen = [hostDocuments](CTarnvaleDoc* document) {
            for (POSITION pos = hostDocuments->GetFirstDocPosition(); pos;)
                if (hostDocuments->GetNextDoc(pos) == document)
                    return true;
            return false;
        };
        // Documents holding changes the host never saved stay, read-only and marked
        // disconnected, so that their text is not lost with the connection.
        CString kept;
        std::vector<CTarnvaleDoc*> exitWaitsFor;
        for (CTarnvaleDoc* document : closing) {
            if (!stillOpen(document))
                continue;
            if (document->GetDocState() == kdsOpening && document->fOpenedForScript && !IsInteractive()) {
                // A script waits for this open: its call ends with the failed open, which it
                // can trap, instead of waiting for a reply that cannot come.
                CString text;
                text.Format("The connection %s ended before the host answered the open of %s.",
                            connection->GetConnectionName().GetString(),
                            document->GetRequestedPath().GetString());
                FinishDocOpen(CEditError(yeOpenFailed, 0, scoAbort, &text), nullptr, FALSE, FALSE);
                if (stillOpen(document))
                    document->OnCloseDocument(-1);
                continue;
            }
            if (document->IsModified() && !document->IsTemporary() && !document->IsDisconnected() &&
                document->GetDocState() != kdsNone && document->GetDocState() != kdsOpening) {
                if (!kept.IsEmpty())
                    kept += ", ";
                kept += document->GetUIName();
                // An Exit that asked the window to close waits for it.
                if (fExiting && document->GetDocState() == kdsClosing)
                    exitWaitsFor.push_back(document);
                document->KeepAfterConnectionLost();
            } else {
                document->OnCloseDocument(-1);
            }
        }
        if (!kept.IsEmpty()) {
            CString text;
            WKFormatMessage(text, 1403, connection->GetConnectionName(), kept);
            // Shown as the connection's other messages are (logged while a script runs).
            GetHostServices().PostInteraction(text);
        }
        // The Exit goes on: such a window closes as a disconnected one does, its text offered
        // as a local file first (Cancel keeps it and stops the Exit).
        for (CTarnvaleDoc* document : exitWaitsFor)
            if (fExiting && stillOpen(document))
                document->DoFileClose();
    }
}

void CTarnvaleApp::AttendToConnections()
{
    while (fConnectionAttention) {
        fConnectionAttention = FALSE;
        for (CKServerConnection* connection : Snapshot(fLiveConnections))
            if (fLiveConnections.Find(connection))
                connection->DoAttention();
    }
}

void CTarnvaleApp::Tick()
{
    ++fTickCount;
    if (fTickCount - fLastKeepAliveTick > 60 || fTickCount < fLastKeepAliveTick) {
        fLastKeepAliveTick = fTickCount;
        for (CKServerConnection* connection : Snapshot(fLiveConnections))
            if (fLiveConnections.Find(connection))
                connection->SendKeepAlive();
    }
}
