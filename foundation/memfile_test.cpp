/*
 * Pins down the buffer's growth arithmetic, the clamping of positions and the results of failed
 * calls, then the byte reversal helpers. Contents are compared through GetBuffer with an explicit
 * length, because the buffer carries no terminator of its own.
 */
#include "foundation/memfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(MemoryFile, WriteGrowsInSteps)
{
    TMemoryFile file;
    EXPECT_EQ(file.GetCapacity(), 512);
    std::string block(600, 'm');
    EXPECT_EQ(file.Write(block.data(), 600), 0);
    EXPECT_EQ(file.GetCapacity(), 1536);
    // After the first write 1536 - 600 = 936 bytes are free, so this one fits without growing.
    EXPECT_EQ(file.Write(block.data(), 600), 600);
    EXPECT_EQ(file.GetCapacity(), 1536);
    EXPECT_EQ(file.FileSize(), 1200);
    EXPECT_EQ(file.Pos(), 1200);
    EXPECT_EQ(std::string(file.GetBuffer(), 1200), block + block);
}

TEST(MemoryFile, SeekReadAndOverwrite)
{
    TMemoryFile file;
    file.Write("abcdef", 6);
    file.Seek(-5);
    EXPECT_EQ(file.Pos(), 0);
    file.Seek(100);
    EXPECT_EQ(file.Pos(), 6);
    file.Seek(4);
    char out[10] = {};
    // Ten bytes are asked for, but only 6 - 4 = 2 lie between the position and the end.
    EXPECT_EQ(file.Read(out, 10), 2);
    EXPECT_EQ(std::string(out, 2), "ef");
    EXPECT_EQ(file.Pos(), 4);
    file.Seek(1);
    EXPECT_EQ(file.Write("XY", 2), 1);
    EXPECT_EQ(file.FileSize(), 6);
    EXPECT_EQ(std::string(file.GetBuffer(), 6), "aXYdef");
}

TEST(MemoryFile, ResetSetBufferAndClose)
{
    TMemoryFile file;
    file.Write("abc", 3);
    char* before = file.GetBuffer();
    file.Reset();
    EXPECT_EQ(file.FileSize(), 0);
    EXPECT_EQ(file.Pos(), 0);
    // The same pointer shows that Reset kept the allocation instead of making a new one.
    EXPECT_EQ(file.GetBuffer(), before);

    char* heap = static_cast<char*>(malloc(4));
    memcpy(heap, "wxyz", 4);
    // The file frees or reallocates this block from here on, so the test must not free it.
    file.SetBuffer(heap, 4);
    EXPECT_EQ(file.FileSize(), 4);
    EXPECT_EQ(file.GetCapacity(), 4);
    EXPECT_EQ(file.Pos(), 0);
    EXPECT_EQ(file.Write("12345", 5), 0);  // grows past the taken-over buffer
    EXPECT_EQ(std::string(file.GetBuffer(), 5), "12345");

    file.Close();
    EXPECT_EQ(file.GetBuffer(), nullptr);
    EXPECT_EQ(file.Write("q", 1), TMemoryFile::kWriteFailed);
    EXPECT_EQ(file.FileSize(), 0);
    char out[2];
    EXPECT_EQ(file.Read(out, 2), 0);
}

TEST(MemoryFile, FailedWriteIsNotReportedAsAWriteAtZero)
{
    TMemoryFile file;
    EXPECT_EQ(file.Write(nullptr, 3), TMemoryFile::kWriteFailed);
    EXPECT_EQ(file.Write("x", -1), TMemoryFile::kWriteFailed);
    EXPECT_EQ(file.FileSize(), 0);
    // A write of no bytes succeeds and returns the position, here 0, which is why failure needs
    // the separate value -1.
    EXPECT_EQ(file.Write("x", 0), 0);
}

TEST(ByteOrder, SwapsBytes)
{
    EXPECT_EQ(BSWAPL(0x11223344u), 0x44332211u);
    EXPECT_EQ(BSWAPS(static_cast<uint16_t>(0x1122)), 0x2211);
}

} // namespace
