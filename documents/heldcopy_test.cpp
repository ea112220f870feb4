// A copy of the lines a document holds: the lines written in order with their line ends, the
// lines not held named, and a copy that cannot be written whole (a file-size limit; a full disk
// alike) reported and not left behind. A copy under a name of its own is whole wherever the
// writer is killed, takes the first free name however many copies have the name, and never the
// name of a copy made meanwhile.
#include "documents/heldcopy.h"

#include "platform/testing/filesizelimit.h"
#include "platform/testing/tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string HeldSlurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines "line N" of the given width, except those in gaps (not held).
auto HeldLines(size_t width, std::vector<long> gaps)
{
    return [width, gaps, text = std::string()](long line, const char*& bytes, size_t& length) mutable {
        for (long gap : gaps)
            if (gap == line)
                return false;
        text = "line " + std::to_string(line + 1);
        text.resize(width, ' ');
        bytes = text.data();
        length = text.size();
        return true;
    };
}

// The files of a folder with their contents.
std::map<std::string, std::string> Files(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = HeldSlurp(entry.path().string());
    return files;
}

// The copy of WriteCopyUnderFreeName's tests: lines "line N" of 80 bytes, more than one buffer of
// the writer.
const long kCopyLines = 15000;

// Writes it as big.txt into folder; meanwhile runs once every byte is written, before the copy is
// named.
bool WriteCopy(const std::string& folder, CString* path, const std::function<void()>& meanwhile = {})
{
    return WriteCopyUnderFreeName(folder.c_str(), "big.txt", [&](const CString& temp) {
        const bool written = WriteHeldLines(temp, kCopyLines, "\n", HeldLines(80, {}), nullptr);
        if (written && meanwhile)
            meanwhile();
        return written;
    }, path);
}

std::string WholeCopy()
{
    std::string text;
    auto lineAt = HeldLines(80, {});
    for (long line = 0; line < kCopyLines; ++line) {
        const char* bytes = nullptr;
        size_t length = 0;
        lineAt(line, bytes, length);
        text.append(bytes, length).append("\n");
    }
    return text;
}

// Written files reach past the limit: the writer is killed there.
void KillAtSizeLimit(int) { ::raise(SIGKILL); }

} // namespace

TEST(HeldCopy, WritesTheHeldLinesAndNamesTheOthers)
{
    TTempFolder folder("heldcopy-");
    const std::string path = folder.Path() + "/copy";
    CString missing;
    ASSERT_TRUE(WriteHeldLines(path.c_str(), 6, "\n", HeldLines(8, {1, 3, 4}), &missing));
    EXPECT_EQ(HeldSlurp(path), "line 1  \nline 3  \nline 6  \n");
    EXPECT_STREQ(missing.GetString(), "2, 4-5");
    // Never over a file that is there.
    EXPECT_FALSE(WriteHeldLines(path.c_str(), 1, "", HeldLines(8, {}), nullptr));
    EXPECT_EQ(HeldSlurp(path), "line 1  \nline 3  \nline 6  \n");
}

TEST(HeldCopy, ACopyThatCannotBeWrittenWholeIsReportedAndNotLeft)
{
    TTempFolder folder("heldcopy-");
    const std::string path = folder.Path() + "/copy";
    const int result = RunUnderFileSizeLimit(4096, [&] {
        return WriteHeldLines(path.c_str(), 1000, "\n", HeldLines(80, {}), nullptr) ? 1 : 0;
    });
    EXPECT_EQ(result, 0) << "the copy was reported written";
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HeldCopy, ACopyKilledAtAnyPointLeavesNoPartOfItUnderACopysName)
{
    const std::string whole = WholeCopy();
    const size_t size = whole.size();
    // Where the writer dies: after that many bytes of the copy (one byte, within a line, at the
    // end of the first buffer and past it, one byte short of the whole), or with every byte
    // written before the copy is named (0). Without kill the write fails there instead (a full
    // disk alike) and is reported.
    struct TCase {
        size_t at;
        bool kill;
    };
    const TCase cases[] = {{1, true},        {1000, true},     {1u << 20, true}, {(1u << 20) + 37, true},
                           {size / 2, true}, {size - 1, true}, {0, true},        {size / 2, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + (c.kill ? " killed" : " failed"));
        TTempFolder folder("heldcopy-");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.at > 0) {
                ::signal(SIGXFSZ, c.kill ? KillAtSizeLimit : SIG_IGN);
                struct rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = c.at;
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(254);
            }
            CString path;
            const bool written = WriteCopy(folder.Path(), &path, [] { ::raise(SIGKILL); });
            ::_exit(written ? 1 : 0);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0)
            ASSERT_EQ(errno, EINTR);
        if (c.kill) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_TRUE(Files(folder.Path()).empty());
        }
        // Nothing a person takes for a copy: what a killed writer left has a dot name.
        for (const auto& [name, text] : Files(folder.Path())) {
            EXPECT_EQ(name[0], '.') << name << " holds " << text.size() << " of " << size << " bytes";
            EXPECT_LE(text.size(), c.at > 0 ? c.at : size);
        }
        // The next copy takes the name.
        CString path;
        ASSERT_TRUE(WriteCopy(folder.Path(), &path));
        EXPECT_EQ(std::string(path.GetString()), folder.Path() + "/big.txt");
        EXPECT_TRUE(HeldSlurp(folder.Path() + "/big.txt") == whole);
    }
}

TEST(HeldCopy, ACopyTakesTheFirstNameNoOtherCopyHasNeverAnotherCopysName)
{
    const std::string whole = WholeCopy();
    struct TCase {
        const char* name;
        std::vector<std::string> before;   // copies there when the copy starts
        std::vector<std::string> during;   // copies made by others while it is written
        const char* expected;              // the name it gets
    };
    std::vector<std::string> thousand{"big.txt"};
    for (int n = 1; n <= 1000; ++n)
        thousand.push_back("big.txt." + std::to_string(n));
    const TCase cases[] = {
        {"none there", {}, {}, "big.txt"},
        {"a thousand and one there", thousand, {}, "big.txt.1001"},
        {"the name taken meanwhile", {}, {"big.txt"}, "big.txt.1"},
        {"a gap taken meanwhile", {"big.txt", "big.txt.2"}, {"big.txt.1"}, "big.txt.3"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder folder("heldcopy-");
        std::map<std::string, std::string> others;
        // Made as a writer makes a copy: under a name no file has.
        auto make = [&](const std::vector<std::string>& names) {
            for (const std::string& name : names) {
                const std::string text = "another copy: " + name + "\n";
                const int fd = ::open((folder.Path() + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                EXPECT_GE(fd, 0) << name;
                if (fd >= 0) {
                    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                    ::close(fd);
                    others[name] = text;
                }
            }
        };
        make(c.before);
        CString path;
        EXPECT_TRUE(WriteCopy(folder.Path(), &path, [&] { make(c.during); }));
        EXPECT_EQ(std::string(path.GetString()), folder.Path() + "/" + c.expected);
        // The others as they were, and nothing else beside them.
        std::map<std::string, std::string> expected = others;
        expected[c.expected] = whole;
        const std::map<std::string, std::string> files = Files(folder.Path());
        EXPECT_EQ(files.size(), expected.size());
        EXPECT_TRUE(files == expected);
    }
}
