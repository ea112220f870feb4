/*
 * Pins down what the scrambler promises: its tables undo each other, one known text keeps its
 * scrambled bytes, and decoding gives back the original. The round trip uses a shared text that
 * holds each byte value and runs past position 255, where the position offset wraps. The death
 * tests construct CCrypt with a bad version, which ends the process, so gtest runs them in a child
 * process and matches what it prints to standard error.
 */
#include "protocol/scrambler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Value b stands at positions b and b + 256, whose offsets are equal mod 256, so both rounds
// scramble alike; the 100 zeros at positions 512 to 611 get offsets 0 to 99.
std::string AllBytesTwice()
{
    std::string text;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b)
            text.push_back(static_cast<char>(b));
    text += std::string(100, '\0');
    return text;   // 612 bytes, zero bytes included
}

TEST(Scrambler, TablesAreAPermutationAndItsInverse)
{
    std::set<int> values;
    for (int b = 0; b < 256; ++b) {
        values.insert(kCryptSubstitution[b]);
        EXPECT_EQ(kCryptInverse[kCryptSubstitution[b]], b);
        // A value that mapped to itself would come out unchanged at position 0.
        EXPECT_NE(kCryptSubstitution[b], b) << "byte value " << b << " maps to itself";
    }
    EXPECT_EQ(values.size(), 256u);
}

TEST(Scrambler, KnownScrambleNeverChanges)
{
    // The client, its template files and the server must agree on these bytes for good.
    CCrypt crypt(1);
    CString text("secret");
    crypt.Encode(&text);
    // The letter e sits at positions 1 and 4: 0x12 - 1 and 0x15 - 4 both give 0x11, its table
    // value.
    const unsigned char expected[] = {0x41, 0x12, 0xA0, 0xF8, 0x15, 0x15};
    ASSERT_EQ(text.GetLength(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<unsigned char>(text[i]), expected[i]) << "position " << i;
}

TEST(Scrambler, DecodeRestoresEveryTextInEveryForm)
{
    CCrypt crypt(1);
    const std::string original = AllBytesTwice();

    CString viaString(original);
    crypt.Encode(&viaString);
    EXPECT_NE(viaString.str(), original);
    EXPECT_EQ(viaString.GetLength(), static_cast<int>(original.size()));
    crypt.Decode(&viaString);
    EXPECT_EQ(viaString.str(), original);

    std::string viaChars = original;
    crypt.Encode(viaChars.data(), static_cast<int>(viaChars.size()));
    std::string viaBytes = original;
    crypt.Encode(reinterpret_cast<unsigned char*>(viaBytes.data()), static_cast<int>(viaBytes.size()));
    // Plain char may be signed; equal results show that bytes from 0x80 up pick the same table
    // entry in both forms.
    EXPECT_EQ(viaChars, viaBytes);
    crypt.Decode(viaChars.data(), static_cast<int>(viaChars.size()));
    EXPECT_EQ(viaChars, original);
}

TEST(Scrambler, ResultDependsOnThePosition)
{
    CCrypt crypt(1);
    std::string zeros(255, '\0');
    crypt.Encode(zeros.data(), static_cast<int>(zeros.size()));
    EXPECT_EQ(static_cast<unsigned char>(zeros[0]), kCryptSubstitution[0]);
    std::set<unsigned char> distinct(zeros.begin(), zeros.end());
    EXPECT_EQ(distinct.size(), zeros.size());   // equal bytes less than 256 apart scramble differently
    EXPECT_EQ(static_cast<unsigned char>(zeros[1]), static_cast<unsigned char>(kCryptSubstitution[0] + 1));
}

TEST(Scrambler, EmptyTextIsUnchanged)
{
    CCrypt crypt(1);
    CString empty;
    crypt.Encode(&empty);
    crypt.Decode(&empty);
    EXPECT_TRUE(empty.IsEmpty());
    char byte = 'x';
    crypt.Encode(&byte, 0);
    crypt.Decode(&byte, 0);
    EXPECT_EQ(byte, 'x');
}

TEST(Scrambler, StringFormKeepsZeroBytesOfTheScrambledText)
{
    // Find a two-byte text whose scrambled form holds a zero byte, and check it survives.
    CCrypt crypt(1);
    const int zeroAt0 = kCryptInverse[0];   // scrambles to 0 at position 0
    // The Z would be lost if the text were cut at its first zero byte.
    CString text(std::string{static_cast<char>(zeroAt0), 'Z'});
    crypt.Encode(&text);
    ASSERT_EQ(text.GetLength(), 2);
    EXPECT_EQ(text[0], '\0');
    crypt.Decode(&text);
    EXPECT_EQ(text, CString(std::string{static_cast<char>(zeroAt0), 'Z'}));
}

TEST(ScramblerDeathTest, UnknownVersionEndsTheProgram)
{
    EXPECT_DEATH({ CCrypt crypt(2); }, "CCrypt called with an unknown version# 2\\.");
}

TEST(ScramblerDeathTest, UnknownVersionIsReportedThroughTheHandler)
{
    // The handler is set in the child process, so other tests are unaffected; the prefix tells its
    // output from the default's.
    EXPECT_DEATH(
        {
            SetCryptFailureHandler([](const char* message) { fprintf(stderr, "handled: %s\n", message); });
            CCrypt crypt(0);
        },
        "handled: CCrypt called with an unknown version# 0\\.");
}

} // namespace
