// Reads arbitrary bytes as yarlo-hostd's attributes side file (ROOT/.yarlo-hostd/attributes),
// lists the served folder with them, and writes them back: what was read must read back the same.
#include "hostserver/hoststore.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

struct TWorld
{
    std::string base, root;
    TWorld()
    {
        char tmpl[] = "/tmp/hostattrs-fuzz-XXXXXX";
        base = ::mkdtemp(tmpl);
        root = base + "/root";
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/.yarlo-hostd").c_str(), 0700);
        ::mkdir((root + "/d").c_str(), 0755);
        std::ofstream(root + "/d/a.txt") << "a\n";
        std::ofstream(root + "/d/b.cob") << "b\n";
    }
    ~TWorld() { std::system(("rm -rf '" + base + "'").c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TWorld world;
    std::string path = world.root + "/.yarlo-hostd/attributes";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    THostStore store;
    std::string error;
    Check(store.Open(world.root, false, error));
    std::vector<THostDirEntry> entries;
    int code = 0;
    store.List("/d/", "*", entries, code, error);
    // Whatever was read survives a write and a read.
    THostFileAttributes a = store.GetAttributes("/d/a.txt");
    THostFileAttributes marker = a;
    marker.currentLine = a.currentLine == 7 ? 8 : 7;   // different, so the store is written
    Check(store.SetAttributes("/d/a.txt", marker, error));
    THostStore again;
    Check(again.Open(world.root, false, error));
    Check(again.GetAttributes("/d/a.txt") == marker);
    Check(again.GetAttributes("/d/b.cob") == store.GetAttributes("/d/b.cob"));
    return 0;
}
