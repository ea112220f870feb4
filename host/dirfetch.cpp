// The directory fetch of scripts.
#include "host/drectory.h"

#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/ksvrconn.h"

namespace {

// Fetches the listing of one directory from the server as a chain of requests, where
// ProcessReceivedPacket hands a reply to the step that sends the next request. Without a directory
// handle on the connection the chain is open, then lines. With one it is change, refresh, lines
// and the change back, or only refresh and lines in the working directory itself. RunProcess sends
// the first request and stays in the modal loop until End closes it. Steps return TRUE while a
// reply is awaited. The connection keeps the handle and the recorded working directory for the
// next fetch.
constexpr UINT IDS_NOT_ENOUGH_MEMORY = 144;
constexpr UINT IDS_DIRECTORY_LISTING_FAILED = 183;
constexpr UINT IDS_CHANGING_DIRECTORY = 410;
constexpr UINT IDS_OPENING_DIRECTORY = 411;
constexpr UINT IDS_REFRESHING_DIRECTORY = 412;
constexpr UINT IDS_SWITCHING_BACK = 413;
constexpr UINT IDS_RETRIEVING_ONE_ENTRY = 415;
constexpr UINT IDS_RETRIEVING_ENTRIES = 416;
constexpr UINT IDS_DIRECTORY_ON = 417;
constexpr int32_t kDirectoryOpenFlags = 144;
constexpr int32_t kFetchReplyWordLimit = 3072;

// An empty path becomes "/", "/home/ann" becomes "/home/ann/", and a path that already ends in a
// slash comes back unchanged.
CString WithSlash(const CString& path)
{
    // The test for an empty path has to come first, or the index would be -1.
    if (path.IsEmpty() || path[path.GetLength() - 1] != '/')
        return path + "/";
    return path;
}

CString Message(UINT id, const char* insert)
{
    CString text;
    WKFormatMessage(text, id, insert);
    return text;
}

CString StringResource(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

CString Decimal(long value)
{
    CString text;
    text.Format("%ld", value);
    return text;
}

} // namespace

// The tracker uses the process through a plain pointer, so it must not outlive it; the destructor
// of the process deletes it.
void TGetRemoteDirectoryTracker::OnReceivedMessage(DWORD* message, long length)
{
    fProcess->ProcessReceivedPacket(message, length);
}

// A null path is taken as an empty one, which means the working directory once the connection has
// a directory handle.
CGetRemoteDirectoryProcess::CGetRemoteDirectoryProcess(CKServerConnection* connection, const char* path)
    : fConnection(connection), fTargetPath(path ? path : "")
{
}

CGetRemoteDirectoryProcess::~CGetRemoteDirectoryProcess()
{
    // Destroying the tracker deregisters it: replies still on their way are dropped.
    delete fTracker;
    // Null when GetDirectory has handed the listing over, so nothing is freed twice.
    delete fDirectory;
}

// FALSE means that the first request could not be sent or that the user cancelled. An error met
// later in the chain still gives TRUE, so the caller has to look at the stored error as well.
BOOL CGetRemoteDirectoryProcess::RunProcess()
{
    // The tracker must be there before the first request, because Send passes it along for the
    // reply to find its way back.
    fTracker = new TGetRemoteDirectoryTracker(this);
    fConnection->RegisterTracker(fTracker);
    SetProcessTitle(Message(IDS_DIRECTORY_ON, fConnection->GetConnectionName()));
    SetProgressRange(0, 100);
    GooseProgress(0);
    if (!ChangeToTargetDirectory())
        return FALSE;
    // Replies are ignored once the fetch has ended, so a modal loop entered after that would have
    // no reply to close it.
    if (!fEnded)
        DoModal();
    return !fCancelled;
}

// The caller owns the listing from here on. A second call returns null.
TRemoteDirectory* CGetRemoteDirectoryProcess::GetDirectory()
{
    TRemoteDirectory* listing = fDirectory;
    fDirectory = nullptr;
    return listing;
}

void CGetRemoteDirectoryProcess::DoCancel()
{
    // A cancel that comes after the end must not throw away a finished listing.
    if (fEnded)
        return;
    fCancelled = true;
    // The working directory goes back to where it was even when the user gives up. The replies
    // to the change and to the way back are dropped with the tracker, so the connection records
    // now where the server will stand once it has worked through them: the server takes the
    // requests in order, and the way back comes last.
    if (fChangeSent) {
        // While fReturning is set the request for the way back is already out, so it is not sent
        // again. If it cannot be sent now, the record stays as it is.
        bool back = fReturning || SendChangeDirectory(fPreviousDirectory);
        if (back)
            fConnection->RecordCWD(fPreviousDirectory);
    }
    delete fDirectory;
    fDirectory = nullptr;
    End();
}

void CGetRemoteDirectoryProcess::End()
{
    // The flag is set even when there is no window yet, which is how RunProcess knows to skip the
    // modal loop.
    fEnded = true;
    if (GetSafeHwnd() && !IsEnded())
        EndDialog(0);
}

BOOL CGetRemoteDirectoryProcess::Send(TTaggedYarloPacket& packet)
{
    // A packet that yields no body counts as a failed send, so callers have one result to check.
    DWORD* body = packet.GetPacket();
    return body && fConnection->SendRequest(body, packet.GetByteLength(), fTracker);
}

BOOL CGetRemoteDirectoryProcess::SendChangeDirectory(const CString& path)
{
    DWORD handle = fConnection->GetDirectoryHandle();
    CString target = WithSlash(path);
    // The size grows with the path: "/home/ann/many/" has 15 characters, which gives 100 + 3 =
    // 103.
    TTaggedYarloPacket packet(txChangeDirectory, kTXHeaderWord1, 0, 100 + target.GetLength() / 4);
    packet.AddTaggedValue(tagFileHandle, &handle, 4);
    packet.AddTaggedValue(tagDirectoryPath, target);
    return Send(packet);
}

BOOL CGetRemoteDirectoryProcess::ChangeToTargetDirectory()
{
    CString cwd = fConnection->GetCWD();
    // Both an empty target and the working directory under its own name need no change of
    // directory, and so no way back.
    if (fConnection->GetDirectoryHandle() != 0 &&
        (fTargetPath.IsEmpty() || fConnection->SameFullPathname(fTargetPath, cwd))) {
        // NewListing names the listing after fActualPath, and the refresh reply is not read for a
        // path, so it is set here.
        fActualPath = cwd;
        return RefreshDirectory();
    }
    if (fConnection->GetDirectoryHandle() != 0) {
        if (!SendChangeDirectory(fTargetPath))
            return FALSE;
        // Set only after the request went out, since DoCancel sends the server back on the
        // strength of this flag.
        fChangeSent = true;
        SetUserInfoString(Message(IDS_CHANGING_DIRECTORY, fTargetPath));
        fPreviousDirectory = cwd;
        return TRUE;
    }
    TTaggedYarloPacket packet(txOpenFile, kTXHeaderWord1, 0, 100 + fTargetPath.GetLength() / 4);
    packet.AddTaggedValue(tagOpenFlags, kDirectoryOpenFlags);
    packet.AddTaggedValue(tagPathName, fTargetPath);
    if (!Send(packet))
        return FALSE;
    SetUserInfoString(Message(IDS_OPENING_DIRECTORY, fTargetPath));
    return TRUE;
}

// Used both as the first request and after a change of directory. It records no error when the
// send fails; that is left to the caller.
BOOL CGetRemoteDirectoryProcess::RefreshDirectory()
{
    DWORD handle = fConnection->GetDirectoryHandle();
    TTaggedYarloPacket packet(txRefresh, kTXHeaderWord1, 0, 100);
    packet.AddTaggedValue(tagFileHandle, &handle, 4);
    if (!Send(packet))
        return FALSE;
    SetUserInfoString(Message(IDS_REFRESHING_DIRECTORY, fTargetPath));
    return TRUE;
}

// The partial listing goes before the window closes, so whoever sees the error finds no listing
// beside it.
void CGetRemoteDirectoryProcess::EndWithError(const CEditError& error)
{
    fError = error;
    delete fDirectory;
    fDirectory = nullptr;
    End();
}

void CGetRemoteDirectoryProcess::ProcessReceivedPacket(DWORD* message, long length)
{
    if (fEnded)
        return;
    TTaggedYarloPacket reply(message, static_cast<int32_t>(length));
    int32_t code = 0;
    reply.RetrieveValue(tagErrorCode, &code);
    if (code != 0) {
        CString text = DirectoryErrorText(reply);
        // An error the server reports is filed as scoComplete with its text, while malformed
        // replies and failed sends in mid-chain use scoAbort.
        EndWithError(CEditError(yeDirectoryListing, IDS_DIRECTORY_LISTING_FAILED, scoComplete, &text));
        return;
    }
    BOOL goOn;
    // The reply is told by its transaction code alone. Both changes of directory arrive under the
    // same code, and fReturning tells them apart.
    switch (reply.GetTXCode()) {
    case txGetLines: goOn = ProcessGetLinesReturn(reply); break;
    case txChangeDirectory: goOn = ProcessChangeDirectoryReturn(reply); break;
    case txRefresh: goOn = ProcessRefreshDirectoryReturn(reply); break;
    case txOpenFile: goOn = ProcessOpenFileReturn(reply); break;
    default:
        ICC_Check(kICCLogOnly, "Received unexpected TX (%s) in CGetRemoteDirectoryProcess::ProcessReceivedPacket.",
                  TXNameFromCode(reply.GetTXCode()));
        goOn = FALSE;
        break;
    }
    // A step that failed through EndWithError has already ended the fetch; a plain FALSE means the
    // chain is finished.
    if (!goOn && !fEnded)
        End();
}

// Returns FALSE in every case, so a step can end the fetch and leave in one statement.
BOOL CGetRemoteDirectoryProcess::MissingField(const char* where)
{
    ICC_Check(kICCLogOnly, "CGetRemoteDirectoryProcess::%s: Return is missing expected field.\n", where);
    CString empty;
    CString text = Message(IDS_DIRECTORY_LISTING_FAILED, empty);
    EndWithError(CEditError(yeDirectoryListing, IDS_DIRECTORY_LISTING_FAILED, scoAbort, &text));
    return FALSE;
}

// fActualPath must be set before this call. A total of 3 makes 2 the last index; a total of 0
// makes it -1, so no line counts as outstanding.
void CGetRemoteDirectoryProcess::NewListing(long total)
{
    delete fDirectory;
    fDirectory = new TRemoteDirectory(total);
    fDirectory->SetConnectionName(fConnection->GetConnectionName());
    fDirectory->SetPathName(fActualPath);
    fLinesProcessed = 0;
    fLastLineIndex = total - 1;
}

BOOL CGetRemoteDirectoryProcess::ProcessOpenFileReturn(const TTaggedYarloPacket& reply)
{
    DWORD handle = 0;
    int32_t handleLength = 0;
    int32_t total = 0;
    int32_t fields = 0;
    // The handle is copied into a DWORD, so any length but 4 is refused.
    if (!reply.RetrieveValue(tagFileHandle, &handle, 4, &handleLength) || handleLength != 4 ||
        !reply.RetrieveValue(tagTotalLines, &total) || !reply.RetrieveValue(tagEntryFieldCount, &fields))
        return MissingField("ProcessOpenFileReturn");
    // From now on fetches over this connection change directory instead of opening one.
    fConnection->SetDirectoryHandle(handle);
    fFieldsPerLine = fields;
    reply.RetrieveValue(tagPathName, &fActualPath);
    // Opening with a path moves the server's working directory there.
    if (!fActualPath.IsEmpty())
        fConnection->RecordCWD(fActualPath);
    NewListing(total);
    // An empty directory is no error: the fetch ends with a listing that has no entries.
    if (total <= 0)
        return FALSE;
    return RequestMoreLines();
}

BOOL CGetRemoteDirectoryProcess::ProcessChangeDirectoryReturn(const TTaggedYarloPacket& reply)
{
    CString path;
    if (!reply.RetrieveValue(tagDirectoryPath, &path))
        return MissingField("ProcessChangeDirectoryReturn");
    // A terminating zero counted into the value would make the path differ from the same path
    // without it.
    if (!path.IsEmpty() && path[path.GetLength() - 1] == '\0')
        path = path.Left(path.GetLength() - 1);
    fConnection->RecordCWD(path);
    fActualPath = path;
    // This was the answer to the way back, the last request of the chain; the listing is complete
    // already.
    if (fReturning)
        return FALSE;
    fChangedDirectory = true;
    if (!RefreshDirectory()) {
        CString text = Message(IDS_DIRECTORY_LISTING_FAILED, "");
        EndWithError(CEditError(yeDirectoryListing, IDS_DIRECTORY_LISTING_FAILED, scoAbort, &text));
        return FALSE;
    }
    return TRUE;
}

BOOL CGetRemoteDirectoryProcess::ProcessRefreshDirectoryReturn(const TTaggedYarloPacket& reply)
{
    int32_t total = 0;
    int32_t fields = 0;
    if (!reply.RetrieveValue(tagLineCount, &total) || !reply.RetrieveValue(tagEntryFieldCount, &fields))
        return MissingField("ProcessRefreshDirectoryReturn");
    fFieldsPerLine = fields;
    NewListing(total);
    // Even an empty directory was entered, so the way back is still due.
    if (total <= 0)
        return RevertToOldCWD();
    return RequestMoreLines();
}

BOOL CGetRemoteDirectoryProcess::RequestMoreLines()
{
    long count = fLastLineIndex + 1;
    if (fLastLineIndex == 0)
        SetUserInfoString(StringResource(IDS_RETRIEVING_ONE_ENTRY));
    else
        SetUserInfoString(Message(IDS_RETRIEVING_ENTRIES, Decimal(count)));
    SetProgressRange(0, count);
    if (fLinesProcessed > fLastLineIndex)
        return FALSE;
    DWORD handle = fConnection->GetDirectoryHandle();
    TTaggedYarloPacket packet(txGetLines, kTXHeaderWord1, 0, 100);
    packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(fLinesProcessed));
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(fLastLineIndex - fLinesProcessed + 1));
    packet.AddTaggedValue(tagFileHandle, &handle, 4);
    packet.AddTaggedValue(tagReplyWordLimit, kFetchReplyWordLimit);
    if (Send(packet))
        return TRUE;
    // A listing cut short must not reach the script as a whole one.
    CString text = Message(IDS_DIRECTORY_LISTING_FAILED, "");
    EndWithError(CEditError(yeDirectoryListing, IDS_DIRECTORY_LISTING_FAILED, scoAbort, &text));
    return FALSE;
}

