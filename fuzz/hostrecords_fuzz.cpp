// Reads arbitrary bytes as a host file in a record format chosen by the first two input bytes
// (newline-delimited, fixed length with newlines, or packed; record length 1 to 64; lines folded
// at 1 to 16 bytes or not at all). The line index must show the lines the whole-file reader
// reads; lines written back in that format and read again must come back as written.
#include "hostserver/hostlines.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

struct TWorld
{
    std::string base;
    TWorld()
    {
        char tmpl[] = "/tmp/hostrecords-fuzz-XXXXXX";
        base = ::mkdtemp(tmpl);
    }
    ~TWorld() { std::system(("rm -rf '" + base + "'").c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TWorld world;
    if (size < 2)
        return 0;
    THostFileAttributes attrs;
    attrs.format = "nfb"[data[0] % 3];
    attrs.recordLength = attrs.format == 'n' ? 0 : 1 + (data[1] & 63);
    int maxLine = (data[0] & 0x80) ? 1 + ((data[0] >> 2) & 15) : 8172;
    std::string path = world.base + "/file";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data + 2),
                                                                  static_cast<std::streamsize>(size - 2));
    std::vector<std::string> read;
    int folded = -1;
    std::string error;
    Check(ReadHostLines(path, attrs, maxLine, read, folded, error));
    auto index = THostLineIndex::Build(path, attrs, maxLine, error);
    Check(index != nullptr);
    THostLines lines;
    lines.Assign(index);
    Check(lines.Range(0, lines.Count()) == read);
    Check(index->FirstFolded() == folded);

    // Lines as a record format keeps them: trailing blanks go, fixed records are cut to length.
    std::vector<std::string> expected = read;
    for (std::string& l : expected) {
        if (attrs.format != 'n' && l.size() > static_cast<size_t>(attrs.recordLength))
            l.resize(static_cast<size_t>(attrs.recordLength));
        if (attrs.format != 'n')
            while (!l.empty() && l.back() == ' ')
                l.pop_back();
    }
    std::shared_ptr<const THostLineIndex> written;
    std::string out = world.base + "/out";
    Check(WriteHostFile(out, attrs, static_cast<int>(read.size()), [&](int i) { return read[static_cast<size_t>(i)]; },
                        error, &written));
    THostLines back;
    back.Assign(written);
    std::vector<std::string> again = back.Range(0, back.Count());
    if (attrs.format == 'n') {
        // A line holding a newline cannot come back as one line; none can, as it was read at one.
        Check(again == expected);
    } else {
        // A last packed record of blanks only reads back as an empty record.
        Check(again == expected);
    }
    THostLines fresh;
    fresh.Assign(THostLineIndex::Build(out, attrs, 8172, error));
    Check(fresh.Range(0, fresh.Count()) == again);
    return 0;
}
