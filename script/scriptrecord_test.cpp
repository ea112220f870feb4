// Record values: items and their ownership, growth, look-ups, text form, search and the flat form.
#include "script/linesource.h"
#include "script/scriptproxy.h"
#include "script/scriptrecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the result from pointer and length, so a zero byte inside the text would not cut it
// short.
std::string Text(const CScriptRecord& record)
{
    TDynString text;
    record.ConvertToString(text);
    return std::string(text.StringRef(), static_cast<size_t>(text.GetLength()));
}

utSymbolValue Int(int32_t v)
{
    utSymbolValue value{};
    value.fInteger = v;
    return value;
}

// A counted object that reports its own deletion.
class CTestObject : public CScriptProxyObject {
public:
    explicit CTestObject(bool* deleted) : fDeleted(deleted) {}
    ~CTestObject() override { *fDeleted = true; }
    CString GetIDString() override { return "doc1"; }

private:
    // Belongs to the test and is written in the destructor, so it has to outlive the object.
    bool* fDeleted;
};

// Writes a flat record the way the compiler stores a constant.
struct FlatWriter {
    // Starts with eight zero bytes as room for the record header, which Finish fills in once the
    // size and count are known.
    std::vector<char> bytes = std::vector<char>(8, 0);
    int count = 0;
    // Appends one entry. Left at -1, the length field is computed: name "i" with a 4-byte value
    // gives 16 + 4 + 4 = 24. A given length lets a test write an entry that is too short for its
    // contents.
    void Entry(int32_t type, const std::string& name, const void* value, int32_t valueLength, int32_t lengthField = -1)
    {
        auto r4 = [](int32_t n) { return (n + 3) & ~3; };
        const int32_t nameLength = static_cast<int32_t>(name.size());
        const int32_t length = lengthField >= 0 ? lengthField : 16 + r4(nameLength) + r4(valueLength);
        // The length comes first because the record constructor reads the first four bytes of an
        // entry to find the next one.
        int32_t header[4] = {length, type, valueLength, nameLength};
        // The entry takes the room its length field gives, holding what fits of name and value.
        const size_t at = bytes.size();
        // Sized for the full name and value whatever the length field says, so the copies below
        // stay inside the buffer; the resize then cuts it to the stated length.
        std::vector<char> entry(static_cast<size_t>(16 + r4(nameLength) + r4(valueLength)), 0);
        memcpy(&entry[0], header, 16);
        memcpy(&entry[16], name.data(), name.size());
        memcpy(&entry[16 + static_cast<size_t>(r4(nameLength))], value, static_cast<size_t>(valueLength));
        entry.resize(static_cast<size_t>(r4(length)), 0);
        bytes.insert(bytes.begin() + static_cast<long>(at), entry.begin(), entry.end());
        ++count;
    }
    // Writes the header over the reserved bytes. The result points into the vector, so it is good
    // only while the writer lives and no further entry is added.
    const tScriptRecord* Finish()
    {
        int32_t header[2] = {static_cast<int32_t>(bytes.size()), count};
        memcpy(bytes.data(), header, 8);
        return reinterpret_cast<const tScriptRecord*>(bytes.data());
    }
};

} // namespace

TEST(ScriptRecord, TextForm)
{
    bool deleted = false;   // outlives the record, which deletes the object with it
    CScriptRecord empty;
    EXPECT_EQ(Text(empty), "{}");
    CScriptRecord record;
    record.AddItem(TDynString(), int32_t{1});
    record.AddItem("a", 2.5);
    record.AddItem("q", "say \"hi\"");
    auto* nested = new CScriptRecord;
    nested->AddItem(TDynString(), int32_t{7});
    // The item takes the nested record and the outer record takes the item, so nothing here is
    // deleted by hand.
    record.Concatenate(new CScriptRecordItem("n", nested));
    auto* object = new CTestObject(&deleted);
    // Passes on the reference the object was created with, which leaves the record as its only
    // holder.
    record.AddItem("o", object);
    // A kind that ConvertToString has no case for, used to reach its fallback text.
    record.Concatenate(new CScriptRecordItem("u", kSymReference, Int(0), true));
    EXPECT_EQ(Text(record), "{1, a: 2.5, q: \"say \"hi\"\", n: {7}, o: <Object: doc1>, u: <unknown type>}");
    EXPECT_FALSE(deleted);
}

