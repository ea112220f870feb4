// Directory listings: reading line values, holding entries, and the orders of a listing.
#include "host/remotedir.h"

#include "protocol/taggedpacket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A line value: the fields as big-endian words, then the name part as given.
std::string Line(const std::vector<int32_t>& fields, const std::string& namePart)
{
    std::string value;
    for (int32_t f : fields) {
        // The unsigned copy makes the shifts well defined for negative fields, and each cast keeps
        // the low eight bits: -5 becomes FF FF FF FB.
        auto u = static_cast<uint32_t>(f);
        value += static_cast<char>(u >> 24);
        value += static_cast<char>(u >> 16);
        value += static_cast<char>(u >> 8);
        value += static_cast<char>(u);
    }
    return value + namePart;
}

// Builds the entry through ReadDirectoryLine, so its block has the same layout and room as one
// from a host line. The caller owns the result until a listing accepts it. A name starting with a
// blank loses that blank, and one starting with PATH= fails the expectation and gives null.
stRemoteDirectoryEntry* Entry(const std::string& name, int32_t type = kDirEntryText, int32_t size = 0,
                              int32_t date = 0, int32_t time = 0, int32_t code = 0)
{
    std::string value = Line({type, size, 0, 0, date, time, code}, name);
    stRemoteDirectoryEntry* entry = nullptr;
    EXPECT_EQ(ReadDirectoryLine(value.data(), static_cast<int32_t>(value.size()), 7, &entry), TDirLine::kEntry);
    return entry;
}

std::vector<std::string> Names(const TRemoteDirectory& listing)
{
    std::vector<std::string> names;
    for (long i = 0; i < listing.GetFileCount(); ++i)
        names.emplace_back(listing.GetDirectoryEntry(i)->name);
    return names;
}

} // namespace

// Checks both the verdict and the out pointer for each shape of line. The refused line with two
// fields has 8 bytes, and 8 / 4 = 2 is below the announced 7, so nothing is read; four fields in
// 16 bytes just fit and give an empty name.
TEST(RemoteDirectory, LineValuesBecomeEntriesOrAreSkipped)
{
    struct Case {
        const char* what;
        std::string value;
        long fields;
        TDirLine result;
        std::string name;
    } cases[] = {
        {"empty value", "", 7, TDirLine::kSkipped, ""},
        {"PATH= line", Line({6, 0, 0, 0, 0, 0, 0}, "PATH=/users/ann/"), 7, TDirLine::kSkipped, ""},
        {"PATH= without fields", "PATH=/x", 0, TDirLine::kSkipped, ""},
        {"one leading blank dropped", Line({1, 5, 0, 0, 0, 0, 0}, " a.txt"), 7, TDirLine::kEntry, "a.txt"},
        {"two leading blanks keep one", Line({1, 5, 0, 0, 0, 0, 0}, "  a.txt"), 7, TDirLine::kEntry, " a.txt"},
        {"fields beyond the value refused", Line({1, 2}, ""), 7, TDirLine::kSkipped, ""},
        {"negative field count refused", "abcdefgh", -1, TDirLine::kSkipped, ""},
        {"name of raw bytes", Line({1, 0, 0, 0}, std::string("\xff\x01\x7f\xe9z", 5)), 4, TDirLine::kEntry,
         std::string("\xff\x01\x7f\xe9z", 5)},
        {"fields only, empty name", Line({1, 0, 0, 0}, ""), 4, TDirLine::kEntry, ""},
    };
    for (const Case& c : cases) {
        stRemoteDirectoryEntry* entry = nullptr;
        EXPECT_EQ(ReadDirectoryLine(c.value.data(), static_cast<int32_t>(c.value.size()), c.fields, &entry), c.result)
            << c.what;
        if (c.result == TDirLine::kEntry) {
            ASSERT_NE(entry, nullptr) << c.what;
            EXPECT_EQ(std::string(entry->name), c.name) << c.what;
        } else {
            EXPECT_EQ(entry, nullptr) << c.what;
        }
        // Also reached with null for the skipped lines, which free ignores.
        FreeDirectoryEntry(entry);
    }
}

