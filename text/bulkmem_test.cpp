#include "text/bulkmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Free blocks of orders 0 to 10 in the zones of one node, as the system lists them.
const char kPlenty[] = "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
                       "Node 0, zone    DMA32   1207    676    330    200    120     89     69     60     51     54    690 \n"
                       "Node 0, zone   Normal  17846   8319   3183   4354  13791   6426   3025   1035    806    160    912 \n";
// Fragmented: many small blocks, few of a huge page (the DMA zone's do not count).
const char kFragmented[] = "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1     40     40 \n"
                           "Node 0, zone    DMA32   9000   5000   2000   1000    500    200    100     50     20      3      1 \n"
                           "Node 0, zone   Normal  90000  40000  20000  10000   5000   2000    800    300    100      4      2 \n";
const char kCompactsAtFault[] = "always defer defer+madvise [madvise] never\n";

TEST(BulkMemory, HugePagesOnlyWhenAFaultNeedNotWaitForCompaction)
{
    const size_t piece = 4 << 20;   // two huge pages
    const struct {
        const char* name;
        const char* defrag;
        const char* buddy;
        size_t bytes;
        bool huge;
    } cases[] = {
        {"free huge pages to spare", kCompactsAtFault, kPlenty, piece, true},
        {"too few: the fault would compact", kCompactsAtFault, kFragmented, piece, false},
        {"just enough, with the spare", kCompactsAtFault,
         "Node 0, zone   Normal  1 1 1 1 1 1 1 1 1 16 1\n", piece, true},
        {"one short of the spare", kCompactsAtFault, "Node 0, zone   Normal  1 1 1 1 1 1 1 1 1 15 1\n", piece, false},
        {"a piece larger than all that is free", kCompactsAtFault, kPlenty, size_t(8) << 30, false},
        {"faults never compact: defer", "always [defer] defer+madvise madvise never\n", kFragmented, piece, true},
        {"faults never compact: never", "always defer defer+madvise madvise [never]\n", nullptr, piece, true},
        {"compacts at the fault for marked pieces: defer+madvise", "always defer [defer+madvise] madvise never\n",
         kFragmented, piece, false},
        {"policy unreadable, free list unreadable", nullptr, nullptr, piece, false},
        {"free list unreadable", kCompactsAtFault, nullptr, piece, false},
        {"free list of another form", kCompactsAtFault, "Node 0, zone Normal 5 6\n", piece, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bulkmem::HugePagesWithoutWaiting(c.bytes, c.defrag, c.buddy), c.huge);
    }
}

// A piece is zeroed, aligned and given back whatever pages back it.
TEST(BulkMemory, MappedPiecesAreZeroedAlignedAndCounted)
{
    const size_t before = bulkmem::MappedBytes();
    for (bool huge : {false, true}) {
        void* piece = bulkmem::Map(bulkmem::kHugePage * 2, bulkmem::kHugePage, huge);
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % bulkmem::kHugePage, 0u);
        EXPECT_EQ(bulkmem::MappedBytes(), before + bulkmem::kHugePage * 2);
        const unsigned char* bytes = static_cast<const unsigned char*>(piece);
        for (size_t i = 0; i < bulkmem::kHugePage * 2; i += 4093)
            ASSERT_EQ(bytes[i], 0u);
        bulkmem::Unmap(piece, bulkmem::kHugePage * 2);
        EXPECT_EQ(bulkmem::MappedBytes(), before);
    }
}

} // namespace

// A file mapped for reading that another program makes shorter while it is read: the pages it no
// longer has read as zeros and the read says so; the bytes it still has read as they are. A bus
// error elsewhere still ends the program.
class MappedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/bulkmem-map-XXXXXX";
        fHandle = mkstemp(pattern);
        ASSERT_GE(fHandle, 0);
        fPath = pattern;
        fBytes.resize(5 * 4096 + 100);
        for (size_t i = 0; i < fBytes.size(); ++i)
            fBytes[i] = static_cast<char>('a' + i % 26);
        ASSERT_EQ(write(fHandle, fBytes.data(), fBytes.size()), static_cast<ssize_t>(fBytes.size()));
    }
    void TearDown() override
    {
        close(fHandle);
        unlink(fPath.c_str());
    }
    int fHandle = -1;
    std::string fPath;
    std::string fBytes;
};

TEST_F(MappedFileTest, PagesCutOffWhileReadReadAsZerosAndTheReadSaysSo)
{
    const struct {
        const char* name;
        off_t cut;   // -1: not cut
        size_t readFrom;
    } cases[] = {
        {"not cut", -1, 0},
        {"cut inside the third page, read from the start", 2 * 4096 + 10, 0},
        {"cut to nothing", 0, 0},
        {"cut inside the third page, read from the fourth", 2 * 4096 + 10, 3 * 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ftruncate(fHandle, 0), 0);
        ASSERT_EQ(pwrite(fHandle, fBytes.data(), fBytes.size(), 0), static_cast<ssize_t>(fBytes.size()));
        const char* mapped = bulkmem::MapFile(fHandle, 0, fBytes.size());
        ASSERT_NE(mapped, nullptr);
        if (c.cut >= 0) {
            ASSERT_EQ(ftruncate(fHandle, c.cut), 0);
        }
        std::string seen;
        const bool whole = bulkmem::ReadMapped(mapped, fBytes.size(), [&] {
            seen.assign(mapped + c.readFrom, fBytes.size() - c.readFrom);
        });
        bulkmem::UnmapFile(mapped, fBytes.size());
        EXPECT_EQ(whole, c.cut < 0);
        // Bytes before the cut are the file's; those of the pages past it read as zeros (the rest
        // of the page that holds the cut reads as zeros as a mapped file's end always does).
        const size_t kept = c.cut < 0 ? fBytes.size() : static_cast<size_t>(c.cut);
        for (size_t i = c.readFrom; i < fBytes.size(); ++i) {
            const char expected = i < kept ? fBytes[i] : 0;
            if (seen[i - c.readFrom] != expected) {
                ADD_FAILURE() << "byte " << i << " is " << int(seen[i - c.readFrom]) << ", not " << int(expected);
                break;
            }
        }
    }
}

TEST_F(MappedFileTest, ABusErrorOutsideAMappedReadStillEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            // Set the handler up, then read a cut-off page of another mapping.
            const char* guarded = bulkmem::MapFile(fHandle, 0, fBytes.size());
            const char* bare = static_cast<const char*>(mmap(nullptr, fBytes.size(), PROT_READ, MAP_SHARED, fHandle, 0));
            if (!guarded || bare == MAP_FAILED || ftruncate(fHandle, 0) != 0)
                _exit(0);
            volatile char c = bare[4096];
            (void)c;
            _exit(0);
        },
        "");
}
