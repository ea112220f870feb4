// One client session of yarlo-hostd: one TCP connection, its login, working directory, handle
// table and open files. It takes received bytes, answers each request in order, and queues the
// framed replies for the server's poll loop to write.
#pragma once

#include "hostserver/hostfile.h"
#include "hostserver/hostoutput.h"
#include "hostserver/hostsearch.h"
#include "platform/core/types.h"
#include "protocol/framing.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class THostServer;
class TTaggedYarloPacket;

class THostSession
{
public:
    using TClock = std::chrono::steady_clock;

    THostSession(THostServer& server, int fd, const std::string& peer);
    ~THostSession();
    THostSession(const THostSession&) = delete;
    THostSession& operator=(const THostSession&) = delete;

    int Fd() const { return fFd; }
    // Starts a session that the remote process service created: already logged in, MPE.
    void StartCalledBack(const std::string& user, const std::string& account, const std::string& group);
    // Starts a session that is already logged in as user with the working directory cwd (a host
    // directory path ending in "/"), and sends the server information.
    void StartLoggedIn(const std::string& user, const std::string& cwd);

    // Takes received bytes as they came from the connection (the poll loop's reads, and tests that
    // drive a session without a socket).
    void FeedBytes(const void* bytes, size_t count);
    // Framed replies waiting to be written; taking them empties the queue.
    std::string TakeOutput();

    // Poll loop hooks. OnReadable reads what has come (true when it took bytes and the session
    // goes on).
    bool OnReadable();
    void OnWritable();
    bool WantsWrite() const { return !fOut.empty(); }
    // Moves delayed replies that are due into the output; returns the next due time (or max()).
    TClock::time_point ReleaseDue(TClock::time_point now);
    bool IsFinished() const { return fFinished; }
    // Called when the linger time after a refusal has passed.
    void CheckLinger(TClock::time_point now);
    // Running work (a search, a find-all, host commands): the pipes of running commands to watch,
    // reading one that is readable, and a step of the work. DoWork returns when it wants to be
    // called again (now when more work is ready, max() when there is none).
    std::vector<int> WatchedFds() const;
    void OnWatchedFd(int fd);
    TClock::time_point DoWork(TClock::time_point now);

    // For tests and the log.
    bool IsLoggedIn() const { return fLoggedIn; }
    const std::string& WorkingDirectory() const { return fCwd; }

private:
    // A reply being built: entries collected, then packed into a tagged packet.
    struct TReply
    {
        TReply() = default;
        TReply(int32_t replyCode, DWORD replyTracking) : code(replyCode), tracking(replyTracking) {}
        int32_t code = 0;
        DWORD tracking = 0;
        std::vector<std::pair<int32_t, std::string>> entries;
        void Int(int32_t tag, int32_t value);
        void Text(int32_t tag, std::string text);
        void Error(int32_t code, const std::string& text = std::string());
    };

    // Exit code in the final reply of an execute command that never ran.
    static constexpr int32_t kRefusedExitCode = 1;

    enum class THandleKind { kFile, kDirectory, kClipboard };
    struct THandle
    {
        THandleKind kind = THandleKind::kFile;
        std::shared_ptr<THostFile> file;
        bool readOnly = false;               // files: opened read-only through this handle
        bool heldElsewhere = false;          // files: read-only because another session writes the file
        std::string dirPath;                 // directories: host path ending in "/"
        std::string wildcard;
        std::vector<std::string> entries;    // directories: line values of the snapshot; clipboard: its lines
    };

    // The session's host clipboard: the text of the last copy.
    struct TClipboard
    {
        bool valid = false;
        bool rectangle = false;
        int width = 0;                       // rectangles: the band's width
        std::vector<std::string> lines;
    };

    // A search, replace or find-all that runs in steps, so that keep-alives and interrupts are
    // answered meanwhile.
    struct TSearchJob
    {
        enum TKind { kFind, kReplace, kFindAll } kind = kFind;
        DWORD tracking = 0;
        std::shared_ptr<THostFile> file;
        THostMatcher matcher;
        THostSearchSpec spec;
        // Find and replace.
        bool reverse = false;
        int line = 0, column = 0;            // next position
        int lastLine = 0, endColumn = -1;
        bool firstLine = true;               // the next line is the first one searched
        std::string replacement;
        int width = 0;                       // longest line a replace may make
        bool openedUnit = false;
        int count = 0, firstChanged = -1, lastChanged = -1;
        int stopLineTooLong = -1;            // a replace stopped: that line would become too long
        int foundLine = -1, foundColumn = 0, foundLength = 0;   // foundLine -2: a pattern too complex
        // Find-all: the files being searched (the document first, then referenced files inside it).
        struct TFrame
        {
            std::string hostPath;            // empty for the document's own record name "."
            std::string recordName;
            std::shared_ptr<THostFile> open; // a file open in this session, else lines read from disk
            std::vector<std::string> lines;
            std::vector<int> numbers;
            int next = 0, last = 0;
            bool peeked = false;             // the next line was already looked at for a reference
        };
        std::vector<TFrame> frames;
        std::vector<std::string> visited;
        int referenceOption = 0;             // 1 include directives, 2 USE lines, 3 COPY statements
        int recordFrame = -1;                // frame whose file record was sent last
        int filesSearched = 0;
        TReply pending;                      // find-all results not yet sent
        size_t pendingBytes = 0;
        TClock::time_point due{};            // slowed searches: when the next step may run
    };

