/*
 * Checks raw line blocks and requests from both sides: what the writer and the request builders
 * produce is compared with literal bytes or read back, and hand-made bodies are given to the
 * readers. RequestHead supplies the first 16 bytes of such a body and the words and records are
 * added after it, so a case can state a count that its block does not hold. ToBytes and Strings
 * turn results into vectors that compare in one step.
 */
#include "protocol/rawlines.h"

#include "platform/core/byteorder.h"
#include "protocol/framing.h"
#include "protocol/testwords.h"
#include "protocol/txcodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Bytes ToBytes(const CString& s)
{
    return Bytes(reinterpret_cast<const unsigned char*>(s.GetString()),
                 reinterpret_cast<const unsigned char*>(s.GetString()) + s.GetLength());
}

const unsigned char kHandle[4] = {0, 0, 0, 7};
const DWORD kTracking = 0xFFFF0001u;   // bytes 01 00 FF FF in this machine's order
const Bytes kTrackingBytes = {0x01, 0x00, 0xFF, 0xFF};

// The start of every request here: its code, word 1, the tracking word and the handle.
Bytes RequestHead(int64_t code)
{
    // 2 * 4 + 4 + 4 = 16 bytes, so the next word added is the line number.
    return Words({code, 1}) + kTrackingBytes + Bytes(kHandle, kHandle + 4);
}

std::vector<std::string> Strings(const std::vector<CString>& lines)
{
    std::vector<std::string> out;
    for (const CString& l : lines)
        out.push_back(l.str());
    return out;
}

