// The local file editor and what other programs do to its file on disk while it is open: a save in
// place never drops what another program wrote since the editor read the file (it stops with code
// 13, or with a read error when lines it still reads from the file are gone), a file rewritten
// larger with its old time is not read at the old offsets, and a save keeps the file's mode bits,
// extended attributes and other names (hard links).
#include "text/localfed.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

class TOnDiskLoadSettings final : public ILocalFileLoadSettings {
public:
    explicit TOnDiskLoadSettings(long whole) : fWhole(whole) {}
    long GetLoadLocalFiles() const override { return fWhole; }
    long GetLocalFileMemoryLimit() const override { return 1024; }

private:
    long fWhole;
};
const TOnDiskLoadSettings kIndexedOnDisk(0);
const TOnDiskLoadSettings kWholeOnDisk(1);

class TDiskEditor : public TLocalFileEditor {
public:
    explicit TDiskEditor(const ILocalFileLoadSettings* settings) : TLocalFileEditor(8172, settings) {}
    ~TDiskEditor() override
    {
        if (IsOpen())
            CloseFile();
    }
};

class LocalFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/localfedondisk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + fFolder + "'";
        (void)!system(command.c_str());
    }
    std::string Write(const std::string& name, const std::string& content) const
    {
        const std::string path = fFolder + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string Line(TLocalFileEditor& editor, int32_t line, TLocalEditError& error)
    {
        const char* text = nullptr;
        int32_t length = 0;
        error = editor.GetLineReference(line, text, length);
        return text ? std::string(text, static_cast<size_t>(length)) : std::string("<null>");
    }
    std::string fFolder;
};

std::string NumberedLines(int count, const char* stem)
{
    std::string content;
    for (int i = 0; i < count; ++i)
        content += stem + std::to_string(i) + std::string(40, '.') + "\n";
    return content;
}

// Gives the file the modification time it had before (as `cp -p` or `rsync -t` leave it, or as two
// writes within one tick of the file system's clock do).
void GiveModifiedTime(const std::string& path, const struct timespec& modified)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec ModifiedTimeOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

