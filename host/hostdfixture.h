// Helpers of the tests that run the stand-in host server as a child process: a served folder in a
// fresh temporary folder, the server started on a free port and stopped again, a login made by
// hand the way the login dialog does, and file texts of numbered lines (documents/
// hostdocfixture.h adds host documents).
#pragma once

#include "host/conntesthelp.h"

#include "protocol/scrambler.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#ifndef YARLO_HOSTD_PATH
#define YARLO_HOSTD_PATH "yarlo-hostd"
#endif

namespace conntest {

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The password hash the server's users file wants, made by the server itself (once per password).
inline std::string PasswordHash(const std::string& password)
{
    static std::map<std::string, std::string> made;
    if (auto known = made.find(password); known != made.end())
        return known->second;
    std::string command = "printf '%s' '" + password + "' | '" YARLO_HOSTD_PATH "' --hash-password";
    std::string hash;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512] = {};
        hash = std::fgets(line, sizeof line, pipe) ? line : "";
        ::pclose(pipe);
    }
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    made[password] = hash;
    return hash;
}

// A served folder in /tmp/<prefix>XXXXXX and the server running on it. The test fills the folder
// (MakeFolders, AddFile, SetUsers, or ServeAnn) and then starts the server with Launch; the server
// is stopped and the folder removed when this goes.
class THostd {
public:
    explicit THostd(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()))
            fBase = pattern;
        root = fBase + "/root";
        ::mkdir(root.c_str(), 0755);
    }
    THostd(const THostd&) = delete;
    THostd& operator=(const THostd&) = delete;
    ~THostd()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (fOut >= 0)
            ::close(fOut);
        if (!fBase.empty())
            std::system(("rm -rf '" + fBase + "'").c_str());
    }

    // Folders under the served root, made in the order given ("/home", "/home/ann").
    void MakeFolders(const std::vector<std::string>& folders)
    {
        for (const std::string& folder : folders)
            ::mkdir((root + folder).c_str(), 0755);
    }
    // A file under the served root; its attributes ("reclen=80;format=f"), when given, go to the
    // server's attributes file.
    void AddFile(const std::string& path, const std::string& content, const std::string& attributes = "")
    {
        WriteFile(root + path, content);
        if (attributes.empty())
            return;
        ::mkdir((root + "/.yarlo-hostd").c_str(), 0700);
        fAttributes += path + " " + attributes + "\n";
        WriteFile(root + "/.yarlo-hostd/attributes", fAttributes);
    }
    void SetUsers(const std::string& text) { WriteFile(fBase + "/users", text); }

    // The account the live tests log in with, password "secret": HP-UX user ann with home
    // /home/ann, or MPE user ANN.DEV with home group SRC (account and group without passwords).
    void ServeAnn(bool mpe)
    {
        MakeFolders(mpe ? std::vector<std::string>{"/DEV", "/DEV/SRC"} : std::vector<std::string>{"/home", "/home/ann"});
        const std::string hash = PasswordHash("secret");
        SetUsers(mpe ? "mpe-user ANN.DEV " + hash + " SRC\nmpe-account DEV -\nmpe-group SRC.DEV -\n"
                     : "hpux ann " + hash + " /home/ann\n");
    }

    // Starts the server on a free port with the options after the folder's own, and reads the
    // port it listens on (and that of its remote process service when "--rps-port" is among the
    // options). False when the server did not come up.
    bool Launch(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = {YARLO_HOSTD_PATH, "--root", root, "--users", fBase + "/users", "--port", "0"};
        args.insert(args.end(), options.begin(), options.end());
        int out[2];
        if (::pipe(out) != 0)
            return false;
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // The server ends with the test process also when that dies without running its
            // destructors (a crash, a sanitizer's report): left running, it would hold the test
            // runner's output open.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(out[1], 1);
            if (!errorLog.empty()) {
                const int log = ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
                if (log >= 0) {
                    ::dup2(log, 2);
                    ::close(log);
                }
            }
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
        fOut = out[0];
        port = PortAfter(ReadLine(), "listening on ");
        for (const std::string& option : options)
            if (option == "--rps-port")
                rpsPort = PortAfter(ReadLine(), "remote process service on ");
        return port > 0;
    }

    // Set before Launch: the server's standard error (with --verbose, a line per message) goes
    // into this file.
    std::string errorLog;
    pid_t pid = -1;
    int port = -1;
    int rpsPort = -1;
    std::string root;