TEST(ScriptRecord, GrowsInSteps)
{
    CScriptRecord record;
    for (int i = 0; i < 64; ++i)
        record.AddItem(TDynString(), int32_t{i});
    // The first item allocates 64 slots and the next 63 fill them without growing.
    EXPECT_EQ(record.GetCapacity(), 64);
    record.AddItem(TDynString(), int32_t{64});
    EXPECT_EQ(record.GetCapacity(), 128);
    for (int i = 0; i < 10000; ++i)
        record.AddItem(TDynString(), int32_t{i});
    EXPECT_EQ(record.GetCapacity() % 64, 0);
    // Doubling from 128 reaches 16384 for 10065 items, below the bound of 20194. Growth that
    // overshot by more than about double would fail here.
    EXPECT_LT(record.GetCapacity(), 2 * 10065 + 64);
}

TEST(ScriptRecord, LookupsAndReplacement)
{
    CScriptRecord record;
    record.AddItem("A", int32_t{1});
    record.AddItem("a", int32_t{2});
    // Adding does not look for duplicates, so both items exist, and the search ignores case and
    // stops at the first.
    EXPECT_EQ(record.GetAt("a")->fValue.fInteger, 1);
    EXPECT_EQ(record.FindItem("A"), 0);
    EXPECT_EQ(record.FindItem("B"), -1);
    EXPECT_EQ(record.GetAt(2), nullptr);
    EXPECT_EQ(record.GetAt(-1), nullptr);
    // No item has this name yet, so the value is appended as the third item.
    EXPECT_TRUE(record.SetAt("B", kSymInteger, Int(3)));
    EXPECT_EQ(record.GetCount(), 3);
    EXPECT_TRUE(record.GetAt(2)->fName == "B");
    EXPECT_TRUE(record.SetAt(0, kSymInteger, Int(9)));
    // Replacing by index puts an unnamed item in place, so the name "A" is gone.
    EXPECT_TRUE(record.GetAt(0)->fName.IsEmpty());
    EXPECT_EQ(record.GetAt(0)->fValue.fInteger, 9);
    EXPECT_TRUE(record.SetAt(3, kSymInteger, Int(4)));
    // The count is 4 by now: index 4 would append, but 5 would leave a gap.
    EXPECT_FALSE(record.SetAt(5, kSymInteger, Int(5)));
    EXPECT_EQ(record.GetCount(), 4);
    // A String set into the record is copied: the caller keeps its own.
    TDynString mine("mine");
    utSymbolValue text{};
    text.fString = &mine;
    record.SetAt("s", kSymString, text);
    // The string lives on the stack, so a record that adopted the pointer would delete memory it
    // does not own.
    EXPECT_NE(record.GetAt("s")->fValue.fString, &mine);
}

TEST(ScriptRecord, PosComparesNumbersByValueAndStringsWithoutCase)
{
    CScriptRecord record;
    record.AddItem(TDynString(), int32_t{1});
    record.AddItem(TDynString(), 2.0);
    record.AddItem(TDynString(), "X");
    // The integer 2 is found in the float item 2.0, as numbers are compared by value across both
    // kinds.
    EXPECT_EQ(record.Pos(kSymInteger, Int(2)), 1);
    utSymbolValue one{};
    one.fFloat = 1.0;
    EXPECT_EQ(record.Pos(kSymFloat, one), 0);
    TDynString x("x"), digit("1");
    utSymbolValue text{};
    text.fString = &x;
    EXPECT_EQ(record.Pos(kSymString, text), 2);
    text.fString = &digit;
    // The text "1" does not match the integer 1, since a search does not convert between strings
    // and numbers.
    EXPECT_EQ(record.Pos(kSymString, text), -1);
    EXPECT_EQ(record.Pos(kSymRecord, Int(0)), -1);
}

