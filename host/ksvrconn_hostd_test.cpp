// A live session with the stand-in host server, run as a child process on a free port: the
// login is done by hand (as the login dialog does) and the socket handed to the connection.
#include "host/conntesthelp.h"

#include "foundation/errtexts.h"
#include "platform/core/tickcount.h"
#include "protocol/scrambler.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>

#ifndef YARLO_HOSTD_PATH
#define YARLO_HOSTD_PATH "yarlo-hostd"
#endif

using namespace conntest;

namespace {

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The password hash the server's users file wants, made by the server itself.
std::string HashOf(const std::string& password)
{
    std::string command = "printf '%s' '" + password + "' | '" YARLO_HOSTD_PATH "' --hash-password";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::string();
    char line[512] = {};
    std::string hash = std::fgets(line, sizeof line, pipe) ? line : "";
    ::pclose(pipe);
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    return hash;
}

// A served folder with user ann (password "secret", home /home/ann holding three small files)
// and the server running on it.
class THostd {
public:
    explicit THostd(const std::vector<std::string>& faults = {})
    {
        char pattern[] = "/tmp/conn-hostd-XXXXXX";
        fBase = ::mkdtemp(pattern);
        std::string root = fBase + "/root";
        for (const std::string& d : {root, root + "/home", root + "/home/ann"})
            ::mkdir(d.c_str(), 0755);
        WriteFile(root + "/home/ann/one.txt", "a\n");
        WriteFile(root + "/home/ann/two.txt", "a\nb\n");
        WriteFile(root + "/home/ann/three.txt", "a\nb\nc\n");
        static const std::string hash = HashOf("secret");
        WriteFile(fBase + "/users", "hpux ann " + hash + " /home/ann\n");

        std::vector<std::string> args = {YARLO_HOSTD_PATH, "--root", root, "--users", fBase + "/users", "--port", "0"};
        args.insert(args.end(), faults.begin(), faults.end());
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) == 0)
            port = std::atoi(line.c_str() + prefix.size());
    }
    ~THostd()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::system(("rm -rf '" + fBase + "'").c_str());
    }

    pid_t pid = -1;
    int port = -1;

private:
    std::string fBase;
};

// Reads exactly one framed message from a blocking socket.
bool ReadOneMessage(int fd, std::string& body)
{
    auto readExactly = [fd](char* into, size_t count) {
        size_t done = 0;
        while (done < count) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            ssize_t n = ::recv(fd, into + done, count - done, 0);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
    char prefix[4];
    if (!readExactly(prefix, 4))
        return false;
    body.resize(ReadBE32(prefix));
    return readExactly(body.data(), body.size());
}

// Connects and logs in as ann the way the login dialog does, then hands the socket to a new
// connection and makes it live. Null when the login failed.
CKServerConnection* LogIn(int port, const char* name)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    CString password = "secret";
    CCrypt(1).Encode(&password);
    std::string logon = Framed(Tagged(txLogon, kTrackLogin, {TextTag(tagUserName, "ann"),
                                                             TextTag(tagPassword, password.str())}));
    std::string reply;
    if (::send(fd, logon.data(), logon.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(logon.size()) ||
        !ReadOneMessage(fd, reply) || TrackingOf(reply) != kTrackLogin ||
        TTaggedYarloPacket(reply.data(), static_cast<int32_t>(reply.size())).HasTag(tagErrorCode)) {
        ::close(fd);
        return nullptr;
    }
    auto* connection = new CKServerConnection(static_cast<SOCKET>(fd));
    CConnectionTemplate tmpl;
    tmpl.fName = name;
    if (!connection->Commence(name, &tmpl)) {
        delete connection;
        return nullptr;
    }
    return connection;
}

// A request body in whole words.
std::vector<DWORD> Words(const std::string& body)
{
    std::vector<DWORD> words((body.size() + 3) / 4);
    std::memcpy(words.data(), body.data(), body.size());
    return words;
}

BOOL Send(CKServerConnection* c, const std::string& body, TTXTracker* tracker)
{
    std::vector<DWORD> words = Words(body);
    return c->SendRequest(words.data(), static_cast<long>(body.size()), tracker);
}

std::string OpenRequest(const char* path)
{
    return Tagged(txOpenFile, 0, {IntTag(tagOpenFlags, 0), TextTag(tagPathName, path)});
}

int32_t IntOf(const std::string& body, int32_t tag)
{
    int32_t value = -999;
    TTaggedYarloPacket(body.data(), static_cast<int32_t>(body.size())).RetrieveValue(tag, &value);
    return value;
}

void KeepAlivePass()
{
    for (int i = 0; i < 61; ++i)
        GetTarnvaleApp().Tick();
}

class LiveSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
    }
    void TearDown() override
    {
        ResetApplication();
        WSACleanup();
        SetTickCountOffsetForTesting(0);
    }
    // Starts the server with the faults, logs in and waits for the server information.
    CKServerConnection* Start(const std::vector<std::string>& faults = {})
    {
        server = std::make_unique<THostd>(faults);
        if (server->port <= 0)
            return nullptr;
        CKServerConnection* c = LogIn(server->port, "hostd");
        if (c)
            PumpMessagesUntil([c] { return c->ServerGlobalsValid(); }, 5000);
        return c;
    }

    TBoxRecorder boxes;
    std::unique_ptr<THostd> server;
};

