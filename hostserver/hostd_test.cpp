// The built yarlo-hostd run as a child process: its command line, its first output line, its
// errors, and a save that the process does not survive.
#include "hostserver/hosttestclient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using namespace hosttest;

namespace {

#ifndef YARLO_HOSTD_PATH
// execv doesn't search PATH, so this bare name is found only in the current directory.
#define YARLO_HOSTD_PATH "yarlo-hostd"
#endif

// A running child with its standard output and error.
class TChild
{
public:
    // Starts the program with its three standard streams on pipes. The input is written in one go
    // before anything is read, so it has to be short enough to fit in the pipe. The write end is
    // then closed, and the child sees the end of its input.
    explicit TChild(const std::vector<std::string>& args, const std::string& input = std::string())
    {
        int out[2], err[2], in[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        EXPECT_EQ(::pipe(in), 0);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // The copies on 0, 1 and 2 stay open. If the child kept the write end of its own
            // input, it would never see that input end.
            for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]})
                ::close(fd);
            // execv takes pointers to writable characters, so they point into program and copy,
            // which have to live until the call.
            std::vector<char*> argv;
            std::string program = YARLO_HOSTD_PATH;
            argv.push_back(program.data());
            std::vector<std::string> copy = args;
            for (std::string& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        ::close(in[0]);
        fOut = out[0];
        fErr = err[0];
        if (!input.empty()) {
            ssize_t ignored = ::write(in[1], input.data(), input.size());
            (void)ignored;
        }
        ::close(in[1]);
    }
    ~TChild()
    {
        // Keeps a test that fails early from leaving a server running. A child already waited for
        // is left alone, since its number may belong to another process by then.
        if (pid > 0 && !fWaited) {
            ::kill(pid, SIGKILL);
            Wait();
        }
        ::close(fOut);
        ::close(fErr);
    }

