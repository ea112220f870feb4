/*
 * Runs CFile against real files in a temporary directory made afresh for each test. The tests
 * cover moving about in a file, the cause a failed open reports, how two opens of one file meet
 * under the share modes, creating with and without truncation, and removing and renaming. Where
 * the bytes on disc matter, they are read back through std::ifstream, so the check does not lean
 * on CFile's own Read.
 */
#include "platform/core/cfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class CFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters with a unique suffix, so the pattern must be a
        // writable array and fDir is copied only after the call.
        char pattern[] = "/tmp/cfile_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fDir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(fDir); }
    CString PathOf(const char* name) const { return CString((fDir + "/" + name).c_str()); }
    // Gives an empty string for a file that cannot be opened as well as for an empty one, so an
    // empty result does not prove that the file exists.
    std::string Contents(const char* name) const
    {
        std::ifstream in(fDir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string fDir;
};

}  // namespace

TEST_F(CFileTest, WritesReadsSeeksAndSizes)
{
    CFile f;
    ASSERT_TRUE(f.Open(PathOf("a.dat"), CFile::modeCreate | CFile::modeReadWrite));
    const char data[] = {'x', '\0', 'y', 'z'};
    f.Write(data, 4);
    EXPECT_EQ(f.GetLength(), 4u);
    EXPECT_EQ(f.Seek(1, CFile::begin), 1u);
    char buf[8] = {};
    // Only three bytes lie between position 1 and the end at 4, so the request for 8 is cut to 3;
    // the next read then returns 0.
    EXPECT_EQ(f.Read(buf, 8), 3u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[2], 'z');
    EXPECT_EQ(f.Read(buf, 8), 0u);
    EXPECT_EQ(f.Seek(-1, CFile::end), 3u);
    f.SetLength(2);
    EXPECT_EQ(f.GetLength(), 2u);
    EXPECT_EQ(f.GetFilePath(), PathOf("a.dat"));
    EXPECT_EQ(f.GetFileName(), "a.dat");
    EXPECT_EQ(f.GetFileTitle(), "a");
    try {
        f.Seek(-10, CFile::begin);
        ADD_FAILURE() << "seek before the start was accepted";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::badSeek);
    }
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    // The length argument is needed because a plain literal would stop at the zero byte.
    EXPECT_EQ(Contents("a.dat"), std::string("x\0", 2));
    EXPECT_THROW(f.Read(buf, 1), CFileException);
}

TEST_F(CFileTest, OpenFailuresCarryTheirCause)
{
    struct Case {
        std::string path;
        UINT flags;
        int cause;
    } cases[] = {
        {fDir + "/missing", CFile::modeRead, CFileException::fileNotFound},
        {fDir + "/no/such/folder/x", CFile::modeCreate | CFile::modeWrite, CFileException::badPath},
        {fDir, CFile::modeRead, CFileException::accessDenied},
        {"", CFile::modeRead, CFileException::badPath},
    };
    for (const Case& c : cases) {
        CFile f;
        CFileException error;
        EXPECT_FALSE(f.Open(c.path.c_str(), c.flags, &error)) << c.path;
        EXPECT_EQ(error.m_cause, c.cause) << c.path;
        EXPECT_EQ(error.m_strFileName, CString(c.path.c_str()));
        EXPECT_FALSE(f.IsOpen());
    }
    try {
        CFile f((fDir + "/missing").c_str(), CFile::modeRead);
        ADD_FAILURE() << "the constructor opened a missing file";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
}

TEST_F(CFileTest, ShareModesMeetEachOther)
{
    {
        // Closed at the end of this scope, so its lock cannot affect the pairs below.
        CFile seed(PathOf("db"), CFile::modeCreate | CFile::modeWrite);
        seed.Write("keep", 4);
    }
    const UINT readDenyWrite = CFile::modeRead | CFile::shareDenyWrite;
    const UINT saveExclusive = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive;
    struct Case {
        UINT first, second;
        bool secondOpens;
    } cases[] = {
        {readDenyWrite, readDenyWrite, true},
        {readDenyWrite, saveExclusive, false},
        {saveExclusive, readDenyWrite, false},
        {saveExclusive, CFile::modeRead | CFile::shareExclusive, false},
        {CFile::modeRead | CFile::shareDenyNone, saveExclusive, true},
        {saveExclusive, CFile::modeRead | CFile::shareDenyNone, true},
    };
    // flock locks belong to the open file description, so two CFile objects in one process
    // conflict just as two processes would. The last two pairs open in either order because a
    // shareDenyNone reader takes no lock.
    for (const Case& c : cases) {
        CFile first;
        ASSERT_TRUE(first.Open(PathOf("db"), c.first));
        // A creating open has just emptied the file; the content is put back so that a refused
        // second open has something to damage.
        if (c.first & CFile::modeCreate) first.Write("keep", 4);
        CFile second;
        CFileException error;
        EXPECT_EQ(second.Open(PathOf("db"), c.second, &error), c.secondOpens) << c.first << " " << c.second;
        if (!c.secondOpens) {
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
            // A refused creating open leaves the content alone.
            first.Close();
            EXPECT_EQ(Contents("db"), "keep");
        }
    }
}

TEST_F(CFileTest, CreateWithoutTruncateKeepsContent)
{
    {
        CFile f(PathOf("n"), CFile::modeCreate | CFile::modeWrite);
        f.Write("abc", 3);
    }
    {
        CFile f(PathOf("n"), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        // Without truncation the old abc is still there, so writing at its end gives abcd.
        f.SeekToEnd();
        f.Write("d", 1);
    }
    EXPECT_EQ(Contents("n"), "abcd");
    CFile(PathOf("n"), CFile::modeCreate | CFile::modeWrite).Close();
    EXPECT_EQ(Contents("n"), "");
}

TEST_F(CFileTest, RemoveAndRename)
{
    CFile(PathOf("old"), CFile::modeCreate | CFile::modeWrite).Close();
    CFile::Rename(PathOf("old"), PathOf("new"));
    EXPECT_TRUE(std::filesystem::exists(fDir + "/new"));
    CFile::Remove(PathOf("new"));
    EXPECT_FALSE(std::filesystem::exists(fDir + "/new"));
    try {
        CFile::Remove(PathOf("new"));
        ADD_FAILURE() << "removing a missing file succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
    EXPECT_THROW(CFile::Rename(PathOf("none"), PathOf("x")), CFileException);
}
