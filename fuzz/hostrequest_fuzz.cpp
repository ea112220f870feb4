// Feeds arbitrary bytes to a yarlo-hostd session as the byte stream a client sends (length
// prefixes and bodies), without a socket. The session is logged in as an HP-UX user and has a
// small file open (handle 00 01 00 01) and a listing of its folder (handle 00 01 00 02) before the
// input arrives; running searches are driven to their end. Every reply must be a whole frame of at
// least 12 bytes, and every tagged reply a well-formed tagged packet. Host commands are not
// allowed, so nothing is ever run.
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

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Tagged(int32_t code, std::initializer_list<std::pair<int32_t, std::string>> entries)
{
    TTaggedYarloPacket p(code, 1, 0xFFFF0001u, 200);
    for (const auto& e : entries)
        p.AddTaggedValue(e.first, e.second.data(), static_cast<int32_t>(e.second.size()));
    DWORD* words = p.GetPacket();
    std::string body(reinterpret_cast<const char*>(words), static_cast<size_t>(p.GetByteLength()));
    return FrameMessage(body.data(), static_cast<int32_t>(body.size())).str();
}

std::string Int(int32_t v)
{
    unsigned char b[4];
    WriteBE32(b, static_cast<uint32_t>(v));
    return std::string(reinterpret_cast<char*>(b), 4);
}

struct TWorld
{
    std::string base, root, users;
    std::unique_ptr<THostServer> server;
    long runs = 0;

    TWorld()
    {
        char tmpl[] = "/tmp/hostrequest-fuzz-XXXXXX";
        base = ::mkdtemp(tmpl);
        root = base + "/root";
        users = base + "/users";
        Write(users, "hpux ann - /home/ann\n");
        Reset();
        THostOptions o;
        o.root = root;
        o.usersFile = users;
        o.maxLines = 2000;
        o.maxOpenFiles = 8;
        server = std::make_unique<THostServer>(o);
        std::string error;
        FuzzCheck(server->Prepare(error));
    }
    ~TWorld() { std::system(("rm -rf '" + base + "'").c_str()); }

    // A fresh served folder: saves and listings of earlier inputs do not pile up.
    void Reset()
    {
        std::system(("rm -rf '" + root + "'").c_str());
        for (const char* d : {"", "/home", "/home/ann"})
            ::mkdir((root + d).c_str(), 0755);
        Write(root + "/home/ann/a.txt", "alpha beta\n#include \"b.h\"\n  use c.cmd\nGamma 12 alpha\n\tCOPY D.\n"
                                        "abcabc\n\n   zz\n");
        Write(root + "/home/ann/b.h", "beta in b\nalpha in b\n#include \"a.txt\"\n");
        Write(root + "/home/ann/c.cmd", "alpha in c\n");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TWorld world;
    if (++world.runs % 2000 == 0)
        world.Reset();
    {
        THostSession session(*world.server, -1, "fuzz");
        session.StartLoggedIn("ann", "/home/ann/");
        std::string preamble = Tagged(txOpenFile, {{tagOpenFlags, Int(0)}, {tagPathName, "a.txt"}}) +
                               Tagged(txOpenFile, {{tagOpenFlags, Int(kOpenDirectory)}});
        session.FeedBytes(preamble.data(), preamble.size());
        session.FeedBytes(data, size);
        DriveSessionAndCheckReplies(session, 100000);
    }
    return 0;
}