TEST(RemoteDirectory, FieldsMapToTheEntryAndMissingFieldsStayZero)
{
    // Nine fields put the name at offset 36; 77 and 88 lie beyond the seven that are kept and must
    // not end up in the name.
    std::string value = Line({3, 4096, 80, 9, 20260314, 213005, 1052, 77, 88}, "SRC1");
    stRemoteDirectoryEntry* entry = nullptr;
    ASSERT_EQ(ReadDirectoryLine(value.data(), static_cast<int32_t>(value.size()), 9, &entry), TDirLine::kEntry);
    EXPECT_EQ(entry->type, 3);
    EXPECT_EQ(entry->size, 4096);
    EXPECT_EQ(entry->recordLength, 80);
    EXPECT_EQ(entry->fourth, 9);
    EXPECT_EQ(entry->date, 20260314);
    EXPECT_EQ(entry->time, 213005);
    EXPECT_EQ(entry->fileCode, 1052);
    EXPECT_STREQ(entry->name, "SRC1");
    FreeDirectoryEntry(entry);

    // This line has no date, time or file code, so those keep the zeros of the fresh block. The
    // negative size shows that fields are read as signed.
    value = Line({1, -5, 80, 0}, "short");
    // The pointer still holds the freed block here; ReadDirectoryLine sets it to null before
    // anything else.
    ASSERT_EQ(ReadDirectoryLine(value.data(), static_cast<int32_t>(value.size()), 4, &entry), TDirLine::kEntry);
    EXPECT_EQ(entry->size, -5);
    EXPECT_EQ(entry->date, 0);
    EXPECT_EQ(entry->time, 0);
    EXPECT_EQ(entry->fileCode, 0);
    FreeDirectoryEntry(entry);
}

// Ten lines against a capacity of ten yield eight entries, since the empty line and the PATH= line
// take no place in the listing.
TEST(RemoteDirectory, ServerCountIncludesSkippedLinesAndTheListingRefusesMoreThanItsCapacity)
{
    TRemoteDirectory listing(10);
    std::vector<std::string> lines;
    for (int i = 0; i < 8; ++i)
        lines.push_back(Line({1, i, 0, 0, 0, 0, 0}, " f" + std::to_string(i)));
    lines.insert(lines.begin() + 3, "");
    // The index counts the empty line already put in, so this line lands between f3 and f4.
    lines.insert(lines.begin() + 5, Line({6, 0, 0, 0, 0, 0, 0}, "PATH=/home/"));
    for (const std::string& line : lines) {
        stRemoteDirectoryEntry* entry = nullptr;
        if (ReadDirectoryLine(line.data(), static_cast<int32_t>(line.size()), 7, &entry) == TDirLine::kEntry) {
            EXPECT_TRUE(listing.AddDirectoryEntry(entry));
        }
    }
    EXPECT_EQ(listing.GetFileCount(), 8);
    EXPECT_EQ(listing.GetDirectoryEntry(8), nullptr);
    EXPECT_EQ(listing.GetDirectoryEntry(-1), nullptr);

    TRemoteDirectory full(1);
    EXPECT_TRUE(full.AddDirectoryEntry(Entry("a")));
    // A refused entry stays with the test, which has to free it.
    stRemoteDirectoryEntry* extra = Entry("b");
    EXPECT_FALSE(full.AddDirectoryEntry(extra));
    FreeDirectoryEntry(extra);
    EXPECT_FALSE(full.AddDirectoryEntry(nullptr));
}

// Sorts the same seven entries by name, size, date and file code. Upper case comes before lower
// case and bytes above 7F after both, because names compare as unsigned bytes. Descending order
// reverses ties too: Alpha and alpha both have size 100, and alpha then comes first.
TEST(RemoteDirectory, SortOrdersKeepDirectoriesFirst)
{
    // Made afresh for each case, since a sort would hand its reordered listing to the next one.
    auto make = [] {
        auto listing = std::make_unique<TRemoteDirectory>(8);
        listing->AddDirectoryEntry(Entry("beta", kDirEntryText, 300, 20250101, 120000, 1052));
        listing->AddDirectoryEntry(Entry("Alpha", kDirEntryText, 100, 20240101, 0, 0));
        listing->AddDirectoryEntry(Entry("alpha", kDirEntryText, 100, 20260101, 0, 1030));
        listing->AddDirectoryEntry(Entry("sub", kDirEntryDirectory, 4096, 20200101, 0, 0));
        listing->AddDirectoryEntry(Entry("big", kDirEntryDirectory, 8192, 20210101, 0, 0));
        listing->AddDirectoryEntry(Entry("\xffnodate", kDirEntryText, 5, 0, 0, 0));
        listing->AddDirectoryEntry(Entry("\xe9t\xe9", kDirEntryText, 7, 20250101, 120000, 0));
        return listing;
    };
    struct Case {
        const char* what;
        void (TRemoteDirectory::*sort)();
        tSortDirection direction;
        std::vector<std::string> names;
    } cases[] = {
        {"name ascending", &TRemoteDirectory::SortEntriesByName, 1,
         {"big", "sub", "Alpha", "alpha", "beta", "\xe9t\xe9", "\xffnodate"}},
        {"name descending", &TRemoteDirectory::SortEntriesByName, 2,
         {"sub", "big", "\xffnodate", "\xe9t\xe9", "beta", "alpha", "Alpha"}},
        {"size ascending", &TRemoteDirectory::SortEntriesBySize, 1,
         {"sub", "big", "\xffnodate", "\xe9t\xe9", "Alpha", "alpha", "beta"}},
        {"size descending", &TRemoteDirectory::SortEntriesBySize, 2,
         {"big", "sub", "beta", "alpha", "Alpha", "\xe9t\xe9", "\xffnodate"}},
        // An entry without a date falls back to its name against every other; equal moments by name.
        {"date ascending", &TRemoteDirectory::SortEntriesByDate, 1,
         {"sub", "big", "Alpha", "beta", "\xe9t\xe9", "alpha", "\xffnodate"}},
        // Empty mnemonics (code 0) first, then "EDTCT " (1052) before "NMPRG " (1030).
        {"file code ascending", &TRemoteDirectory::SortEntriesByFilecode, 1,
         {"big", "sub", "Alpha", "\xe9t\xe9", "\xffnodate", "beta", "alpha"}},
    };
    for (const Case& c : cases) {
        auto listing = make();
        // Must precede the sort: setting the direction does not reorder what the listing already
        // holds.
        listing->SetSortDirection(c.direction);
        (listing.get()->*c.sort)();
        EXPECT_EQ(Names(*listing), c.names) << c.what;
    }
}

