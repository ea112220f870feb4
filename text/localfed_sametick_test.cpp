// Another program that rewrites an open file with as many bytes within one tick of the file
// system's clock leaves its size and times as they were: the editor finds the change by the
// contents then, both when it reads lines from the file and when it saves over it.
#include "text/localfed.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class TTickLoadSettings final : public ILocalFileLoadSettings {
public:
    explicit TTickLoadSettings(long whole) : fWhole(whole) {}
    long GetLoadLocalFiles() const override { return fWhole; }
    long GetLocalFileMemoryLimit() const override { return 1024; }

private:
    long fWhole;
};
const TTickLoadSettings kTickIndexed(0);
const TTickLoadSettings kTickWhole(1);

// An editor whose clock can stand still at a given reading, and which can take the times a file
// has now as those it read, as a file system whose clock did not move between two writes gives
// them.
class TTickEditor : public TLocalFileEditor {
public:
    explicit TTickEditor(const ILocalFileLoadSettings* settings) : TLocalFileEditor(8172, settings) {}
    ~TTickEditor() override
    {
        if (IsOpen())
            CloseFile();
    }
    void StopClockAt(const struct timespec& at)
    {
        fStopped = true;
        fClock = at;
    }
    void TakeTimesAsRead()
    {
        struct stat st {};
        ASSERT_EQ(stat(GetFullPathname().GetString(), &st), 0);
        fModificationTime = st.st_mtim;
        fChangeTime = st.st_ctim;
    }

protected:
    struct timespec ClockNow() const override { return fStopped ? fClock : TLocalFileEditor::ClockNow(); }

private:
    bool fStopped = false;
    struct timespec fClock = {0, 0};
};

std::string TickRead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TickWrite(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string TickLines(const char* stem, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(stem) + " " + std::to_string(1000 + i) + "\n";
    return text;
}

struct timespec At(long seconds, long nanoseconds)
{
    struct timespec t;
    t.tv_sec = seconds;
    t.tv_nsec = nanoseconds;
    return t;
}

// What the editor does after the other program's rewrite, and what it must give.
struct TAfterRewrite {
    const char* name;
    const ILocalFileLoadSettings* settings;
    bool edits;                   // a line is changed first (a save)
    std::function<TLocalEditError(TLocalFileEditor&)> act;
    int32_t code;                 // the error it must give
};

const std::vector<TAfterRewrite>& AfterRewrites()
{
    static const std::vector<TAfterRewrite> cases = {
        {"a line read from the file", &kTickIndexed, false,
         [](TLocalFileEditor& e) {
             const char* text = nullptr;
             int32_t length = 0;
             return e.GetLineReference(5, text, length);
         },
         kleReadFailed},
        {"a save of a file indexed by offsets", &kTickIndexed, true,
         [](TLocalFileEditor& e) { return e.SaveFile(nullptr, 0, 0); }, kleReadFailed},
        {"a save of a file loaded whole", &kTickWhole, true,
         [](TLocalFileEditor& e) { return e.SaveFile(nullptr, 0, 0); }, kleNewerOnDisk},
    };
    return cases;
}

class LocalFileSameTick : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/localfedtick-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        if (!fMounted.empty()) {
            const std::string command = "umount '" + fMounted + "' 2>/dev/null";
            (void)!system(command.c_str());
        }
        const std::string command = "rm -rf '" + fFolder + "'";
        (void)!system(command.c_str());
    }
    std::string fFolder;
    std::string fMounted;
};

} // namespace

