// Line replies written straight into the output, and the output queue they go into.
#include "hostserver/hostfile.h"
#include "hostserver/hostlinereply.h"
#include "hostserver/hostoutput.h"
#include "hostserver/hosttestclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace hosttest;

namespace {

// What a reply under the spec holds, made with the packet class from the file's lines one by one
// and framed: the lines from spec.first on while the body stays within the budget (the first
// always), the fixed entries the spec asks for, and the tag count.
std::string PacketClassReply(const THostFile& file, const TLineReplySpec& spec)
{
    size_t used = kTaggedHeaderLength + 12 * static_cast<size_t>(spec.fixedEntries);
    std::vector<std::string> lines;
    for (int i = spec.first; i < spec.first + spec.count; ++i) {
        std::string text = file.Line(i);
        const size_t entry = 8 + ((text.size() + 3) & ~size_t(3));
        if (!lines.empty() && used + entry > spec.budget)
            break;
        used += entry;
        lines.push_back(std::move(text));
    }
    int32_t capacity = 12;
    for (const std::string& l : lines)
        capacity += 2 + static_cast<int32_t>((l.size() + 3) / 4);
    TTaggedYarloPacket p(txGetLines, kTXHeaderWord1, spec.tracking, capacity);
    if (spec.withFirst)
        p.AddTaggedValue(tagFirstLine, spec.first);
    if (spec.withCount)
        p.AddTaggedValue(tagLineCount, static_cast<int32_t>(lines.size()));
    if (spec.withSerial)
        p.AddTaggedValue(tagRequestSerial, spec.serial);
    if (spec.withValues)
        for (const std::string& l : lines)
            p.AddTaggedValue(tagLineValue, l.data(), static_cast<int32_t>(l.size()));
    const DWORD* words = p.GetPacket();
    EXPECT_NE(words, nullptr);
    return words ? FrameMessage(words, p.GetByteLength()).str() : std::string();
}

// Lines of every length from 0 to 130 (the text goes in 16-byte pieces), some ending in blanks or
// a carriage return, repeated past several blocks of the file.
std::string VariedLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 131), static_cast<char>('a' + i % 26));
        line.resize(static_cast<size_t>(i % 131));
        if (i % 17 == 0)
            line += "  ";
        if (i % 23 == 0)
            line += "\r";
        text += line + "\n";
    }
    return text;
}

// Lines all as long as each other (as the records of a fixed-length file are), numbered.
std::string SameLengthLines(int count, size_t length = 57)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string line = std::to_string(100000 + i);
        line.resize(length, static_cast<char>('a' + i % 26));
        text += line + "\n";
    }
    return text;
}

struct TFileCase {
    const char* why;
    std::string bytes;
    THostFileAttributes attrs;
    int maxLine;
    bool edit;   // lines replaced and inserted in the middle
};

THostFileAttributes RecordFormat(char format, int recordLength = 0)
{
    THostFileAttributes a;
    a.format = format;
    a.recordLength = recordLength;
    return a;
}

