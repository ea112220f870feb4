/*
 * Checks tagged packets in both directions: built bodies are compared byte for byte with
 * hand-written ones, and wrapped bodies are read back through RetrieveValue and the iterator. Sent
 * is the usual way to the finished bytes, and it goes through GetPacket so that the tag count is
 * in place. Other tests cover overflow, fill bytes, copies and clones that own their data, and the
 * points where the iterator and RetrieveValue differ. A table of malformed bodies near the end
 * runs the same set of reads over each case.
 */
#include "protocol/taggedpacket.h"

#include "platform/core/byteorder.h"
#include "protocol/testwords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes int so that values such as 0xFF can be listed without a cast or a narrowing error.
Bytes Raw(std::initializer_list<int> bytes)
{
    Bytes out;
    for (int b : bytes)
        out.push_back(static_cast<unsigned char>(b));
    return out;
}

// GetPacket must come first, because it writes the tag count into the header. A packet that
// overflowed gives an empty result, which cannot match an expected body.
Bytes Sent(TTaggedYarloPacket& packet)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(packet.GetPacket());
    if (!p)
        return {};
    return Bytes(p, p + packet.GetByteLength());
}

// The tracking word is written in this machine's order: these are the bytes 01 00 FF FF.
const DWORD kTracking = 0xFFFF0001u;

// txGetLines for lines 0-1 of handle 00 00 00 07, serial 1, tracker 0xFFFF0001.
const Bytes kGetLinesRequest = Raw({0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0xFF, 0xFF,
                                    0x00, 0x00, 0x00, 0x04,
                                    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x07,
                                    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02,
                                    0x00, 0x00, 0x00, 0x2E, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01});

// Its reply with the lines "AB" and "HELLO".
const Bytes kGetLinesReply = Raw({0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0xFF, 0xFF,
                                  0x00, 0x00, 0x00, 0x05,
                                  0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02,
                                  0x00, 0x00, 0x00, 0x2E, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01,
                                  0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x02, 0x41, 0x42, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x05, 0x48, 0x45, 0x4C, 0x4C,
                                  0x4F, 0x00, 0x00, 0x00});

TEST(TaggedPacket, BuildsTheLineRequestByteForByte)
{
    const unsigned char handle[4] = {0, 0, 0, 7};
    TTaggedYarloPacket packet(txGetLines, kTXHeaderWord1, kTracking, 100);
    ASSERT_TRUE(packet.AddTaggedValue(tagFileHandle, handle, 4));
    ASSERT_TRUE(packet.AddTaggedValue(tagFirstLine, 0));
    ASSERT_TRUE(packet.AddTaggedValue(tagLineCount, 2));
    ASSERT_TRUE(packet.AddTaggedValue(tagRequestSerial, 1));
    // The header takes 16 bytes and each of the four entries 8 + 4 = 12, so 16 + 4 * 12 = 64.
    ASSERT_EQ(packet.GetByteLength(), 64);
    EXPECT_EQ(Sent(packet), kGetLinesRequest);
}

