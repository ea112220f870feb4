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

// An editor whose save is killed (as kill -9 would) once it has written a given number of bytes
// of the temporary file, or of the new text over the file's own bytes; -1: never.
class TKilledSaveEditor : public TLocalFileEditor {
public:
    TKilledSaveEditor(int64_t temporaryBytes = -1, int64_t inPlaceBytes = -1)
        : TLocalFileEditor(8172), fTemporaryLeft(temporaryBytes), fInPlaceLeft(inPlaceBytes)
    {
    }
    ~TKilledSaveEditor() override
    {
        if (IsOpen())
            CloseFile();
    }

protected:
    bool CopyTextToFile(int handle, char* staging, int32_t& fill, const char* text, int32_t length,
                        TLocalEditError& error) override
    {
        if (fTemporaryLeft >= 0 && (fTemporaryLeft -= length) <= 0)
            raise(SIGKILL);
        return TLocalFileEditor::CopyTextToFile(handle, staging, fill, text, length, error);
    }
    bool WriteOverFile(int handle, const char* bytes, size_t count) override
    {
        if (fInPlaceLeft >= 0 && static_cast<int64_t>(count) >= fInPlaceLeft) {
            (void)!write(handle, bytes, static_cast<size_t>(fInPlaceLeft));
            raise(SIGKILL);
        }
        if (fInPlaceLeft >= 0)
            fInPlaceLeft -= static_cast<int64_t>(count);
        return TLocalFileEditor::WriteOverFile(handle, bytes, count);
    }

private:
    int64_t fTemporaryLeft;
    int64_t fInPlaceLeft;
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
    // Several pieces of the save's writing.
    std::string oldText;
    for (int i = 0; i < 20000; ++i) {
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
    // Where the save is killed: after so many bytes of the temporary file, or of the new text
    // written over the file (-1: not there), and whether the file then holds part of each text
    // (1), one text whole (0) or either, by the texts' bytes (-1).
    struct Point {
        const char* name;
        std::function<int64_t(int64_t)> temporaryBytes, inPlaceBytes;
        int tears;
    };
    auto never = [](int64_t) { return int64_t{-1}; };
    const std::vector<Point> points = {
        {"halfway through the temporary file", [](int64_t n) { return n / 2; }, never, 0},
        {"before the first byte written over the file", never, [](int64_t) { return int64_t{0}; }, 0},
        {"after the first byte written over the file", never, [](int64_t) { return int64_t{1}; }, -1},
        {"halfway through the file", never, [](int64_t n) { return n / 2; }, 1},
        {"one byte before the end of the file", never, [](int64_t n) { return n - 1; }, 1},
        {"after the last byte, before the file is cut to length and synced", never, [](int64_t n) { return n; }, -1},
        {"never (the save ends)", never, never, 0},
    };

    // Each case has a folder of its own.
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

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shape->name) + ", killed " + c.point->name);
        const std::string& newText = c.shape->text;
        const int64_t length = static_cast<int64_t>(newText.size());
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            TLocalFileEditor::SetSaveNotesFolder(fNotes);
            TKilledSaveEditor editor(c.point->temporaryBytes(length), c.point->inPlaceBytes(length));
            if (editor.OpenFile(c.file.c_str(), kLocalReadWrite).IsError())
                _exit(1);
            c.shape->edit(editor);
            _exit(editor.SaveFile(nullptr, 0, 0).IsError() ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(saver, &status, 0), saver);
        if (c.point->temporaryBytes(length) >= 0 || c.point->inPlaceBytes(length) >= 0) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }

        // Each name shows one whole text, or the next start names a file that holds the whole
        // new text. Nothing else the save made is left.
        const std::string shown = KilledSaveRead(c.file);
        const bool whole = shown == oldText || shown == newText;
        EXPECT_EQ(KilledSaveRead(c.other), shown);   // still one file under two names
        if (c.point->tears >= 0) {
            EXPECT_EQ(!whole, c.point->tears == 1);
        }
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
}