    // First line of standard output (without the newline), waiting up to the time-out.
    std::string ReadLine(int timeoutMs = 10000)
    {
        // Reads one byte at a time so that nothing after the newline is taken; a later ReadLine or
        // Stdout finds the rest in the pipe. The time-out starts anew for each byte. At a time-out
        // or the end of the output, the text so far is returned, possibly empty.
        std::string line;
        char c;
        while (true) {
            pollfd p{fOut, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            if (::read(fOut, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }
    std::string ReadAll(int fd)
    {
        std::string text;
        char buf[4096];
        ssize_t n;
        // Goes on until the write end is closed, so on a server that is still running it blocks.
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        return text;
    }
    // Exit status (or 128 + signal).
    int Wait()
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        fWaited = true;
        // A child ended by SIGKILL gives 128 + 9 = 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Stdout() { return ReadAll(fOut); }
    std::string Stderr() { return ReadAll(fErr); }

    pid_t pid = -1;

private:
    int fOut = -1, fErr = -1;
    bool fWaited = false;
};

// "listening on 4321" gives 4321. A line that starts otherwise, such as the empty one after a
// time-out, gives -1, which fails the callers' check for a port above 0.
int PortOf(const std::string& line)
{
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) != 0)
        return -1;
    return std::atoi(line.c_str() + prefix.size());
}

TEST(HostdTest, PrintsItsPortFirstAndServesUntilTerminated)
{
    TServedFolder folder;
    TChild child({"--root", folder.root, "--users", folder.users, "--port", "0"});
    // Port 0 lets the system choose a free port, so the real one is known only from this line.
    // Reading it also makes the test wait until the server is up.
    int port = PortOf(child.ReadLine());
    ASSERT_GT(port, 0);
    TClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_EQ(client.LoginHpux().Code(), txServerInfo);
    ::kill(child.pid, SIGTERM);
    // Status 0 shows that the server handled SIGTERM and left in order; killed by the signal, it
    // would give 143.
    EXPECT_EQ(child.Wait(), 0);
}

TEST(HostdTest, VerboseLogNeverShowsPasswords)
{
    TServedFolder folder;
    TChild child({"--root", folder.root, "--users", folder.users, "--port", "0", "--verbose"});
    int port = PortOf(child.ReadLine());
    ASSERT_GT(port, 0);
    {
        // Both clients live in this inner block, so they are gone before the server is told to
        // stop.
        TClient good, bad;
        ASSERT_TRUE(good.Connect(port));
        EXPECT_EQ(good.LoginHpux().Code(), txServerInfo);
        ASSERT_TRUE(bad.Connect(port));
        bad.LoginHpux("wrongpass");
        EXPECT_TRUE(bad.WaitClosed());
    }
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
    // Read after Wait, when the child has closed its end and the log is complete.
    std::string log = child.Stderr();
    // These two finds show that both logins reached the log. Without them, the missing passwords
    // below would prove nothing.
    EXPECT_NE(log.find("logged in as ann"), std::string::npos) << log;
    EXPECT_NE(log.find("login refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("wrongpass"), std::string::npos) << log;
}

TEST(HostdTest, RemoteProcessServicePortIsPrintedSecond)
{
    TServedFolder folder;
    TChild child({"--root", folder.root, "--users", folder.users, "--port", "0", "--mpe", "--rps-port", "0"});
    EXPECT_GT(PortOf(child.ReadLine()), 0);
    std::string second = child.ReadLine();
    EXPECT_EQ(second.rfind("remote process service on ", 0), 0u) << second;
}

TEST(HostdTest, StartErrorsAreClear)
{
    TServedFolder folder;
    WriteFile(folder.Base() + "/badusers", "# fine\nhpux ann plaintext /home/ann\n");
    // Status 2 stands for a command line that can't be used, and status 1 for a well-formed one
    // whose folder, users file or address fails at the start.
    struct TCase
    {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--root", folder.root, "--users", folder.users, "--frobnicate"}, 2, "unknown option"},
        {{"--root", folder.root, "--users", folder.users, "--port", "70000"}, 2, "bad value"},
        {{"--root", folder.root, "--users", folder.users, "--port"}, 2, "needs a value"},
        {{"--users", folder.users}, 2, "--root"},
        {{"--root", folder.root}, 2, "--users"},
        {{"--root", folder.root, "--users", folder.users, "--mpe", "--hpux"}, 2, "exclude"},
        {{"--root", folder.Base() + "/nowhere", "--users", folder.users, "--port", "0"}, 1, "does not exist"},
        {{"--root", folder.root, "--users", folder.Base() + "/nousers", "--port", "0"}, 1, "cannot read the users file"},
        {{"--root", folder.root, "--users", folder.Base() + "/badusers", "--port", "0"}, 1, "line 2"},
        {{"--root", folder.root, "--users", folder.users, "--port", "0", "--listen", "not-an-address"}, 1, "address"},
    };
    // The servers start at once (most of each case is the start of a program); their messages
    // are short enough to wait in their pipes.
    std::vector<std::unique_ptr<TChild>> children;
    for (const TCase& c : cases)
        children.push_back(std::make_unique<TChild>(c.args));
    for (size_t i = 0; i < children.size(); ++i) {
        const TCase& c = cases[i];
        int status = children[i]->Wait();
        std::string err = children[i]->Stderr();
        EXPECT_EQ(status, c.status) << c.message << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(HostdTest, HashPasswordPrintsAHashTheUsersFileAccepts)
{
    TChild child({"--hash-password"}, "tiger\n");
    std::string hash = child.ReadLine();
    EXPECT_EQ(child.Wait(), 0);
    // $6$ marks a SHA-512 crypt hash.
    EXPECT_EQ(hash.rfind("$6$", 0), 0u);
    EXPECT_TRUE(THostUsers::Verify("tiger", hash));
    // Guards against a check that accepts any password, or only compares the beginning.
    EXPECT_FALSE(THostUsers::Verify("tiger2", hash));
}

TEST(HostdTest, ASaveCutShortLeavesTheOldFileWhole)
{
    TServedFolder folder;
    std::string old;
    for (int i = 0; i < 2000; ++i)
        old += "original line " + std::to_string(i) + "\n";
    WriteFile(folder.Path("/home/ann/big.txt"), old);
    TChild child({"--root", folder.root, "--users", folder.users, "--port", "0", "--crash-in-save"});
    int port = PortOf(child.ReadLine());
    ASSERT_GT(port, 0);
    TClient client;
    ASSERT_TRUE(client.Connect(port));
    client.LoginHpux();
    std::string h;
    client.Open("big.txt", 0, &h);
    // The first 1000 lines become one, so a finished save would leave 1001 lines and could not be
    // mistaken for the old file.
    ASSERT_EQ(client.Replace(h, 0, 1000, {"short now"}), 0);
    // Sent without waiting for a reply, because the server ends during the save; the closed
    // connection is the sign that it did.
    client.Send(Tagged(txCloseFile, 0xFFFF0001u, {Int(tagCloseFlags, kCloseSaveFirst), Text(tagFileHandle, h)}));
    EXPECT_TRUE(client.WaitClosed());
    // Status 70 tells the intended crash from an orderly exit or a signal.
    EXPECT_EQ(child.Wait(), 70);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/big.txt")), old);
    auto leftovers = [&] {
        std::vector<std::string> names;
        DIR* d = ::opendir(folder.Path("/home/ann").c_str());
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).find(".yarlo-tmp.") != std::string::npos)
                names.push_back(e->d_name);
        ::closedir(d);
        return names;
    };
    // The one temporary file shows that the save had begun when the process ended, so the
    // unchanged text isn't just a save that never started.
    EXPECT_EQ(leftovers().size(), 1u);

    // A new server removes the left-over temporary file and still serves the old content.
    TChild again({"--root", folder.root, "--users", folder.users, "--port", "0"});
    // The port line also marks the moment when the clean-up must be done, as the folder is checked
    // right after it.
    int port2 = PortOf(again.ReadLine());
    ASSERT_GT(port2, 0);
    EXPECT_TRUE(leftovers().empty());
    TClient c2;
    ASSERT_TRUE(c2.Connect(port2));
    c2.LoginHpux();
    TReplyBody dir = c2.Call(txOpenFile, {Int(tagOpenFlags, kOpenDirectory)});
    // The directory listing counts big.txt alone.
    EXPECT_EQ(dir.Int(tagTotalLines), 1);
    TReplyBody r = c2.Open("big.txt");
    EXPECT_EQ(r.Int(tagTotalLines), 2000);
}

// Saves past the server's file-size limit (as a shell's "ulimit -f" sets it): the save is refused
// as a full disk's would be, the served file keeps its bytes, no temporary file is left, and the
// server goes on answering.
TEST(HostdTest, ASavePastTheFileSizeLimitIsRefusedAndTheServerGoesOn)
{
    TServedFolder folder;
    const std::string old = "one\ntwo\n";
    WriteFile(folder.Path("/home/ann/small.txt"), old);
    TChild child({"--root", folder.root, "--users", folder.users, "--port", "0"});
    int port = PortOf(child.ReadLine());
    ASSERT_GT(port, 0);
    struct rlimit limit {};
    // Reads the current limits first, so that only the soft one changes and the hard one is set
    // back as it was. This is done from outside, on a server that is already running.
    ASSERT_EQ(::prlimit(child.pid, RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = 2048;
    ASSERT_EQ(::prlimit(child.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
    TClient client;
    ASSERT_TRUE(client.Connect(port));
    client.LoginHpux();
    std::string h;
    client.Open("small.txt", 0, &h);
    // 60 lines of 101 bytes with their newlines, plus "two" and its newline, make 6064 bytes, well
    // past the limit of 2048.
    ASSERT_EQ(client.Replace(h, 0, 1, std::vector<std::string>(60, std::string(100, 'x'))), 0);
    // kCloseStayOpen keeps the handle usable after the refused save, and the second attempt below
    // depends on it.
    TReplyBody saved = client.Call(txCloseFile, {Int(tagCloseFlags, kCloseSaveFirst | kCloseStayOpen), Text(tagFileHandle, h)});
    EXPECT_NE(saved.Error(), 0);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/small.txt")), old);
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.Path("/home/ann").c_str());
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    ::closedir(d);
    EXPECT_EQ(names, std::vector<std::string>{"small.txt"});
    // The session goes on: a smaller text saves.
    ASSERT_EQ(client.Replace(h, 0, 60, {"short"}), 0);
    // The refused save kept the edited text in the session: its 60 long lines have just become
    // "short", with "two" after them. That makes 10 bytes, which fit under the limit still in
    // force.
    EXPECT_EQ(client.Call(txCloseFile, {Int(tagCloseFlags, kCloseSaveFirst), Text(tagFileHandle, h)}).Error(), 0);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/small.txt")), "short\ntwo\n");
}

} // namespace
