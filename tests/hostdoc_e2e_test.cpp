// Host documents against the stand-in host server run as a child process: opening HP-UX and MPE
// files of every record form, reading the lines a view asks for, errors, resynchronisation and
// closing the file on the host.
#include "host/conntesthelp.h"

#include "documents/cacheman.h"
#include "documents/doctmpl.h"
#include "documents/docservices.h"
#include "documents/tarnedoc.h"
#include "protocol/scrambler.h"
#include "view/tarnevw.h"
#include "view/updatehint.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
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

// A served folder and the server on it. HP-UX mode: user ann (home /home/ann). MPE mode: user
// ANN.DEV with home group SRC. Files are given as (host path, content, attributes).
struct TServedFile {
    std::string path;
    std::string content;
    std::string attributes;
};

class THostd {
public:
    THostd(bool mpe, const std::vector<TServedFile>& files, const std::vector<std::string>& options = {})
    {
        char pattern[] = "/tmp/hostdoc-e2e-XXXXXX";
        fBase = ::mkdtemp(pattern);
        const std::string root = fBase + "/root";
        ::mkdir(root.c_str(), 0755);
        for (const std::string& d : mpe ? std::vector<std::string>{"/DEV", "/DEV/SRC"}
                                        : std::vector<std::string>{"/home", "/home/ann"})
            ::mkdir((root + d).c_str(), 0755);
        std::string attributes;
        for (const TServedFile& f : files) {
            WriteFile(root + f.path, f.content);
            if (!f.attributes.empty())
                attributes += f.path + " " + f.attributes + "\n";
        }
        if (!attributes.empty()) {
            ::mkdir((root + "/.yarlo-hostd").c_str(), 0700);
            WriteFile(root + "/.yarlo-hostd/attributes", attributes);
        }
        static const std::string hash = HashOf("secret");
        WriteFile(fBase + "/users", mpe ? "mpe-user ANN.DEV " + hash + " SRC\nmpe-account DEV -\nmpe-group SRC.DEV -\n"
                                        : "hpux ann " + hash + " /home/ann\n");
        std::vector<std::string> args = {YARLO_HOSTD_PATH, "--root", root, "--users", fBase + "/users", "--port", "0",
                                         mpe ? "--mpe" : "--hpux"};
        args.insert(args.end(), options.begin(), options.end());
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

std::string Scrambled(const char* text)
{
    CString value = text;
    CCrypt(1).Encode(&value);
    return value.str();
}

// Logs in the way the login dialog does and makes the connection live under the name "hostd".
CKServerConnection* LogIn(int port, bool mpe)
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
    std::vector<TTag> tags = mpe ? std::vector<TTag>{TextTag(tagMPELogon, Scrambled("ANN.DEV,SRC")),
                                                     TextTag(tagMPEPasswords, Scrambled("secret,,")),
                                                     TextTag(tagServerOptions, ""),
                                                     TextTag(tagMPEServerName, "YARLO.PUB.SYS")}
                                 : std::vector<TTag>{TextTag(tagUserName, "ann"),
                                                     TextTag(tagPassword, Scrambled("secret"))};
    std::string logon = Framed(Tagged(txLogon, kTrackLogin, tags));
    std::string reply;
    if (::send(fd, logon.data(), logon.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(logon.size()) ||
        !ReadOneMessage(fd, reply) || TTaggedYarloPacket(reply.data(), static_cast<int32_t>(reply.size())).HasTag(tagErrorCode)) {
        ::close(fd);
        return nullptr;
    }
    auto* connection = new CKServerConnection(static_cast<SOCKET>(fd));
    CConnectionTemplate tmpl;
    tmpl.fName = "hostd";
    if (!connection->Commence("hostd", &tmpl)) {
        delete connection;
        return nullptr;
    }
    return connection;
}

std::string Lines(int count, const char* format = "line %d")
{
    std::string text;
    char buffer[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, format, i);
        text += buffer;
        text += '\n';
    }
    return text;
}

class HostDocumentLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fSavedTemplate = GetTarnvaleApp().fDocTemplates[0];
        fTemplate = new CRemoteDocTemplate;
        GetTarnvaleApp().fDocTemplates[0] = fTemplate;
    }
    void TearDown() override
    {
        while (fTemplate->GetDocumentCount() > 0) {
            POSITION pos = fTemplate->GetFirstDocPosition();
            fTemplate->GetNextDoc(pos)->OnCloseDocument();
        }
        GetTarnvaleApp().fDocTemplates[0] = fSavedTemplate;
        delete fTemplate;
        ResetApplication();
        WSACleanup();
    }

    CKServerConnection* Start(bool mpe, const std::vector<TServedFile>& files, const std::vector<std::string>& options = {})
    {
        fServer = std::make_unique<THostd>(mpe, files, options);
        if (fServer->port <= 0)
            return nullptr;
        CKServerConnection* c = LogIn(fServer->port, mpe);
        if (c)
            PumpMessagesUntil([c] { return c->ServerGlobalsValid(); }, 5000);
        return c;
    }

    CTarnvaleDoc* Open(const std::string& path)
    {
        CString name = CString("hostd:") + path.c_str();
        return fTemplate->OpenDocumentFile(name, 0, 0, 0, 0, 0, 0, false, false, false);
    }
    bool Alive(CTarnvaleDoc* document) const
    {
        for (POSITION pos = fTemplate->GetFirstDocPosition(); pos;)
            if (fTemplate->GetNextDoc(pos) == document)
                return true;
        return false;
    }
    // Opens the file and waits until its view's first lines are in.
    CTarnvaleDoc* OpenAndRead(const std::string& path)
    {
        CTarnvaleDoc* document = Open(path);
        if (!document)
            return nullptr;
        if (!PumpMessagesUntil([&] { return !Alive(document) || document->GetDocState() == kdsOpenOnRemote; }, 5000) ||
            !Alive(document))
            return nullptr;
        const long wanted = std::min<long>(document->GetLineCount(), 40);
        PumpMessagesUntil([&] { return wanted == 0 || document->GetLineReference(wanted - 1); }, 5000);
        return document;
    }
    static std::string LineOf(CTarnvaleDoc* document, long line)
    {
        const char* text = nullptr;
        int length = 0;
        if (!document->GetLineText(line, &text, &length))
            return "(missing)";
        return std::string(text, static_cast<size_t>(length));
    }
    static long CachedLines(CTarnvaleDoc* document)
    {
        long calls, requests, characters, overhead, lines, fill, blocks, locked, pending, integrity;
        document->GetCacheStatistics(calls, requests, characters, overhead, lines, fill, blocks, locked, pending,
                                     integrity);
        return lines;
    }

    TBoxRecorder fBoxes;
    std::unique_ptr<THostd> fServer;
    CRemoteDocTemplate* fTemplate = nullptr;
    CTarnvaleDocTemplate* fSavedTemplate = nullptr;
};

