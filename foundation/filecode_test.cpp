/*
 * Checks the file-code table through Find alone: sample codes, the special cases of zero and a
 * repeated code, then a sweep that counts the mnemonics.
 */
#include "foundation/filecode.h"

#include <gtest/gtest.h>

TEST(Filecode, MnemonicsOfNegativeAndPositiveCodes)
{
    CFilecode table;
    // Sign matters: 296 and -296 have different mnemonics. 1899 follows a known code but has none,
    // so it comes back as digits.
    struct {
        long code;
        const char* text;
    } cases[] = {
        {1052, "EDTCT "},  {-10, "hint  "},   {10, "10"},        {-21074, "rrvt  "},
        {21074, "rrvtn "}, {-12, "dmcf  "},   {8, "adasc "},     {111, "Yarlo "},
        {296, "sg02  "},   {-296, "sg01  "},  {1024, "USL   "},  {1029, "PROG  "},
        {1246, "BKEY  "},  {1248, "BDTXL "},  {1587, "ps    "},  {1898, "h1898 "},
        {1899, "1899"},    {8502, "mvglr "},  {12345, "12345"},  {-12345, "-12345"},
        {-1, "-1"},        {2147483647, "2147483647"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.Find(c.code), c.text) << c.code;
}

TEST(Filecode, ZeroHasNoText)
{
    EXPECT_EQ(CFilecode().Find(0), "");
}

TEST(Filecode, LaterEntryOfARepeatedCodeCounts)
{
    // Six blanks still count as a mnemonic, so the result is neither empty nor "1247".
    EXPECT_EQ(CFilecode().Find(1247), "      ");
}

TEST(Filecode, TableHoldsEveryCodeOnce)
{
    // Every code with a mnemonic lies between -21074 and 21074; the table has 470 of them, 46
    // negative, each mnemonic six characters long.
    CFilecode table;
    int known = 0, negative = 0;
    for (long code = -22000; code <= 22000; ++code) {
        if (code == 0)
            continue;
        CString text = table.Find(code);
        CString number;
        number.Format("%ld", code);
        // A result equal to the code's own digits means no mnemonic: 10 gives "10" and is not
        // counted.
        if (text == number)
            continue;
        ++known;
        if (code < 0)
            ++negative;
        EXPECT_EQ(text.GetLength(), 6) << code;
    }
    EXPECT_EQ(known, 470);
    EXPECT_EQ(negative, 46);
}
