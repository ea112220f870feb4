/*
 * Checks reading and writing of INI files through the private profile calls against real files on
 * disc. The fixture gives each test a folder of its own; a test puts exact bytes into a file
 * there, makes its calls and compares the returned values or the whole text afterwards. Comparing
 * whole texts is what shows that comments, order, blank lines and line ends survive a write. Later
 * tests bring in a second process, a snapshot held over several calls, a symbolic link and a
 * file-size limit, and some of them also check which files are left in the folder.
 */
#include "platform/core/profile.h"

#include "platform/testing/filesizelimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the name it chose over the six X characters, so this has to be a writable
        // array, not a pointer to a literal.
        char pattern[] = "/tmp/profile_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fDir = pattern;
        // Only the path is set: until a test calls SetText the file does not exist, and
        // DefaultsTruncationAndMissingFile starts from that state.
        fPath = fDir + "/tarnvale.ini";
    }
    void TearDown() override { std::filesystem::remove_all(fDir); }

    void SetText(const std::string& text) const
    {
        std::ofstream out(fPath, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string Text() const
    {
        // A missing file reads as an empty string here, so tests that care about the difference
        // ask std::filesystem::exists.
        std::ifstream in(fPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Get(const char* section, const char* key, const char* def = "<none>") const
    {
        char buf[256];
        DWORD n = GetPrivateProfileString(section, key, def, buf, sizeof buf, fPath.c_str());
        // With a null section or key the answer is a list of names with a NUL after each, so n
        // runs past the first NUL and strlen would not match it.
        if (section && key) {
            EXPECT_EQ(n, strlen(buf));
        }
        // The conversion stops at the first NUL: of a list of names only the first comes back.
        return buf;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fDir))
            names.push_back(entry.path().filename().string());
        // The order of a directory listing is unspecified; sorting lets callers compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string fDir, fPath;
};

// Holds the awkward cases in one text: a comment before the first section, a value ending in a
// backslash, spaces around a key and its value, a blank line between sections, and a line without
// an equals sign.
const char kSample[] =
    "; settings of the editor\n"
    "[TarnvaleDefaults]\n"
    "UserScriptDirectory=C:\\Scripts\\User\\\n"
    "  ColorScheme = \"Giverny\",16,(254,249,46),(0,0,0)  \n"
    "; keep this comment\n"
    "Width=640\n"
    "\n"
    "[Window Position]\n"
    "Left=-12\n"
    "Junk\n";

}  // namespace

// Section and key names match in any case. A value loses the spaces around it but keeps its
// quotes, and neither a line without an equals sign nor a comment counts as a key.
TEST_F(ProfileTest, ReadsRawValuesWithCaseBlindNames)
{
    SetText(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"TarnvaleDefaults", "UserScriptDirectory", "C:\\Scripts\\User\\"},
        {"tarnvaledefaults", "COLORSCHEME", "\"Giverny\",16,(254,249,46),(0,0,0)"},
        {"WINDOW POSITION", "left", "-12"},
        {"Window Position", "Junk", "<none>"},
        {"TarnvaleDefaults", "; keep this comment", "<none>"},
        {"Missing", "Width", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(GetPrivateProfileInt("TarnvaleDefaults", "width", 5, fPath.c_str()), 640u);
    // The result is unsigned, so a negative number arrives wrapped around; the cast brings -12
    // back.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("Window Position", "Left", 5, fPath.c_str())), -12);
    // The key exists but its value starts with a quote instead of a number: that gives 0, not the
    // default 5. The default is for a missing key, as with Height below.
    EXPECT_EQ(GetPrivateProfileInt("TarnvaleDefaults", "ColorScheme", 5, fPath.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileInt("TarnvaleDefaults", "Height", 480, fPath.c_str()), 480u);
}

TEST_F(ProfileTest, DefaultsTruncationAndMissingFile)
{
    // There is no file yet, so the default is returned, and its trailing spaces are cut off. A
    // null default counts as an empty one.
    EXPECT_EQ(Get("S", "K", "fallback  "), "fallback");
    EXPECT_EQ(Get("S", "K", nullptr), "");
    SetText("[S]\nK=abcdef\n");
    // Room for three characters and the NUL: "abcdef" is cut to "abc" and the call returns 3, the
    // size less one.
    char small[4];
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", small, sizeof small, fPath.c_str()), 3u);
    EXPECT_STREQ(small, "abc");
}

TEST_F(ProfileTest, EnumeratesSectionsAndKeys)
{
    SetText(kSample);
    char buf[256];
    // The count includes the NUL after each name but not the extra one that closes the list: 16 +
    // 1 + 15 + 1 = 33. Reading n + 1 bytes takes in the closing NUL, which makes the 34 compared
    // below.
    DWORD n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, fPath.c_str());
    EXPECT_EQ(std::string(buf, n + 1), std::string("TarnvaleDefaults\0Window Position\0", 34));
    n = GetPrivateProfileString("tarnvaledefaults", nullptr, "", buf, sizeof buf, fPath.c_str());
    EXPECT_EQ(std::string(buf, n + 1), std::string("UserScriptDirectory\0ColorScheme\0Width\0", 39));
    // A list that does not fit is cut to the size less two, so that both closing NULs still fit: 8
    // characters of "TarnvaleDefaults", then NULs at 8 and 9.
    char small[10];
    n = GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, fPath.c_str());
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(small[8], '\0');
    EXPECT_EQ(small[9], '\0');
}

TEST_F(ProfileTest, WritesKeepCommentsOrderAndUntouchedLines)
{
    SetText(kSample);
    // Replacing a value keeps the key as the file spells it: "width" is asked for and "Width=800"
    // is written.
    ASSERT_TRUE(WritePrivateProfileString("TARNVALEDEFAULTS", "width", "800", fPath.c_str()));
    // A new key goes after the last line of its section that is not blank, so the empty line
    // before the next section stays a separator.
    ASSERT_TRUE(WritePrivateProfileString("TarnvaleDefaults", "Height", "600", fPath.c_str()));
    // A new section is added at the end of the file with a blank line before it. Its name contains
    // that of an existing section, which must not count as a match.
    ASSERT_TRUE(WritePrivateProfileString("SCP Window Position", "Top", "a\\b,c", fPath.c_str()));
    EXPECT_EQ(Text(),
              "; settings of the editor\n"
              "[TarnvaleDefaults]\n"
              "UserScriptDirectory=C:\\Scripts\\User\\\n"
              "  ColorScheme = \"Giverny\",16,(254,249,46),(0,0,0)  \n"
              "; keep this comment\n"
              "Width=800\n"
              "Height=600\n"
              "\n"
              "[Window Position]\n"
              "Left=-12\n"
              "Junk\n"
              "\n"
              "[SCP Window Position]\n"
              "Top=a\\b,c\n");
    EXPECT_EQ(Get("scp window position", "TOP"), "a\\b,c");
}

TEST_F(ProfileTest, DeletesKeysAndSections)
{
    SetText(kSample);
    ASSERT_TRUE(WritePrivateProfileString("TarnvaleDefaults", "COLORSCHEME", nullptr, fPath.c_str()));
    // A null key removes the whole section, header and lines without an equals sign included. The
    // blank line before the header belongs to the section above and stays.
    ASSERT_TRUE(WritePrivateProfileString("window position", nullptr, nullptr, fPath.c_str()));
    // Deleting what is not there succeeds and changes nothing.
    ASSERT_TRUE(WritePrivateProfileString("Absent", "Key", nullptr, fPath.c_str()));
    EXPECT_EQ(Text(),
              "; settings of the editor\n"
              "[TarnvaleDefaults]\n"
              "UserScriptDirectory=C:\\Scripts\\User\\\n"
              "; keep this comment\n"
              "Width=640\n"
              "\n");
    std::string missing = fDir + "/none.ini";
    // The same holds for a missing file, which a deletion must not create.
    EXPECT_TRUE(WritePrivateProfileString("S", "K", nullptr, missing.c_str()));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(ProfileTest, RefusesNamesAndValuesThatWouldBreakLines)
{
    SetText("[S]\r\nK=1\r\n");
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"S", "K", "1\nInjected=1"},
        {"S", "K\r", "1"},
        {"S]x", "K", "1"},
        {"S", "A=B", "1"},
        {"", "K", "1"},
        {"S", "  ", "1"},
    };
    // Each of these would be read back as something else: a line break starts a new line, a
    // bracket ends the section name early, an equals sign ends the key early, and an empty or
    // blank name could not be found again.
    for (const Case& c : cases) EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, fPath.c_str()));
    EXPECT_EQ(Text(), "[S]\r\nK=1\r\n");
    // A file with CR LF line ends keeps them.
    ASSERT_TRUE(WritePrivateProfileString("S", "L", "2", fPath.c_str()));
    EXPECT_EQ(Text(), "[S]\r\nK=1\r\nL=2\r\n");
    // The file is created when needed, its folder is not.
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "1", (fDir + "/no/such/dir.ini").c_str()));
}

