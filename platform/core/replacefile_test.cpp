// Replacing a file whole: what a replacement removes beside the file (only the temporary files of
// its own kind that no writer holds), and a file in a folder this user may not write, which is
// written in place.
#include "platform/core/replacefile.h"

#include "platform/testing/filesizelimit.h"
#include "platform/testing/tempfolder.h"
#include "platform/testing/unwritablefolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The folders synced while a test watches, each with what the watched file then held: this
// program's fsync is this one, which notes a folder's sync before it does it.
namespace {
std::string gWatchedFile;
std::vector<std::pair<ino_t, std::string>> gFolderSyncs;
} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    if (!gWatchedFile.empty() && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::ifstream in(gWatchedFile, std::ios::binary);
        gFolderSyncs.emplace_back(st.st_ino, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return real(fd);
}

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool Replace(const std::string& path, const std::string& text)
{
    std::string temp;
    const int fd = OpenReplacement(path.c_str(), &temp);
    if (fd < 0)
        return false;
    return FinishReplacement(fd, temp, path.c_str(), WriteAllBytes(fd, text.data(), text.size()));
}

// A writer of path in another process, stopped in the middle of its writing: it has made its
// temporary file and written part of the text. Kill() ends it there, Finish() lets it end.
class TWriterInProgress {
public:
    explicit TWriterInProgress(const std::string& path)
    {
        int toParent[2], toChild[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0)
            return;
        fPid = ::fork();
        if (fPid == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            std::string temp;
            const int fd = OpenReplacement(path.c_str(), &temp);
            if (fd < 0 || !WriteAllBytes(fd, "half", 4))
                ::_exit(1);
            temp += '\n';
            if (::write(toParent[1], temp.data(), temp.size()) != static_cast<ssize_t>(temp.size()))
                ::_exit(1);
            char go = 0;
            while (::read(toChild[0], &go, 1) < 0 && errno == EINTR) {
            }
            ::_exit(FinishReplacement(fd, temp.substr(0, temp.size() - 1), path.c_str(), WriteAllBytes(fd, "-whole", 6)) ? 0 : 1);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        fGo = toChild[1];
        char c = 0;
        while (::read(toParent[0], &c, 1) == 1 && c != '\n')
            fTemporary += c;
        ::close(toParent[0]);
    }
    ~TWriterInProgress() { Kill(); }
    const std::string& Temporary() const { return fTemporary; }
    void Kill()
    {
        if (fPid > 0) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
            fPid = -1;
        }
        CloseGo();
    }
    // Lets the writer end; whether it replaced the file.
    bool Finish()
    {
        CloseGo();
        int status = 0;
        const bool ended = fPid > 0 && ::waitpid(fPid, &status, 0) == fPid;
        fPid = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    void CloseGo()
    {
        if (fGo >= 0)
            ::close(fGo);
        fGo = -1;
    }
    pid_t fPid = -1;
    int fGo = -1;
    std::string fTemporary;
};

} // namespace

// A replacement removes beside the file only what a killed replacement of that file left: a file
// of its own name pattern, a regular file of this user that no writer holds locked. Names a
// person gives (dates, numbers, the names older writers used), a writer at work (here, or on
// another machine sharing the folder: only its lock is seen), a link, a folder and another
// file's temporary files stay.
TEST(ReplaceFile, OnlyUnheldTemporaryFilesOfItsOwnKindAreRemoved)
{
    TTempFolder folder("replacefile-");
    const std::string target = folder.Path() + "/report.pdf";
    std::ofstream(target) << "old";
    // A process number nobody has now.
    const pid_t ended = EndedProcessId();

    enum TMade { kPlainFile, kLockedFile, kLink, kFolder };
    struct TCase {
        std::string name;
        TMade made;
        bool kept;
    };
    const TCase cases[] = {
        {"report.pdf.20240101.tmp", kPlainFile, true},
        {"report.pdf.20240101.2.tmp", kPlainFile, true},
        {"report.pdf." + std::to_string(ended) + ".0.tmp", kPlainFile, true},
        {"report.pdf.KS7Q2ZA1.TMP", kLockedFile, true},   // another machine's writer at work
        {"report.pdf.KSA1B2C.TMP", kPlainFile, true},
        {"report.pdf.KSa1b2c3.TMP", kPlainFile, true},
        {"report.pdf.KSLINK01.TMP", kLink, true},
        {"report.pdf.KSDIR001.TMP", kFolder, true},
        {"other.pdf.KSA1B2C3.TMP", kPlainFile, true},
        {"report.pdf.KSA1B2C3.TMP", kPlainFile, false},   // left by a writer gone
    };
    int held = -1;
    for (const TCase& c : cases) {
        const std::string path = folder.Path() + "/" + c.name;
        if (c.made == kLink) {
            ASSERT_EQ(::symlink("report.pdf", path.c_str()), 0);
        } else if (c.made == kFolder) {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        } else {
            std::ofstream(path) << "a person's text";
            if (c.made == kLockedFile) {
                held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
            }
        }
    }
    // A writer at work here, and one killed in the middle of its writing.
    TWriterInProgress working(target);
    TWriterInProgress killed(target);
    ASSERT_FALSE(working.Temporary().empty());
    ASSERT_FALSE(killed.Temporary().empty());
    killed.Kill();
    ASSERT_TRUE(std::filesystem::exists(killed.Temporary()));

    ASSERT_TRUE(Replace(target, "new"));

    EXPECT_EQ(ReadText(target), "new");
    std::set<std::string> expected{"report.pdf", working.Temporary().substr(folder.Path().size() + 1)};
    for (const TCase& c : cases) {
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder.Path() + "/" + c.name)), c.kept) << c.name;
        if (c.kept)
            expected.insert(c.name);
    }
    EXPECT_EQ(Names(folder.Path()), expected);
    EXPECT_EQ(ReadText(folder.Path() + "/report.pdf.20240101.tmp"), "a person's text");
    // The writer at work still ends its replacement.
    EXPECT_TRUE(working.Finish());
    EXPECT_EQ(ReadText(target), "half-whole");
    ::close(held);
}