TEST_F(HostDocumentLive, HpuxFilesOfEveryFormOpenAndShowTheirLines)
{
    std::string cobx;
    for (int i = 0; i < 3; ++i) {
        std::string text = "       MOVE " + std::to_string(i) + " TO X.";
        text.resize(66, ' ');
        cobx += text + "CHG0000" + std::to_string(i) + "\n";
    }
    ASSERT_NE(Start(false, {{"/home/ann/plain.txt", Lines(100), ""},
                            {"/home/ann/numbered.txt", Lines(50), "numbered=1"},
                            {"/home/ann/fixed.dat", Lines(30, "record %03d"), "reclen=80;format=f"},
                            {"/home/ann/prog.cbl", cobx, "language=4;showtags=1;reclen=74"}}),
              nullptr);
    struct Case {
        const char* path;
        long lines;
        long width;     // 0: not checked
        long language;  // -1: not checked
        bool numbered;
        const char* line1;
    } cases[] = {
        {"/home/ann/plain.txt", 100, 0, -1, false, "line 1"},
        {"/home/ann/numbered.txt", 50, 0, -1, true, "line 1"},
        {"/home/ann/fixed.dat", 30, 80, -1, false, "record 001"},
        {"/home/ann/prog.cbl", 3, 0, 4, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CTarnvaleDoc* document = OpenAndRead(c.path);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->GetActualFilename(), c.path);
        EXPECT_EQ(document->GetTitle(), CString("hostd: ") + c.path);
        EXPECT_EQ(document->GetLineCount(), c.lines);
        EXPECT_EQ(document->GetNumberedFile() != 0, c.numbered);
        if (c.width) {
            EXPECT_EQ(document->GetDocumentWidth(), c.width);
        }
        if (c.language >= 0) {
            EXPECT_EQ(document->GetLanguageCode(), c.language);
        }
        if (c.line1) {
            EXPECT_EQ(LineOf(document, 1).rfind(c.line1, 0), 0u) << LineOf(document, 1);
        }
        // The lines the view shows and the prefetch behind them; nothing beyond.
        const long prefetched = std::min<long>(c.lines, 76);
        PumpMessagesUntil([&] { return document->GetLineReference(prefetched - 1) != nullptr; }, 5000);
        EXPECT_NE(LineOf(document, prefetched - 1), "(missing)");
        if (c.lines > prefetched) {
            EXPECT_EQ(LineOf(document, prefetched), "(missing)");
        }
    }
    // The change-tag file: its tag area is known to the document and the text is there.
    POSITION pos = fTemplate->GetFirstDocPosition();
    CTarnvaleDoc* cobol = nullptr;
    while (pos)
        if (CTarnvaleDoc* d = fTemplate->GetNextDoc(pos); d->GetActualFilename() == "/home/ann/prog.cbl")
            cobol = d;
    ASSERT_NE(cobol, nullptr);
    EXPECT_TRUE(cobol->GetDisplayCobXTags());
    EXPECT_NE(LineOf(cobol, 2).find("MOVE 2 TO X."), std::string::npos);
    EXPECT_TRUE(fBoxes.texts.empty());
}

