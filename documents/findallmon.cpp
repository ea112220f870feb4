// The find-all monitor (see findallmon.h).
#include "documents/findallmon.h"

#include "documents/cmdsearch.h"
#include "documents/findall.h"
#include "documents/tarnedoc.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "platform/core/byteorder.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <cstring>

namespace {

// Resource string id. The "%s" in the loaded text is replaced by hand in ProcessReceivedPacket,
// not by a format call.
constexpr UINT kFindAllScanningFile = 437;   // "Scanning file %s"
constexpr long kFindAllFormatError = 436;    // "The information returned by the server has a format error."
constexpr long kFindAllOutOfMemory = 144;
// The one server error code that is reported as yeSearchFailed with scoComplete. Other nonzero
// codes become yeServerError with scoAbort.
constexpr int32_t kFindAllHostNotFound = 26;

} // namespace

void TFindAllTracker::OnReceivedMessage(DWORD* message, long length)
{
    if (fMonitor)
        fMonitor->ProcessReceivedPacket(message, length);
}

// Copies the settings out of the command and does not keep the pointer, so the command need not
// outlive the constructor. The document and handler pointers are kept and must stay valid while
// replies can arrive. Without a command the flags are 0, the search text is empty, and the last
// line and both columns are -1.
CFindAllProcessMonitor::CFindAllProcessMonitor(CTarnvaleDoc* document, TEditorFindAllCommand* command,
                                               CFindAllEventHandler* handler)
    : fDocument(document), fHandler(handler)
{
    fMatchPattern = command ? command->fMatchPattern : 0;
    fRegularExpression = command ? command->fRegularExpression : 0;
    fIgnoreCase = command ? command->fIgnoreCase : 0;
    fSmart = command ? command->fSmart : 0;
    fColumnsLimited = command ? command->fColumnsLimited : 0;
    fFirstLine = command ? command->fFirstLine : 0;
    fLastLine = command ? command->fLastLine : -1;
    fSearchText = command ? command->fSearchText : CString();
    fFirstColumn = command ? command->fFirstColumn : -1;
    fLastColumn = command ? command->fLastColumn : -1;
    fOption1 = command ? command->fFindAllOption1 : 0;
    fOption2 = command ? command->fFindAllOption2 : 0;
    fOption3 = command ? command->fFindAllOption3 : 0;
}

CFindAllProcessMonitor::~CFindAllProcessMonitor()
{
    // Deregistering comes before the delete: otherwise the connection would still hold a pointer
    // to a destroyed tracker. fTracker is null if RunProcess was never called.
    if (fTracker) {
        // Replies still on their way are dropped by the connection from now on.
        if (CKServerConnection* connection = fTracker->GetConnection())
            connection->DeregisterTracker(fTracker);
        delete fTracker;
    }
}

bool CFindAllProcessMonitor::RunProcess()
{
    // The tracker must exist and be registered before the request goes out, because
    // RequestMoreLines passes it on and the replies come back through it.
    fTracker = new TFindAllTracker(this);
    if (CKServerConnection* connection = fDocument ? fDocument->GetConnection() : nullptr)
        connection->RegisterTracker(fTracker);
    SetProgressRange(0, 0);
    GooseProgress(fFirstLine);
    if (!RequestMoreLines())
        return false;
    // Blocks until the dialog ends. True therefore means that the dialog was shown, not that the
    // search succeeded: the caller still has to look at Error() and Cancelled().
    DoModal();
    return true;
}

bool CFindAllProcessMonitor::RequestMoreLines()
{
    if (!fDocument)
        return false;
    // Relies on the tracker made by RunProcess; called earlier, it would pass a null one. The
    // three option bytes are reduced to bool, so 2 counts the same as 1.
    return fDocument->InitiateFindAll(fFirstLine, fLastLine, fTracker, 4096, fSearchText, fMatchPattern,
                                      fRegularExpression, fIgnoreCase, fSmart, fColumnsLimited, fFirstColumn,
                                      fLastColumn, fOption1 != 0, fOption2 != 0, fOption3 != 0);
}

// Records the error but does not stop anything: the caller must also set its failed flag.
void CFindAllProcessMonitor::ReportTransactionFormatError() { fError = CEditError(yeReplyFormat, kFindAllFormatError); }

