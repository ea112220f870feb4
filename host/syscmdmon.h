// CSystemCommandMonitor: runs commands on the host through the host-side server (the xeq command
// transaction) and streams what the host sends back: output and error text line by line, the
// step text and progress time, the host process, result values, the job control word and at
// last the exit code. Start sends the request and returns; the replies arrive later through the
// connection's dispatch, and the owner polls the runner whenever its output stream reports a
// reply. The command lines come from a command stream, or the host runs a range of lines of an
// open host file.
#pragma once

#include "foundation/editerror.h"
#include "host/tracker.h"
#include "platform/core/collections.h"
#include "platform/core/cstring.h"

#include <cstdint>

class CKServerConnection;
class CSystemCommandMonitor;

// How Abort ends the command.
enum tAbortImmediateOption {
    kAbortNow = 0,        // end at once: the runner deletes itself, later replies are dropped
    kAbortAndWait = 1,    // ask the host to stop and wait for its final reply
};

// Chunks of output or error text kept while no line has ended are cut here, so a host that never
// ends a line cannot make the runner grow without bound; the cut piece is written as a line.
constexpr long kMaxPendingOutput = 1024 * 1024;

// Sources of command lines.
class CSystemCommandCommandStream {
public:
    virtual ~CSystemCommandCommandStream() = default;
    // The next command line; false when there is none.
    virtual bool GetNextLine(CString& line) = 0;
};

class CSystemCommandInputStream {
public:
    virtual ~CSystemCommandInputStream() = default;
    virtual bool GetNextLine(CString& line) = 0;
};

// Sink of the lines a command writes.
class CSystemCommandOutputStream {
public:
    virtual ~CSystemCommandOutputStream() = default;
    virtual void PutOutputLine(const char* text, long length) = 0;
    virtual void PutOutputLine(const CString& text) { PutOutputLine(text.GetString(), text.GetLength()); }
    virtual void PutErrorLine(const char* text, long length) { PutOutputLine(text, length); }
    virtual void PutErrorLine(const CString& text) { PutOutputLine(text.GetString(), text.GetLength()); }
    // Called once after each reply.
    virtual void ReceivedMessage() {}
    virtual void EndStream() {}
};

// A command stream over a list: AddCommand adds at the head and GetNextLine takes the head, so
// lines come out newest first (owners add one line per command).
class CSimpleListCommandInputStream : public CSystemCommandCommandStream {
public:
    ~CSimpleListCommandInputStream() override { fList.RemoveAll(); }
    void AddCommand(const CString& command) { fList.AddHead(command); }
    bool GetNextLine(CString& line) override
    {
        if (fList.IsEmpty())
            return false;
        line = fList.RemoveHead();
        return true;
    }
    int GetCount() const { return static_cast<int>(fList.GetCount()); }

private:
    CStringList fList;
};

class TSystemCommandTracker : public TTXTracker {
public:
    explicit TSystemCommandTracker(CSystemCommandMonitor* monitor) : fMonitor(monitor) {}
    void OnReceivedMessage(DWORD* message, long length) override;

private:
    CSystemCommandMonitor* fMonitor;
};

class CSystemCommandMonitor {
public:
    // Stream form: the command lines come from the command stream.
    CSystemCommandMonitor(CSystemCommandCommandStream* commands, CSystemCommandInputStream* input,
                          CSystemCommandOutputStream* output, CKServerConnection* connection);
    // File-range form: the host runs lines of an open file (line count 0: the whole file).
    CSystemCommandMonitor(DWORD fileHandle, long firstLine, long lineCount, long startColumn, long endColumn,
                          CSystemCommandOutputStream* output, CKServerConnection* connection);
    virtual ~CSystemCommandMonitor();
    CSystemCommandMonitor(const CSystemCommandMonitor&) = delete;
    CSystemCommandMonitor& operator=(const CSystemCommandMonitor&) = delete;

    // Sends the request; false when it could not be sent (the runner is then finished).
    virtual bool Start();
    virtual bool InProgress() const { return !fFinished; }
    virtual void Abort(tAbortImmediateOption option);
    virtual CString& GetStepString() { return fStepText; }
    virtual long GetProgressTime() const { return fProgressTime; }
    virtual CEditError GetLastError() const { return fLastError; }
    virtual long GetExitCode() const { return fExitCode; }
    virtual CString& GetHostProcessID() { return fHostProcessID; }
    // Returns the previous value.
    virtual bool SetAutoDelete(bool autoDelete);
    virtual bool GetKString(CString& result) const;
    virtual bool GetKInteger(long& result) const;
    virtual long GetJCW() const { return fJCW; }
    virtual void OnReceivedMessage(DWORD* message, long length);
    virtual void CommandTerminated();

    CSystemCommandInputStream* GetInputStream() const { return fInputStream; }
    long GetCommandHandle() const { return fCommandHandle; }
    bool AbortSent() const { return fAbortSent; }
    // Whether the command ended with its exit code (not through an error, a failed send or an
    // immediate abort).
    bool HasExitCode() const { return fHasExitCode; }
    TSystemCommandTracker* GetTracker() const { return fTracker; }

private:
    void TakeChunk(CString& buffer, const char* bytes, long length, int32_t& carriageControl);
    void FlushPending();

    CSystemCommandCommandStream* fCommandStream = nullptr;
    CSystemCommandInputStream* fInputStream = nullptr;
    CSystemCommandOutputStream* fOutputStream = nullptr;
    DWORD fFileHandle = 0;
    long fFirstLine = -1;
    long fLineCount = 0;
    long fStartColumn = 0;
    long fEndColumn = 0;
    CEditError fLastError;
    TSystemCommandTracker* fTracker = nullptr;
    CKServerConnection* fConnection = nullptr;
    bool fFinished = false;
    CString fStepText;
    CString fHostProcessID;
    long fProgressTime = 0;
    long fExitCode = 0;
    long fCommandHandle = 0;
    bool fAutoDelete = false;
    bool fAbortSent = false;
    bool fHasStringResult = false;
    bool fHasIntegerResult = false;
    long fIntegerResult = 0;
    CString fStringResult;
    long fJCW = 0;
    bool fHasExitCode = false;
    // Text of a line still being collected (carriage control 1), per runner: error and output.
    CString fPendingError;
    CString fPendingOutput;
};