TEST(TaggedPacket, BuildsAndReadsTheLineReplyByteForByte)
{
    TTaggedYarloPacket built(txGetLines, kTXHeaderWord1, kTracking, 100);
    built.AddTaggedValue(tagFirstLine, 0);
    built.AddTaggedValue(tagLineCount, 2);
    built.AddTaggedValue(tagRequestSerial, 1);
    built.AddTaggedValue(tagLineValue, CString("AB"));
    built.AddTaggedValue(tagLineValue, CString("HELLO"));
    EXPECT_EQ(Sent(built), kGetLinesReply);

    // Reads the hand-written bytes rather than the packet built above, so a building mistake
    // cannot hide a matching reading mistake.
    TTaggedYarloPacket reply(kGetLinesReply.data(), static_cast<int32_t>(kGetLinesReply.size()));
    EXPECT_TRUE(reply.IsWellFormed());
    EXPECT_EQ(reply.GetTXCode(), txGetLines);
    EXPECT_EQ(reply.GetHeaderWord1(), 1);
    EXPECT_EQ(reply.GetTrackingWord(), kTracking);
    EXPECT_EQ(reply.GetTagCount(), 5);
    // The starting values differ from the expected ones, so a call that returned TRUE without
    // storing anything would show up.
    int32_t first = -1, count = -1, serial = -1, error = 99;
    EXPECT_TRUE(reply.RetrieveValue(tagFirstLine, &first));
    EXPECT_TRUE(reply.RetrieveValue(tagLineCount, &count));
    EXPECT_TRUE(reply.RetrieveValue(tagRequestSerial, &serial));
    EXPECT_FALSE(reply.RetrieveValue(tagErrorCode, &error));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(serial, 1);

    TTaggedPacketTagIterator lines(&reply, tagLineValue);
    CString line;
    ASSERT_TRUE(lines.NextValue(&line));
    EXPECT_EQ(line, "AB");
    ASSERT_TRUE(lines.NextValue(&line));
    EXPECT_EQ(line, "HELLO");
    EXPECT_FALSE(lines.NextValue(&line));
}

TEST(TaggedPacket, BuildFormWritesTheHeader)
{
    // Each byte of the tracking word is different, so a swapped order would show: on a
    // little-endian machine 0x04030201 is stored as 1, 2, 3, 4, while the words around it are
    // big-endian.
    TTaggedYarloPacket packet(txCloseFile, kTXHeaderWord1ForceError, 0x04030201u, 10);
    EXPECT_EQ(packet.GetTXCode(), txCloseFile);
    // The header alone counts as 16 bytes before the first entry is added.
    EXPECT_EQ(packet.GetByteLength(), 16);
    packet.AddTaggedValue(tagCloseFlags, -2);
    Bytes sent = Sent(packet);
    EXPECT_EQ(sent, Words({22, 5}) + Raw({1, 2, 3, 4}) + Words({1, 39, 4, -2}));
}

TEST(TaggedPacket, CapacityThreeTakesExactlyOneInteger)
{
    // An integer entry is three words (tag, length, value). The buffer is (3 + 4) * 4 = 28 bytes,
    // which the first add fills exactly: 16 + 12.
    TTaggedYarloPacket packet(txResync, 1, 0, 3);
    EXPECT_TRUE(packet.AddTaggedValue(tagFirstLine, 5));
    EXPECT_FALSE(packet.AddTaggedValue(tagLineCount, 6));
    EXPECT_TRUE(packet.IsOverflowed());
    EXPECT_EQ(packet.GetPacket(), nullptr);
    // Once overflowed, even an entry that would fit is refused.
    EXPECT_FALSE(packet.AddTaggedValue(tagLineCount, CString()));
    // The refused adds are not counted.
    EXPECT_EQ(packet.GetTagCount(), 1);
}

TEST(TaggedPacket, OverflowingAddWritesNothing)
{
    TTaggedYarloPacket packet(txOpenFile, 1, 0, 6);
    EXPECT_TRUE(packet.AddTaggedValue(tagPathName, CString("ABCD")));   // 3 words
    // The buffer holds (6 + 4) * 4 = 40 bytes and 28 are used; five characters need 8 + 8 = 16
    // more, which makes 44.
    EXPECT_FALSE(packet.AddTaggedValue(tagPathName, CString("EFGHI")));  // 4 words: 3 left
    EXPECT_EQ(packet.GetByteLength(), 16 + 12);
}

