/*
 * Checks the script descriptor reader against four shipped resources, damaged copies of them and
 * an empty descriptor. The helpers read and change little-endian words in a byte copy, so a test
 * can find a table through the directory, overwrite one word and expect one exact error code.
 * FillCopy runs each damaged copy through a fresh descriptor. The name tests go through the
 * application proxy as well as the descriptor itself, since both must agree on what counts as a
 * match.
 */
#include "script/scriptdesc.h"

#include "script/appproxy.h"
#include "script/conntmplproxy.h"
#include "script/datetimeproxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Resource(long number)
{
    size_t size = 0;
    const unsigned char* data = FindScriptDescriptorResource(number, size);
    return data ? std::vector<unsigned char>(data, data + size) : std::vector<unsigned char>();
}

// Joins four bytes, lowest first, and doesn't check the range: the caller must keep at + 3 inside
// r. The bytes 56 34 12 00 read as 0x123456.
uint32_t Get(const std::vector<unsigned char>& r, size_t at)
{
    return static_cast<uint32_t>(r[at]) | static_cast<uint32_t>(r[at + 1]) << 8 | static_cast<uint32_t>(r[at + 2]) << 16 |
           static_cast<uint32_t>(r[at + 3]) << 24;
}

// The inverse of Get, with the same byte order and the same need for four bytes at that offset.
void Put(std::vector<unsigned char>& r, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        r[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// The offset of table id in the directory of a shipped resource.
size_t Table(const std::vector<unsigned char>& r, uint32_t id)
{
    // The table count is at byte 52 and the directory starts at 56, with an id and an offset of
    // four bytes each. Entry 3 thus has its id at 80 and its offset at 84.
    for (uint32_t i = 0; i < Get(r, 52); ++i)
        if (Get(r, 56 + 8 * i) == id)
            return Get(r, 60 + 8 * i);
    return 0;
}

// Also checks that a descriptor counts as loaded exactly when Fill succeeds, so each damaged case
// proves that a refused resource leaves it empty.
long FillCopy(const std::vector<unsigned char>& r)
{
    // An exact-size heap copy, so that a read past the end is caught by the address checker.
    std::vector<unsigned char> copy(r);
    CScriptDescriptor descriptor;
    const long result = descriptor.Fill(copy.data(), copy.size());
    EXPECT_EQ(descriptor.IsLoaded(), result == kSDLOK);
    return result;
}

} // namespace

TEST(ScriptDescriptor, ShippedResourcesLoadWithTheirCounts)
{
    struct {
        long number;
        const char* classCode;
        const char* date;
        long vocabulary, properties, methods;
    } const cases[] = {
        {186, "APPL", "19971202", 130, 70, 20},
        {197, "CONN", "19971202", 15, 9, 2},
        {226, "DATE", "19990514", 50, 37, 9},
        {246, "CONT", "20000802", 13, 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        std::vector<unsigned char> r = Resource(c.number);
        ASSERT_FALSE(r.empty());
        CScriptDescriptor d;
        ASSERT_EQ(d.Fill(r.data(), r.size()), kSDLOK);
        // FourCharCode takes an array of five characters, but the table holds plain pointers. The
        // cast works because each class code is a literal of four characters and its zero; a
        // shorter one would be read past its end. "CONT" gives 0x434F4E54.
        EXPECT_EQ(static_cast<long>(d.ClassCode()), FourCharCode(*reinterpret_cast<const char(*)[5]>(c.classCode)));
        EXPECT_STREQ(d.Date(), c.date);
        EXPECT_EQ(d.VocabularyCount(), c.vocabulary);
        EXPECT_EQ(d.PropertyCount(), c.properties);
        EXPECT_EQ(d.MethodCount(), c.methods);
    }
    // Starts at 1 so that the check below proves the lookup writes 0 itself when there is no such
    // resource.
    size_t size = 1;
    EXPECT_EQ(FindScriptDescriptorResource(188000, size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(ScriptDescriptor, DamagedResourcesAreRefusedWithTheirCode)
{
    const std::vector<unsigned char> good = Resource(246);
    ASSERT_FALSE(good.empty());
    const size_t vocabulary = Table(good, 1), properties = Table(good, 2), methods = Table(good, 3),
                 pool = Table(good, 4);
    // A table begins with its entry count, so its first entry lies four bytes further on.
    const size_t firstEntry = vocabulary + 4;
    const size_t firstMethod = methods + 4;
    // Each row overwrites one word. Rows that change the directory rely on tables 1 to 4 standing
    // there in that order: 56 + 8 * i is the id of table i + 1 and 60 + 8 * i its offset. Writing
    // the id 9 makes a table vanish without moving any data.
    struct {
        const char* what;
        size_t at;
        uint32_t value;
        long code;
    } const cases[] = {
        {"magic", 8, 0x12345678u, kSDLBadMagic},
        {"three tables", 52, 3, kSDLTooFewTables},
        {"257 tables", 52, 257, kSDLBadDirectory},
        {"directory past the end", 52, 200, kSDLBadDirectory},
        {"no pool", 56 + 3 * 8, 9, kSDLNoPool},
        {"pool offset past the end", 60 + 3 * 8, 0x7FFFFFF0u, kSDLBadPool},
        {"pool longer than the resource", pool, 0x7FFFFFFFu, kSDLBadPool},
        {"pool running past the end", pool, static_cast<uint32_t>(good.size()), kSDLBadPool},
        {"no vocabulary", 56, 9, kSDLBadVocabulary},
        {"vocabulary not aligned", 60, static_cast<uint32_t>(vocabulary + 2), kSDLBadVocabulary},
        {"vocabulary past the end", 60, 0xFFFFFFF0u, kSDLBadVocabulary},
        {"vocabulary count past the end", vocabulary, 0x40000000u, kSDLBadVocabulary},
        {"entry past the end", firstEntry, 0x10000000u, kSDLEntryPastEnd},
        {"entry without form", firstEntry + 8, 0, kSDLEntryWithoutForm},
        {"form without variant", firstEntry + 12, 0, kSDLBadVariants},
        {"variants past the entry", firstEntry + 12, 5, kSDLBadVariants},
        {"variant outside the pool", firstEntry + 20, 0x00FFFFFFu, kSDLVariantOutsidePool},
        {"variant length outside the pool", firstEntry + 24, 0x00FFFFFFu, kSDLVariantOutsidePool},
        {"no properties", 56 + 8, 9, kSDLNoProperties},
        {"properties not aligned", 60 + 8, static_cast<uint32_t>(properties + 1), kSDLPropertyAlignment},
        {"property count past the end", properties, 0x10000000u, kSDLBadPropertyTable},
        {"negative property count", properties, 0xFFFFFFFFu, kSDLBadPropertyTable},
        {"property offset past the end", 60 + 8, 0xFFFFFFF0u, kSDLBadPropertyTable},
        {"property key unknown", properties + 8, 0x12345678u, kSDLPropertyKeyMissing},
        {"no methods", 56 + 16, 9, kSDLNoMethods},
        {"methods not aligned", 60 + 16, static_cast<uint32_t>(methods + 2), kSDLMethodAlignment},
        {"negative method count", methods, 0x80000000u, kSDLBadMethodTable},
        {"method count past the end", methods, 1000, kSDLBadMethodTable},
        {"method entry past the end", firstMethod, 0x01000000u, kSDLBadMethodTable},
        {"method parameters past the entry", firstMethod + 24, 50, kSDLBadMethodTable},
        {"method key unknown", firstMethod + 4, 0x12345678u, kSDLMethodKeyMissing},
        {"parameter key unknown", firstMethod + 32, 0x12345678u, kSDLParameterKeyMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row keeps the damage to a single word, so the code can only come
        // from that row.
        std::vector<unsigned char> bad = good;
        Put(bad, c.at, c.value);
        EXPECT_EQ(FillCopy(bad), c.code);
    }
}

TEST(ScriptDescriptor, EveryTruncationFailsWithoutReadingPastTheEnd)
{
    for (long number : {186L, 197L, 226L, 246L}) {
        const std::vector<unsigned char> good = Resource(number);
        // The longest cut tried is four bytes short: a resource of 100 bytes is tested at sizes 0
        // to 96. Nothing is claimed about losing only one to three bytes.
        for (size_t size = 0; size < good.size() - 3; ++size)
            EXPECT_NE(FillCopy(std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(size))), kSDLOK)
                << number << " cut to " << size;
    }
}

TEST(ScriptDescriptor, NamesMatchWholeVariantsWithoutCaseAndWithBlanksJoined)
{
    // Name lookup needs no application behind the proxy, so null is enough here.
    CAppProxyObject application(nullptr);
    const long files = FourCharCode("docs");
    for (const char* name : {"FILES", "Files", "files", "file"})
        EXPECT_EQ(application.PropertyIDFromName(name), files) << name;
    // Part of a variant is no match, and the proxy reports an unknown name as 0.
    EXPECT_EQ(application.PropertyIDFromName("fil"), 0);
    // "connection" first meets a parameter of that name, so it names no property.
    EXPECT_EQ(application.PropertyIDFromName("connection"), 0);
    EXPECT_EQ(application.PropertyIDFromName("connections"), FourCharCode("cons"));
    EXPECT_EQ(application.MethodIDFromName("OpenConnection"), FourCharCode("OCON"));
    // A run of blanks shrinks to one blank but doesn't disappear, so this still differs from
    // "OpenConnection".
    EXPECT_EQ(application.MethodIDFromName("open  connection"), 0);
    const std::string longName(300, 'a');
    EXPECT_EQ(application.MethodIDFromName(longName.c_str()), 0);

    CScriptDescriptor descriptor;
    const std::vector<unsigned char> r = Resource(186);
    ASSERT_EQ(descriptor.Fill(r.data(), r.size()), kSDLOK);
    long token = 0;
    uint32_t key = 0;
    // The key found by the successful match that follows is used by the vocabulary checks below.
    EXPECT_EQ(descriptor.MatchToken("Yarlo  Language  C", 18, &token, &key), kSDLNoMatch);
    EXPECT_EQ(descriptor.MatchToken("YarloLanguageC", 14, &token, &key), kSDLOK);
    char name[8];
    // Goes in as the buffer size, 8, and comes back as the full name length, 14. The eight bytes
    // copied have no terminating zero, which is why the string below is built with an explicit
    // size.
    long length = sizeof name;
    EXPECT_EQ(descriptor.GetVocabularyString(key, 0, 0, name, &length), kSDLOK);
    EXPECT_EQ(length, 14);
    EXPECT_EQ(std::string(name, sizeof name), "YarloLan");
    // The entry has one form with one variant, both counted from 0, so index 1 is already out of
    // range for either.
    EXPECT_EQ(descriptor.GetVocabularyString(key, 1, 0, nullptr, &length), kSDLFormIndex);
    EXPECT_EQ(descriptor.GetVocabularyString(key, 0, 1, nullptr, &length), kSDLVariantIndex);
    EXPECT_EQ(descriptor.TokenMatches(longName.c_str(), 300, key), kSDLNoMatch);
    // An unknown key has its own code, distinct from a known key whose variants don't match.
    EXPECT_EQ(descriptor.TokenMatches("x", 1, 0x7777), kSDLNoKey);
    EXPECT_EQ(descriptor.GetMethodParameter(FourCharCode("ODOC"), 7, nullptr, nullptr, nullptr), kSDLParameterIndex);
    EXPECT_EQ(descriptor.GetMethodByMID(FourCharCode("XXXX"), nullptr, nullptr, nullptr, nullptr), kSDLMethodNotFound);
    // The resource has 70 properties, so 69 is the last valid index.
    EXPECT_EQ(descriptor.GetPropertyByIndex(70, nullptr, nullptr, nullptr, nullptr), kSDLPropertyIndex);
}

TEST(ScriptDescriptor, AnEmptyDescriptorKnowsNoNames)
{
    CScriptDescriptor empty;
    // Starts at 5 to show that a failed match still resets the token to 0.
    long token = 5;
    EXPECT_EQ(empty.MatchToken("Name", 4, &token, nullptr), kSDLNoMatch);
    EXPECT_EQ(token, 0);
    EXPECT_EQ(empty.TokenMatches("Name", 4, 1), kSDLNoKey);
    EXPECT_EQ(empty.GetPropertyByIndex(0, nullptr, nullptr, nullptr, nullptr), kSDLPropertyIndex);
}