TEST_F(HostDocumentLive, MpeFilesOpenByTheirMpeNames)
{
    ASSERT_NE(Start(true, {{"/DEV/SRC/JOBFILE", Lines(12, "!JOB %d"), ""},
                           {"/DEV/SRC/FIXED", Lines(5, "REC%d"), "reclen=80;format=f;numbered=1"}}),
              nullptr);
    CTarnvaleDoc* job = OpenAndRead("JOBFILE");
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetActualFilename(), "/DEV/SRC/JOBFILE");
    EXPECT_EQ(job->GetLineCount(), 12);
    EXPECT_EQ(LineOf(job, 11), "!JOB 11");
    CTarnvaleDoc* fixed = OpenAndRead("fixed.src.dev");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->GetActualFilename(), "/DEV/SRC/FIXED");
    EXPECT_EQ(fixed->GetDocumentWidth(), 80);
    EXPECT_TRUE(fixed->GetNumberedFile());
    EXPECT_EQ(LineOf(fixed, 4).rfind("REC4", 0), 0u);
    // The same file by another of its names is the same document.
    CTarnvaleDoc* again = Open("/DEV/SRC/JOBFILE");
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Alive(again); }, 5000));
    EXPECT_EQ(LastActivatedDocument(), job);
    EXPECT_EQ(fTemplate->GetDocumentCount(), 2);
}