TEST(RemoteDirectory, TypeSortAndTinyListingsChangeNothing)
{
    // With no entry or just one, each gap is at least the count, so no pass of the sort does any
    // work.
    TRemoteDirectory empty(0);
    empty.SortEntriesByName();
    EXPECT_EQ(empty.GetFileCount(), 0);

    TRemoteDirectory one(1);
    one.AddDirectoryEntry(Entry("only"));
    one.SetSortDirection(2);
    one.SortEntriesBySize();
    EXPECT_EQ(Names(one), std::vector<std::string>{"only"});

    TRemoteDirectory two(2);
    two.AddDirectoryEntry(Entry("z"));
    two.AddDirectoryEntry(Entry("a"));
    two.SortEntriesByType();
    EXPECT_EQ(Names(two), (std::vector<std::string>{"z", "a"}));
}

// 20000 entries exceed the largest gap, 4095, so all 12 passes do work. The second round starts
// from the ascending result and has to reverse it within the directories and within the files.
TEST(RemoteDirectory, ShellSortOrdersLargeListings)
{
    const long count = 20000;
    TRemoteDirectory listing(count);
    for (long i = 0; i < count; ++i) {
        char name[16];
        // 7919 shares no factor with 20000, so the names are f00000 to f19999 in mixed order
        // without duplicates; the checks below can therefore demand a strict order.
        std::snprintf(name, sizeof name, "f%05ld", (i * 7919) % count);
        listing.AddDirectoryEntry(Entry(name, i % 97 == 0 ? kDirEntryDirectory : kDirEntryText, 0));
    }
    for (tSortDirection direction : {1, 2}) {
        listing.SetSortDirection(direction);
        listing.SortEntriesByName();
        for (long i = 1; i < count; ++i) {
            // The fixed direction 1 has no effect on two entries of the same type, so the sign is
            // then the plain name order.
            int order = CompareSortByName(1, listing.GetDirectoryEntry(i - 1), listing.GetDirectoryEntry(i));
            // True where neighbours differ in type, which may happen only at the step from the
            // last directory to the first file.
            const bool dirsFirst = listing.GetDirectoryEntry(i - 1)->type != listing.GetDirectoryEntry(i)->type;
            if (dirsFirst) {
                ASSERT_EQ(listing.GetDirectoryEntry(i - 1)->type, kDirEntryDirectory) << i;
            } else {
                ASSERT_TRUE(direction == 1 ? order < 0 : order > 0) << i;
            }
        }
    }
}

// The first reply carries both a code and a text, and the text wins; the second has only code 33,
// so the sentence comes from ServerErrorText.
TEST(RemoteDirectory, ErrorTextComesFromTheReplyOrTheServerCode)
{
    TTaggedYarloPacket withText(txOpenFile, 1, 0, 64);
    withText.AddTaggedValue(tagErrorCode, 33);
    withText.AddTaggedValue(tagErrorText, CString("No such group"));
    // The finished packet's words go into a second packet object, so the values are read back from
    // packed data and not from the object that was filled.
    DWORD* body = withText.GetPacket();
    TTaggedYarloPacket reply(body, withText.GetByteLength());
    EXPECT_STREQ(DirectoryErrorText(reply).GetString(), "Unable to get the directory listing. No such group.");

    TTaggedYarloPacket codeOnly(txOpenFile, 1, 0, 64);
    codeOnly.AddTaggedValue(tagErrorCode, 33);
    DWORD* body2 = codeOnly.GetPacket();
    TTaggedYarloPacket reply2(body2, codeOnly.GetByteLength());
    EXPECT_STREQ(DirectoryErrorText(reply2).GetString(),
                 "Unable to get the directory listing. Non-existent directory in directory open transaction. "
                 "(Server error 33).");
}