TEST(ScriptRecord, CopyMoveAndClone)
{
    CScriptRecord source;
    source.AddItem("a", int32_t{1});
    source.AddItem("b", "two");
    source.AddItem("c", 3.0);
    CScriptRecord copy;
    // Both ends lie outside the three items and are clamped to 0 and 2.
    copy.CopyItems(source, -5, 100);
    EXPECT_EQ(Text(copy), "{a: 1, b: \"two\", c: 3}");
    // A last index before the first is an empty range and adds nothing.
    copy.CopyItems(source, 2, 1);
    EXPECT_EQ(copy.GetCount(), 3);
    // Source and target are the same record here, so the copy must not be disturbed by the append.
    copy.CopyItems(copy, 0, 0);
    EXPECT_EQ(Text(copy), "{a: 1, b: \"two\", c: 3, a: 1}");
    CScriptRecord moved;
    moved.MoveItems(source);
    EXPECT_EQ(source.GetCount(), 0);
    EXPECT_EQ(Text(moved), "{a: 1, b: \"two\", c: 3}");
    CScriptRecord* clone = moved.Clone();
    EXPECT_EQ(Text(*clone), Text(moved));
    // Different pointers show that the clone has its own string; a shared one would be deleted
    // twice.
    EXPECT_NE(clone->GetAt(1)->fValue.fString, moved.GetAt(1)->fValue.fString);
    delete clone;
    moved.ConcatenateHead(new CScriptRecordItem("z", int32_t{0}));
    EXPECT_TRUE(moved.GetAt(0)->fName == "z");
    // Records that never held an item, joined either way round ({} + {} in a script).
    CScriptRecord empty, other;
    // Neither record has an array, so the move has to succeed without touching one.
    EXPECT_TRUE(empty.MoveItems(other));
    EXPECT_EQ(Text(empty), "{}");
    EXPECT_TRUE(moved.MoveItems(other));
    EXPECT_EQ(moved.GetCount(), 4);
}

TEST(ScriptRecord, ObjectReferencesFollowTheItems)
{
    bool deleted = false;
    auto* object = new CTestObject(&deleted);
    {
        CScriptRecord record;
        // Built directly, the item adds a reference and the test keeps its own, unlike AddItem,
        // which would use the test's reference up.
        record.Concatenate(new CScriptRecordItem("o", object)); // one more reference
        CScriptRecord* clone = record.Clone();
        // Gives back only the reference the clone added; the record and the test still hold
        // theirs.
        delete clone;
        EXPECT_FALSE(deleted);
    }
    EXPECT_FALSE(deleted);
    // The record has gone with its scope, so this releases the last reference and the object
    // deletes itself.
    object->Release();
    EXPECT_TRUE(deleted);
}

TEST(ScriptRecord, FlatFormIsReadWithinItsBounds)
{
    // The inner record takes 8 + 16 + 8 = 32 bytes and is embedded whole as the value of an outer
    // entry, which is how records nest in the flat form.
    FlatWriter inner;
    double two = 2;
    inner.Entry(kSymFloat, "", &two, 8);
    const tScriptRecord* innerFlat = inner.Finish();

    FlatWriter w;
    int32_t one = 1;
    w.Entry(kSymInteger, "i", &one, 4);
    w.Entry(kSymString, "", "ab", 2);
    w.Entry(kSymRecord, "n", innerFlat, static_cast<int32_t>(inner.bytes.size()));
    w.Entry(kSymString, "short", "abcdef", 6, 24);      // room for the name only: kind 0
    // Placed after the short entry to show that reading picks up again at the right position,
    // since that entry's length field is still true to the room it takes.
    w.Entry(kSymInteger, "", &one, 4);
    w.Entry(99, "odd", &one, 4);                        // unknown kind: kept, value 0
    const tScriptRecord* flat = w.Finish();
    CScriptRecord record(flat, static_cast<int32_t>(w.bytes.size()));
    ASSERT_EQ(record.GetCount(), 6);
    EXPECT_EQ(record.GetAt("i")->fValue.fInteger, 1);
    EXPECT_EQ(record.GetAt(3)->fType, kSymUninitialised);
    EXPECT_EQ(record.GetAt(4)->fType, kSymInteger);
    EXPECT_EQ(record.GetAt(5)->fType, 99);
    EXPECT_EQ(Text(record), "{i: 1, \"ab\", n: {2}, short: <unknown type>, 1, odd: <unknown type>}");

    // Cut short: only what lies inside the given bytes is read.
    for (size_t available = 0; available < w.bytes.size(); available += 3) {
        // A cut can fall inside an entry. At 99 bytes the nested record's entry starts at 52 and
        // needs 52 bytes but has 47, so it is kept with its name and no value.
        CScriptRecord part(flat, static_cast<int32_t>(available));
        EXPECT_LE(part.GetCount(), 6);
    }
    // A header that claims more than there is.
    std::vector<char> lying = w.bytes;
    // Length and count are both the largest 32-bit value, so only the size passed in can stop the
    // reading, after the same six entries.
    int32_t big[2] = {0x7FFFFFFF, 0x7FFFFFFF};
    memcpy(lying.data(), big, 8);
    CScriptRecord bounded(reinterpret_cast<const tScriptRecord*>(lying.data()), static_cast<int32_t>(lying.size()));
    EXPECT_EQ(bounded.GetCount(), 6);
}