TEST_F(HostDocumentLive, AMillionLineFileIsReadOnlyWhereTheViewLooks)
{
    std::string big;
    big.reserve(10000000);
    char buffer[32];
    for (int i = 0; i < 1000000; ++i) {
        int n = std::snprintf(buffer, sizeof buffer, "L%07d\n", i);
        big.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_NE(Start(false, {{"/home/ann/big.txt", big, ""}}), nullptr);
    CTarnvaleDoc* document = OpenAndRead("/home/ann/big.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetLineCount(), 1000000);
    ASSERT_TRUE(PumpMessagesUntil([&] { return document->GetLineReference(75) != nullptr; }, 5000));
    EXPECT_EQ(CachedLines(document), 76);   // the visible 40 and the prefetch to line 75
    EXPECT_EQ(document->fLineRequestsSent, 2);

    CTarnvaleView* view = nullptr;
    POSITION pos = document->GetFirstViewPosition();
    view = dynamic_cast<CTarnvaleView*>(document->GetNextView(pos));
    ASSERT_NE(view, nullptr);
    view->fTopLine = 500000;
    view->AskForVisibleLines();
    // The visible lines 500000-500039 and the prefetch 499980-500055 (15-line boundaries).
    ASSERT_TRUE(PumpMessagesUntil([&] { return document->GetLineReference(500055) != nullptr &&
                                               document->GetLineReference(499980) != nullptr; }, 5000));
    EXPECT_EQ(LineOf(document, 500000), "L0500000");
    EXPECT_EQ(LineOf(document, 499980), "L0499980");
    EXPECT_EQ(LineOf(document, 499979), "(missing)");
    EXPECT_EQ(LineOf(document, 500055), "L0500055");
    EXPECT_EQ(LineOf(document, 500056), "(missing)");
    EXPECT_EQ(CachedLines(document), 76 + 76);
}

TEST_F(HostDocumentLive, AnOpenErrorIsShownAndLeavesNoDocument)
{
    ASSERT_NE(Start(false, {{"/home/ann/a.txt", "a\n", ""}}), nullptr);
    CTarnvaleDoc* document = Open("/home/ann/missing.txt");
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Alive(document); }, 5000));
    ASSERT_EQ(fBoxes.texts.size(), 1u);
    EXPECT_EQ(fBoxes.texts[0].rfind("Error opening /home/ann/missing.txt on hostd: ", 0), 0u) << fBoxes.texts[0];
    EXPECT_EQ(fTemplate->GetDocumentCount(), 0);
}

TEST_F(HostDocumentLive, AnErrorReplyResynchronisesAndTheLateReplyIsIgnored)
{
    // The first line request is refused; the prefetch request right behind it is answered.
    CKServerConnection* c = Start(false, {{"/home/ann/big.txt", Lines(1000), ""}}, {"--fail", "19:35:1"});
    ASSERT_NE(c, nullptr);
    CTarnvaleDoc* document = Open("/home/ann/big.txt");
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return document->GetLineReference(39) != nullptr; }, 5000));
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
    // The resync raised the earliest valid serial past both first requests, so the answered
    // prefetch (serial 2) was dropped and asked again after the resync.
    EXPECT_GE(document->GetEarliestValidSerial(), 3);
    EXPECT_EQ(LineOf(document, 0), "line 0");
    // The stand-in server's injected error carries no request serial, so (like any reply that
    // cannot be matched to a live request) it is shown to no one; the resync still happened.
    EXPECT_LE(PostedMessages().size() + fBoxes.texts.size(), 1u);
}

TEST_F(HostDocumentLive, ClosingTheDocumentClosesTheFileOnTheHost)
{
    CKServerConnection* c = Start(false, {{"/home/ann/a.txt", Lines(3), ""}});
    ASSERT_NE(c, nullptr);
    CTarnvaleDoc* document = OpenAndRead("/home/ann/a.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(c->fOpenFileCount, 1);
    EXPECT_FALSE(document->CanCloseFrame(nullptr));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Alive(document); }, 5000));
    EXPECT_EQ(c->fOpenFileCount, 0);
    EXPECT_EQ(c->GetUseCount(), 0);
    // The host let the file go: opening it again gives a fresh document.
    CTarnvaleDoc* again = OpenAndRead("/home/ann/a.txt");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(LineOf(again, 2), "line 2");
    EXPECT_TRUE(fBoxes.texts.empty());
}

TEST_F(HostDocumentLive, ALostConnectionClosesItsDocuments)
{
    CKServerConnection* c = Start(false, {{"/home/ann/a.txt", Lines(3), ""}, {"/home/ann/b.txt", Lines(3), ""}});
    ASSERT_NE(c, nullptr);
    CTarnvaleDoc* a = OpenAndRead("/home/ann/a.txt");
    CTarnvaleDoc* b = OpenAndRead("/home/ann/b.txt");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ::kill(fServer->pid, SIGKILL);
    // The idle pass tears down the failed connection (start-up has not run here, so the test
    // gives the attention pass itself).
    ASSERT_TRUE(PumpMessagesUntil([&] {
        GetTarnvaleApp().AttendToConnections();
        return fTemplate->GetDocumentCount() == 0;
    }, 5000));
    EXPECT_EQ(GetTarnvaleApp().FindConnection("hostd"), nullptr);
    // The failure was reported once, by the connection.
    EXPECT_EQ(fBoxes.texts.size() + PostedMessages().size(), 1u);
}

} // namespace