TEST(RawLines, RecordsArePaddedToAnEvenSize)
{
    struct Case {
        std::string line;
        Bytes record;
    };
    // The last case shows that zero bytes are data: of its two final zeros the first belongs to
    // the line and the second is the pad.
    const Case cases[] = {
        {"ABC", {0x00, 0x03, 'A', 'B', 'C', 0x00}},
        {"AB", {0x00, 0x02, 'A', 'B'}},
        {"", {0x00, 0x00}},
        {std::string("\0x\0", 3), {0x00, 0x03, 0x00, 'x', 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        TRawLineBlockWriter writer;
        ASSERT_TRUE(writer.AddLine(CString(c.line)));
        EXPECT_EQ(ToBytes(writer.GetBlock()), c.record) << c.line;
        EXPECT_EQ(RawLineRecordSize(static_cast<int32_t>(c.line.size())), static_cast<int32_t>(c.record.size()));
    }
}

TEST(RawLines, ReplaceRequestIsBuiltByteForByte)
{
    TRawLineBlockWriter block;
    block.AddLine(CString("ABC"));
    CString body = MakeReplaceLinesRequest(kTracking, kHandle, 5, 1, block);
    const Bytes expected = RequestHead(7) + Words({5, 1, 1}) + Bytes{0x00, 0x03, 0x41, 0x42, 0x43, 0x00};
    // 28 bytes of header and a 6-byte record, 2 + 3 + 1; the same 34 is the 0x22 of the frame
    // prefix below.
    EXPECT_EQ(body.GetLength(), 34);
    EXPECT_EQ(ToBytes(body), expected);
    CString framed = FrameMessage(body.GetString(), body.GetLength());
    EXPECT_EQ(ToBytes(framed.Left(4)), (Bytes{0x00, 0x00, 0x00, 0x22}));
}

TEST(RawLines, RequestsReadBackAsBuilt)
{
    // An odd, an empty and an even length, so a wrong pad on the first record would shift the
    // others. The block takes 8 + 2 + 302 bytes.
    TRawLineBlockWriter block;
    block.AddLine(CString("HELLO"));
    block.AddLine(CString(""));
    block.AddLine(CString(std::string(300, 'q')));
    CString insert = MakeInsertLinesRequest(kTracking, kHandle, -1, block);
    TRawLineRequest request;
    ASSERT_TRUE(ReadRawLineRequest(insert.GetString(), insert.GetLength(), &request));
    EXPECT_EQ(request.fCode, txInsertLines);
    EXPECT_EQ(request.fWord1, 1);
    EXPECT_EQ(request.fTrackingWord, kTracking);
    EXPECT_EQ(Bytes(request.fHandle, request.fHandle + 4), Bytes(kHandle, kHandle + 4));
    // -1 travels as FF FF FF FF and must come back signed.
    EXPECT_EQ(request.fLine, -1);
    EXPECT_EQ(request.fReplacedCount, 0);
    EXPECT_EQ(request.fRecordCount, 3);
    EXPECT_EQ(Strings(request.fLines), (std::vector<std::string>{"HELLO", "", std::string(300, 'q')}));

    CString replace = MakeReplaceLinesRequest(kTracking, kHandle, 10, 4, block);
    ASSERT_TRUE(ReadRawLineRequest(replace.GetString(), replace.GetLength(), &request));
    EXPECT_EQ(request.fCode, txReplaceLines);
    EXPECT_EQ(request.fLine, 10);
    EXPECT_EQ(request.fReplacedCount, 4);
    // 3 and not 6: the request still held the insert's lines, and a successful read replaces them.
    EXPECT_EQ(request.fLines.size(), 3u);
}

TEST(RawLines, TrailingBytesAfterTheStatedRecordsAreIgnored)
{
    // Stream deletes send 30 bytes for "no record" and two zero bytes after a record.
    Bytes noRecord = RequestHead(7) + Words({5, 2, 0}) + Bytes{0, 0};
    // The two extra zeros would read as an empty record if the reader went by the block's end and
    // not by the count.
    Bytes oneRecord = RequestHead(7) + Words({5, 2, 1}) + Bytes{0x00, 0x03, 'A', 'B', 'C', 0x00, 0x00, 0x00};
    TRawLineRequest request;
    ASSERT_EQ(noRecord.size(), 30u);
    ASSERT_TRUE(ReadRawLineRequest(noRecord.data(), 30, &request));
    EXPECT_EQ(request.fReplacedCount, 2);
    EXPECT_TRUE(request.fLines.empty());
    ASSERT_TRUE(ReadRawLineRequest(oneRecord.data(), static_cast<int32_t>(oneRecord.size()), &request));
    EXPECT_EQ(Strings(request.fLines), (std::vector<std::string>{"ABC"}));
}

TEST(RawLines, MalformedRequestsAreRefused)
{
    struct Case {
        const char* what;
        Bytes body;
    };
    // The sizes decide which check a body reaches. The short replace has 24 bytes, enough for the
    // first length check but not for its own 28. The body with code 19 has 28, so only its code is
    // wrong. "Fewer records" holds 4 bytes for a count of 2, which passes the test of 2 bytes per
    // record and fails at the second NextLine. The huge count is refused before a record is read.
    const Case cases[] = {
        {"empty", {}},
        {"shorter than the insert header", RequestHead(8) + Words({0})},
        {"replace shorter than its header", RequestHead(7) + Words({0, 1})},
        {"neither insert nor replace", RequestHead(19) + Words({0, 0, 0})},
        {"fewer records than stated", RequestHead(8) + Words({0, 2}) + Bytes{0, 1, 'A', 0}},
        {"record runs past the end", RequestHead(8) + Words({0, 1}) + Bytes{0, 9, 'A', 'B'}},
        {"negative record count", RequestHead(8) + Words({0, -1})},
        {"huge record count", RequestHead(8) + Words({0, 0x7FFFFFFF}) + Bytes{0, 0}},
        {"negative lines replaced", RequestHead(7) + Words({0, -3, 0})},
    };
    for (const Case& c : cases) {
        TRawLineRequest request;
        // A value no case states, so a write to the output would show.
        request.fRecordCount = 1234;
        EXPECT_FALSE(ReadRawLineRequest(c.body.empty() ? nullptr : c.body.data(),
                                        static_cast<int32_t>(c.body.size()), &request))
            << c.what;
        EXPECT_EQ(request.fRecordCount, 1234) << c.what << ": a refused request leaves the output alone";
    }
}

TEST(RawLines, ReaderStopsAtABrokenRecord)
{
    const Bytes block = {0x00, 0x01, 'A', 0x00, 0x00, 0x05, 'B', 'C'};
    TRawLineBlockReader reader(block.data(), static_cast<int32_t>(block.size()));
    CString line;
    ASSERT_TRUE(reader.NextLine(&line));
    EXPECT_EQ(line, "A");
    EXPECT_FALSE(reader.NextLine(&line));
    EXPECT_TRUE(reader.IsBroken());
    EXPECT_FALSE(reader.NextLine(&line));

    const Bytes oneByte = {0x00};
    TRawLineBlockReader half(oneByte.data(), 1);
    EXPECT_FALSE(half.NextLine(&line));
    EXPECT_TRUE(half.IsBroken());
}

TEST(RawLines, LastPadByteMayBeMissing)
{
    // With its pad the second record would end at byte 10; the block has 9, and the position is
    // held to that, so AtEnd is reached.
    const Bytes block = {0x00, 0x02, 'A', 'B', 0x00, 0x03, 'X', 'Y', 'Z'};
    TRawLineBlockReader reader(block.data(), static_cast<int32_t>(block.size()));
    std::vector<CString> lines;
    CString line;
    while (reader.NextLine(&line))
        lines.push_back(line);
    EXPECT_EQ(Strings(lines), (std::vector<std::string>{"AB", "XYZ"}));
    EXPECT_FALSE(reader.IsBroken());
    EXPECT_TRUE(reader.AtEnd());
}

TEST(RawLines, WriterRefusesWhatDoesNotFit)
{
    TRawLineBlockWriter writer(10);
    EXPECT_TRUE(writer.AddLine(CString("ABCDE")));    // 8 bytes
    EXPECT_FALSE(writer.AddLine(CString("A")));       // 4 more would pass 10
    EXPECT_TRUE(writer.AddLine(CString("")));         // 2 fit exactly
    EXPECT_EQ(writer.GetLength(), 10);
    EXPECT_EQ(writer.GetRecordCount(), 2);

    TRawLineBlockWriter unlimited;
    EXPECT_TRUE(unlimited.AddLine(CString(std::string(kMaxRawLineLength, 'a'))));
    // 65536 would not fit the 16-bit length and would be written as 0.
    EXPECT_FALSE(unlimited.AddLine(CString(std::string(kMaxRawLineLength + 1, 'a'))));
    EXPECT_FALSE(unlimited.AddLine("x", -1));
    EXPECT_EQ(unlimited.GetRecordCount(), 1);
    EXPECT_EQ(unlimited.GetLength(), RawLineRecordSize(kMaxRawLineLength));
}

TEST(RawLines, LongestLineSurvivesTheRoundTrip)
{
    TRawLineBlockWriter writer;
    const std::string longest(kMaxRawLineLength, '\xA5');
    writer.AddLine(CString(longest));
    writer.AddLine(CString("end"));
    std::vector<CString> lines;
    ASSERT_TRUE(TRawLineBlockReader::ReadRecords(writer.GetBlock().GetString(), writer.GetLength(), 2, &lines));
    EXPECT_EQ(Strings(lines), (std::vector<std::string>{longest, "end"}));
    // The count passes the first size test and fails when the records run out. Two more lines are
    // appended before that, so the comparison above has to come first.
    EXPECT_FALSE(TRawLineBlockReader::ReadRecords(writer.GetBlock().GetString(), writer.GetLength(), 3, &lines));
}

} // namespace
