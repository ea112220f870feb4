// The host command runner: the xeq command request, its replies and the abort.
#include "host/syscmdmon.h"

#include "foundation/icc.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "platform/ui/msgbox.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

namespace {

// Room given to the request and the abort, in words.
constexpr int32_t kXeqCapacityWords = 0x3000;

void NoPacketMessage()
{
    CString text;
    text.LoadString(279);
    AfxMessageBox(text, MB_OK);
}

}   // namespace

void TSystemCommandTracker::OnReceivedMessage(DWORD* message, long length)
{
    fMonitor->OnReceivedMessage(message, length);
}

CSystemCommandMonitor::CSystemCommandMonitor(CSystemCommandCommandStream* commands, CSystemCommandInputStream* input,
                                             CSystemCommandOutputStream* output, CKServerConnection* connection)
    : fCommandStream(commands), fInputStream(input), fOutputStream(output), fConnection(connection)
{
}

CSystemCommandMonitor::CSystemCommandMonitor(DWORD fileHandle, long firstLine, long lineCount, long startColumn,
                                             long endColumn, CSystemCommandOutputStream* output,
                                             CKServerConnection* connection)
    : fOutputStream(output), fFileHandle(fileHandle), fFirstLine(firstLine), fLineCount(lineCount),
      fStartColumn(startColumn), fEndColumn(endColumn), fConnection(connection)
{
}

CSystemCommandMonitor::~CSystemCommandMonitor()
{
    if (fTracker) {
        if (fConnection && fTracker->GetConnection())
            fConnection->DeregisterTracker(fTracker);
        delete fTracker;
        fTracker = nullptr;
    }
}

bool CSystemCommandMonitor::Start()
{
    GetHostServices().PostAllDocuments();
    fTracker = new TSystemCommandTracker(this);
    if (fConnection)
        fConnection->RegisterTracker(fTracker);

    TTaggedYarloPacket packet(txXeqSysCmd, 1, 0, kXeqCapacityWords);
    bool built = true;
    if (fCommandStream) {
        CString line;
        while (built && fCommandStream->GetNextLine(line))
            built = packet.AddTaggedValue(tagCommandLine, line) != FALSE;
        built = built && packet.AddTaggedValue(tagEndOfCommands, 0);
    } else if (fFileHandle != 0) {
        built = packet.AddTaggedValue(tagFileHandle, &fFileHandle, 4);
        if (built && fLineCount != 0)
            built = packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(fFirstLine)) &&
                    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(fLineCount)) &&
                    packet.AddTaggedValue(tagStartColumn, static_cast<int32_t>(fStartColumn)) &&
                    packet.AddTaggedValue(tagEndColumn, static_cast<int32_t>(fEndColumn));
    }
    if (!built || packet.IsOverflowed()) {
        NoPacketMessage();
        fFinished = true;
        return false;
    }
    if (!fConnection || !fConnection->SendRequest(packet.GetPacket(), packet.GetByteLength(), fTracker)) {
        fFinished = true;
        return false;
    }
    return true;
}

void CSystemCommandMonitor::TakeChunk(CString& buffer, const char* bytes, long length, int32_t& carriageControl)
{
    if (!fOutputStream) {
        // Nobody reads the output: keep nothing of it.
        carriageControl = 0;
        return;
    }
    buffer.Append(bytes, static_cast<int>(length));
    if (carriageControl != 1 || buffer.GetLength() >= kMaxPendingOutput) {
        fOutputStream->PutOutputLine(buffer.GetString(), buffer.GetLength());
        buffer.Empty();
        carriageControl = 0;
    }
}

