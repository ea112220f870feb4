// A save of a file with a second name (hard link) writes the new text over the file's own bytes.
// Killed at any point of that save, every name holds the old or the new text whole, or the whole
// new text is kept beside the file and named at the next start, and no later clean-up (of a
// start or of the next save) removes it.
#include "text/localfed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string KilledSaveRead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> KilledSaveEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(const std::string& name, const char* end)
{
    const size_t n = strlen(end);
    return name.size() >= n && name.compare(name.size() - n, n, end) == 0;
}

// Whether the file at path holds `expected`'s bytes at offset (and `count` of them can be read).
bool HoldsAt(const std::string& path, const std::string& expected, size_t offset, size_t count)
{
    int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    std::string got(count, '\0');
    const bool same = pread(handle, got.data(), count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count) &&
                      got == expected.substr(offset, count);
    close(handle);
    return same;
}

class TKilledSaveEditor : public TLocalFileEditor {
public:
    TKilledSaveEditor() : TLocalFileEditor(8172) {}
    ~TKilledSaveEditor() override
    {
        if (IsOpen())
            CloseFile();
    }
};

class LocalFileKilledSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/localfedkilled-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
        const char* full = TLocalFileEditor::FindFullPathname(fFolder.c_str());
        ASSERT_NE(full, nullptr);
        fFolder = full;
        fNotes = fFolder + "/SAVING";
    }
    void TearDown() override
    {
        TLocalFileEditor::SetSaveNotesFolder("");
        const std::string command = "rm -rf '" + fFolder + "'";
        (void)!system(command.c_str());
    }
    std::string fFolder;
    std::string fNotes;
};

} // namespace

