/*
 * Checks the archive at byte level and by round trip. Most cases store through a CArchive on a
 * temporary file, compare the raw bytes with hand-built strings, then load the file again and
 * compare values. Damaged files are written directly and loaded through LoadCause, which turns the
 * thrown archive exception into a cause number. Three small classes stand for the kinds of object
 * a record can name: serialisable with fields, serialisable with another schema, and not
 * serialisable. The fixture gives each test its own folder.
 */
#include "platform/core/carchive.h"
#include "platform/core/collections.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// A serialisable record with a string and a number, as the stored lists hold.
class CTestRecord : public CObject {
    DECLARE_SERIAL(CTestRecord)
public:
    CTestRecord() = default;
    CTestRecord(const char* name, LONG value) : fName(name), fValue(value) {}
    void Serialize(CArchive& ar) override
    {
        // Loading must read the fields in the order they were stored, since the stream holds no
        // field names.
        if (ar.IsStoring())
            ar << fName << fValue;
        else
            ar >> fName >> fValue;
    }
    CString fName;
    LONG fValue = 0;
};
// The 1 is the schema number stored with the class; the expected bytes and the wrong-schema case
// below depend on it.
IMPLEMENT_SERIAL(CTestRecord, CObject, 1)

class CTestOther : public CObject {
    DECLARE_SERIAL(CTestOther)
};
IMPLEMENT_SERIAL(CTestOther, CObject, 3)

class CTestPlain : public CObject {
    DECLARE_DYNAMIC(CTestPlain)
};
// Registers the class by name only, with no way to create an object, so loading or storing one has
// to be refused.
IMPLEMENT_DYNAMIC(CTestPlain, CObject)

class CArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/carchive_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fPath = std::string(pattern) + "/f.dat";
        fDir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(fDir); }

    std::string Bytes() const
    {
        std::ifstream in(fPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void SetBytes(const std::string& bytes) const
    {
        std::ofstream out(fPath, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Loads the file with fn and returns the archive error cause (0 when none).
    template <typename Fn>
    int LoadCause(Fn fn) const
    {
        // The file is declared before the archive, so the archive is destroyed first, while the
        // file it points to still exists.
        CFile file(fPath.c_str(), CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        try {
            // Only CArchiveException is turned into a cause; a CFileException, such as one for a
            // missing file, leaves this function and fails the test.
            fn(ar);
        } catch (const CArchiveException& e) {
            return e.m_cause;
        }
        return 0;
    }
    std::string fDir, fPath;
};

// Gives the low byte first: 0x8001 becomes 01 80. The initialiser list keeps zero bytes, which a C
// string would end at.
std::string Le16(unsigned v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

}  // namespace

TEST(CObjectRuntime, KindsNamesAndCreation)
{
    CTestRecord record;
    EXPECT_TRUE(record.IsKindOf(RUNTIME_CLASS(CTestRecord)));
    EXPECT_TRUE(record.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(record.IsKindOf(RUNTIME_CLASS(CTestOther)));
    EXPECT_TRUE(record.IsSerializable());
    CTestPlain plain;
    EXPECT_FALSE(plain.IsSerializable());
    EXPECT_EQ(CRuntimeClass::FromName("CTestRecord"), RUNTIME_CLASS(CTestRecord));
    EXPECT_EQ(CRuntimeClass::FromName("CTestPlain")->CreateObject(), nullptr);
    // Lookup by name is case-sensitive.
    EXPECT_EQ(CRuntimeClass::FromName("ctestrecord"), nullptr);
    CObject* made = RUNTIME_CLASS(CTestRecord)->CreateObject();
    EXPECT_STREQ(made->GetRuntimeClass()->m_lpszClassName, "CTestRecord");
    delete made;
}

TEST_F(CArchiveTest, ObjectRecordsHaveTheStoredLayout)
{
    CTestRecord a("ab", 7), b("c", -1);
    {
        CFile file(fPath.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        ar.WriteObject(&a);
        ar.WriteObject(&b);
        ar.WriteObject(&a);  // the same object again: a reference
        ar.WriteObject(nullptr);
        ar.Close();
    }
    // Indexes run across classes and objects together: the class takes 1, a takes 2, b takes 3. So
    // b's class tag is 0x8000 | 1 = 0x8001, and the second a is just 2. Literals such as "\x02"
    // "ab" are split because the hex escape would otherwise take in the letters a and b.
    std::string expected = Le16(0xFFFF) + Le16(1) + Le16(11) + "CTestRecord" + "\x02" "ab" +
                           std::string("\x07\0\0\0", 4) + Le16(0x8001) + "\x01" "c" + "\xFF\xFF\xFF\xFF" +
                           Le16(2) + Le16(0);
    EXPECT_EQ(Bytes(), expected);

    CFile file(fPath.c_str(), CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    CTestRecord *x = nullptr, *y = nullptr, *z = nullptr;
    ar >> x >> y >> z;
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->fName, "ab");
    EXPECT_EQ(x->fValue, 7);
    EXPECT_EQ(y->fName, "c");
    EXPECT_EQ(y->fValue, -1);
    EXPECT_EQ(z, x);
    EXPECT_EQ(ar.GetObjectSchema(), 1u);
    EXPECT_EQ(ar.ReadObject(RUNTIME_CLASS(CTestRecord)), nullptr);
    // z is the same pointer as x, so only two objects are freed.
    delete x;
    delete y;
}

TEST_F(CArchiveTest, StringAndCountLengthsAtTheirBoundaries)
{
    // Each pair sits on either side of a change in the length's form: 254 is one byte FE, 255
    // becomes FF FF 00, 0xFFFD still fits two bytes, and 0xFFFE needs FF FF FF and then FE FF 00
    // 00.
    struct Case {
        int length;
        std::string prefix;
    } cases[] = {
        {0, "\x00"},
        {254, "\xFE"},
        {255, "\xFF" + Le16(255)},
        {0xFFFD, "\xFF" + Le16(0xFFFD)},
        {0xFFFE, "\xFF" + Le16(0xFFFF) + std::string("\xFE\xFF\0\0", 4)},
    };
    for (const Case& c : cases) {
        // A std::string made from the literal "\x00" is empty, because it stops at the zero byte;
        // the one-byte prefix for length 0 is therefore put in here.
        std::string prefix = c.prefix.empty() ? std::string(1, '\0') : c.prefix;
        if (c.length == 0) prefix = std::string(1, '\0');
        CString text(std::string(static_cast<size_t>(c.length), 'q'));
        if (c.length > 0) text.SetAt(0, '\0');  // any byte is stored
        {
            CFile file(fPath.c_str(), CFile::modeCreate | CFile::modeWrite);
            // A buffer of 128 bytes is smaller than the longer strings, so they cannot be stored
            // in a single buffer's worth.
            CArchive ar(&file, CArchive::store, 128);
            ar << text;
        }  // the destructor flushes
        std::string bytes = Bytes();
        EXPECT_EQ(bytes.size(), prefix.size() + static_cast<size_t>(c.length)) << c.length;
        EXPECT_EQ(bytes.substr(0, prefix.size()), prefix) << c.length;
        CString back;
        EXPECT_EQ(LoadCause([&](CArchive& ar) { ar >> back; }), 0);
        EXPECT_EQ(back, text) << c.length;
    }
    // Counts change form at 0xFFFF, not at 0xFFFE as strings do: 0xFFFE is stored as FE FF, while
    // 0xFFFF is the marker FF FF followed by FF FF 00 00.
    struct CountCase {
        DWORD count;
        std::string bytes;
    } counts[] = {{0xFFFE, Le16(0xFFFE)}, {0xFFFF, Le16(0xFFFF) + std::string("\xFF\xFF\0\0", 4)}};
    for (const CountCase& c : counts) {
        {
            CFile file(fPath.c_str(), CFile::modeCreate | CFile::modeWrite);
            CArchive ar(&file, CArchive::store);
            ar.WriteCount(c.count);
            ar.Close();
        }
        EXPECT_EQ(Bytes(), c.bytes);
        DWORD back = 0;
        EXPECT_EQ(LoadCause([&](CArchive& ar) { back = ar.ReadCount(); }), 0);
        EXPECT_EQ(back, c.count);
    }
}

TEST_F(CArchiveTest, NumbersAreLittleEndian)
{
    {
        CFile file(fPath.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        ar << static_cast<BYTE>(0x12) << static_cast<WORD>(0x3456) << static_cast<DWORD>(0x789ABCDE)
           << static_cast<LONG>(-2) << 1.5;
        ar.Close();
    }
    std::string b = Bytes();
    // 1 + 2 + 4 + 4 = 11 bytes come before the double, whose own bytes are checked only by loading
    // it back.
    EXPECT_EQ(b.substr(0, 11), std::string("\x12\x56\x34\xDE\xBC\x9A\x78\xFE\xFF\xFF\xFF"));
    BYTE b1;
    WORD w;
    DWORD d;
    LONG l;
    double f;
    EXPECT_EQ(LoadCause([&](CArchive& ar) { ar >> b1 >> w >> d >> l >> f; }), 0);
    EXPECT_EQ(w, 0x3456);
    EXPECT_EQ(d, 0x789ABCDEu);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(f, 1.5);
}

TEST_F(CArchiveTest, DamagedInputGivesTheMatchingCause)
{
    const std::string recordHead = Le16(0xFFFF) + Le16(1) + Le16(11) + "CTestRecord";
    // A complete set of fields: a one-character string "x" and the number 5. After recordHead and
    // this, index 1 is the class and index 2 the object, so 9 has not been given out and 0x8002
    // names an object where a class is needed.
    const std::string body = std::string("\x01x\x05\0\0\0", 6);
    // Each input breaks one rule of the record layout. CTestOther is given its right schema, 3, so
    // that the refusal comes from the requested class; the huge length claims 0x7FFFFFFF
    // characters but only three follow.
    struct Case {
        const char* what;
        std::string bytes;
        int cause;
    } cases[] = {
        {"empty file", "", CArchiveException::endOfFile},
        {"record cut short", recordHead + "\x05" "ab", CArchiveException::endOfFile},
        {"unknown class", Le16(0xFFFF) + Le16(1) + Le16(5) + "CNope", CArchiveException::badClass},
        {"class that cannot be made", Le16(0xFFFF) + Le16(0xFFFF) + Le16(10) + "CTestPlain", CArchiveException::badClass},
        {"wrong schema", Le16(0xFFFF) + Le16(2) + Le16(11) + "CTestRecord", CArchiveException::badSchema},
        {"other class than asked", Le16(0xFFFF) + Le16(3) + Le16(10) + "CTestOther", CArchiveException::badClass},
        {"class index never seen", Le16(0x8001), CArchiveException::badIndex},
        {"object index never seen", recordHead + body + Le16(9), CArchiveException::badIndex},
        {"class tag naming an object", recordHead + body + Le16(0x8002), CArchiveException::badIndex},
        {"over-long class name", Le16(0xFFFF) + Le16(1) + Le16(0x7000) + "C", CArchiveException::badClass},
        {"huge string length", recordHead + "\xFF" + Le16(0xFFFF) + "\xFF\xFF\xFF\x7F" "abc", CArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        SetBytes(c.bytes);
        // Kept outside the lambda so that objects loaded before the exception can still be freed.
        std::vector<CObject*> got;
        EXPECT_EQ(LoadCause([&](CArchive& ar) {
                      // The loop has no end of its own: it reads records until one throws, which
                      // lets the cases with a good first record reach the damaged second one.
                      for (;;) got.push_back(ar.ReadObject(RUNTIME_CLASS(CTestRecord)));
                  }),
                  c.cause)
            << c.what;
        for (CObject* o : got) delete o;
    }
}

TEST_F(CArchiveTest, WrongDirectionAndUnserialisableObjectsAreRefused)
{
    // The file is open for both directions, so a refusal can only come from the archive's own
    // mode.
    CFile file(fPath.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    CArchive ar(&file, CArchive::store);
    BYTE b;
    try {
        ar >> b;
        // Reached only if the line above did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
    }
    CTestPlain plain;
    try {
        ar.WriteObject(&plain);
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badClass);
    }
    // Detaches the storing archive without writing, so that the loading archive can use the same
    // file.
    ar.Abort();
    CArchive loader(&file, CArchive::load);
    try {
        loader << b;
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
    }
}

TEST_F(CArchiveTest, StringMapAndListRoundTrip)
{
    CMapStringToString map;
    map.SetAt("HO", "host\\name,1");
    // The explicit length 2 keeps the leading zero byte; as a plain C string the value would be
    // empty.
    map.SetAt("PW", CString("\0x", 2));
    CStringList list;
    list.AddTail("one");
    list.AddTail("");
    {
        CFile file(fPath.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        map.Serialize(ar);
        list.Serialize(ar);
        ar.Close();
    }
    // The map is stored first and starts with its count, here two pairs.
    EXPECT_EQ(Bytes().substr(0, 2), Le16(2));
    CMapStringToString mapBack;
    CStringList listBack;
    // The collections must be loaded in the order they were stored, map before list, as nothing in
    // the stream marks where one ends.
    EXPECT_EQ(LoadCause([&](CArchive& ar) {
                  mapBack.Serialize(ar);
                  listBack.Serialize(ar);
              }),
              0);
    CString v;
    EXPECT_TRUE(mapBack.Lookup("HO", v));
    EXPECT_EQ(v, "host\\name,1");
    EXPECT_TRUE(mapBack.Lookup("PW", v));
    EXPECT_EQ(v, CString("\0x", 2));
    ASSERT_EQ(listBack.GetCount(), 2);
    EXPECT_EQ(listBack.GetTail(), "");
}