void AppendTo(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Rewrites the file in place (same file, not a new one under its name).
void RewriteInPlace(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

// What another program did to the file between the editor's open (and an edit) and a save in
// place, in both ways of holding a file: the save stops without writing, and, where the person
// allows it, the allowed save writes the editor's text.
TEST_F(LocalFileOnDisk, ASaveInPlaceStopsWhenAnotherProgramWroteTheFileSinceItWasRead)
{
    const std::string original = NumberedLines(300, "line ");
    struct TCase {
        const char* name;
        bool whole;              // loaded whole
        bool editEveryLine;      // the editor holds every line itself
        std::function<void(const std::string&)> change;
        int32_t code;            // of the save that is not allowed to overwrite
    } cases[] = {
        {"lines appended (a log)", false, false, [](const std::string& p) { AppendTo(p, "added 1\nadded 2\n"); },
         kleNewerOnDisk},
        {"lines appended, the time put back", false, false,
         [](const std::string& p) {
             const struct timespec before = ModifiedTimeOf(p);
             AppendTo(p, "added\n");
             GiveModifiedTime(p, before);
         },
         kleNewerOnDisk},
        {"lines appended, loaded whole", true, false, [](const std::string& p) { AppendTo(p, "added\n"); }, kleNewerOnDisk},
        {"rewritten with the same size and time, loaded whole", true, false,
         [&](const std::string& p) {
             const struct timespec before = ModifiedTimeOf(p);
             std::string other = original;
             other[5] = 'X';
             RewriteInPlace(p, other);
             GiveModifiedTime(p, before);
         },
         kleNewerOnDisk},
        {"rewritten while the editor holds every line", false, true,
         [](const std::string& p) { RewriteInPlace(p, "their text\n"); }, kleNewerOnDisk},
        // Lines the save would read from the file are gone: it cannot be made at all.
        {"rewritten shorter under the lines still read from it", false, false,
         [](const std::string& p) { RewriteInPlace(p, "their text\n"); }, kleReadFailed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("shared.txt", original);
        TDiskEditor editor(c.whole ? &kWholeOnDisk : &kIndexedOnDisk);
        ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        ASSERT_EQ(editor.IsWholeFileMode(), c.whole);
        std::string mine;
        const int32_t edited = c.editEveryLine ? editor.GetCurrentLineCount() : 1;
        for (int32_t i = 0; i < editor.GetCurrentLineCount(); ++i) {
            TLocalEditError e;
            std::string text = Line(editor, i, e);
            ASSERT_FALSE(e.IsError());
            if (i < edited) {
                text = "mine " + std::to_string(i);
                ASSERT_FALSE(editor.ReplaceLine(i, text.data(), static_cast<int32_t>(text.size()), nullptr, nullptr).IsError());
            }
            mine += text + "\n";
        }
        c.change(path);
        const std::string theirs = Read(path);
        TLocalEditError e = editor.SaveFile(nullptr, 0, 0);
        EXPECT_EQ(e.code, c.code) << e.detail;
        if (c.code == kleReadFailed) {
            EXPECT_EQ(e.detail, ESTALE);
        }
        // Compared whole, shown by their starts (the texts are long).
        EXPECT_TRUE(Read(path) == theirs) << Read(path).substr(0, 60);
        if (c.code == kleNewerOnDisk) {
            // Asked and allowed: the editor's text replaces theirs.
            e = editor.SaveFile(nullptr, 0, 1);
            EXPECT_FALSE(e.IsError()) << e.code << " " << e.detail;
            EXPECT_TRUE(Read(path) == mine) << Read(path).substr(0, 60);
        }
        editor.CloseFile();
        unlink(path.c_str());
    }
}

// Nothing changed, or only the time (the file touched): the save goes ahead unasked; and a save
// after the question was answered starts from the file as saved.
TEST_F(LocalFileOnDisk, ASaveOfAFileOnlyTouchedOrLeftAloneGoesAhead)
{
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "loaded whole" : "indexed");
        const std::string path = Write("quiet.txt", NumberedLines(50, "row "));
        TDiskEditor editor(whole ? &kWholeOnDisk : &kIndexedOnDisk);
        ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        ASSERT_FALSE(editor.ReplaceLine(0, "first", 5, nullptr, nullptr).IsError());
        EXPECT_FALSE(editor.SaveFile(nullptr, 0, 0).IsError());
        EXPECT_EQ(Read(path).substr(0, 6), "first\n");
        struct timespec later = ModifiedTimeOf(path);
        later.tv_sec += 7;
        GiveModifiedTime(path, later);
        ASSERT_FALSE(editor.ReplaceLine(1, "second", 6, nullptr, nullptr).IsError());
        EXPECT_FALSE(editor.SaveFile(nullptr, 0, 0).IsError());
        EXPECT_EQ(Read(path).substr(0, 13), "first\nsecond\n");
        // Added to after that save: asked again.
        AppendTo(path, "more\n");
        ASSERT_FALSE(editor.ReplaceLine(2, "third", 5, nullptr, nullptr).IsError());
        EXPECT_EQ(editor.SaveFile(nullptr, 0, 0).code, kleNewerOnDisk);
        editor.CloseFile();
    }
}

// Another program rewrites the file larger in place and gives it back its old time (a copy that
// keeps times, or two writes within one clock tick): the bytes at the indexed offsets are not the
// lines the editor indexed, and a read says so instead of handing them out. A file only added to
// in the same way still reads as indexed.
TEST_F(LocalFileOnDisk, AFileRewrittenLargerWithItsOldTimeIsNotReadAtTheOldOffsets)
{
    const std::string original = NumberedLines(2000, "line ");
    const std::string path = Write("rewritten.txt", original);
    TDiskEditor editor(&kIndexedOnDisk);
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    TLocalEditError e;
    EXPECT_EQ(Line(editor, 0, e), "line 0" + std::string(40, '.'));
    const struct timespec before = ModifiedTimeOf(path);

    AppendTo(path, "added\n");
    GiveModifiedTime(path, before);
    EXPECT_EQ(Line(editor, 1500, e), "line 1500" + std::string(40, '.'));
    EXPECT_FALSE(e.IsError());

    RewriteInPlace(path, "x\n" + original + "more\n");
    GiveModifiedTime(path, before);
    const std::string text = Line(editor, 100, e);   // outside the window the last read left
    EXPECT_EQ(e.code, kleReadFailed) << text;
    EXPECT_EQ(e.detail, ESTALE);
    EXPECT_EQ(text, "<null>");
    ASSERT_FALSE(editor.RevertFile().IsError());
    EXPECT_EQ(Line(editor, 0, e), "x");
    EXPECT_EQ(editor.GetCurrentLineCount(), 2002);
}

// The saved file is the old file's in every way a person set: its mode bits (set-group-ID
// included), its extended attributes and, for a file with a second name (hard link), that name,
// which shows the saved text. Texts that grow and texts that shrink.
TEST_F(LocalFileOnDisk, ASaveKeepsTheModeBitsTheExtendedAttributesAndTheOtherNames)
{
    // Whether this file system takes the user's extended attributes (tmpfs may not).
    const std::string probe = Write("probe", "x\n");
    const bool attributes = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    if (!attributes)
        std::cerr << "[ NOTE     ] no user extended attributes on " << fFolder << " (" << strerror(errno)
                  << "): only the mode bits and links are checked\n";
    for (const bool linked : {false, true}) {
        for (const bool grows : {true, false}) {
            SCOPED_TRACE(std::string(linked ? "a second name" : "one name") + (grows ? ", longer text" : ", shorter text"));
            const std::string path = Write("kept.txt", NumberedLines(400, "line "));
            const std::string other = fFolder + "/other-name.txt";
            unlink(other.c_str());
            if (linked) {
                ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
            }
            ASSERT_EQ(chmod(path.c_str(), 02751), 0);
            struct stat before {};
            ASSERT_EQ(stat(path.c_str(), &before), 0);
            if (!(before.st_mode & S_ISGID)) {
                GTEST_SKIP() << "the set-group-ID bit cannot be set here";
            }
            if (attributes) {
                ASSERT_EQ(setxattr(path.c_str(), "user.origin", "kept", 4, 0), 0);
            }

            TDiskEditor editor(&kIndexedOnDisk);
            ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
            if (grows) {
                const std::string wide(3000, 'w');
                ASSERT_FALSE(editor.ReplaceLine(0, wide.data(), static_cast<int32_t>(wide.size()), nullptr, nullptr).IsError());
            } else {
                ASSERT_FALSE(editor.DeleteLines(0, 350).IsError());
            }
            const TLocalEditError e = editor.SaveFile(nullptr, 0, 0);
            ASSERT_FALSE(e.IsError()) << e.code << " " << e.detail;
            const std::string saved = Read(path);
            EXPECT_EQ(saved.size(), grows ? NumberedLines(400, "line ").size() - 46 + 3000 : 50 * std::string("line 350" + std::string(40, '.') + "\n").size());
            struct stat after {};
            ASSERT_EQ(stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 07777, 02751u);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            if (attributes) {
                char value[16] = {};
                EXPECT_EQ(getxattr(path.c_str(), "user.origin", value, sizeof value), 4);
                EXPECT_STREQ(value, "kept");
            }
            if (linked) {
                struct stat second {};
                ASSERT_EQ(stat(other.c_str(), &second), 0);
                EXPECT_EQ(second.st_ino, after.st_ino);
                EXPECT_EQ(after.st_nlink, 2u);
                EXPECT_EQ(Read(other), saved);
            }
            // No temporary file is left in the folder.
            size_t entries = 0;
            for (const auto& entry : std::filesystem::directory_iterator(fFolder))
                entries += entry.path().filename().string().rfind("KS", 0) == 0 ? 100 : 1;
            EXPECT_EQ(entries, linked ? 3u : 2u);
            // The editor goes on from the saved file.
            TLocalEditError read;
            EXPECT_EQ(Line(editor, 0, read).substr(0, 4), grows ? "wwww" : "line");
            EXPECT_FALSE(read.IsError());
            editor.CloseFile();
        }
    }
}
