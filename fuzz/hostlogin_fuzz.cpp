// Feeds arbitrary bytes to a yarlo-hostd session that has not logged in yet, as the byte stream a
// client sends: the login request (HP-UX or MPE form, scrambled passwords, initial directory) and
// whatever follows it. The first input byte chooses the host mode. Every reply must be a whole
// frame of at least 12 bytes, and every tagged reply a well-formed tagged packet.
#include "fuzz/hostsessioncheck.h"
#include "hostserver/hostserver.h"
#include "hostserver/hostsession.h"
#include "platform/core/byteorder.h"
#include "protocol/framing.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TWorld
{
    std::string base;
    std::unique_ptr<THostServer> hpux, mpe;

    TWorld()
    {
        char tmpl[] = "/tmp/hostlogin-fuzz-XXXXXX";
        base = ::mkdtemp(tmpl);
        std::string root = base + "/root", users = base + "/users";
        for (const char* d : {"", "/home", "/home/ann", "/home/ann/src", "/DEV", "/DEV/PUB", "/DEV/SRC"})
            ::mkdir((root + d).c_str(), 0755);
        // Empty passwords ("-"), so that inputs can log in without a password hash to match.
        std::ofstream(users) << "hpux ann - /home/ann\n"
                                "mpe-user ANN.DEV -\n"
                                "mpe-user BOB.DEV - SRC\n"
                                "mpe-group SRC.DEV -\n";
        hpux = Make(root, users, false);
        mpe = Make(root, users, true);
    }
    ~TWorld() { std::system(("rm -rf '" + base + "'").c_str()); }

    static std::unique_ptr<THostServer> Make(const std::string& root, const std::string& users, bool mpe)
    {
        THostOptions o;
        o.root = root;
        o.usersFile = users;
        o.mpe = mpe;
        auto server = std::make_unique<THostServer>(o);
        std::string error;
        FuzzCheck(server->Prepare(error));
        return server;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TWorld world;
    if (size == 0)
        return 0;
    THostServer& server = (data[0] & 1) ? *world.mpe : *world.hpux;
    {
        THostSession session(server, -1, "fuzz");
        session.FeedBytes(data + 1, size - 1);
        DriveSessionAndCheckReplies(session, 1000);
    }
    return 0;
}