void CFindAllProcessMonitor::ProcessReceivedPacket(DWORD* message, long length)
{
    if (IsEnded() && !fReady)
        return;
    // The length is forced into the int32_t range before the cast, so a negative length such as -1
    // becomes 0 instead of a huge or wrapped size.
    TTaggedYarloPacket reply(message, static_cast<int32_t>(std::clamp<long>(length, 0, INT32_MAX)));
    bool ended = false;
    bool failed = false;
    int32_t error = 0;
    if (reply.GetTXCode() != txGetLines) {
        const CString text = CEditError(yeServerError, 2048).GetErrorMessage();
        fError = CEditError(yeServerError, 0, scoAbort, &text);
        // The tests run from the outside in: transaction code, server error, packet form, then
        // contents. A reply carrying an error code is thus reported with the server's error even
        // if it would also fail the form check.
        failed = true;
    } else if (reply.RetrieveValue(tagErrorCode, &error) && error != 0) {
        CString text;
        // The server's own text is preferred; the local table fills in when the text is absent or
        // empty.
        if (!reply.RetrieveValue(tagErrorText, &text) || text.IsEmpty())
            text = ServerErrorText(error);
        const bool notFound = error == kFindAllHostNotFound;
        fError = CEditError(notFound ? yeSearchFailed : yeServerError, 0, notFound ? scoComplete : scoAbort, &text);
        failed = true;
    } else if (!reply.IsWellFormed()) {
        ReportTransactionFormatError();
        failed = true;
    } else {
        GooseProgress(1);
        TTaggedPacketTagIterator walk(&reply, 0);
        for (int32_t tag = walk.NextTag(); tag != 0 && !ended && !failed; tag = walk.NextTag()) {
            const char* value = nullptr;
            int32_t size = 0;
            if (tag == tagNumberedLine) {
                walk.NextValue(&value, &size);
                // A line value starts with two big-endian 32-bit numbers, 8 bytes in all, and the
                // rest is the text. Size 13 gives 5 bytes of text, size 8 an empty line, and size
                // 7 cannot hold the numbers.
                if (size < 8) {
                    ReportTransactionFormatError();
                    failed = true;
                    break;
                }
                const auto* bytes = reinterpret_cast<const unsigned char*>(value);
                const auto line = static_cast<int32_t>(ReadBE32(bytes));
                const auto number = static_cast<int32_t>(ReadBE32(bytes + 4));
                // The handler gets a pointer into the packet and a length. A missing handler and a
                // false return are both reported as out of memory, and the walk stops.
                if (!fHandler || !fHandler->LineEncountered(value + 8, size - 8, line, number)) {
                    fError = CEditError(yeOutOfMemory, kFindAllOutOfMemory);
                    failed = true;
                }
            } else if (tag == tagListFileName) {
                CString name;
                walk.NextValue(&name);
                int32_t fileError = 0;
                CString errorText;
                // Gathers the error code and text that follow a file name, so the handler gets all
                // three in one call. Without them it gets 0 and an empty text.
                for (int32_t next = walk.NextTag(); next == tagListFileValue || next == tagErrorText; next = walk.NextTag()) {
                    if (next == tagListFileValue) {
                        if (!walk.NextValue(&fileError)) {
                            ReportTransactionFormatError();
                            failed = true;
                        }
                    } else {
                        walk.NextValue(&errorText);
                    }
                }
                if (!fHandler || !fHandler->FileEncountered(name, fileError, errorText)) {
                    fError = CEditError(yeOutOfMemory, kFindAllOutOfMemory);
                    failed = true;
                }
                CString info;
                info.LoadString(kFindAllScanningFile);
                // For "Scanning file %s" the marker is at 14, so the result is the first 14
                // characters, the name, and what follows position 16. A percent sign in a file
                // name is not interpreted, and a text without the marker is shown unchanged.
                if (const int at = info.Find("%s"); at >= 0)
                    info = info.Left(at) + name + info.Mid(at + 2);
                SetUserInfoString(info);
            } else if (tag == tagListEnd) {
                walk.NextValue(&value, &size);
                ended = true;
            } else {
                // An unknown tag's value is read and ignored to move the walk past it.
                walk.NextValue(&value, &size);
            }
        }
    }
    GooseProgress(fFirstLine);
    if ((failed || ended) && fReady && !IsEnded())
        EndDialog(0);
}

// Asks the server to stop and records the cancellation, but does not end the dialog here.
void CFindAllProcessMonitor::DoCancel()
{
    if (CKServerConnection* connection = fDocument ? fDocument->GetConnection() : nullptr)
        connection->SendInterrupt();
    fCancelled = true;
}

void CFindAllProcessMonitor::DoHelp() { GetHostServices().GetContextHelp("listinglines"); }

// Keeps the progress display moving between replies.
bool CFindAllProcessMonitor::OnTick()
{
    GooseProgress(1);
    return true;
}