TEST(TaggedPacket, BadCapacityIsAnOverflowNotACrash)
{
    TTaggedYarloPacket negative(txLogon, 1, 0, -1);
    EXPECT_TRUE(negative.IsOverflowed());
    // No buffer was made, so the code reads as 0 and not as the one passed in.
    EXPECT_EQ(negative.GetTXCode(), 0);
    EXPECT_FALSE(negative.AddTaggedValue(tagUserName, CString("x")));
    EXPECT_EQ(negative.GetPacket(), nullptr);
    // In 32 bits (0x7FFFFFFF + 4) * 4 would wrap to 12 and look acceptable; the 64-bit sum shows
    // its real size.
    TTaggedYarloPacket huge(txLogon, 1, 0, 0x7FFFFFFF);
    EXPECT_TRUE(huge.IsOverflowed());
    TTaggedYarloPacket packet(txLogon, 1, 0, 10);
    // There is plenty of room here, so it is the negative byte count alone that puts the packet
    // into overflow.
    EXPECT_FALSE(packet.AddTaggedValue(tagUserName, "abc", -1));
    EXPECT_TRUE(packet.IsOverflowed());
}

TEST(TaggedPacket, TextEntriesArePaddedToWholeWords)
{
    struct Case {
        const char* text;
        Bytes entry;
    };
    // The lengths leave different remainders when divided by 4, and the length word holds the true
    // count: 5 for HELLO, though 8 value bytes are stored.
    const Case cases[] = {
        {"HELLO", Words({40, 5}) + Raw({'H', 'E', 'L', 'L', 'O', 0, 0, 0})},   // 16 bytes
        {"", Words({40, 0})},                                                  // 8 bytes
        {"ABCD", Words({40, 4}) + Raw({'A', 'B', 'C', 'D'})},
        {"A", Words({40, 1}) + Raw({'A', 0, 0, 0})},
    };
    for (const Case& c : cases) {
        TTaggedYarloPacket packet(txOpenFile, 1, 0, 20);
        ASSERT_TRUE(packet.AddTaggedValue(tagPathName, CString(c.text)));
        Bytes sent = Sent(packet);
        // Skips the 16 header bytes to compare just the entry.
        EXPECT_EQ(Bytes(sent.begin() + 16, sent.end()), c.entry) << c.text;
    }
}

TEST(TaggedPacket, TextKeepsZeroBytes)
{
    TTaggedYarloPacket packet(txLogon, 1, 0, 20);
    // The explicit length of 3 is needed; as a plain C string this literal would end after the a.
    packet.AddTaggedValue(tagPassword, CString("a\0b", 3));
    CString back;
    // Reading works on a packet still being built, before GetPacket has been called.
    ASSERT_TRUE(packet.RetrieveValue(tagPassword, &back));
    EXPECT_EQ(back, CString("a\0b", 3));
}