TEST(ScriptRecord, NestingIsLimited)
{
    // Each level wraps the previous record as its only item.
    std::vector<char> level(8, 0);
    int32_t header[2] = {8, 0};
    memcpy(level.data(), header, 8);
    // Each round adds 24 bytes, a header and an entry head. The number of levels has to exceed
    // kMaxDepth, or the walk below would end at the innermost record and not at the limit.
    for (int depth = 0; depth < 200; ++depth) {
        FlatWriter w;
        w.Entry(kSymRecord, "", level.data(), static_cast<int32_t>(level.size()));
        w.Finish();
        // The bytes are copied out because the writer, and any pointer into it, ends with this
        // round.
        level = w.bytes;
    }
    CScriptRecord deep(reinterpret_cast<const tScriptRecord*>(level.data()), static_cast<int32_t>(level.size()));
    int depth = 0;
    const CScriptRecord* at = &deep;
    // Stops at the first item that is not a record, which is the one left without a value when the
    // depth limit was reached.
    while (at->GetCount() == 1 && at->GetAt(0)->fType == kSymRecord) {
        at = at->GetAt(0)->fValue.fRecord;
        ++depth;
    }
    EXPECT_EQ(depth, CScriptRecord::kMaxDepth);
}

TEST(ScriptRecord, PropertyRecordsAreBuiltFromTheirConstant)
{
    CMemoryScriptLineSource source("PROPERTY r = {1, \"a\" \"b\", n: {2}};\nPROPERTY e = {};");
    CScript script;
    ASSERT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
    script.Initialize();
    CSymbolTableEntry* r = script.GetSymbol(script.FindSymbol("r", kSpaceProperty, kFindInSpace));
    ASSERT_EQ(r->fType, kSymRecord);
    // The two adjacent string literals arrive as one item, "ab".
    EXPECT_EQ(Text(*r->fValue.fRecord), "{1, \"ab\", n: {2}}");
    CSymbolTableEntry* e = script.GetSymbol(script.FindSymbol("e", kSpaceProperty, kFindInSpace));
    ASSERT_EQ(e->fType, kSymRecord);
    // An empty constant still yields a record, with no items in it, and not a null pointer.
    EXPECT_EQ(e->fValue.fRecord->GetCount(), 0);
}

TEST(ScriptErrorRecord, RoundTripAndBadNumbers)
{
    CScriptError error(210, 7);
    error.fStringParameter = "p";
    error.fNumericParameter = 42;
    error.fScriptName = "S";
    error.fMessageText = "text";
    // The test owns this record and deletes it once it has been read back.
    CScriptRecord* record = error.MakeErrorRecord();
    EXPECT_EQ(Text(*record), "{ErrorNumber: 210, LineNumber: 7, StringParameter: \"p\", NumericParameter: 42, "
                             "MessageText: \"text\", Script: \"S\"}");
    CScriptError back;
    back.SetFromRecord(*record);
    delete record;
    // Checked after the record is deleted, so the error must hold its own copies of the texts.
    EXPECT_EQ(back.fNumber, 210);
    EXPECT_STREQ(back.fStringParameter.GetString(), "p");
    EXPECT_EQ(back.fNumericParameter, 42);
    EXPECT_STREQ(back.fMessageText.GetString(), "text");
    // The line and the script name are written to the record but not read back from it.
    EXPECT_EQ(back.fLine, 0);
    EXPECT_TRUE(back.fScriptName.IsEmpty());

    CScriptRecord floatNumber;
    // Covers two rules at once: the name is found in lower case, and 7.9 is cut to 7, not rounded
    // to 8.
    floatNumber.AddItem("errornumber", 7.9);
    CScriptError truncated;
    truncated.SetFromRecord(floatNumber);
    EXPECT_EQ(truncated.fNumber, 7);

    CScriptRecord text;
    // A number given as text is not converted; the error gets number 219, and the string parameter
    // set beforehand survives.
    text.AddItem("ErrorNumber", "7");
    CScriptError unspecified;
    unspecified.fStringParameter = "kept";
    unspecified.SetFromRecord(text);
    EXPECT_EQ(unspecified.fNumber, 219);
    EXPECT_STREQ(unspecified.fStringParameter.GetString(), "kept");
}
