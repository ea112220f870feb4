// A small client for the server's tests: a served folder with a users file, a server run on a
// thread (or as a child process), and a blocking loopback connection that sends requests built
// with the protocol library and reads the replies.
#pragma once

#include "hostserver/hostserver.h"
#include "platform/core/byteorder.h"
#include "protocol/framing.h"
#include "protocol/rawlines.h"
#include "protocol/scrambler.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hosttest {

// The stream creates or empties the file but makes no folder, so the parent folder must exist
// already. Its destructor flushes and closes the file before the function returns, so whoever
// reads the path next finds the whole content.
inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, just like an empty file; Exists tells
    // the two apart.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path)
{
    // True for folders as well as files. stat follows symbolic links, so a link whose target is
    // gone counts as absent.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A temporary served folder: HP-UX user "ann" (password "secret", home /home/ann) and MPE user
// ANN.DEV (password "upw", account password "apw", home group PUB; group SRC with password "gpw").
class TServedFolder
{
public:
    TServedFolder()
    {
        // mkdtemp writes the unique name over the X's, hence a writable array and not a pointer to
        // a literal. Each fixture gets a folder of its own, so tests can run side by side.
        char tmpl[] = "/tmp/yarlo-hostd-test-XXXXXX";
        fBase = ::mkdtemp(tmpl);
        root = fBase + "/root";
        // The users file lies beside the served root, not under it, so it is not one of the served
        // files.
        users = fBase + "/users";
        ::mkdir(root.c_str(), 0755);
        // Parents come before their children, because mkdir makes one level at a time.
        for (const char* d : {"/home", "/home/ann", "/DEV", "/DEV/PUB", "/DEV/SRC"})
            ::mkdir((root + d).c_str(), 0755);
        // Static, so the hashes are computed once per process: crypt is slow by design and a
        // folder is built for each test.
        static const std::string userHash = THostUsers::HashPassword("secret");
        static const std::string mpeHash = THostUsers::HashPassword("upw");
        static const std::string acctHash = THostUsers::HashPassword("apw");
        static const std::string groupHash = THostUsers::HashPassword("gpw");
        // The lines follow the format of THostUsers::Parse. It turns ann.dev into ANN.DEV, and as
        // that line has no fourth field the home group becomes PUB. PUB has no mpe-group line, so
        // a logon to it needs no group password.
        WriteFile(users, "# test accounts\n"
                         "hpux ann " + userHash + " /home/ann\n"
                         "mpe-user ann.dev " + mpeHash + "\n"
                         "mpe-account DEV " + acctHash + "\n"
                         "mpe-group SRC.DEV " + groupHash + "\n");
    }
    ~TServedFolder() { std::system(("rm -rf '" + fBase + "'").c_str()); }
    // The destructor deletes the folder on disk, so a copy would remove it while the other object
    // still uses it.
    TServedFolder(const TServedFolder&) = delete;
    TServedFolder& operator=(const TServedFolder&) = delete;

    // Joined without a separator, so rel must begin with a slash: "/DEV/SRC/X" becomes root +
    // "/DEV/SRC/X".
    std::string Path(const std::string& rel) const { return root + rel; }
    std::string Base() const { return fBase; }

    std::string root, users;

private:
    std::string fBase;
};

// The server on a thread of the test.
class TServerThread
{
public:
    explicit TServerThread(THostOptions options)
    {
        // Replaces whatever port the caller set, so that tests running at the same time do not
        // compete for a fixed number; ask Port() for the real one.
        options.port = 0;
        fServer = std::make_unique<THostServer>(std::move(options));
        std::string error;
        // Start runs on the caller's thread, so started and error are settled when the constructor
        // returns. The thread for Run is made only after a successful start; it reaches the server
        // through this object, which must therefore live until the destructor has joined it.
        started = fServer->Start(error);
        this->error = error;
        if (started)
            fThread = std::thread([this] { fServer->Run(); });
    }
    ~TServerThread()
    {
        // Stop comes first, as join waits for Run to return. After a failed start there is no
        // thread, and joining an empty std::thread throws.
        if (started) {
            fServer->Stop();
            fThread.join();
        }
    }
    int Port() const { return fServer->Port(); }
    int RpsPort() const { return fServer->RpsPort(); }

    bool started = false;
    std::string error;

private:
    std::unique_ptr<THostServer> fServer;
    std::thread fThread;
};

// Entries of a request.
struct TEntry
{
    int32_t tag;
    // Raw bytes, which may include zeros; the length is the string's size, not a terminator.
    std::string value;
};
// The value travels as four big-endian bytes: 1 becomes 00 00 00 01 and -1 becomes FF FF FF FF.
inline TEntry Int(int32_t tag, int32_t v)
{
    unsigned char b[4];
    WriteBE32(b, static_cast<uint32_t>(v));
    return {tag, std::string(reinterpret_cast<char*>(b), 4)};
}
inline TEntry Text(int32_t tag, const std::string& s) { return {tag, s}; }
inline TEntry Scrambled(int32_t tag, const std::string& s)
{
    // Encode works in place, so it gets a copy and the caller's text stays as it was.
    CString c(s);
    CCrypt(1).Encode(&c);
    return {tag, c.str()};
}

inline std::string Tagged(int32_t code, DWORD tracking, const std::vector<TEntry>& entries, int32_t word1 = 1)
{
    // Capacity counts 32-bit words: two for each entry besides its value, whose length is rounded
    // up to whole words. A value of 5 bytes needs 2 + (5 + 3) / 4 = 4 words, an Int 3, an empty
    // text 2.
    int32_t capacity = 0;
    for (const TEntry& e : entries)
        capacity += 2 + static_cast<int32_t>((e.value.size() + 3) / 4);
    TTaggedYarloPacket p(code, word1, tracking, capacity);
    for (const TEntry& e : entries)
        p.AddTaggedValue(e.tag, e.value.data(), static_cast<int32_t>(e.value.size()));
    DWORD* words = p.GetPacket();
    // The length is given explicitly, because the packet holds zero bytes that would end a C
    // string early.
    return std::string(reinterpret_cast<const char*>(words), static_cast<size_t>(p.GetByteLength()));
}

// A received reply.
struct TReplyBody
{
    std::string body;

    // An empty body gives -1. That is what Next returns on a time-out and the login methods on a
    // refusal, so a test comparing the code with an expected one fails there instead of reading
    // past the end.
    int32_t Code() const { return body.size() >= 4 ? static_cast<int32_t>(ReadBE32(body.data())) : -1; }
    DWORD Tracking() const
    {
        // Bytes 8 to 11 are taken in their stored order, without the big-endian conversion that
        // Code and Word make. A body under 12 bytes gives 0.
        DWORD t = 0;
        if (body.size() >= 12)
            std::memcpy(&t, body.data() + 8, 4);
        return t;
    }
    int32_t Word(int index) const
    {
        // Reads untagged replies by position: Word(6) is bytes 24 to 27 and needs a body of at
        // least 28. The -999 for a shorter body keeps a missing word apart from an error word of
        // 0.
        size_t at = static_cast<size_t>(index) * 4;
        return body.size() >= at + 4 ? static_cast<int32_t>(ReadBE32(body.data() + at)) : -999;
    }
    bool Has(int32_t tag) const { return Packet().HasTag(tag); }
    int32_t Int(int32_t tag, int32_t fallback = -999) const
    {
        int32_t v = 0;
        return Packet().RetrieveValue(tag, &v) ? v : fallback;
    }
    std::string Text(int32_t tag) const
    {
        CString s;
        Packet().RetrieveValue(tag, &s);
        return s.str();
    }
    // A reply without an error entry counts as success, hence the fallback 0 instead of -999.
    int32_t Error() const { return Int(tagErrorCode, 0); }
    std::vector<std::string> Values(int32_t tag) const
    {
        // The iterator takes a pointer to the packet, so the packet is a named local that lasts
        // through the loop.
        TTaggedYarloPacket p = Packet();
        TTaggedPacketTagIterator it(&p, tag);
        std::vector<std::string> out;
        CString s;
        while (it.NextValue(&s))
            out.push_back(s.str());
        return out;
    }
    TTaggedYarloPacket Packet() const
    {
        return TTaggedYarloPacket(body.data(), static_cast<int32_t>(body.size()));
    }
};

// One blocking connection on which requests and replies take turns. Call, Replace and Insert take
// the next message as their answer without comparing its code or tracking number, so a test must
// read the messages it still expects before it sends another request.
class TClient
{
public:
    ~TClient() { Close(); }

    bool Connect(int port)
    {
        // SOCK_CLOEXEC keeps the descriptor out of programs the test starts; a child holding a
        // copy would keep the connection open after Close.
        fFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // Takes ownership: Close and the destructor will close this descriptor. One held before is
    // merely overwritten, so call Close first if there is one.
    void Adopt(int fd) { fFd = fd; }
    void Close()
    {
        if (fFd >= 0)
            ::close(fFd);
        // Lets the destructor run after an explicit Close without closing a number the system may
        // have given to another file since.
        fFd = -1;
    }
    int Fd() const { return fFd; }

    void SendBytes(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // send may accept only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL
            // turns a write to a closed connection into an error return, where SIGPIPE would end
            // the test process. The failure then shows as a reply that does not come.
            ssize_t n = ::send(fFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    void Send(const std::string& body) { SendBytes(FrameMessage(body.data(), static_cast<int32_t>(body.size())).str()); }

    // Next whole reply; false on time-out or end of stream.
    bool Receive(TReplyBody& reply, int timeoutMs = 5000)
    {
        // Fixed once for the whole call, so a reply that trickles in piece by piece cannot stretch
        // the wait; each poll gets only the time left.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            CString body;
            // Asked before the socket is polled, since one recv may have brought several messages.
            // Otherwise the second would lie in the assembler while poll waits for bytes that
            // never come.
            if (fAssembler.NextMessage(&body)) {
                reply.body = body.str();
                return true;
            }
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            if (left <= 0)
                return false;
            pollfd p{fFd, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0)
                return false;
            char buf[65536];
            ssize_t n = ::recv(fFd, buf, sizeof buf, 0);
            // Zero is the end of the stream and a negative result an error such as a reset. Both
            // set fClosed, which a time-out does not; WaitClosed depends on that difference.
            if (n <= 0) {
                fClosed = true;
                return false;
            }
            fAssembler.Feed(buf, static_cast<size_t>(n));
        }
    }
    TReplyBody Next(int timeoutMs = 5000)
    {
        TReplyBody r;
        if (!Receive(r, timeoutMs))
            r.body.clear();
        return r;
    }
    // Sends a tagged request and returns its reply.
    TReplyBody Call(int32_t code, const std::vector<TEntry>& entries, DWORD tracking = 0xFFFF0001u)
    {
        Send(Tagged(code, tracking, entries));
        return Next();
    }
    // True when the server closed the connection within the time.
    bool WaitClosed(int timeoutMs = 5000)
    {
        TReplyBody r;
        // Replies still on their way are read and dropped, as the end of the stream comes after
        // them. The time limit starts anew with each one.
        while (Receive(r, timeoutMs)) {
        }
        return fClosed;
    }

    // Logs in as ann on an HP-UX server; returns the server information message.
    TReplyBody LoginHpux(const std::string& password = "secret", const std::vector<TEntry>& extra = {})
    {
        std::vector<TEntry> e = {Text(tagUserName, "ann"), Scrambled(tagPassword, password)};
        e.insert(e.end(), extra.begin(), extra.end());
        Send(Tagged(txLogon, 2, e));
        // A successful logon brings two messages: the first is kept in login, the second is
        // returned. After a refusal the method does not wait for a second one; it returns an empty
        // reply, and the reason is found in login.
        login = Next();
        if (login.Error() != 0 || login.Has(tagErrorText))
            return TReplyBody();
        return Next();
    }
    TReplyBody LoginMpe(const std::string& logon, const std::string& passwords)
    {
        // The passwords go as one comma-separated text in the order user, account, group:
        // "upw,apw," for ANN.DEV leaves the group's empty. The replies are handled as in
        // LoginHpux.
        Send(Tagged(txLogon, 2, {Scrambled(tagMPELogon, logon), Scrambled(tagMPEPasswords, passwords),
                                 Text(tagServerOptions, ""), Text(tagMPEServerName, "YARLO.PUB.SYS")}));
        login = Next();
        if (login.Error() != 0 || login.Has(tagErrorText))
            return TReplyBody();
        return Next();
    }

    // Opens a file; returns the reply and its handle bytes.
    TReplyBody Open(const std::string& path, int32_t flags = 0, std::string* handle = nullptr)
    {
        TReplyBody r = Call(txOpenFile, {Int(tagOpenFlags, flags), Text(tagPathName, path)});
        if (handle) {
            // A reply without a handle leaves the string empty, so the caller's variable never
            // keeps an older handle.
            std::vector<std::string> h = r.Values(tagFileHandle);
            *handle = h.empty() ? std::string() : h[0];
        }
        return r;
    }
    std::vector<std::string> Lines(const std::string& handle, int first, int count, int serial = 1)
    {
        TReplyBody r = Call(txGetLines, {Text(tagFileHandle, handle), Int(tagFirstLine, first), Int(tagLineCount, count),
                                         Int(tagRequestSerial, serial)});
        return r.Values(tagLineValue);
    }
    // Untagged replace/insert; returns the error word of the reply.
    int32_t Replace(const std::string& handle, int first, int count, const std::vector<std::string>& lines)
    {
        TRawLineBlockWriter block;
        for (const std::string& l : lines)
            block.AddLine(CString(l));
        // The handle goes in as a bare pointer without a length, so it must be a whole one from a
        // successful Open.
        Send(MakeReplaceLinesRequest(0xFFFF0002u, reinterpret_cast<const unsigned char*>(handle.data()), first, count,
                                     block)
                 .str());
        return Next().Word(6);
    }
    int32_t Insert(const std::string& handle, int after, const std::vector<std::string>& lines)
    {
        // The lines go in behind line after, counted from 0; -1 puts them before the first line.
        TRawLineBlockWriter block;
        for (const std::string& l : lines)
            block.AddLine(CString(l));
        Send(MakeInsertLinesRequest(0xFFFF0003u, reinterpret_cast<const unsigned char*>(handle.data()), after, block).str());
        return Next().Word(6);
    }

    TReplyBody login;

private:
    int fFd = -1;
    // Set at the end of a stream and not cleared by Connect. The assembler below likewise keeps
    // the bytes of an unfinished message from one call to the next.
    bool fClosed = false;
    TMessageAssembler fAssembler;
};

// Options for a server on a served folder.
inline THostOptions OptionsFor(const TServedFolder& folder, bool mpe = false)
{
    THostOptions o;
    o.root = folder.root;
    o.usersFile = folder.users;
    o.mpe = mpe;
    o.port = 0;
    return o;
}

// A served folder, a server on a thread over it and a client connected to the server.
class TServerTest : public ::testing::Test
{
protected:
    // Starts the server with the folder's options as Customize leaves them, and connects.
    void StartServer(bool mpe = false)
    {
        THostOptions o = OptionsFor(folder, mpe);
        // Runs last before the start, so a test's changes override the defaults, except for the
        // port, which TServerThread sets to 0 again.
        Customize(o);
        server = std::make_unique<TServerThread>(o);
        // A failed ASSERT leaves only this function, so callers check HasFatalFailure before they
        // go on.
        ASSERT_TRUE(server->started) << server->error;
        ASSERT_TRUE(client.Connect(server->Port()));
    }
    virtual void Customize(THostOptions&) {}

    // Once logged in as ann: opens /home/ann/NAME holding the given text.
    std::string OpenWith(const std::string& name, const std::string& text, int32_t flags = 0,
                         TReplyBody* reply = nullptr)
    {
        // Written straight to disk before the open, not through the server.
        WriteFile(folder.Path("/home/ann/" + name), text);
        std::string handle;
        TReplyBody r = client.Open(name, flags, &handle);
        EXPECT_EQ(r.Error(), 0) << r.Text(tagErrorText);
        if (reply)
            *reply = r;
        return handle;
    }

    // The order of these members matters. They are destroyed from the last to the first: the
    // client disconnects, the server stops and its thread is joined, and only then is the folder
    // deleted.
    TServedFolder folder;
    std::unique_ptr<TServerThread> server;
    TClient client;
};

} // namespace hosttest