// Several keys at once end as one write of each in turn would leave them; a refused one stops all.
TEST_F(ProfileTest, WritesSeveralKeysOfASectionAtOnce)
{
    // Height comes twice and the later value has to win; the null value deletes ColorScheme, here
    // in the middle of the list.
    const TProfileValue values[] = {
        {"width", "800"}, {"Height", "600"}, {"COLORSCHEME", nullptr}, {"Height", "601"}};
    SetText(kSample);
    for (const TProfileValue& v : values)
        ASSERT_TRUE(WritePrivateProfileString("TarnvaleDefaults", v.key, v.value, fPath.c_str()));
    // The result of single writes serves as the expected text, so the call for several keys is
    // held to the same placement rules.
    const std::string oneByOne = Text();
    SetText(kSample);
    ASSERT_TRUE(WritePrivateProfileStrings("TARNVALEDEFAULTS", values, std::size(values), fPath.c_str()));
    EXPECT_EQ(Text(), oneByOne);
    // Only the first two entries are passed, so Height is 600 here and not the 601 that comes
    // later in the array.
    ASSERT_TRUE(WritePrivateProfileStrings("New Section", values, 2, fPath.c_str()));
    EXPECT_EQ(Get("new section", "WIDTH"), "800");
    EXPECT_EQ(Get("New Section", "Height"), "600");

    // The same values again leave the file as it is: it is not replaced.
    struct stat before {};
    ASSERT_EQ(stat(fPath.c_str(), &before), 0);
    ASSERT_TRUE(WritePrivateProfileStrings("New Section", values, 2, fPath.c_str()));
    struct stat after {};
    ASSERT_EQ(stat(fPath.c_str(), &after), 0);
    // A replacement is a new file made while the old one still exists, so its inode number would
    // differ.
    EXPECT_EQ(after.st_ino, before.st_ino);

    const std::string whole = Text();
    // The first entry of each pair is valid. The unchanged text below shows that it was not
    // written before the second was refused. A null key is refused here, while the call for a
    // single key takes it as deleting the section.
    const TProfileValue refused[][2] = {
        {{"A", "1"}, {"B", "2\nInjected=1"}},
        {{"A", "1"}, {"B=C", "2"}},
        {{"A", "1"}, {nullptr, "2"}},
    };
    for (const auto& pair : refused) EXPECT_FALSE(WritePrivateProfileStrings("New Section", pair, 2, fPath.c_str()));
    EXPECT_FALSE(WritePrivateProfileStrings("S]x", values, 1, fPath.c_str()));
    EXPECT_EQ(Text(), whole);

    // Only deletions on a missing file make none.
    const std::string missing = fDir + "/none.ini";
    const TProfileValue deletions[] = {{"K", nullptr}, {"L", nullptr}};
    EXPECT_TRUE(WritePrivateProfileStrings("S", deletions, 2, missing.c_str()));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Each write reads the file, changes one key and replaces the file. Without a lock around all
// three steps, one process could put back a text that lacks the other's latest key.
TEST_F(ProfileTest, TwoProcessesWritingDifferentKeysLoseNothing)
{
    constexpr int kRounds = 150;
    SetText("; shared\n[Shared]\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Results are gathered in a flag and passed on as the exit status, because a failed
        // expectation in the child would not reach the parent's test run.
        bool ok = true;
        for (int i = 0; i < kRounds; ++i)
            ok &= WritePrivateProfileString("Shared", "Child", std::to_string(i).c_str(), fPath.c_str()) != 0;
        // Leaves without returning into the test: otherwise the child would run TearDown as well
        // and remove the folder the parent is still using.
        _exit(ok ? 0 : 1);
    }
    bool ok = true;
    for (int i = 0; i < kRounds; ++i) {
        ok &= WritePrivateProfileString("shared", "Parent", std::to_string(i).c_str(), fPath.c_str()) != 0;
        // A reader never sees a half-written file: the comment and the section are always there.
        EXPECT_EQ(Get("Shared", nullptr, "").empty(), false);
    }
    int status = 0;
    // The child has to be finished before the final values are read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(ok);
    // A lost write in an earlier round would be covered by the next one of the same key, so what
    // counts is that the last round of both processes, 149, is there.
    EXPECT_EQ(Get("Shared", "Parent"), std::to_string(kRounds - 1));
    EXPECT_EQ(Get("Shared", "Child"), std::to_string(kRounds - 1));
    EXPECT_EQ(Text().substr(0, 18), "; shared\n[Shared]\n");
    for (const auto& entry : std::filesystem::directory_iterator(fDir))
        EXPECT_EQ(entry.path().filename(), "tarnvale.ini") << "left-over temporary file";
}

TEST_F(ProfileTest, UntouchedLinesKeepTheirOwnLineEnds)
{
    // Mixes line ends on purpose: LF, CR LF, CR CR LF and a last line with none. Both CRs of the
    // third belong to the line end, so B reads as "2".
    SetText("[S]\nA=1\r\nB=2\r\r\nC=3");
    EXPECT_EQ(Get("S", "A"), "1");
    EXPECT_EQ(Get("S", "B"), "2");
    ASSERT_TRUE(WritePrivateProfileString("S", "B", "9", fPath.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("S", "D", "4", fPath.c_str()));
    // Changing B keeps its odd line end. Adding D first gives the C line the end it lacked, so
    // that the two do not run together.
    EXPECT_EQ(Text(), "[S]\nA=1\r\nB=9\r\r\nC=3\nD=4\n");
}

// Another running copy replaces the file the way a write does: a new file renamed over it.
TEST_F(ProfileTest, SnapshotAnswersReadsAndKeepsOtherCopiesWrites)
{
    SetText("[A]\nold=1\n");
    const auto otherCopyWrites = [this](const std::string& text) {
        const std::string tmp = fPath + ".other";
        // The stream is a temporary that closes at the end of this statement, so the text is
        // complete before the rename.
        std::ofstream(tmp, std::ios::binary) << text;
        ASSERT_EQ(rename(tmp.c_str(), fPath.c_str()), 0);
    };
    {
        // Lasts to the end of the block; after that, reads go to the file again.
        TProfileSnapshot snapshot(fPath.c_str());
        TProfileSnapshot nested(fPath.c_str());  // does nothing
        otherCopyWrites("[A]\nold=1\ntheirs=2\n");
        // Reads come from the reading taken at the start...
        EXPECT_EQ(Get("A", "theirs"), "<none>");
        EXPECT_EQ(GetPrivateProfileInt("A", "old", 0, fPath.c_str()), 1u);
        // ...a write reads the file again under its lock and keeps the other copy's key...
        ASSERT_TRUE(WritePrivateProfileString("A", "mine", "3", fPath.c_str()));
        EXPECT_EQ(Text(), "[A]\nold=1\ntheirs=2\nmine=3\n");
        // ...and the snapshot is then what was written.
        EXPECT_EQ(Get("A", "theirs"), "2");
        EXPECT_EQ(Get("A", "mine"), "3");
        // Another file is read from disc as always.
        const std::string other = fDir + "/other.ini";
        std::ofstream(other, std::ios::binary) << "[B]\nk=v\n";
        char buf[16];
        GetPrivateProfileString("B", "k", "", buf, sizeof buf, other.c_str());
        EXPECT_STREQ(buf, "v");
    }
    // Without a snapshot every read sees the file as it is now.
    otherCopyWrites("[A]\nlater=4\n");
    EXPECT_EQ(Get("A", "later"), "4");
    EXPECT_EQ(Get("A", "mine"), "<none>");
}

// A write that runs out of room (a file-size limit; a full disk alike) fails and leaves the file
// as it was, with no temporary file beside it; the temporary files of writes killed before their
// rename (held by nobody) are removed by the next write, those a running writer holds are not.
// A settings file kept elsewhere and linked into place stays linked: the write replaces the file
// the link names, beside it, and the link still names it.
TEST_F(ProfileTest, AWriteThroughALinkKeepsTheLink)
{
    const std::string kept = fDir + "/kept";
    ASSERT_EQ(mkdir(kept.c_str(), 0700), 0);
    const std::string real = kept + "/real.ini";
    std::ofstream(real, std::ios::binary) << kSample;
    // Text and the profile calls go through the link, so one path serves for both the write and
    // the check.
    ASSERT_EQ(symlink(real.c_str(), fPath.c_str()), 0);

    ASSERT_TRUE(WritePrivateProfileString("TarnvaleDefaults", "Linked", "yes", fPath.c_str()));

    struct stat link {};
    // lstat looks at the link itself; stat would follow it and report the file behind it.
    ASSERT_EQ(lstat(fPath.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a file";
    EXPECT_NE(Text().find("Linked=yes\n"), std::string::npos);
    std::ifstream in(real, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), Text());
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept", "tarnvale.ini"}));
}

TEST_F(ProfileTest, AWriteOutOfRoomFailsAndLeavesTheFileAndNoTemporaryFile)
{
    SetText(kSample);
    // Both names have the form a real temporary file has, the file's name, ".KS", six capitals or
    // digits and ".TMP"; with another form the clean-up would pass them over.
    const std::string killed = fPath + ".KSDEAD01.TMP";
    const std::string running = fPath + ".KSBUSY01.TMP";
    for (const std::string& left : {killed, running})
        std::ofstream(left) << "[Half\n";
    // The running writer holds its file locked.
    const int held = open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string big(4096, 'x');
    // The limit leaves room for the sample and 100 bytes more, so the 4096 byte value cannot be
    // written in full.
    const int result = RunUnderFileSizeLimit(sizeof kSample + 100, [&] {
        return WritePrivateProfileString("TarnvaleDefaults", "Big", big.c_str(), fPath.c_str()) ? 1 : 0;
    });
    EXPECT_EQ(result, 0) << "the write was reported done";
    EXPECT_EQ(Text(), kSample);
    // The clean-up has taken the unheld file although the write itself failed; the locked one
    // remains, and the failed write left none of its own.
    EXPECT_EQ(Names(), (std::vector<std::string>{"tarnvale.ini", running.substr(fDir.size() + 1)}));
    // With room the same write is made.
    ASSERT_TRUE(WritePrivateProfileString("TarnvaleDefaults", "Big", big.c_str(), fPath.c_str()));
    EXPECT_NE(Text().find("Big=" + big + "\n"), std::string::npos);
    close(held);
}