// A file this user may write in a folder where it may make no new file is written in place:
// the new text whole, the old one's longer tail cut off, the file's identity kept, nothing made
// beside it. A file that is not there cannot be made there, and the error says why.
TEST(ReplaceFile, AFileInAFolderThisUserMayNotWriteIsWrittenInPlace)
{
    struct TCase {
        const char* before;   // nullptr: no file
        const char* after;
    };
    const TCase cases[] = {
        {"short", "a longer text than before"},
        {"a longer text than the new one", "short"},
        {"something", ""},
        {nullptr, "new"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.after);
        TTempFolder folder("replacefile-");
        const std::string target = folder.Path() + "/result.txt";
        struct stat old {};
        if (c.before) {
            std::ofstream(target) << c.before;
            ASSERT_EQ(::stat(target.c_str(), &old), 0);
        }
        const int result = RunWithFolderUnwritable(folder.Path(), [&] {
            const bool replaced = Replace(target, c.after);
            if (!c.before)
                return !replaced && errno == EACCES ? 0 : 1;
            return replaced ? 0 : 2;
        });
        EXPECT_EQ(result, 0);
        if (c.before) {
            EXPECT_EQ(ReadText(target), c.after);
            struct stat now {};
            ASSERT_EQ(::stat(target.c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, old.st_ino);
            EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"result.txt"});
        } else {
            EXPECT_TRUE(Names(folder.Path()).empty());
        }
    }
}

// Once the new file has the old one's name, the folder is synced, so that the name survives a
// crash of the system: the sync comes after the rename, and to the file's own folder (the one a
// link names, when the file is replaced through a link).
TEST(ReplaceFile, TheFolderIsSyncedAfterTheNewFileTookItsName)
{
    TTempFolder folder("replacefile-");
    const std::string kept = folder.Path() + "/kept";
    ASSERT_EQ(::mkdir(kept.c_str(), 0700), 0);
    const std::string real = kept + "/settings.ini";
    const std::string link = folder.Path() + "/settings.ini";
    std::ofstream(real) << "old";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    struct stat keptFolder {};
    ASSERT_EQ(::stat(kept.c_str(), &keptFolder), 0);

    gFolderSyncs.clear();
    gWatchedFile = real;
    const bool replaced = Replace(link, "new");
    gWatchedFile.clear();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(gFolderSyncs, (std::vector<std::pair<ino_t, std::string>>{{keptFolder.st_ino, "new"}}));
}

// Two processes replace the same file over and over at the same time, each clearing away what it
// takes for leftovers before it writes: neither takes the other's temporary file from under it,
// every replacement succeeds, the file always holds one of the two texts whole, and nothing is
// left beside it.
TEST(ReplaceFile, TwoWritersReplacingOneFileAtOnceLoseNoReplacement)
{
    TTempFolder folder("replacefile-");
    const std::string target = folder.Path() + "/shared.ini";
    const std::string first(3000, 'a'), second(5000, 'b');
    std::ofstream(target) << first;
    pid_t writers[2];
    int index = 0;
    for (const std::string* text : {&first, &second}) {
        writers[index] = ::fork();
        if (writers[index] == 0) {
            for (int i = 0; i < 300; ++i)
                if (!Replace(target, *text))
                    ::_exit(1);
            ::_exit(0);
        }
        ++index;
    }
    int statuses[2] = {-1, -1};
    bool ended[2] = {false, false};
    int readsWhole = 0;
    while (!ended[0] || !ended[1]) {
        const std::string now = ReadText(target);
        EXPECT_TRUE(now == first || now == second) << now.size();
        ++readsWhole;
        for (int i = 0; i < 2; ++i)
            if (!ended[i] && ::waitpid(writers[i], &statuses[i], WNOHANG) == writers[i])
                ended[i] = true;
    }
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a replacement failed";
    EXPECT_GT(readsWhole, 0);
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"shared.ini"});
}
