// Test helpers of the installer: a fresh temporary folder, the test FTP server
// (testdata/ftpserver.py, pyftpdlib under the system Python) started on a free loopback port and
// always stopped again, and the files it received.
#pragma once

#include "platform/testing/tempfolder.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ftptest {

inline std::string SourceDir()
{
    const char* dir = std::getenv("TARNVALE_SOURCE_DIR");
    return dir ? dir : ".";
}

// The placeholder server files, laid out as the installer expects them ("server/...").
inline std::string FixtureFolder() { return SourceDir() + "/installer/testdata/"; }

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline int Mode(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}


// One file the server received.
struct TReceived {
    std::string type;         // "a" ASCII, "i" image
    std::string path;         // below the server's home
    std::string attributes;   // MPE file attributes given with the name
};

// The test FTP server as a child process.
class TFtpServer {
public:
    struct Options {
        std::string user = "root";
        std::string password = "secret";
        bool mpe = false;
        std::string refuse;   // STOR of a path containing this is refused
        std::string drop;     // STOR of a path containing this loses the connection
    };

    explicit TFtpServer(const Options& options) : fOptions(options)
    {
        fHome = fFolder.Path() + "/home";
        ::mkdir(fHome.c_str(), 0755);
        if (!options.mpe)
            ::mkdir((fHome + "/opt").c_str(), 0755);   // as on an HP-UX host
        fRecord = fFolder.Path() + "/received";
        WriteFile(fRecord, "");
        Start();
    }
    ~TFtpServer() { Stop(); }

    int Port() const { return fPort; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(fPort); }
    const std::string& Home() const { return fHome; }

    void Stop()
    {
        if (fPid <= 0)
            return;
        ::kill(fPid, SIGTERM);
        int status = 0;
        ::waitpid(fPid, &status, 0);
        fPid = -1;
    }

    std::vector<TReceived> Received() const
    {
        std::vector<TReceived> out;
        std::istringstream in(ReadFile(fRecord));
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            if (fields[0] != "stream" && fields.size() >= 2)
                out.push_back({fields[0], fields[1], fields.size() > 2 ? fields[2] : ""});
        }
        return out;
    }

    // The jobs submitted with SITE STREAM: their bytes as the host had them then.
    std::vector<std::string> Streamed() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(fRecord));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("stream\t", 0) != 0)
                continue;
            std::string hex = line.substr(line.rfind('\t') + 1), bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            out.push_back(bytes);
        }
        return out;
    }

private:
    void Start()
    {
        int in[2], out[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        std::vector<std::string> args = {"/usr/bin/python3", FixtureFolder() + "ftpserver.py", "--home", fHome,
                                         "--user", fOptions.user, "--record", fRecord, "--lifetime", "120"};
        if (fOptions.mpe)
            args.push_back("--mpe");
        if (!fOptions.refuse.empty())
            args.insert(args.end(), {"--refuse", fOptions.refuse});
        if (!fOptions.drop.empty())
            args.insert(args.end(), {"--drop", fOptions.drop});
        std::string log = fFolder.Path() + "/server.log";
        fPid = ::fork();
        if (fPid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0)
                ::dup2(err, 2);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The password goes on the server's standard input.
        std::string password = fOptions.password + "\n";
        EXPECT_EQ(::write(in[1], password.data(), password.size()), static_cast<ssize_t>(password.size()));
        ::close(in[1]);
        // Its first line is the port; a server that does not come up in 20 s is a failure.
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
            char buffer[64];
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, static_cast<size_t>(n));
        }
        ::close(out[0]);
        fPort = std::atoi(line.c_str());
        ASSERT_GT(fPort, 0) << "the test FTP server did not start: " << ReadFile(log);
    }

    Options fOptions;
    TTempFolder fFolder;
    std::string fHome, fRecord;
    pid_t fPid = -1;
    int fPort = 0;
};

} // namespace ftptest