// Every line of each file, fetched as the line fetch asks (each request from where the last
// reply ended), comes byte for byte as the packet class lays it out, whatever the budget and the
// entries asked for.
TEST(HostLineReplyTest, RepliesMatchThePacketClassAcrossBlocksFoldsAndEdits)
{
    TServedFolder folder;
    const std::vector<TFileCase> cases = {
        {"lines of every length over several blocks", VariedLines(3000), RecordFormat('n'), 8172, false},
        {"the same with edited lines in the middle", VariedLines(3000), RecordFormat('n'), 8172, true},
        {"folded lines (pieces without a separator) and a last line without one",
         "short\n" + std::string(20000, 'f') + "\nafter\n" + std::string(8172, 'g') + "\nlast", RecordFormat('n'), 8172, false},
        {"a line too long for the index's length words", "a\n" + std::string(40000, 'y') + "\nb\nc\n", RecordFormat('n'), 100000,
         false},
        {"fixed records, blanks trimmed", "ab  \ncdef\n    \ngh  \n", RecordFormat('f', 4), 8172, false},
        {"empty lines only", std::string(500, '\n'), RecordFormat('n'), 8172, false},
        {"lines of one length over several blocks", SameLengthLines(4000), RecordFormat('n'), 8172, false},
        {"the same with edited lines in the middle", SameLengthLines(4000), RecordFormat('n'), 8172, true},
        {"long lines of one length, folded into pieces of one length", SameLengthLines(40, 20000), RecordFormat('n'), 8172,
         false},
    };
    struct TSpecCase {
        const char* why;
        size_t budget;
        bool withFirst, withCount, withSerial, withValues;
    } specs[] = {
        {"the fetch's 12 KB", 12288, true, true, true, true},
        {"a budget smaller than one line", 20, true, true, true, true},
        {"a budget of a few lines", 700 * 4, true, true, false, true},
        {"a budget larger than the room made ahead", size_t{0x7FFFFFFF} * 4, true, true, true, true},
        {"entries left out", 12288, false, false, true, false},
    };
    for (const TFileCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = folder.Path("/home/ann/f.txt");
        WriteFile(path, c.bytes);
        std::string error;
        auto index = THostLineIndex::Build(path, c.attrs, c.maxLine, error);
        ASSERT_TRUE(index) << error;
        THostFile file;
        file.attrs = c.attrs;
        file.Load(index);
        if (c.edit) {
            ASSERT_EQ(file.Replace(1000, 3, {"edited", "", std::string(100, 'e')}).error, 0);
            ASSERT_EQ(file.Insert(2100, {"inserted one", "inserted two"}).error, 0);
        }
        const int total = file.LineCount();
        for (const TSpecCase& s : specs) {
            SCOPED_TRACE(s.why);
            THostOutput out;
            out.Append("queued", 6);   // replies go behind what waits to be written
            out.Consume(2);
            std::string expected = "ued";
            out.Consume(1);
            for (int first = 0, serial = 1; first < total; ++serial) {
                TLineReplySpec spec;
                spec.tracking = 0xFFFF0000u + static_cast<DWORD>(serial);
                spec.first = first;
                spec.count = total - first;
                spec.budget = s.budget;
                spec.withFirst = s.withFirst;
                spec.withCount = s.withCount;
                spec.withSerial = s.withSerial;
                spec.serial = serial;
                spec.withValues = s.withValues;
                spec.fixedEntries = 3;
                const std::string reply = PacketClassReply(file, spec);
                ASSERT_TRUE(AppendLineReply(out, file, spec));
                expected += reply;
                ASSERT_EQ(std::string(out.data(), out.size()), expected) << "from line " << first;
                const int32_t sent = TTaggedYarloPacket(reply.data() + 4, static_cast<int32_t>(reply.size() - 4)).GetTagCount();
                const int fixed = (s.withFirst ? 1 : 0) + (s.withCount ? 1 : 0) + (s.withSerial ? 1 : 0);
                if (!s.withValues) {
                    first = total;   // the lines sent cannot be counted from the reply
                    continue;
                }
                ASSERT_GT(sent, fixed);
                first += sent - fixed;
                // Written replies leave the queue from the front, as the socket takes them.
                out.Consume(out.size() - 3);
                expected.erase(0, expected.size() - 3);
            }
        }
    }
}

// The output queue keeps its bytes in order through appends, room reserved and partly written,
// and writes from the front, whether its storage grows or its bytes move to the front.
TEST(HostLineReplyTest, OutputQueueKeepsItsBytesThroughGrowthAndMoves)
{
    THostOutput out;
    EXPECT_TRUE(out.empty());
    out.Append(std::string("abcdef"));
    out.Consume(2);
    EXPECT_EQ(std::string(out.data(), out.size()), "cdef");

    // Room grown while part of it is written: the written part stays.
    char* room = out.Reserve(4);
    std::memcpy(room, "1234", 4);
    room = out.Reserve(100000, 4);
    std::memcpy(room + 4, "5678", 4);
    out.Commit(8);
    EXPECT_EQ(std::string(out.data(), out.size()), "cdef12345678");

    // Mostly written: the rest moves to the front of the storage it has, with the room written.
    const std::string big(60000, 'x');
    out.Append(big);
    out.Consume(out.size() - 10);
    room = out.Reserve(2);
    std::memcpy(room, "++", 2);
    room = out.Reserve(50000, 2);
    std::memcpy(room + 2, "--", 2);
    out.Commit(4);
    EXPECT_EQ(std::string(out.data(), out.size()), std::string(10, 'x') + "++--");

    EXPECT_EQ(out.Take(), std::string(10, 'x') + "++--");
    EXPECT_TRUE(out.empty());
    out.Append("z", 1);
    out.Consume(5);   // more than is queued
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(out.size(), 0u);
}

} // namespace
