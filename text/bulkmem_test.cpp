#include "text/bulkmem.h"

#include <gtest/gtest.h>

#include <cstdint>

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
