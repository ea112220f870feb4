// yarlo-hostd: the stand-in host-side editor server. See hostserver/README.md.
#include "hostserver/hostserver.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Turns the command line into usage text, a hash of a password read from standard input, or a
// running server that SIGINT and SIGTERM ask to stop. Bad options exit with 2, a failed hash or
// start with 1. The signal handler reaches the server through this pointer, set only around Run.
THostServer* gServer = nullptr;

void OnSignal(int)
{
    if (gServer)
        gServer->Stop();
}

} // namespace

int main(int argc, char** argv)
{
    // A saved file past the process's file-size limit fails as a full disk does (EFBIG), and the
    // client is told, instead of the server ending.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help wins over bad options: "--bogus --help" prints the usage and returns 0, because parsing
    // has not begun.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(HostOptionsUsage(), stdout);
            return 0;
        }
    THostOptions options;
    std::string error;
    if (!ParseHostOptions(args, options, error)) {
        std::fprintf(stderr, "yarlo-hostd: %s\n%s", error.c_str(), HostOptionsUsage());
        return 2;
    }
    if (options.hashPassword) {
        std::string password;
        std::getline(std::cin, password);
        std::string hash = THostUsers::HashPassword(password);
        std::fill(password.begin(), password.end(), '\0');
        if (hash.empty()) {
            std::fprintf(stderr, "yarlo-hostd: cannot hash the password\n");
            return 1;
        }
        std::printf("%s\n", hash.c_str());
        return 0;
    }
    if (options.crashInSave)
        gHostSaveFault = [] {
            ::_exit(70);
            return false;
        };

    THostServer server(options);
    if (!server.Start(error)) {
        std::fprintf(stderr, "yarlo-hostd: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %d\n", server.Port());
    if (server.RpsPort() >= 0)
        std::printf("remote process service on %d\n", server.RpsPort());
    // Piped output is block-buffered, so without the flush a reader waiting for the port could see
    // nothing while Run blocks.
    std::fflush(stdout);

    gServer = &server;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a connection the peer has closed then fails with EPIPE instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    server.Run();
    // Cleared before the server is destroyed, so a late signal does nothing.
    gServer = nullptr;
    return 0;
}