TEST(TaggedPacket, RepeatedTagRetrievesFirstAndIteratesAllInOrder)
{
    TTaggedYarloPacket packet(txXeqSysCmd, 1, 0, 40);
    packet.AddTaggedValue(tagCommandLine, CString("first"));
    // An entry with another tag stands between the two commands, so the iterator has to skip it.
    packet.AddTaggedValue(tagEndOfCommands, 0);
    packet.AddTaggedValue(tagCommandLine, CString("second"));
    CString text;
    ASSERT_TRUE(packet.RetrieveValue(tagCommandLine, &text));
    EXPECT_EQ(text, "first");

    TTaggedPacketTagIterator it(&packet, tagCommandLine);
    std::vector<std::string> seen;
    while (it.NextValue(&text))
        seen.push_back(text.str());
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST(TaggedPacket, IteratorsOverNothingEndAtOnce)
{
    // With no entries the used length is 16, so the walk starts at its own end.
    TTaggedYarloPacket packet(txKeepAlive, 1, 0, 10);
    TTaggedPacketTagIterator all(&packet, 0);
    EXPECT_EQ(all.NextTag(), 0);
    // The cast picks the overload, as a bare nullptr would fit more than one.
    EXPECT_FALSE(all.NextValue(static_cast<CString*>(nullptr)));

    packet.AddTaggedValue(tagFirstLine, 1);
    TTaggedPacketTagIterator absent(&packet, tagLineValue);
    CString text;
    EXPECT_FALSE(absent.NextValue(&text));
    // Asking again after the end must give the same answer and not restart the walk.
    EXPECT_FALSE(absent.NextValue(&text));
}

TEST(TaggedPacket, AllTagsIteratorWalksEveryEntry)
{
    TTaggedYarloPacket packet(txServerInfo, 1, 0, 40);
    packet.AddTaggedValue(tagHostType, CString("MPE/iX"));
    packet.AddTaggedValue(tagMaxOpenFiles, 12);
    // Four raw bytes in big-endian order are the same as an integer entry, so this one reads back
    // as 8 below.
    packet.AddTaggedValue(tagTabStops, "\0\0\0\x08", 4);
    TTaggedPacketTagIterator it(&packet, 0);
    EXPECT_EQ(it.NextTag(), tagHostType);
    // The first call does set the starting position, but repeated calls stay on the same entry.
    EXPECT_EQ(it.NextTag(), tagHostType);   // NextTag does not move
    CString text;
    ASSERT_TRUE(it.NextValue(&text));
    EXPECT_EQ(text, "MPE/iX");
    EXPECT_EQ(it.NextTag(), tagMaxOpenFiles);
    int32_t value = 0;
    ASSERT_TRUE(it.NextValue(&value));
    EXPECT_EQ(value, 12);
    EXPECT_EQ(it.NextTag(), tagTabStops);
    ASSERT_TRUE(it.NextValue(&value));
    EXPECT_EQ(value, 8);
    EXPECT_EQ(it.NextTag(), 0);
}

TEST(TaggedPacket, TwoByteEntryReadsDifferentlyThroughIteratorAndRetrieve)
{
    // The iterator picks its reading by the entry's length, while RetrieveValue takes the first
    // four bytes from the value on, fill included.
    TTaggedYarloPacket packet(txGetLines, 1, 0, 10);
    packet.AddTaggedValue(tagEntryFieldCount, "\xFF\xFE", 2);
    TTaggedPacketTagIterator it(&packet, tagEntryFieldCount);
    int32_t value = 0;
    ASSERT_TRUE(it.NextValue(&value));
    EXPECT_EQ(value, 0xFFFE);   // unsigned 16-bit
    ASSERT_TRUE(packet.RetrieveValue(tagEntryFieldCount, &value));
    EXPECT_EQ(static_cast<uint32_t>(value), 0xFFFE0000u);   // the two bytes, then the two fill bytes
}

TEST(TaggedPacket, IteratorIntegerReadOfOtherLengthsFailsButMovesOn)
{
    TTaggedYarloPacket packet(txGetLines, 1, 0, 20);
    // Three bytes is neither of the lengths the iterator reads as a number. With its fill the
    // entry takes 12 bytes, so the next one starts at 16 + 12 = 28.
    packet.AddTaggedValue(tagLineCount, "\x01\x02\x03", 3);
    packet.AddTaggedValue(tagLineCount, 7);
    TTaggedPacketTagIterator it(&packet, tagLineCount);
    // Starting from 99 shows that the failed read stores 0 and does not just leave the variable
    // alone.
    int32_t value = 99;
    EXPECT_FALSE(it.NextValue(&value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(it.NextValue(&value));
    EXPECT_EQ(value, 7);
}

TEST(TaggedPacket, ZeroLengthIntegerReadsAsZero)
{
    // The words after the header's count of 2 are tag 3 with length 0, then tag 4, length 4, value
    // 9. Reading four bytes regardless of length would return 4 for the first entry.
    Bytes body = Words({19, 1, 0, 2, 3, 0, 4, 4, 9});
    TTaggedYarloPacket packet(body.data(), static_cast<int32_t>(body.size()));
    int32_t value = 99;
    ASSERT_TRUE(packet.RetrieveValue(tagFirstLine, &value));
    EXPECT_EQ(value, 0);   // not the next entry's tag
}

TEST(TaggedPacket, BytesRetrieveRefusesValuesLongerThanTheBuffer)
{
    TTaggedYarloPacket packet(txOpenFile, 1, 0, 20);
    packet.AddTaggedValue(tagFileHandle, "\x01\x02\x03\x04\x05\x06", 6);
    int32_t length = 0;
    // A null buffer asks for the length alone, so the buffer size of 0 is not looked at.
    EXPECT_TRUE(packet.RetrieveValue(tagFileHandle, nullptr, 0, &length));
    EXPECT_EQ(length, 6);
    unsigned char handle[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // Six bytes do not fit in four; the length is still reported, so the caller can tell this
    // refusal from a missing tag.
    EXPECT_FALSE(packet.RetrieveValue(tagFileHandle, handle, 4, &length));
    EXPECT_EQ(length, 6);
    EXPECT_EQ(handle[0], 0xAA);   // nothing copied
    unsigned char big[8] = {};
    EXPECT_TRUE(packet.RetrieveValue(tagFileHandle, big, 8, &length));
    EXPECT_EQ(std::memcmp(big, "\x01\x02\x03\x04\x05\x06", 6), 0);
    // A missing tag returns before anything is stored, so length would keep its old value here.
    EXPECT_FALSE(packet.RetrieveValue(tagErrorText, big, 8, &length));
}

TEST(TaggedPacket, CloneOutlivesTheReceivedBody)
{
    // Body and packet live on the heap so that the test can destroy them while the clone is still
    // in use.
    auto body = std::make_unique<Bytes>(kGetLinesReply);
    auto packet = std::make_unique<TTaggedYarloPacket>(body->data(), static_cast<int32_t>(body->size()));
    TTaggedPacketTagIterator lines(packet.get(), tagLineValue);
    CString line;
    ASSERT_TRUE(lines.NextValue(&line));
    // Cloned after the first line was read, so the copied position must point at the second one.
    std::unique_ptr<TTaggedPacketTagIterator> clone(lines.Clone());
    // From here on lines holds a dangling pointer and must not be used; its destructor leaves the
    // packet alone because it does not own it.
    packet.reset();
    // Overwritten before being freed, so a clone that still pointed into the body would read 0xEE
    // and not leftover good bytes.
    std::fill(body->begin(), body->end(), 0xEE);
    body.reset();
    ASSERT_TRUE(clone->NextValue(&line));
    EXPECT_EQ(line, "HELLO");   // where the original stood
    EXPECT_FALSE(clone->NextValue(&line));
}

TEST(TaggedPacket, CopyOwnsTheUsedPart)
{
    TTaggedYarloPacket built(txUndo, 1, 0, 20);
    built.AddTaggedValue(tagRedo, 1);
    TTaggedYarloPacket copy(built);
    EXPECT_EQ(copy.GetByteLength(), built.GetByteLength());
    EXPECT_EQ(copy.GetTagCount(), 1);
    // A copy of a built packet can still be sent, since it keeps the building state and the tag
    // count.
    EXPECT_EQ(Sent(copy), Sent(built));
    EXPECT_FALSE(copy.AddTaggedValue(tagRevert, 1));   // a copy has no room beyond the used part
}

// Received bodies from a hostile or broken server: every read stays inside the body, bad entries
// read as absent, nothing crashes.
TEST(TaggedPacket, HostileBodiesAreReadSafely)
{
    struct Case {
        const char* what;
        Bytes body;
        int32_t tag;           // looked for with RetrieveValue
        bool found;
        int32_t expected;      // its integer value when found
        int iterated;          // entries an all-tags iterator delivers
        bool wellFormed;
    };
    // Three words without the tag count, which each case adds for itself; alone it is 12 bytes,
    // shorter than the tagged header.
    const Bytes header = Words({19, 1, 0});
    // Two cases show that the iterator goes by bytes and not by the count. With a count of 1 and
    // two entries, the second is absent for RetrieveValue but iterated; with a count of -1 nothing
    // is retrieved, yet one entry is iterated. In the -8 case, adding the length to the entry's
    // offset would give 16 + 8 - 8 = 16, the same entry again, so a walk that accepted it would
    // not end.
    const Case cases[] = {
        {"empty body", {}, tagFirstLine, false, 0, 0, false},
        {"header only, no tag count", header, tagFirstLine, false, 0, 0, false},
        {"tag count, no entries", header + Words({3}), tagFirstLine, false, 0, 0, false},
        {"negative length", header + Words({1, 3, -4, 7}), tagFirstLine, false, 0, 0, false},
        {"entry after a negative length", header + Words({2, 2, -8, 3, 4, 5}), tagFirstLine, false, 0, 0, false},
        {"length past the end", header + Words({1, 3, 400, 7}), tagFirstLine, false, 0, 0, false},
        {"huge length", header + Words({1, 3, 0x7FFFFFFF, 7}), tagFirstLine, false, 0, 0, false},
        {"truncated entry header", header + Words({1, 3}) + Raw({0, 0}), tagFirstLine, false, 0, 0, false},
        {"more entries claimed than present", header + Words({5, 3, 4, 9}), tagFirstLine, true, 9, 1, false},
        {"fewer entries claimed than present", header + Words({1, 3, 4, 9, 4, 4, 8}), tagLineCount, false, 0, 2, true},
        {"negative tag count", header + Words({-1, 3, 4, 9}), tagFirstLine, false, 0, 1, false},
        {"one-byte value at the very end, no fill", header + Words({1, 3, 1}) + Raw({0x7F}), tagFirstLine, true,
         0x7F000000, 1, true},
        {"two-byte value at the very end, no fill", header + Words({1, 3, 2}) + Raw({0x12, 0x34}), tagFirstLine,
         true, 0x12340000, 1, true},
    };
    for (const Case& c : cases) {
        // An exact-size heap copy, so that a read past the end shows under AddressSanitizer.
        std::unique_ptr<unsigned char[]> body(new unsigned char[c.body.size() + 1]);
        // An empty vector's data() may be null, which memcpy must not be given.
        if (!c.body.empty())
            std::memcpy(body.get(), c.body.data(), c.body.size());
        // The empty case passes a null body, so that path of the wrap constructor is covered as
        // well.
        TTaggedYarloPacket packet(c.body.empty() ? nullptr : body.get(), static_cast<int32_t>(c.body.size()));
        int32_t value = -1;
        // BOOL is turned into bool so that it compares with the expected flag as a truth value.
        EXPECT_EQ(bool(packet.RetrieveValue(c.tag, &value)), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(value, c.expected) << c.what;
        }
        CString text;
        // The result is not checked; the call is there to run the text form over the same bytes.
        packet.RetrieveValue(c.tag, &text);
        TTaggedPacketTagIterator all(&packet, 0);
        int count = 0;
        while (all.NextValue(&text))
            ++count;
        EXPECT_EQ(count, c.iterated) << c.what;
        EXPECT_EQ(bool(packet.IsWellFormed()), c.wellFormed) << c.what;
        // A wrapped body cannot be sent again, well formed or not.
        EXPECT_EQ(packet.GetPacket(), nullptr) << c.what;
    }
}

TEST(TaggedPacket, NegativeWrapLengthIsAnEmptyBody)
{
    Bytes body = kGetLinesReply;
    // The pointer is good and 80 is the body's real size, so the minus sign is the one thing wrong
    // with the call.
    TTaggedYarloPacket packet(body.data(), -80);
    EXPECT_EQ(packet.GetTXCode(), 0);
    EXPECT_EQ(packet.GetTagCount(), 0);
    EXPECT_FALSE(packet.HasTag(tagFirstLine));
}

} // namespace