TEST_F(LiveSession, RequestsAndRepliesTravelBetweenTrackersAndTheServer)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->ServerGlobalsValid());
    EXPECT_EQ(c->GetHostType(), "HP-UX (yarlo-hostd)");
    EXPECT_EQ(c->GetHostProcessID(), std::to_string(server->pid).c_str());
    EXPECT_FALSE(c->GetServerVersion().IsEmpty());
    EXPECT_FALSE(c->IsMPEHost());
    EXPECT_TRUE(c->GetServerGlobals()->fCOBXTagsSupported);
    EXPECT_EQ(GetTarnvaleApp().FindConnection("HOSTD"), c);

    TRecordingTracker one, two, three;
    c->RegisterTracker(&one);
    c->RegisterTracker(&two);
    c->RegisterTracker(&three);
    {
        // A requester that goes away before its reply arrives.
        TRecordingTracker gone;
        c->RegisterTracker(&gone);
        ASSERT_TRUE(Send(c, OpenRequest("two.txt"), &gone));
    }
    ASSERT_TRUE(Send(c, OpenRequest("three.txt"), &three));
    ASSERT_TRUE(Send(c, OpenRequest("one.txt"), &one));
    ASSERT_TRUE(Send(c, OpenRequest("two.txt"), &two));
    ASSERT_TRUE(PumpMessagesUntil([&] { return one.replies.size() + two.replies.size() + three.replies.size() == 3; },
                                  5000));
    PumpFor(100);
    ASSERT_EQ(one.replies.size(), 1u);
    ASSERT_EQ(two.replies.size(), 1u);
    ASSERT_EQ(three.replies.size(), 1u);
    EXPECT_EQ(IntOf(one.replies[0], tagTotalLines), 1);
    EXPECT_EQ(IntOf(two.replies[0], tagTotalLines), 2);
    EXPECT_EQ(IntOf(three.replies[0], tagTotalLines), 3);
    EXPECT_EQ(TrackingOf(two.replies[0]), two.GetTrackingID());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(PostedMessages().empty());

    long requests, received, bytesSent, bytesReceived, queued, high, size;
    c->GetActivityStats(&requests, &received, &bytesSent, &bytesReceived, &queued, &high, &size);
    EXPECT_EQ(requests, 4);
    EXPECT_EQ(received, 5);   // the server information and four replies
    EXPECT_EQ(queued, 0);
}

TEST_F(LiveSession, KeepAlivesAreAnsweredAndTimed)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    for (int pass = 0; pass < 8; ++pass) {
        KeepAlivePass();
        EXPECT_EQ(c->GetUnansweredKeepAlives(), 1);
        SetTickCountOffsetForTesting(static_cast<DWORD>(1000 * (pass + 1)));
        ASSERT_TRUE(PumpMessagesUntil([c] { return c->GetUnansweredKeepAlives() == 0; }, 5000)) << pass;
    }
    DWORD last, longest, again;
    c->GetResponseStats(&last, &longest, &again);
    EXPECT_GE(last, 1000u);
    EXPECT_GE(longest, last);
    EXPECT_FALSE(c->IsErrorTerminated());
}

