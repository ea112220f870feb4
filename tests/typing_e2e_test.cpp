// Typing and deleting in host documents against the stand-in host server run as a child process:
// typed sequences (line breaks, more than 25 new lines), stream and rectangle deletes, host undo
// and redo, save, and the exact bytes of the saved file; a refused edit resynchronises.
#include "host/conntesthelp.h"

#include "documents/cacheman.h"
#include "documents/cmdtyping.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "protocol/scrambler.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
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

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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

// The server on a served folder holding one file. HP-UX: user ann (home /home/ann). MPE: user
// ANN.DEV with home group SRC.
class THostd {
public:
    THostd(bool mpe, const std::string& path, const std::string& content, const std::string& attributes,
           const std::vector<std::string>& options)
    {
        char pattern[] = "/tmp/typing-e2e-XXXXXX";
        fBase = ::mkdtemp(pattern);
        root = fBase + "/root";
        ::mkdir(root.c_str(), 0755);
        for (const std::string& d : mpe ? std::vector<std::string>{"/DEV", "/DEV/SRC"}
                                        : std::vector<std::string>{"/home", "/home/ann"})
            ::mkdir((root + d).c_str(), 0755);
        WriteFile(root + path, content);
        if (!attributes.empty()) {
            ::mkdir((root + "/.yarlo-hostd").c_str(), 0700);
            WriteFile(root + "/.yarlo-hostd/attributes", path + " " + attributes + "\n");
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
    std::string root;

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
        !ReadOneMessage(fd, reply) ||
        TTaggedYarloPacket(reply.data(), static_cast<int32_t>(reply.size())).HasTag(tagErrorCode)) {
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

class TypingLive : public ::testing::Test {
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
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        while (fTemplate->GetDocumentCount() > 0) {
            POSITION pos = fTemplate->GetFirstDocPosition();
            fTemplate->GetNextDoc(pos)->OnCloseDocument();
        }
        GetTarnvaleApp().fDocTemplates[0] = fSavedTemplate;
        delete fTemplate;
        ResetApplication();
        WSACleanup();
    }

    bool Start(bool mpe, const std::string& path, const std::string& content, const std::string& attributes,
               const std::vector<std::string>& options = {})
    {
        fServer = std::make_unique<THostd>(mpe, path, content, attributes, options);
        if (fServer->port <= 0)
            return false;
        CKServerConnection* c = LogIn(fServer->port, mpe);
        if (c)
            PumpMessagesUntil([c] { return c->ServerGlobalsValid(); }, 5000);
        return c != nullptr;
    }
    bool Alive(CTarnvaleDoc* document) const
    {
        for (POSITION pos = fTemplate->GetFirstDocPosition(); pos;)
            if (fTemplate->GetNextDoc(pos) == document)
                return true;
        return false;
    }
    CTarnvaleDoc* OpenAndRead(const std::string& path)
    {
        CString name = CString("hostd:") + path.c_str();
        CTarnvaleDoc* document = fTemplate->OpenDocumentFile(name, 0, 0, 0, 0, 0, 0, false, false, false);
        if (!document ||
            !PumpMessagesUntil([&] { return !Alive(document) || document->GetDocState() == kdsOpenOnRemote; }, 5000) ||
            !Alive(document))
            return nullptr;
        return AllCached(document) ? document : nullptr;
    }
    // Waits until the host has answered everything and every line is cached again.
    static bool AllCached(CTarnvaleDoc* document)
    {
        return PumpMessagesUntil(
            [document] {
                if (document->IsBusy() || document->GetDocState() != kdsOpenOnRemote)
                    return false;
                for (long i = 0; i < document->GetLineCount(); ++i)
                    if (!document->GetLineReference(i)) {
                        document->GetLinesIntoCache(i, document->GetLineCount() - i, 0);
                        return false;
                    }
                return true;
            },
            5000);
    }
    static std::vector<std::string> LinesOf(CTarnvaleDoc* document)
    {
        std::vector<std::string> lines;
        for (long i = 0; i < document->GetLineCount(); ++i) {
            const char* text = nullptr;
            int length = 0;
            document->GetLineText(i, &text, &length);
            lines.emplace_back(text ? text : "", static_cast<size_t>(length));
        }
        return lines;
    }
    // One keystroke the way a view sends it: a new sequence at the caret when none is open.
    static void Key(CTarnvaleDoc* document, short key)
    {
        TEditorTypingCommand* command = document->GetCurrentTypingCommand();
        if (!command) {
            const CSelectionDescriptor caret = document->GetSelection();
            command = document->BeginTyping(caret, caret.fStart, nullptr);
        }
        ASSERT_NE(command, nullptr);
        if (key == 8)
            command->Backspace(1);
        else if (key == 127)
            command->FwdDelete(1);
        else
            command->AddCharacter(key, 1);
    }
    static void Type(CTarnvaleDoc* document, const std::string& keys)
    {
        for (char c : keys)
            Key(document, c == '\n' ? 13 : c);
    }
    static void Caret(CTarnvaleDoc* document, int32_t line, int32_t column)
    {
        document->EndTyping();
        document->SetSelectionTo(TRCAddress{line, column});
    }
    // A user-level delete: one undo unit.
    static void Delete(CTarnvaleDoc* document, const CSelectionDescriptor& selection)
    {
        document->EndTyping();
        document->BeginTransaction();
        document->DeleteSelection(selection, kSendToServer, kUpdateDisplay, kCloseGap);
        document->EndTransaction(0);
    }

    // Runs the whole editing session on a file of 30 lines and returns the lines it should have.
    void EditSession(CTarnvaleDoc* document, std::vector<std::string>& model)
    {
        // A sequence with a line break.
        Caret(document, 2, static_cast<int32_t>(model[2].size()));
        Type(document, " end\nnew");
        model[2] += " end";
        model.insert(model.begin() + 3, "new");
        EXPECT_EQ(LinesOf(document), model);

        // More than 25 new lines: the sequence is sent in parts, each its own unit.
        Caret(document, 10, static_cast<int32_t>(model[10].size()));
        for (int i = 0; i < 30; ++i)
            Type(document, "\ny" + std::to_string(i));
        for (int i = 0; i < 30; ++i)
            model.insert(model.begin() + 11 + i, "y" + std::to_string(i));
        // Backspace and forward delete at line edges.
        Caret(document, 45, 0);
        Key(document, 8);   // joins line 45 to line 44
        model[44] += model[45];
        model.erase(model.begin() + 45);
        Caret(document, 0, static_cast<int32_t>(model[0].size()));
        Key(document, 127);   // joins line 1 to line 0
        model[0] += model[1];
        model.erase(model.begin() + 1);
        document->EndTyping();
        ASSERT_TRUE(AllCached(document));
        EXPECT_EQ(LinesOf(document), model);

        // A stream delete over three lines.
        Delete(document, CSelectionDescriptor(TRCAddress{4, 2}, TRCAddress{6, 3}, CSelectionDescriptor::kStreamSelection));
        model[4] = model[4].substr(0, 2) + model[6].substr(3);
        model.erase(model.begin() + 5, model.begin() + 7);
        EXPECT_EQ(LinesOf(document), model);

        // A rectangle: columns 1 and 2 of rows 0 to 2.
        const std::vector<std::string> beforeRectangle = model;
        Delete(document, CSelectionDescriptor(TRCAddress{0, 1}, TRCAddress{2, 3}, 1, 3));
        for (int row = 0; row <= 2; ++row)
            model[static_cast<size_t>(row)].erase(1, 2);
        ASSERT_TRUE(AllCached(document));
        EXPECT_EQ(LinesOf(document), model);

        // Undo takes the rectangle back; redo does it again.
        document->ServerUndo(0, -1, 0);
        ASSERT_TRUE(AllCached(document));
        EXPECT_EQ(LinesOf(document), beforeRectangle);
        document->ServerRedo(0, -1, 0);
        ASSERT_TRUE(AllCached(document));
        EXPECT_EQ(LinesOf(document), model);
    }

    TBoxRecorder fBoxes;
    std::unique_ptr<THostd> fServer;
    CRemoteDocTemplate* fTemplate = nullptr;
    CTarnvaleDocTemplate* fSavedTemplate = nullptr;
};

std::vector<std::string> Numbered(int count, const char* format)
{
    std::vector<std::string> lines;
    char buffer[96];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, format, i);
        lines.emplace_back(buffer);
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines, size_t padTo = 0)
{
    std::string text;
    for (std::string line : lines) {
        if (padTo && line.size() < padTo)
            line.resize(padTo, ' ');
        text += line + "\n";
    }
    return text;
}

TEST_F(TypingLive, AnHpuxTextFileGetsExactlyTheEditedBytes)
{
    std::vector<std::string> model = Numbered(30, "line %d");
    ASSERT_TRUE(Start(false, "/home/ann/notes.txt", Joined(model), ""));
    CTarnvaleDoc* document = OpenAndRead("/home/ann/notes.txt");
    ASSERT_NE(document, nullptr);
    EditSession(document, model);
    ASSERT_FALSE(HasFatalFailure());

    document->FileSave();
    ASSERT_TRUE(AllCached(document));
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/notes.txt"), Joined(model));
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
    EXPECT_TRUE(PostedMessages().empty());
}

TEST_F(TypingLive, AnMpeFixedRecordCobolFileGetsExactlyTheEditedRecords)
{
    std::vector<std::string> model = Numbered(30, "       MOVE %d TO COUNTER.");
    ASSERT_TRUE(Start(true, "/DEV/SRC/PAYROLL", Joined(model, 80), "language=2;reclen=80;format=f"));
    CTarnvaleDoc* document = OpenAndRead("PAYROLL");
    ASSERT_NE(document, nullptr);
    // The records arrive without their padding.
    EXPECT_EQ(LinesOf(document), model);
    EditSession(document, model);
    ASSERT_FALSE(HasFatalFailure());

    document->FileSave();
    ASSERT_TRUE(AllCached(document));
    EXPECT_EQ(ReadFile(fServer->root + "/DEV/SRC/PAYROLL"), Joined(model, 80));
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(TypingLive, ARefusedEditResynchronisesWithTheHostsFile)
{
    std::vector<std::string> model = Numbered(10, "line %d");
    ASSERT_TRUE(Start(false, "/home/ann/notes.txt", Joined(model), "", {"--fail", "7:17:1"}));
    CTarnvaleDoc* document = OpenAndRead("/home/ann/notes.txt");
    ASSERT_NE(document, nullptr);
    Caret(document, 3, 0);
    Type(document, "lost ");
    EXPECT_EQ(LinesOf(document)[3], "lost line 3");
    document->EndTyping();
    // The host refuses the replace: the error is shown and the document takes the host's lines.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !PostedMessages().empty(); }, 5000));
    for (auto& m : PostedMessages()) fprintf(stderr, "MSG %s state %d\n", m.c_str(), document->GetDocState());
    ASSERT_TRUE(AllCached(document));
    EXPECT_EQ(LinesOf(document), model);
    EXPECT_TRUE(document->CommandsAllowed());
    // The document goes on working: the next sequence reaches the host.
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    Caret(document, 3, 0);
    Type(document, "kept ");
    document->EndTyping();
    document->FileSave();
    ASSERT_TRUE(AllCached(document));
    model[3] = "kept line 3";
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/notes.txt"), Joined(model));
}

} // namespace