TEST_F(LocalFileKilledSave, EveryNameHoldsAWholeTextOrTheWholeNewTextIsKeptAndNamed)
{
    // About 5 MB, so that writing it over the file takes a while to watch.
    std::string oldText;
    for (int i = 0; i < 120000; ++i) {
        char line[64];
        snprintf(line, sizeof line, "line %07d of the text as it was ..........\n", i);
        oldText += line;
    }
    struct Shape {
        const char* name;
        std::function<void(TLocalFileEditor&)> edit;
        std::string text;   // the text the edit gives
    };
    const std::string added = "a line added before every other one";
    const std::vector<Shape> shapes = {
        {"the first line deleted (shorter)", [](TLocalFileEditor& e) { e.DeleteLines(0, 1); },
         oldText.substr(oldText.find('\n') + 1)},
        {"a line inserted first (longer)",
         [&](TLocalFileEditor& e) { e.InsertLine(-1, added.data(), static_cast<int32_t>(added.size())); },
         added + "\n" + oldText},
    };
    // Where the save is killed: what the killer waits to see first (false: not yet), or no kill.
    struct Point {
        const char* name;
        std::function<bool(const std::string& folder, const std::string& file, const std::string& text)> seen;
    };
    auto temporaryHalfWritten = [](const std::string& folder, const std::string&, const std::string& text) {
        for (const std::string& name : KilledSaveEntries(folder)) {
            struct stat st {};
            if (name.compare(0, 2, "KS") == 0 && EndsWith(name, ".TMP") && stat((folder + "/" + name).c_str(), &st) == 0 &&
                static_cast<size_t>(st.st_size) >= text.size() / 2)
                return true;
        }
        return false;
    };
    auto newTextAt = [](double fraction) {
        return [fraction](const std::string&, const std::string& file, const std::string& text) {
            const size_t at = static_cast<size_t>(static_cast<double>(text.size() - 64) * fraction);
            return HoldsAt(file, text, at, 64);
        };
    };
    auto wholeNewText = [](const std::string&, const std::string& file, const std::string& text) {
        struct stat st {};
        return stat(file.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == text.size() &&
               HoldsAt(file, text, text.size() - 64, 64);
    };
    const std::vector<Point> points = {
        {"while the temporary file is written", temporaryHalfWritten},
        {"as the first bytes of the file are written over", newTextAt(0)},
        {"a third of the way through the file", newTextAt(0.33)},
        {"two thirds of the way through the file", newTextAt(0.67)},
        {"once the file holds the whole new text", wholeNewText},
        {"never (the save ends)", nullptr},
    };

    // Every case's files are written first: the saves then find files written some time before,
    // as a person's files usually are.
    struct Case {
        const Shape* shape;
        const Point* point;
        std::string folder, file, other;
    };
    std::vector<Case> cases;
    for (const Shape& shape : shapes) {
        for (const Point& point : points) {
            Case c{&shape, &point, fFolder + "/" + std::to_string(cases.size()), "", ""};
            ASSERT_EQ(mkdir(c.folder.c_str(), 0700), 0);
            c.file = c.folder + "/text.txt";
            c.other = c.folder + "/other-name.txt";
            std::ofstream(c.file, std::ios::binary) << oldText;
            ASSERT_EQ(link(c.file.c_str(), c.other.c_str()), 0);
            cases.push_back(c);
        }
    }

    int killedMidway = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shape->name) + ", killed " + c.point->name);
        const std::string& newText = c.shape->text;
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            TLocalFileEditor::SetSaveNotesFolder(fNotes);
            TKilledSaveEditor editor;
            if (editor.OpenFile(c.file.c_str(), kLocalReadWrite).IsError())
                _exit(1);
            c.shape->edit(editor);
            _exit(editor.SaveFile(nullptr, 0, 0).IsError() ? 2 : 0);
        }
        // Killed as soon as the point is seen (or the save ended first).
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(saver, &status, WNOHANG)) == 0) {
            if (c.point->seen && c.point->seen(c.folder, c.file, newText)) {
                kill(saver, SIGKILL);
                ended = waitpid(saver, &status, 0);
                break;
            }
            sched_yield();
        }
        ASSERT_EQ(ended, saver);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        if (!c.point->seen) {
            ASSERT_TRUE(WIFEXITED(status));
        }

        // Each name shows one whole text, or the next start names a file that holds the whole
        // new text. Nothing else the save made is left.
        const std::string shown = KilledSaveRead(c.file);
        const bool whole = shown == oldText || shown == newText;
        EXPECT_EQ(KilledSaveRead(c.other), shown);   // still one file under two names
        killedMidway += WIFSIGNALED(status) && !whole;
        TLocalFileEditor::SetSaveNotesFolder(fNotes);
        const std::vector<TLocalFileEditor::TKeptText> kept = TLocalFileEditor::RemoveTemporariesOfKilledSaves();
        if (!whole) {
            ASSERT_EQ(kept.size(), 1u) << "the file holds part of the new text, and no whole copy is named";
        }
        std::vector<std::string> expected = {"other-name.txt", "text.txt"};
        for (const TLocalFileEditor::TKeptText& k : kept) {
            EXPECT_EQ(k.file, c.file);
            EXPECT_EQ(k.copy.compare(0, c.folder.size() + 1, c.folder + "/"), 0) << k.copy;
            EXPECT_EQ(KilledSaveRead(k.copy), newText) << k.copy;
            expected.push_back(k.copy.substr(c.folder.size() + 1));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(KilledSaveEntries(c.folder), expected);
        EXPECT_TRUE(KilledSaveEntries(fNotes).empty());

        // The next save of the file, and another start, leave the kept text alone.
        {
            TKilledSaveEditor next;
            ASSERT_FALSE(next.OpenFile(c.file.c_str(), kLocalReadWrite).IsError());
            ASSERT_FALSE(next.ReplaceLine(0, "saved again", 11, nullptr, nullptr).IsError());
            const TLocalEditError e = next.SaveFile(nullptr, 0, 1);
            ASSERT_FALSE(e.IsError()) << e.code << " " << e.detail;
            ASSERT_FALSE(next.CloseFile().IsError());
        }
        EXPECT_TRUE(TLocalFileEditor::RemoveTemporariesOfKilledSaves().empty());
        EXPECT_EQ(KilledSaveEntries(c.folder), expected);
        for (const TLocalFileEditor::TKeptText& k : kept)
            EXPECT_EQ(KilledSaveRead(k.copy), newText) << k.copy;
        EXPECT_EQ(KilledSaveRead(c.other).compare(0, 12, "saved again\n"), 0);
        TLocalFileEditor::SetSaveNotesFolder("");
    }
    // The kills within the writing over the file are what this is about: most of them left it
    // holding part of each text.
    EXPECT_GT(killedMidway, 0);
}