TEST_F(LiveSession, AServerThatStopsAnsweringKeepAlivesIsDroppedAfterTheSixth)
{
    CKServerConnection* c = Start({"--ignore-keepalive"});
    ASSERT_NE(c, nullptr);
    for (int pass = 1; pass <= 5; ++pass) {
        KeepAlivePass();
        PumpFor(50);
        EXPECT_FALSE(c->IsErrorTerminated()) << pass;
    }
    KeepAlivePass();
    EXPECT_TRUE(c->IsErrorTerminated());
    std::string expected = "Cannot continue editing on connection hostd because the connection timed out.  The host "
                           "process identifier for this connection was " +
                           std::to_string(server->pid) + ".";
    EXPECT_EQ(PostedMessages(), std::vector<std::string>{expected});
    GetTarnvaleApp().AttendToConnections();
    EXPECT_EQ(GetTarnvaleApp().FindConnection("hostd"), nullptr);
}

TEST_F(LiveSession, AServerThatClosesTheConnectionEndsTheSessionAfterItsLastReply)
{
    CKServerConnection* c = Start({"--drop-after", "2"});
    ASSERT_NE(c, nullptr);
    TRecordingTracker t;
    c->RegisterTracker(&t);
    ASSERT_TRUE(Send(c, OpenRequest("one.txt"), &t));
    ASSERT_TRUE(PumpMessagesUntil([c] { return c->IsErrorTerminated(); }, 5000));
    EXPECT_EQ(t.replies.size(), 1u);
    ASSERT_EQ(PostedMessages().size(), 1u);
    EXPECT_NE(PostedMessages()[0].find("because the host closed the connection."), std::string::npos);
    EXPECT_FALSE(Send(c, OpenRequest("two.txt"), &t));
    GetTarnvaleApp().AttendToConnections();
    EXPECT_EQ(GetTarnvaleApp().FindConnection("hostd"), nullptr);
    EXPECT_EQ(t.GetConnection(), nullptr);
}

TEST_F(LiveSession, AShortReplyIsRefusedAndTheSessionGoesOn)
{
    CKServerConnection* c = Start({"--malformed", "2:short"});
    ASSERT_NE(c, nullptr);
    TRecordingTracker t;
    c->RegisterTracker(&t);
    ASSERT_TRUE(Send(c, OpenRequest("one.txt"), &t));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !boxes.texts.empty(); }, 5000));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Received invalid message from host."});
    EXPECT_TRUE(t.replies.empty());
    ASSERT_TRUE(Send(c, OpenRequest("three.txt"), &t));
    ASSERT_TRUE(PumpMessagesUntil([&] { return t.replies.size() == 1; }, 5000));
    EXPECT_EQ(IntOf(t.replies[0], tagTotalLines), 3);
    EXPECT_FALSE(c->IsErrorTerminated());
}

TEST_F(LiveSession, AReplyWithBrokenEntriesReachesItsTrackerAndReadsAsEmpty)
{
    CKServerConnection* c = Start({"--malformed", "2:tags"});
    ASSERT_NE(c, nullptr);
    TRecordingTracker t;
    c->RegisterTracker(&t);
    ASSERT_TRUE(Send(c, OpenRequest("two.txt"), &t));
    ASSERT_TRUE(PumpMessagesUntil([&] { return t.replies.size() == 1; }, 5000));
    TTaggedYarloPacket packet(t.replies[0].data(), static_cast<int32_t>(t.replies[0].size()));
    EXPECT_FALSE(packet.IsWellFormed());
    EXPECT_FALSE(packet.HasTag(tagFileHandle));
    EXPECT_FALSE(c->IsErrorTerminated());
}

TEST_F(LiveSession, TheServerCanRefuseALiveSession)
{
    struct Case {
        const char* kind;
        std::string message;
    } cases[] = {
        {"info", "The server refused the session (fault option)."},
        {"rejected", ServerErrorText(31).GetString()},
    };
    for (const Case& k : cases) {
        ResetApplication();
        CKServerConnection* c = Start({"--refuse-session", k.kind});
        ASSERT_NE(c, nullptr) << k.kind;
        ASSERT_TRUE(PumpMessagesUntil([c] { return c->IsErrorTerminated(); }, 5000)) << k.kind;
        PumpFor(100);   // the server's close that follows adds nothing
        ASSERT_EQ(PostedMessages().size(), 1u) << k.kind;
        EXPECT_EQ(PostedMessages()[0], k.message) << k.kind;
        GetTarnvaleApp().AttendToConnections();
        EXPECT_EQ(GetTarnvaleApp().FindConnection("hostd"), nullptr) << k.kind;
    }
}

} // namespace