    // A host command running as a child process.
    struct TCommand
    {
        DWORD tracking = 0;
        int32_t id = 0;
        bool system = false;                 // txSysCommand: one reply with everything at the end
        pid_t pid = -1;
        int outFd = -1, errFd = -1;
        std::string out, err;                // read and not yet sent
        long long total = 0;                 // bytes read
        bool exited = false;
        int status = 0;
        std::string stopReason;              // aborted, time limit, output limit
        bool killed = false;
        TClock::time_point started{}, deadline{}, lastFlush{}, exitedAt{};
        int carriage = 0;                    // carriage control the client holds for this reply
    };

    void Dispatch(const CString& body);
    // A tagged value that the reply does not hold a copy of.
    struct TPacketValue
    {
        int32_t tag;
        const char* bytes;
        size_t length;
    };
    // Sends the reply's entries and then the values of more (all left out that --omit names).
    void Send(TReply& reply, const std::vector<TPacketValue>& more = {});
    void SendRaw(std::string body);
    // Queues one message: its length, then the body (held back first under --delay-ms).
    void Queue(const char* body, size_t length);
    // --hold: the replies held back go out now, ahead of anything made after them.
    void ReleaseHeld();
    // The body of the line reply being written and the line being read (kept between replies).
    std::string fLineReply;
    std::string fLineText;
    bool Omits(int32_t code, int32_t tag) const;
    void SendUntaggedEdit(int32_t code, DWORD tracking, const unsigned char handle[4], int32_t first,
                          int32_t count, int32_t error);
    void FinishAfterFlush();
    void Close();

    // Transactions.
    void DoLogon(const TTaggedYarloPacket& p, DWORD tracking);
    void SendServerInfo();
    void DoOpen(const TTaggedYarloPacket& p, DWORD tracking);
    void DoOpenDirectory(const TTaggedYarloPacket& p, DWORD tracking);
    void DoChangeDirectory(const TTaggedYarloPacket& p, DWORD tracking);
    void DoRefresh(const TTaggedYarloPacket& p, DWORD tracking);
    void DoGetLines(const TTaggedYarloPacket& p, DWORD tracking);
    void DoEdit(const CString& body, int32_t code, DWORD tracking);
    void DoUndoBracket(const TTaggedYarloPacket& p, int32_t code, DWORD tracking);
    void DoUndo(const TTaggedYarloPacket& p, DWORD tracking);
    void DoResync(const TTaggedYarloPacket& p, DWORD tracking);
    void DoUpdateAttribute(const TTaggedYarloPacket& p, DWORD tracking);
    void DoLineTranslate(const TTaggedYarloPacket& p, DWORD tracking);
    void DoCloseFile(const TTaggedYarloPacket& p, DWORD tracking);
    void DoColumns(const TTaggedYarloPacket& p, int32_t code, DWORD tracking);
    void DoNotImplemented(int32_t code, DWORD tracking);
    void DoSearch(const TTaggedYarloPacket& p, DWORD tracking);
    void DoFindAll(const TTaggedYarloPacket& p, DWORD tracking);
    void DoInterrupt();
    void DoCopy(const TTaggedYarloPacket& p, DWORD tracking);
    void DoPaste(const TTaggedYarloPacket& p, DWORD tracking);
    void DoOpenClipboard(DWORD tracking);
    void DoPrint(const TTaggedYarloPacket& p, DWORD tracking);
    void DoSysCommand(const TTaggedYarloPacket& p, DWORD tracking);
    void DoXeqCommand(const TTaggedYarloPacket& p, DWORD tracking);