private:
    // The next line the server printed, waiting up to 10 s for each character.
    std::string ReadLine()
    {
        std::string line;
        char c;
        for (;;) {
            pollfd p{fOut, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::read(fOut, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }
    static int PortAfter(const std::string& line, const std::string& prefix)
    {
        return line.rfind(prefix, 0) == 0 ? std::atoi(line.c_str() + prefix.size()) : -1;
    }

    std::string fBase;
    std::string fAttributes;
    int fOut = -1;
};

// A file the server serves: host path, content, and attributes ("" for none).
struct TServedFile {
    std::string path;
    std::string content;
    std::string attributes;
};

// A server for ann (see ServeAnn) holding the files, started in HP-UX or MPE mode with the
// further options; check its port before use.
inline std::unique_ptr<THostd> StartAnnServer(const std::string& prefix, bool mpe, const std::vector<TServedFile>& files,
                                              const std::vector<std::string>& options = {})
{
    auto server = std::make_unique<THostd>(prefix);
    server->ServeAnn(mpe);
    for (const TServedFile& f : files)
        server->AddFile(f.path, f.content, f.attributes);
    std::vector<std::string> args = {mpe ? "--mpe" : "--hpux"};
    args.insert(args.end(), options.begin(), options.end());
    server->Launch(args);
    return server;
}

// Reads exactly one framed message from a blocking socket, waiting up to 5 s for each part.
inline bool ReadOneMessage(int fd, std::string& body)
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

// A text scrambled the way logons carry passwords.
inline std::string Scrambled(const char* text)
{
    CString value = text;
    CCrypt(1).Encode(&value);
    return value.str();
}

// The logon the login dialog sends for ann (see ServeAnn): HP-UX user name and password, or the
// MPE logon with her home group and the passwords.
inline std::vector<TTag> AnnLogonTags(bool mpe)
{
    if (mpe)
        return {TextTag(tagMPELogon, Scrambled("ANN.DEV,SRC")), TextTag(tagMPEPasswords, Scrambled("secret,,")),
                TextTag(tagServerOptions, ""), TextTag(tagMPEServerName, "YARLO.PUB.SYS")};
    return {TextTag(tagUserName, "ann"), TextTag(tagPassword, Scrambled("secret"))};
}

// Connects to the server on the port and sends the logon: the socket once the host has accepted
// it, -1 when the connection or the logon failed.
inline int LogOnSocket(int port, const std::vector<TTag>& logonTags)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    std::string logon = Framed(Tagged(txLogon, kTrackLogin, logonTags));
    std::string reply;
    if (::send(fd, logon.data(), logon.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(logon.size()) ||
        !ReadOneMessage(fd, reply) || TrackingOf(reply) != kTrackLogin ||
        TTaggedYarloPacket(reply.data(), static_cast<int32_t>(reply.size())).HasTag(tagErrorCode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Logs in as ann the way the login dialog does, then hands the socket to a new connection with
// the name and makes it live. Null when the login failed.
inline CKServerConnection* LogIn(int port, bool mpe = false, const char* name = "hostd")
{
    int fd = LogOnSocket(port, AnnLogonTags(mpe));
    if (fd < 0)
        return nullptr;
    auto* connection = new CKServerConnection(static_cast<SOCKET>(fd));
    CConnectionTemplate tmpl;
    tmpl.fName = name;
    if (!connection->Commence(name, &tmpl)) {
        delete connection;
        return nullptr;
    }
    return connection;
}

// LogIn, then waits up to 5 s for the server information.
inline CKServerConnection* LogInAndWait(int port, bool mpe = false, const char* name = "hostd")
{
    CKServerConnection* c = LogIn(port, mpe, name);
    if (c)
        PumpMessagesUntil([c] { return c->ServerGlobalsValid(); }, 5000);
    return c;
}

// Lines made from a printf format with the line's index: "line 0", "line 1"...
inline std::vector<std::string> Numbered(int count, const char* format = "line %d")
{
    std::vector<std::string> lines;
    char buffer[96];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, format, i);
        lines.emplace_back(buffer);
    }
    return lines;
}

// The lines as a file's text, each ended by a newline and, with padTo, padded with spaces.
inline std::string Joined(const std::vector<std::string>& lines, size_t padTo = 0)
{
    std::string text;
    for (std::string line : lines) {
        if (padTo && line.size() < padTo)
            line.resize(padTo, ' ');
        text += line + "\n";
    }
    return text;
}

// A file's text of numbered lines.
inline std::string Lines(int count, const char* format = "line %d")
{
    return Joined(Numbered(count, format));
}

} // namespace conntest