BOOL CGetRemoteDirectoryProcess::ProcessGetLinesReturn(const TTaggedYarloPacket& reply)
{
    if (!fDirectory)
        return MissingField("ProcessGetLinesReturn");
    long before = fLinesProcessed;
    TTaggedPacketTagIterator values(&reply, tagLineValue);
    const char* value = nullptr;
    int32_t length = 0;
    while (values.NextValue(&value, &length)) {
        // Skipped lines count too, because requests number the server's lines and not the entries
        // kept. Of three lines with one skipped, the count is 3 for two entries; otherwise the
        // last line would be asked for again.
        ++fLinesProcessed;
        stRemoteDirectoryEntry* entry = nullptr;
        TDirLine kind = ReadDirectoryLine(value, length, fFieldsPerLine, &entry);
        if (kind == TDirLine::kSkipped)
            continue;
        // The listing owns an entry only once it has been added; until then it is freed here.
        if (kind == TDirLine::kNoMemory || !fDirectory->AddDirectoryEntry(entry)) {
            FreeDirectoryEntry(entry);
            EndWithError(CEditError(yeOutOfMemory, IDS_NOT_ENOUGH_MEMORY, scoAbort));
            return FALSE;
        }
        GooseProgress(fLinesProcessed);
    }
    if (fLinesProcessed <= fLastLineIndex) {
        // A reply without lines would have the same lines asked for again and again.
        if (fLinesProcessed == before) {
            CString text = Message(IDS_DIRECTORY_LISTING_FAILED, "");
            EndWithError(CEditError(yeDirectoryListing, IDS_DIRECTORY_LISTING_FAILED, scoAbort, &text));
            return FALSE;
        }
        return RequestMoreLines();
    }
    return RevertToOldCWD();
}

BOOL CGetRemoteDirectoryProcess::RevertToOldCWD()
{
    if (!fChangedDirectory)
        return FALSE;
    // If the send fails, the fetch ends with its listing intact, and the connection's record still
    // names the directory the server stands in.
    if (!SendChangeDirectory(fPreviousDirectory))
        return FALSE;
    SetUserInfoString(StringResource(IDS_SWITCHING_BACK));
    fReturning = true;
    return TRUE;
}