void CSystemCommandMonitor::OnReceivedMessage(DWORD* message, long length)
{
    TTaggedYarloPacket packet(message, static_cast<int32_t>(length));
    if (packet.GetTXCode() != txXeqSysCmd) {
        ICC_Check(2, "Received unexpected Xeq command message (%ld).", static_cast<long>(packet.GetTXCode()));
        fFinished = true;
        return;
    }
    CSystemCommandOutputStream* stream = fOutputStream;

    int32_t error = 0;
    if (packet.RetrieveValue(tagErrorCode, &error) && error != 0) {
        CString text;
        packet.RetrieveValue(tagErrorText, &text);
        fLastError = CEditError(yeServerError, 2048 + error, scoComplete, nullptr, text.IsEmpty() ? nullptr : &text,
                                nullptr, error);
        // A line that was still being collected is written before the command ends.
        FlushPending();
        CommandTerminated();
        if (stream)
            stream->ReceivedMessage();
        return;
    }

    int32_t value = 0;
    if (packet.RetrieveValue(tagCommandHandle, &value))
        fCommandHandle = value;
    if (packet.RetrieveValue(tagCPUTime, &value))
        fProgressTime = value;
    if (packet.RetrieveValue(tagIntegerResult, &value)) {
        fIntegerResult = value;
        fHasIntegerResult = true;
    }
    if (packet.RetrieveValue(tagStringResult, &fStringResult))
        fHasStringResult = true;
    if (packet.RetrieveValue(tagJCW, &value))
        fJCW = value;

    int32_t carriageControl = 0;
    TTaggedPacketTagIterator entries(&packet, 0);
    for (int32_t tag = entries.NextTag(); tag != 0; tag = entries.NextTag()) {
        const char* bytes = nullptr;
        int32_t count = 0;
        if (!entries.NextValue(&bytes, &count))
            break;
        if (tag == tagCommandError)
            TakeChunk(fPendingError, bytes, count, carriageControl);
        else if (tag == tagCommandOutput)
            TakeChunk(fPendingOutput, bytes, count, carriageControl);
        else if (tag == tagCarriageControl && count == 4)
            carriageControl = static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) << 24) |
                                                   (static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 16) |
                                                   (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 8) |
                                                   static_cast<unsigned char>(bytes[3]));
    }

    CString text;
    if (packet.RetrieveValue(tagStepText, &text))
        fStepText = text;
    if (packet.RetrieveValue(tagCommandProcessID, &text))
        fHostProcessID = text;

    if (packet.RetrieveValue(tagExitCode, &value)) {
        fExitCode = value;
        fHasExitCode = true;
        FlushPending();
        CommandTerminated();   // may delete this runner
    }
    if (stream)
        stream->ReceivedMessage();
}

void CSystemCommandMonitor::FlushPending()
{
    if (!fOutputStream)
        return;
    for (CString* pending : {&fPendingError, &fPendingOutput})
        if (!pending->IsEmpty()) {
            fOutputStream->PutOutputLine(pending->GetString(), pending->GetLength());
            pending->Empty();
        }
}

void CSystemCommandMonitor::CommandTerminated()
{
    if (fConnection && fTracker) {
        if (fTracker->GetConnection())
            fConnection->DeregisterTracker(fTracker);
        delete fTracker;
        fTracker = nullptr;
    }
    fFinished = true;
    if (fAutoDelete)
        delete this;
}

void CSystemCommandMonitor::Abort(tAbortImmediateOption option)
{
    if (fFinished)
        return;
    if (!fAbortSent) {
        TTaggedYarloPacket packet(txXeqSysCmd, 1, 0, kXeqCapacityWords);
        if (!packet.AddTaggedValue(tagAbortCommand, 0)) {
            NoPacketMessage();
            fFinished = true;
            return;
        }
        // The tracker knows whether the connection is still there; a runner may outlive it.
        CKServerConnection* connection = fTracker ? fTracker->GetConnection() : nullptr;
        if (!connection || !connection->SendRequest(packet.GetPacket(), packet.GetByteLength(), fTracker))
            fFinished = true;
        fAbortSent = true;
    }
    if (option == kAbortNow) {
        fAutoDelete = true;
        CommandTerminated();
    }
}

bool CSystemCommandMonitor::SetAutoDelete(bool autoDelete)
{
    const bool previous = fAutoDelete;
    fAutoDelete = autoDelete;
    return previous;
}

bool CSystemCommandMonitor::GetKString(CString& result) const
{
    if (fHasStringResult)
        result = fStringResult;
    return fHasStringResult;
}

bool CSystemCommandMonitor::GetKInteger(long& result) const
{
    if (fHasIntegerResult)
        result = fIntegerResult;
    return fHasIntegerResult;
}