// The rule with the times given: a status read within a tick of the file's times cannot prove
// the file unchanged. Times in whole seconds (a file system that keeps no finer ones) have a
// two-second tick; finer ones a tenth of a second.
TEST(LocalFileClockTick, AStatusReadWithinATickOfTheFilesTimesIsNoProof)
{
    const struct timespec read = At(1000000, 500000000);
    struct Case {
        const char* name;
        struct timespec modified, changed;
        bool mayHide;
    } cases[] = {
        {"whole seconds, both long before", At(999990, 0), At(999990, 0), false},
        {"whole seconds, older by just more than two seconds", At(999998, 0), At(999998, 0), false},
        {"whole seconds, the change one second before", At(999990, 0), At(999999, 0), true},
        {"whole seconds, the modification in the same second", At(1000000, 0), At(999990, 0), true},
        {"fine, both long before", At(999999, 123456789), At(999999, 223456789), false},
        {"fine, older by just more than the tick", At(1000000, 399999999), At(1000000, 399999999), false},
        {"fine, older by exactly the tick", At(1000000, 400000000), At(1000000, 100000001), true},
        {"fine, the change within the tick", At(999000, 1), At(1000000, 450000000), true},
        {"fine modification, change in whole seconds", At(999999, 1), At(999999, 0), true},
        {"after the reading (the clock was set back)", At(1000005, 7), At(1000005, 7), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TLocalFileEditor::TimesMayHideAWrite(c.modified, c.changed, read), c.mayHide) << c.name;
    // Older by exactly the tick is within it.
    EXPECT_TRUE(TLocalFileEditor::TimesMayHideAWrite(At(998, 0), At(998, 0), At(1000, 0)));
    EXPECT_FALSE(TLocalFileEditor::TimesMayHideAWrite(At(998, 0), At(998, 0), At(1000, 1)));
    // The tick borrows across the second.
    EXPECT_FALSE(TLocalFileEditor::TimesMayHideAWrite(At(999, 99999999), At(999, 99999999), At(999, 200000000)));
    EXPECT_TRUE(TLocalFileEditor::TimesMayHideAWrite(At(998, 999999999), At(999, 100000000), At(999, 50000000)));
}

// The editor reads the file in the same tick as another program's last write of it; the program
// then rewrites it with as many bytes, and the file system's clock gives it the same times again.
TEST_F(LocalFileSameTick, ARewriteThatLeavesSizeAndTimesAsTheyWereIsFound)
{
    const std::string mine = TickLines("line as read", 40);
    std::string theirs = mine;
    theirs.replace(theirs.find("1005"), 4, "5001");
    ASSERT_EQ(theirs.size(), mine.size());
    for (const TAfterRewrite& c : AfterRewrites()) {
        SCOPED_TRACE(c.name);
        const std::string path = fFolder + "/shared.txt";
        TickWrite(path, mine);
        struct stat written {};
        ASSERT_EQ(stat(path.c_str(), &written), 0);
        TTickEditor editor(c.settings);
        editor.StopClockAt(written.st_ctim);   // read in the tick of that write
        ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        if (c.edits) {
            ASSERT_FALSE(editor.ReplaceLine(0, "edited", 6, nullptr, nullptr).IsError());
        }
        TickWrite(path, theirs);
        editor.TakeTimesAsRead();
        const TLocalEditError e = c.act(editor);
        EXPECT_EQ(e.code, c.code) << e.detail;
        EXPECT_EQ(TickRead(path), theirs);
    }
}

// The same on a file system that keeps times in whole seconds (ext2 with small inodes, in a file
// mounted as a disk): where this cannot be made (no root, no loop device), the test is skipped.
TEST_F(LocalFileSameTick, ARewriteInTheSameSecondOnAFileSystemOfWholeSecondsIsFound)
{
    const std::string image = fFolder + "/disk.img";
    const std::string place = fFolder + "/disk";
    ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
    const std::string make = "truncate -s 4M '" + image + "' && mkfs.ext2 -q -F -I 128 '" + image +
                             "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + place + "' 2>/dev/null";
    if (geteuid() != 0 || system(make.c_str()) != 0)
        GTEST_SKIP() << "no file system of whole seconds can be mounted here";
    fMounted = place;

    const std::string mine = TickLines("line as read", 40);
    std::string theirs = mine;
    theirs.replace(theirs.find("1005"), 4, "5001");
    for (const TAfterRewrite& c : AfterRewrites()) {
        SCOPED_TRACE(c.name);
        const std::string path = place + "/shared.txt";
        // The write, the editor's read and the rewrite within one second; when the second turned
        // between them (the rewrite shows other times), again.
        bool sameSecond = false;
        for (int attempt = 0; attempt < 50 && !sameSecond; ++attempt) {
            TickWrite(path, mine);
            struct stat before {};
            ASSERT_EQ(stat(path.c_str(), &before), 0);
            ASSERT_EQ(before.st_mtim.tv_nsec, 0);
            TTickEditor editor(c.settings);
            ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
            if (c.edits) {
                ASSERT_FALSE(editor.ReplaceLine(0, "edited", 6, nullptr, nullptr).IsError());
            }
            TickWrite(path, theirs);
            struct stat after {};
            ASSERT_EQ(stat(path.c_str(), &after), 0);
            if (after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_ctim.tv_sec != before.st_ctim.tv_sec)
                continue;
            sameSecond = true;
            const TLocalEditError e = c.act(editor);
            EXPECT_EQ(e.code, c.code) << e.detail;
            EXPECT_EQ(TickRead(path), theirs);
        }
        EXPECT_TRUE(sameSecond);
    }
}
