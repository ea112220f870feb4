/*
 * Tests the host store against real files in a temporary served folder, once with HP-UX style
 * paths and once with MPE names. Name cases are tables of an input and the expected host path,
 * where an empty expectation means the name must be refused. The attribute, record format and
 * failed-write tests go through the disk and then check what was left there, by reopening,
 * rereading or listing. The listing test joins both halves: it creates files directly, gives one
 * of them attributes through the store and expects both to show in the entries.
 */
#include "hostserver/hosttestclient.h"

#include <gtest/gtest.h>

#include <dirent.h>

using namespace hosttest;

namespace {

TEST(HostStoreTest, HpuxNamesStayBelowTheRoot)
{
    // The cases depend on these links: one target lies inside the root, one outside, and one does
    // not exist. The dangling link must be refused too, because creating a file through it would
    // create the link's target outside the root.
    TServedFolder folder;
    ::mkdir(folder.Path("/inside").c_str(), 0755);
    ::symlink(folder.Path("/inside").c_str(), folder.Path("/home/ann/link").c_str());
    ::symlink("/etc", folder.Path("/home/ann/out").c_str());
    ::symlink("/nonexistent/target", folder.Path("/home/ann/dangling").c_str());
    THostStore store;
    std::string error;
    ASSERT_TRUE(store.Open(folder.root, false, error)) << error;
    // Names are resolved from /home/ann/, two levels deep. So "../../x" just reaches the root and
    // gives "/x", while a third ".." climbs above it and is an error; it is not clamped to the
    // root.
    struct TCase
    {
        const char* name;
        const char* host;   // empty: refused
    } cases[] = {
        {"a.txt", "/home/ann/a.txt"},
        {"./a.txt", "/home/ann/a.txt"},
        {"sub//b/../a.txt", "/home/ann/sub/a.txt"},
        {"/etc/passwd", "/etc/passwd"},        // absolute names are host paths below the root
        {"../../x", "/x"},
        {"../../../x", ""},
        {"/../x", ""},
        {"link/f", "/home/ann/link/f"},        // a link that stays inside
        {"out/passwd", ""},                   // a link that leads out
        {"dangling", ""},
        {"/.yarlo-hostd/attributes", ""},
        {"", ""},
    };
    for (const TCase& c : cases) {
        THostName n = store.ResolveFile("/home/ann/", c.name);
        if (*c.host) {
            EXPECT_EQ(n.error, 0) << c.name << ": " << n.errorText;
            EXPECT_EQ(n.hostPath, c.host) << c.name;
            // The local path is the root plus the host path with links left in place: "link/f"
            // stays under /home/ann/link and is not rewritten to /inside.
            EXPECT_EQ(n.localPath, folder.root + c.host) << c.name;
        } else {
            EXPECT_NE(n.error, 0) << c.name;
            EXPECT_FALSE(n.errorText.empty()) << c.name;
        }
    }
    EXPECT_EQ(store.ResolveDirectory("/home/ann/", "").hostPath, "/home/ann/");
    EXPECT_EQ(store.ResolveDirectory("/home/ann/", "..").hostPath, "/home/");
    EXPECT_EQ(store.ResolveDirectory("/home/ann/", "/").hostPath, "/");
    // The root's local path carries no trailing "/", although its host path is "/".
    EXPECT_EQ(store.ResolveDirectory("/home/ann/", "/").localPath, folder.root);
}

TEST(HostStoreTest, MpeNames)
{
    TServedFolder folder;
    THostStore store;
    std::string error;
    ASSERT_TRUE(store.Open(folder.root, true, error)) << error;
    // Dotted names run file, group, account, the reverse of the path order, and missing parts come
    // from the working directory /DEV/PUB/. Each part is upshifted, starts with a letter and has
    // at most eight letters or digits: FILE9ABC fits, FILE9ABCD is one too long. A path must have
    // exactly three parts to name a file.
    struct TCase
    {
        const char* name;
        const char* host;
    } cases[] = {
        {"file", "/DEV/PUB/FILE"},
        {"file.src", "/DEV/SRC/FILE"},
        {"FILE.SRC.SYS", "/SYS/SRC/FILE"},
        {"./file", "/DEV/PUB/FILE"},
        {"/dev/src/file", "/DEV/SRC/FILE"},
        {"FILE9ABC", "/DEV/PUB/FILE9ABC"},
        {"FILE9ABCD", ""},
        {"9FILE", ""},
        {"F-1", ""},
        {"A.B.C.D", ""},
        {"/DEV/SRC", ""},
        {"/DEV/SRC/A/B", ""},
    };
    for (const TCase& c : cases) {
        THostName n = store.ResolveFile("/DEV/PUB/", c.name);
        if (*c.host) {
            EXPECT_EQ(n.error, 0) << c.name << ": " << n.errorText;
            EXPECT_EQ(n.hostPath, c.host) << c.name;
        } else {
            EXPECT_NE(n.error, 0) << c.name;
        }
    }
    EXPECT_EQ(store.ResolveDirectory("/DEV/PUB/", "SRC.DEV").hostPath, "/DEV/SRC/");
    EXPECT_EQ(store.ResolveDirectory("/DEV/PUB/", "../src/").hostPath, "/DEV/SRC/");
    EXPECT_NE(store.ResolveDirectory("/DEV/PUB/", "/DEV/PUB/X/").error, 0);
    EXPECT_EQ(store.GroupAccountOf("/DEV/SRC/"), "SRC.DEV");
    // An account directory alone has no group, so the result is empty.
    EXPECT_EQ(store.GroupAccountOf("/DEV/"), "");
    // A file name needs a current group.
    EXPECT_NE(store.ResolveFile("/DEV/", "FILE").error, 0);
}

TEST(HostStoreTest, SideStoreSurvivesReopening)
{
    TServedFolder folder;
    std::string error;
    THostFileAttributes a;
    a.fileCode = -402;
    a.recordLength = 80;
    a.format = 'f';
    a.language = 4;
    a.numbered = true;
    a.workFile = true;
    a.width = 66;
    a.showTags = 1;
    a.dateFormat = 5;
    // The prefix, and the file name below, hold characters such as ";", "=" and "%" that a text
    // format could take for its own syntax.
    a.tagPrefix = "A;=%";
    a.tagSuffix = " ";
    a.currentLine = 12;
    // The length is given explicitly because the bytes end in a NUL, which would otherwise cut the
    // string to two.
    a.tabs = std::string("\xF0\x7E\x00", 3);
    a.convertTabs = true;
    {
        THostStore store;
        ASSERT_TRUE(store.Open(folder.root, false, error));
        ASSERT_TRUE(store.SetAttributes("/home/ann/odd name;=%\xE9", a, error)) << error;
        // Default attributes still make an entry: HasAttributes must be true for this file after
        // reopening, unlike for one never set.
        ASSERT_TRUE(store.SetAttributes("/home/ann/plain", THostFileAttributes(), error));
    }
    THostStore again;
    ASSERT_TRUE(again.Open(folder.root, false, error));
    EXPECT_TRUE(again.HasAttributes("/home/ann/odd name;=%\xE9"));
    EXPECT_EQ(again.GetAttributes("/home/ann/odd name;=%\xE9"), a);
    EXPECT_TRUE(again.HasAttributes("/home/ann/plain"));
    EXPECT_FALSE(again.HasAttributes("/home/ann/other"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.Path("/.yarlo-hostd/attributes").c_str(), &st), 0);
    // No permission bits for group or others may be set on the attributes file.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(HostStoreTest, RecordFormatsReadAndWrite)
{
    TServedFolder folder;
    std::string path = folder.Path("/home/ann/r");
    std::string error;
    // The same three lines in each format. With length 3, 'f' pads to three bytes and adds a
    // newline, 12 bytes in all; 'b' writes the padded records back to back, 9 bytes. Reading
    // strips the padding, so the blank record comes back as an empty line.
    struct TCase
    {
        char format;
        int recordLength;
        std::string bytes;
    } cases[] = {
        {'n', 0, "ab\n\nc\n"},
        {'f', 3, "ab \n   \nc  \n"},
        {'b', 3, "ab    c  "},
    };
    for (const TCase& c : cases) {
        THostFileAttributes a;
        a.format = c.format;
        a.recordLength = c.recordLength;
        ASSERT_TRUE(WriteHostLines(path, a, {"ab", "", "c"}, error)) << error;
        EXPECT_EQ(ReadFile(path), c.bytes) << c.format;
        std::vector<std::string> lines;
        // Starts at 0 so that the -1 expected below must have been set by the reader.
        int folded = 0;
        ASSERT_TRUE(ReadHostLines(path, a, 8172, lines, folded, error));
        EXPECT_EQ(lines, (std::vector<std::string>{"ab", "", "c"})) << c.format;
        EXPECT_EQ(folded, -1);
    }
    // A last line without a newline is still a line; long lines are folded.
    WriteFile(path, "12345678\nlast");
    std::vector<std::string> lines;
    int folded = -1;
    ASSERT_TRUE(ReadHostLines(path, THostFileAttributes(), 3, lines, folded, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"123", "456", "78", "las", "t"}));
    EXPECT_EQ(folded, 0);
    EXPECT_FALSE(ReadHostLines(folder.Path("/home/ann/none"), THostFileAttributes(), 8172, lines, folded, error));
    EXPECT_FALSE(error.empty());
}

TEST(HostStoreTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    TServedFolder folder;
    std::string path = folder.Path("/home/ann/keep.txt");
    WriteFile(path, "old content\n");
    ::chmod(path.c_str(), 0640);
    gHostSaveFault = [] { return false; };
    std::string error;
    // This must stay an EXPECT: an ASSERT that failed would return before the global hook is
    // cleared, and later writes in the process would fail too.
    EXPECT_FALSE(WriteHostLines(path, THostFileAttributes(), {"new", "content"}, error));
    gHostSaveFault = nullptr;
    EXPECT_NE(error.find("write failure"), std::string::npos);
    EXPECT_EQ(ReadFile(path), "old content\n");
    DIR* d = ::opendir(folder.Path("/home/ann").c_str());
    int entries = 0;
    while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            ++entries;
    ::closedir(d);
    // Only keep.txt may remain; a leftover temporary file would make it 2.
    EXPECT_EQ(entries, 1);
    // A write that succeeds keeps the file's permissions.
    ASSERT_TRUE(WriteHostLines(path, THostFileAttributes(), {"new"}, error));
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The rename puts a new file in place of the old one, so the mode 0640 has to be carried over
    // to it.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(HostStoreTest, MpeListingsWildcardsAndTypes)
{
    TServedFolder folder;
    // "lower" is expected in none of the listings, since a lower-case name on disk is not a valid
    // MPE name.
    for (const char* f : {"/DEV/PUB/A1", "/DEV/PUB/A22", "/DEV/PUB/B1", "/DEV/PUB/lower"})
        WriteFile(folder.Path(f), "x");
    THostStore store;
    std::string error;
    ASSERT_TRUE(store.Open(folder.root, true, error));
    THostFileAttributes work;
    work.workFile = true;
    work.fileCode = 111;
    work.recordLength = 80;
    ASSERT_TRUE(store.SetAttributes("/DEV/PUB/B1", work, error));
    // Wildcards ignore case, and "#" stands for exactly one digit: "a#" finds A1 but not A22.
    struct TCase
    {
        const char* wildcard;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"A1", "A22", "B1"}},
        {"@", {"A1", "A22", "B1"}},
        {"a#", {"A1"}},
        {"A@", {"A1", "A22"}},
        {"?1", {"A1", "B1"}},
    };
    for (const TCase& c : cases) {
        std::vector<THostDirEntry> entries;
        int code = 0;
        std::string text;
        ASSERT_TRUE(store.List("/DEV/PUB/", c.wildcard, entries, code, text));
        std::vector<std::string> names;
        for (const THostDirEntry& e : entries)
            names.push_back(e.name);
        EXPECT_EQ(names, c.names) << c.wildcard;
    }
    std::vector<THostDirEntry> entries;
    int code = 0;
    std::string text;
    store.List("/DEV/PUB/", "B1", entries, code, text);
    ASSERT_EQ(entries.size(), 1u);
    // Type 2 goes with the workFile flag; the record length 80 comes from the side store, as the
    // file itself holds one byte.
    EXPECT_EQ(entries[0].type, 2);
    EXPECT_EQ(entries[0].fileCode, 111);
    EXPECT_EQ(entries[0].recordLength, 80);
    store.List("/", "", entries, code, text);
    // The vector still held B1 from the call before, so a count of 1 also shows that List replaces
    // old entries. The side store folder, present by now, is not listed.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "DEV");
    EXPECT_EQ(entries[0].type, 6);
    EXPECT_FALSE(store.List("/NONE/", "", entries, code, text));
    EXPECT_EQ(code, 33);
}

} // namespace