    // Running work.
    // The search text of a request; false with the error sent when it is missing, empty or too long.
    bool ReadSearchText(const TTaggedYarloPacket& p, TReply& r, std::string& text);
    // The search options of a request for text in file; 0, or the error for bad search columns.
    static int32_t ReadSearchSpec(const TTaggedYarloPacket& p, const std::string& text, const THostFile& file,
                                  THostSearchSpec& spec);
    void Intake(const CString& body);
    bool SearchStep();                       // false once the job has ended
    bool FindStep(TSearchJob& job);
    bool ReplaceStep(TSearchJob& job);
    bool FindAllStep(TSearchJob& job);
    // Find-all of plain text over count lines of the frame at index, a file open in this session.
    void FindAllPlainLines(TSearchJob& job, int index, int count);
    void FinishSearch(bool interrupted);
    void SendFindAll(TSearchJob& job, bool last);
    void SpoilFindAll(TReply& reply);
    void AddFindAllEntry(TSearchJob& job, int32_t tag, const std::string& value);
    bool OpenReference(TSearchJob& job, const std::string& name);
    bool StartCommand(DWORD tracking, const std::string& script, bool system, std::string& error);
    void ReadCommand(TCommand& c, int fd);
    void FlushCommand(TCommand& c, bool final);
    void StopCommand(TCommand& c, const std::string& reason);
    void EndCommands();

    // Helpers.
    // A request's values; an absent tag gives the fallback or the empty text.
    static int32_t GetInt(const TTaggedYarloPacket& p, int32_t tag, int32_t fallback);
    static std::string GetText(const TTaggedYarloPacket& p, int32_t tag);
    static std::string Be32(uint32_t v);                                     // four big-endian bytes
    // Adds the error to the reply and sends it.
    void SendError(TReply& reply, int32_t code, const std::string& text = std::string());
    // The handle the request names; null with the error in the reply when it names none.
    THandle* FindHandle(const TTaggedYarloPacket& p, TReply& reply, uint32_t* id = nullptr);
    // The same for a request that needs a handle of one kind: any other is a bad handle.
    THandle* FindHandle(const TTaggedYarloPacket& p, TReply& reply, THandleKind kind);
    uint32_t NewHandle(THandle handle);
    int OpenFileCount() const;
    // Tells the server whether this session still has the file open for writing.
    void UpdateWriter(const std::string& hostPath);
    static std::string ReadOnlyText(const THandle& h);
    bool Snapshot(THandle& h, int& error, std::string& text);
    std::string GroupAccount() const;
    void StoreAttributes(THostFile& file);
    void WriteThrough(THostFile& file);
    void Log(const std::string& text) const;

    THostServer& fServer;
    int fFd;
    std::string fPeer;
    TMessageAssembler fAssembler;
    THostOutput fOut;                                    // framed bytes waiting to be written
    std::deque<std::pair<TClock::time_point, std::string>> fDelayed;
    bool fFinishing = false;                             // close once everything is written
    bool fShutdownSent = false;
    TClock::time_point fLingerUntil{};
    bool fFinished = false;

    int fMessages = 0;                                   // messages received
    bool fMalformNext = false;
    std::map<int32_t, int> fCodeCounts;                  // requests received, by transaction code
    std::string fSpoilNext;                              // --spoil: how to spoil the replies being made
    bool fHoldNext = false;                              // --hold: the replies being made are held back
    bool fMuted = false;                                 // --mute: nothing more is sent in this session
    int fLateMs = 0;                                     // --late: the replies being made go out this late
    std::vector<std::pair<TClock::time_point, std::string>> fLate;  // --late: framed replies and when they go
    DWORD fLastTracking = 0;                             // tracking word of the request being answered
    DWORD fEarlierTracking = 0;                          // the one before it that differs (keep-alives aside)
    std::string fHeld;                                   // --hold: framed replies held back
    bool fLoggedIn = false;
    std::string fUser;
    std::string fCwd = "/";
    std::map<uint32_t, THandle> fHandles;
    uint32_t fNextHandle = 0x00010001;

    std::unique_ptr<TSearchJob> fSearch;                 // the running search, replace or find-all
    bool fFindAllSilenced = false;                       // a bare interrupt: no further find-all replies
    bool fFindAllSpoiled = false;                        // --findall-reply: the session's first reply went
    std::deque<CString> fQueued;                         // requests waiting for the running search
    TClipboard fClipboard;
    uint32_t fClipboardHandle = 0;                       // snapshot handed out for the current clipboard
    std::deque<uint32_t> fClipboardSnapshots;
    std::vector<std::unique_ptr<TCommand>> fCommands;
    int32_t fNextCommandId = 1;
};

// Change tag text of a COBX line: prefix, today's date in the date format, suffix; 8 characters.
std::string HostChangeTag(int format, const std::string& prefix, const std::string& suffix);
// Whether a local path names a directory.
bool HostIsDirectory(const std::string& localPath);
