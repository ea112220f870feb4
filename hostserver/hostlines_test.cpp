// The line index, the edited content over it, and saving by streaming.
#include "hostserver/hostlines.h"
#include "hostserver/hosttestclient.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string_view>
#include <thread>
#include <utility>

using namespace hosttest;

namespace {

// Sets only the format letter and the record length; the other attributes keep their defaults.
// Formats 'f' and 'b' are given a length by the tests, 'n' leaves it at 0.
THostFileAttributes Format(char format, int recordLength = 0)
{
    THostFileAttributes a;
    a.format = format;
    a.recordLength = recordLength;
    return a;
}

// Reads through Range, while Visited reads through VisitLines. Tests compare both with the same
// expected lines, so the two ways of reading can't drift apart.
std::vector<std::string> All(const THostLines& lines) { return lines.Range(0, lines.Count()); }

// The lines VisitLines hands over from first on, the visitor stopping after at most most of them.
std::vector<std::string> Visited(const THostLines& lines, int first, int count, size_t most = SIZE_MAX)
{
    std::vector<std::string> seen;
    // The lambda captures nothing and gets its state through the data pointer, so the pair built
    // below must outlive the VisitLines call.
    auto visit = [](std::string_view text, void* data) {
        auto& [into, limit] = *static_cast<std::pair<std::vector<std::string>*, size_t>*>(data);
        // The limit is checked before the line is taken. With most at 1 the visitor accepts one
        // line and refuses the next, and VisitLines must then report 1: a refused line doesn't
        // count as handed over.
        if (into->size() >= limit)
            return false;
        into->emplace_back(text);
        return true;
    };
    std::pair<std::vector<std::string>*, size_t> data{&seen, most};
    const int handed = lines.VisitLines(first, count, visit, &data);
    EXPECT_EQ(static_cast<size_t>(handed), seen.size());
    return seen;
}

std::vector<std::string> Slice(const std::vector<std::string>& all, size_t first, size_t count)
{
    // Both ends are clamped to the vector, so a window past the end comes out short or empty:
    // 30000 lines from 29990 for 100 give ten. Callers keep count small enough that first + count
    // can't wrap, which is why the window test passes the smaller of count and most.
    first = std::min(first, all.size());
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                    all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + count)));
}

TEST(HostLinesTest, IndexReadsEveryRecordFormat)
{
    TServedFolder folder;
    std::string path = folder.Path("/home/ann/f");
    // In the fixed and packed cases trailing blanks go before folding. "ab  cd " with lines of at
    // most 2 bytes becomes "ab  cd" and then "ab", "  ", "cd", so the blanks in the middle survive
    // as a line of their own.
    struct TCase
    {
        const char* why;
        std::string bytes;
        THostFileAttributes attrs;
        int maxLine;
        std::vector<std::string> lines;
        // Index of the first line that had to be cut, counted in the lines as read, or -1 when
        // none was. For "ok\n123456\n" at 3 bytes it is 1, the line "123".
        int folded;
    } cases[] = {
        {"empty file", "", Format('n'), 8172, {}, -1},
        {"one empty line", "\n", Format('n'), 8172, {""}, -1},
        {"last line without a newline", "ab\n\nlast", Format('n'), 8172, {"ab", "", "last"}, -1},
        {"carriage returns stay", "a\r\nb\r\n", Format('n'), 8172, {"a\r", "b\r"}, -1},
        {"fixed: blanks trimmed", "ab \n   \nc  \n", Format('f', 3), 8172, {"ab", "", "c"}, -1},
        {"packed", "ab    c  ", Format('b', 3), 8172, {"ab", "", "c"}, -1},
        {"packed: short last record", "abcde", Format('b', 3), 8172, {"abc", "de"}, -1},
        {"long lines folded", "12345678\nlast", Format('n'), 3, {"123", "456", "78", "las", "t"}, 0},
        {"fold of exact multiples", "ok\n123456\n", Format('n'), 3, {"ok", "123", "456"}, 1},
        {"packed records longer than a line", "abcdefgh", Format('b', 4), 3, {"abc", "d", "efg", "h"}, 0},
        {"fixed: blanks inside a folded record stay", "ab  cd \n", Format('f', 7), 2, {"ab", "  ", "cd"}, 0},
        {"packed: blanks inside a folded record stay", "ab  cd  x   ", Format('b', 8), 2, {"ab", "  ", "cd", "x"}, 0},
        {"a line over 32 KB, not folded", std::string(40000, 'y') + "\nz\n", Format('n'), 100000,
         {std::string(40000, 'y'), "z"}, -1},
        {"fixed: 40 KB of blanks is an empty line", std::string(40000, ' ') + "\nq\n", Format('f', 3), 8172, {"", "q"}, -1},
    };
    for (const TCase& c : cases) {
        WriteFile(path, c.bytes);
        std::string error;
        // Every case rewrites the same path, so the index is built only after the write and is
        // dropped at the end of the round.
        auto index = THostLineIndex::Build(path, c.attrs, c.maxLine, error);
        // A null index must stop the test here, because the lines and the calls below read through
        // it.
        ASSERT_TRUE(index) << c.why << ": " << error;
        THostLines lines;
        lines.Assign(index);
        EXPECT_EQ(All(lines), c.lines) << c.why;
        EXPECT_EQ(Visited(lines, 0, lines.Count()), c.lines) << c.why;
        EXPECT_EQ(index->FirstFolded(), c.folded) << c.why;
        // The old whole-file reader agrees.
        std::vector<std::string> read;
        int folded = -2;
        ASSERT_TRUE(ReadHostLines(path, c.attrs, c.maxLine, read, folded, error));
        EXPECT_EQ(read, c.lines) << c.why;
    }
    // A new string, empty at the start, so that text in it after the failed Build was put there by
    // that call.
    std::string error;
    EXPECT_FALSE(THostLineIndex::Build(folder.Path("/home/ann/none"), Format('n'), 8172, error));
    EXPECT_FALSE(error.empty());
    // A directory must be refused just as a missing file is, with a null index.
    EXPECT_FALSE(THostLineIndex::Build(folder.Path("/home/ann"), Format('n'), 8172, error));
}

TEST(HostLinesTest, LinesAcrossReadBlocksAndOutOfOrder)
{
    TServedFolder folder;
    std::string path = folder.Path("/home/ann/big");
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 30000; ++i) {
        // Lengths vary up to 8172 so that lines straddle the 64 KB blocks lines are read in.
        std::string line = std::to_string(i) + std::string(static_cast<size_t>((i * 7919) % (i % 97 == 0 ? 8172 : 40)), 'x');
        // Each line starts with its own number, so a line fetched from the wrong place can't match
        // by having the right length.
        expected.push_back(line);
        bytes += line + "\n";
    }
    WriteFile(path, bytes);
    std::string error;
    auto index = THostLineIndex::Build(path, Format('n'), 8172, error);
    ASSERT_TRUE(index);
    // Bounds the index at eight bytes a line plus 64, here 240,064 bytes, however long the lines
    // themselves are.
    EXPECT_LE(index->MemoryBytes(), 30000u * 8u + 64);
    THostLines lines;
    lines.Assign(index);
    ASSERT_EQ(lines.Count(), 30000);
    EXPECT_EQ(All(lines), expected);
    for (int i : {29999, 0, 15000, 14999, 97 * 3, 1, 29998})
        EXPECT_EQ(lines.Line(i), expected[static_cast<size_t>(i)]) << i;
    // An index outside the file, on either side, reads as an empty line instead of failing.
    EXPECT_EQ(lines.Line(30000), "");
    EXPECT_EQ(lines.Line(-1), "");

    // Lines handed over in order walk the block by their lengths: windows that start anywhere
    // (after a line read out of order too), run past block ends and the file's end, or stop
    // when the visitor does.
    struct TWindow {
        // The window begins at line first and asks for count lines; most is how many the visitor
        // accepts before it stops the walk.
        int first, count;
        size_t most;
    } windows[] = {{0, 30000, SIZE_MAX}, {12345, 4000, SIZE_MAX}, {29990, 100, SIZE_MAX}, {7, 2000, 1},
                   {500, 3000, 1234}, {97 * 5 - 1, 3, SIZE_MAX}, {30000, 5, SIZE_MAX}};
    for (const TWindow& w : windows) {
        // Moves the reader elsewhere first. The same object serves all windows, so whatever the
        // last window or this read left behind must not change what the next one returns.
        lines.Line(w.first / 2);
        EXPECT_EQ(Visited(lines, w.first, w.count, w.most),
                  Slice(expected, static_cast<size_t>(w.first), std::min(static_cast<size_t>(w.count), w.most)))
            << w.first << "+" << w.count;
    }

    // A file cut short behind its index: lines read as far as the file goes, as one by one.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size() / 2)), 0);
    // Two new readers, because the one above may still hold text from before the cut. The index
    // goes on counting 30000 lines; the test doesn't fix what those past the end read as, only
    // that VisitLines and Range agree about them.
    THostLines cut, oneByOne;
    cut.Assign(index);
    oneByOne.Assign(index);
    EXPECT_EQ(Visited(cut, 0, 30000), All(oneByOne));
}

TEST(HostLinesTest, IndexOfAFileOfManyReadsAgreesWithTheWholeFileReader)
{
    // Lines of every length from empty to past the fold, so that newlines fall on every byte of
    // the 64-byte groups the index is scanned in and lines straddle its reads; thousands of them
    // in a row between long ones; one over the length a length word holds; no newline at the end.
    TServedFolder folder;
    const std::string path = folder.Path("/home/ann/mixed");
    struct TCase
    {
        const char* why;
        int maxLine;
        int firstLong;   // the line of 40,000 bytes
    } cases[] = {{"folded at 150", 150, 70000}, {"nothing folded", 100000, 3}};
    for (const TCase& c : cases) {
        std::string bytes;
        // At firstLong the 40,000 byte line goes in before line i, so it is an extra line and the
        // pattern of the others doesn't shift.
        for (int i = 0; i < 90000; ++i) {
            if (i == c.firstLong)
                bytes += std::string(40000, 'L') + "\n";
            // The leading digit makes a line one byte longer than length. As 37 and 131 share no
            // factor, the usual lines run through all sizes from 1 to 131 bytes. One line in 9000
            // has 401 bytes, which at a limit of 150 folds into 150, 150 and 101.
            const size_t length = i % 9000 == 4500 ? 400 : static_cast<size_t>((i * 37) % 131);
            bytes += std::to_string(i % 10) + std::string(length, static_cast<char>('a' + i % 26)) + "\n";
        }
        bytes += "tail";
        WriteFile(path, bytes);
        std::string error;
        auto index = THostLineIndex::Build(path, Format('n'), c.maxLine, error);
        ASSERT_TRUE(index) << c.why << ": " << error;
        std::vector<std::string> expected;
        // Neither a line index nor the -1 for no fold, so a reader that left it unset would fail
        // the comparison below.
        int folded = -2;
        ASSERT_TRUE(ReadHostLines(path, Format('n'), c.maxLine, expected, folded, error)) << c.why;
        THostLines lines;
        lines.Assign(index);
        // Checked with ASSERT because the last loop takes its indexes from lines.Count() and uses
        // them on expected; a differing count could run past its end.
        ASSERT_EQ(lines.Count(), static_cast<int>(expected.size())) << c.why;
        // When folding at 150 the answer is 4500, the first line of 401 bytes, since no line
        // before it is longer than 131. In the other case it is -1.
        EXPECT_EQ(index->FirstFolded(), folded) << c.why;
        // The longest line is compared only where nothing was folded; there it is the one of
        // 40,000 bytes.
        if (folded < 0) {
            size_t longest = 0;
            for (const std::string& line : expected)
                longest = std::max(longest, line.size());
            EXPECT_EQ(index->Longest(), static_cast<int>(longest)) << c.why;
        }
        EXPECT_EQ(Visited(lines, 0, lines.Count()), expected) << c.why;
        // Lines read out of order are found from the index's samples.
        for (int i = lines.Count() - 1; i >= 0; i -= 997)
            ASSERT_EQ(lines.Line(i), expected[static_cast<size_t>(i)]) << c.why << ": line " << i;
    }
}

TEST(HostLinesTest, EditsArePiecesOverTheFileAndRevertDropsThem)
{
    TServedFolder folder;
    std::string path = folder.Path("/home/ann/e");
    WriteFile(path, "0\n1\n2\n3\n4\n5\n");
    std::string error;
    THostLines lines;
    lines.Assign(THostLineIndex::Build(path, Format('n'), 8172, error));
    std::vector<std::string> model = All(lines);
    auto splice = [&](int first, int count, std::vector<std::string> added) {
        model.erase(model.begin() + first, model.begin() + first + count);
        model.insert(model.begin() + first, added.begin(), added.end());
        lines.Splice(first, count, std::move(added));
        ASSERT_EQ(All(lines), model);
        ASSERT_EQ(Visited(lines, 0, lines.Count()), model);
        ASSERT_EQ(Visited(lines, 1, 3), Slice(model, 1, 3));
    };
    splice(2, 1, {"two"});                 // inside the file
    splice(3, 0, {"a", "b"});              // right after an edit: joins it
    // An insertion before the first line, and the next one after the last: both ends, where there
    // is no line on one side.
    splice(0, 0, {"top"});
    splice(static_cast<int>(model.size()), 0, {"end"});
    // The model is now top, 0, 1, two, a, b, 3, 4, 5, end. Taking four lines from index 1 removes
    // 0, 1, two and a, so the cut ends in the middle of the inserted pair and b must stay.
    splice(1, 4, {});                      // across file and edited pieces
    // Replaces everything, so no line of the file is left in the edited content. The six lines
    // that Revert brings back below can then only come from the index.
    splice(0, static_cast<int>(model.size()), {"all", "new"});
    splice(1, 1, {});
    EXPECT_TRUE(lines.Changed());
    lines.Revert();
    EXPECT_FALSE(lines.Changed());
    EXPECT_EQ(All(lines), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));

    // The same edits on lines given as a vector, with no file behind them: Revert must return to
    // the vector as it was assigned.
    THostLines memory;
    memory.Assign(std::vector<std::string>{"x", "y"});
    memory.Splice(1, 1, {"z", "w"});
    EXPECT_EQ(All(memory), (std::vector<std::string>{"x", "z", "w"}));
    EXPECT_EQ(memory.Longest(), 1);
    memory.Revert();
    EXPECT_EQ(All(memory), (std::vector<std::string>{"x", "y"}));
}

TEST(HostLinesTest, SavingStreamsAndIndexesTheWrittenFile)
{
    TServedFolder folder;
    std::string path = folder.Path("/home/ann/s");
    struct TCase
    {
        // The bytes the save must leave in the file, and the lines its index must read back. They
        // differ for 'f' and 'b': the source line "c  " comes back as "c", as its own blanks can't
        // be told from padding.
        THostFileAttributes attrs;
        std::string bytes;
        std::vector<std::string> back;
    } cases[] = {
        {Format('n'), "ab\n\nc  \n", {"ab", "", "c  "}},
        {Format('f', 3), "ab \n   \nc  \n", {"ab", "", "c"}},
        {Format('b', 3), "ab    c  ", {"ab", "", "c"}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> source = {"ab", "", "c  "};
        std::shared_ptr<const THostLineIndex> index;
        std::string error;
        // The writer is given the number of lines and asks for each by index. The index comes back
        // through the last argument, so no second call is needed to read what was saved.
        ASSERT_TRUE(WriteHostFile(path, c.attrs, 3, [&](int i) { return source[static_cast<size_t>(i)]; }, error, &index))
            << error;
        // Shows the padding byte for byte: with records of 3, "ab" is written as "ab " in both
        // record formats, and only the fixed one adds a newline after each record.
        EXPECT_EQ(ReadFile(path), c.bytes) << c.attrs.format;
        ASSERT_TRUE(index);
        THostLines written;
        written.Assign(index);
        EXPECT_EQ(All(written), c.back) << c.attrs.format;
        // The returned index must carry the stamp of the file now at path, otherwise it would
        // describe another state of the file than the one just saved.
        EXPECT_EQ(index->Stamp(), HostFileStamp(path));
        // A fresh index of the file is the same.
        THostLines fresh;
        fresh.Assign(THostLineIndex::Build(path, c.attrs, 8172, error));
        EXPECT_EQ(All(fresh), c.back);
    }
}

TEST(HostLinesTest, TemporaryNames)
{
    struct TCase
    {
        const char* name;
        bool temp;
        // The process number in the name, or -1 when the name isn't a temporary one. To count, a
        // name needs a leading dot, the marker, a number made of digits, and something after the
        // dot that follows it.
        long pid;
    } cases[] = {
        {".a.txt.yarlo-tmp.123.4", true, 123},
        {"..attributes.yarlo-tmp.7.1", true, 7},
        {"a.txt.yarlo-tmp.123.4", false, -1},     // not hidden
        {".a.txt.yarlo-tmp.12x.4", false, -1},
        {".a.txt.yarlo-tmp.123.", false, -1},
        {".a.txt.yarlo-tmp.123", false, -1},
        {".a.txt", false, -1},
    };
    for (const TCase& c : cases) {
        // Starts at 0, which no case expects, so the -1 for an ordinary name has to be written by
        // the function.
        long pid = 0;
        EXPECT_EQ(IsHostTempName(c.name, pid), c.temp) << c.name;
        EXPECT_EQ(pid, c.pid) << c.name;
    }
}

TEST(HostLinesTest, CacheSharesAnIndexUntilTheFileChanges)
{
    TServedFolder folder;
    std::string path = folder.Path("/home/ann/c");
    WriteFile(path, "one\n");
    THostIndexCache cache;
    std::string error;
    auto first = cache.Open(path, Format('n'), 8172, error);
    auto again = cache.Open(path, Format('n'), 8172, error);
    // Compares pointers, not contents: the second Open must hand out the very same index.
    EXPECT_EQ(first, again);
    EXPECT_NE(cache.Open(path, Format('b', 2), 8172, error), first);   // another format reads it anew
    // Changed in place (same file, new size and time): indexed anew; the old index keeps
    // reading through its own descriptor.
    WriteFile(path, "one\ntwo\n");
    auto changed = cache.Open(path, Format('n'), 8172, error);
    ASSERT_TRUE(changed);
    // The test still holds the first index, so a new one can't have been given its address, and
    // different pointers mean different objects.
    EXPECT_NE(changed, first);
    EXPECT_EQ(changed->Count(), 2);
}

// Whether descriptor fd of this process is open on the file at path (or on it removed).
bool HoldsFile(int fd, const std::string& path)
{
    char target[4096];
    // The link of an open descriptor names its file. On a closed descriptor readlink fails, n is
    // -1 and the answer is false. The result has no terminating zero, so the string below is built
    // from n.
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    // Only the start is compared, because Linux appends " (deleted)" to the name of a file that
    // was removed while open.
    return n > 0 && std::string(target, static_cast<size_t>(n)).rfind(path, 0) == 0;
}

TEST(HostLinesTest, AnIndexLetsGoOfItsFileWhenItGoes)
{
    // A large file removed while indexed is let go of by a thread of its own (its cached pages
    // are freed then); any other file at once.
    TServedFolder folder;
    struct TCase
    {
        const char* why;
        size_t lines;
        bool removed;
        // Whether the descriptor must be closed by the time reset returns, or may be closed a
        // little later by another thread.
        bool atOnce;
    } cases[] = {{"small, present", 10, false, true},
                 {"small, removed", 10, true, true},
                 {"large, present", 180000, false, true},
                 {"large, removed", 180000, true, false}};
    for (const TCase& c : cases) {
        const std::string path = folder.Path("/home/ann/held");
        // With its newline each line is 100 bytes, so the large cases are files of 18,000,000
        // bytes and the small ones of 1,000.
        std::string line(99, 'x');
        line += '\n';
        std::string bytes;
        bytes.reserve(line.size() * c.lines);
        for (size_t i = 0; i < c.lines; ++i)
            bytes += line;
        WriteFile(path, bytes);
        std::string error;
        auto index = THostLineIndex::Build(path, Format('n'), 8172, error);
        ASSERT_TRUE(index) << c.why << ": " << error;
        EXPECT_EQ(index->Count(), static_cast<int>(c.lines)) << c.why;
        // Kept as a plain number, since the index can't be asked once it is gone.
        const int fd = index->Fd();
        ASSERT_TRUE(HoldsFile(fd, path)) << c.why;
        if (c.removed) {
            // Removes only the name. The file lives on through the index's descriptor, and closing
            // that is what frees it.
            ASSERT_EQ(::unlink(path.c_str()), 0) << c.why;
        }
        index.reset();
        // Nothing is checked right after reset in the large removed case: the thread may already
        // have closed the file, so finding it still open can't be demanded.
        if (c.atOnce) {
            EXPECT_FALSE(HoldsFile(fd, path)) << c.why;
            continue;
        }
        // The thread closes it soon; a descriptor still open a minute later has leaked.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (HoldsFile(fd, path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_FALSE(HoldsFile(fd, path)) << c.why;
    }
}

TEST(HostLinesTest, StartUpRemovesTheLeftoversOfCutShortSaves)
{
    TServedFolder folder;
    ::mkdir(folder.Path("/home/ann/sub").c_str(), 0755);
    ::mkdir(folder.Path("/.yarlo-hostd").c_str(), 0700);
    ::mkdir(folder.Path("/../outside").c_str(), 0755);
    ::symlink(folder.Path("/../outside").c_str(), folder.Path("/home/ann/out").c_str());
    const std::string dead = ".a.txt.yarlo-tmp.999999999.1";   // no such process
    const std::string alive = ".b.txt.yarlo-tmp.1.1";          // process 1 runs: a save in progress
    // One leftover in a served directory, one a level deeper and one in the server's own folder,
    // so the sweep has to reach all three.
    std::vector<std::string> gone = {"/home/ann/" + dead, "/home/ann/sub/" + dead, "/.yarlo-hostd/..attributes.yarlo-tmp.999999999.2"};
    // Three reasons to stay: the process in the name is running, the name is an ordinary one, or
    // the part where the process number belongs isn't a number.
    std::vector<std::string> kept = {"/home/ann/" + alive, "/home/ann/a.txt", "/home/ann/.a.txt.yarlo-tmp.x.1"};
    for (const std::string& f : gone)
        WriteFile(folder.Path(f), "partial");
    for (const std::string& f : kept)
        WriteFile(folder.Path(f), "keep");
    WriteFile(folder.Path("/../outside/") + dead, "not ours");   // behind a link: never walked
    THostStore store;
    std::string error;
    // The files are checked as soon as Open returns, so the sweep must be finished by then and not
    // left to run later.
    ASSERT_TRUE(store.Open(folder.root, false, error)) << error;
    for (const std::string& f : gone)
        EXPECT_FALSE(Exists(folder.Path(f))) << f;
    for (const std::string& f : kept)
        EXPECT_TRUE(Exists(folder.Path(f))) << f;
    // Its name is the same as that of the removed leftovers, so only its place behind the link can
    // have kept it.
    EXPECT_TRUE(Exists(folder.Path("/../outside/") + dead));
}

} // namespace

namespace {

// PassLinesBefore's answer worked out a line at a time: whole groups of eight lines that all end
// before the byte `before`, none of them missing.
int PassedOneByOne(const std::vector<uint16_t>& words, size_t& at, size_t before)
{
    int passed = 0;
    size_t next = at;
    // Lines after the last whole group are never looked at: with 7 words the loop doesn't run, and
    // with 20 it ends after 16.
    for (size_t group = 0; group + 8 <= words.size(); group += 8) {
        size_t end = next;
        for (size_t i = group; i < group + 8; ++i) {
            const uint16_t length = words[i] & THostLines::kRunLongLength;
            // A length field with all its bits set marks a line whose length isn't in the word.
            // Its end can't be worked out, so the whole group is left, even the lines before it.
            if (length == THostLines::kRunLongLength)
                return passed;
            // A line takes its length plus one byte for the separator, unless it is joined to its
            // neighbour and has none.
            end += length + ((words[i] & THostLines::kRunJoined) ? 0 : 1);
        }
        // The group must end strictly before the place. Eight lines of ten bytes end at 88: a
        // place at 88 stops them, one at 89 lets them pass.
        if (end >= before)
            return passed;
        next = end;
        // Moved only after a whole group has passed, so on return it is where the first line not
        // passed begins.
        at = next;
        passed += 8;
    }
    return passed;
}

} // namespace

TEST(HostLinesTest, LinesBeforeAPlaceArePassedByTheirLengthsEightAtATime)
{
    const uint16_t joined = THostLines::kRunJoined;
    const uint16_t missing = THostLines::kRunLongLength;
    std::vector<uint16_t> tens(24, 10);   // 24 lines of ten bytes and a separator each
    struct TCase {
        const char* what;
        std::vector<uint16_t> words;
        // The byte where the first line begins, and the place to stay before. With 5 and 94 one
        // group of 88 bytes ends at 93 and passes; the next would end at 181.
        size_t at, before;
        int passed;
        size_t atAfter;
    } cases[] = {
        {"two groups before the place", tens, 0, 200, 16, 176},
        {"the eighth line's separator reaches the place", tens, 0, 88, 0, 0},
        {"one byte more", tens, 0, 89, 8, 88},
        {"counted from where the first line begins", tens, 5, 94, 8, 93},
        {"fewer than eight lines", std::vector<uint16_t>(7, 1), 0, 1000, 0, 0},
        {"a missing line stops the group holding it",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, missing, 1, 1, 1, 1, 1}, 0, 1000, 8, 16},
        {"joined lines have no separator", std::vector<uint16_t>(8, uint16_t(joined | 3)), 0, 25, 8, 24},
        {"the longest lines", std::vector<uint16_t>(16, uint16_t(joined | (missing - 1))), 0, SIZE_MAX, 16,
         16 * size_t(missing - 1)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        size_t at = c.at;
        EXPECT_EQ(THostLines::PassLinesBefore(c.words.data(), static_cast<int>(c.words.size()), at, c.before), c.passed);
        // When no group passed, the position must be exactly what it was, not part of the way into
        // the group that failed.
        EXPECT_EQ(at, c.passed ? c.atAfter : c.at);
    }
    // Lengths and joins of every kind, against the same walk a line at a time.
    uint32_t seed = 7;
    for (int trial = 0; trial < 200; ++trial) {
        // Sizes run from 1 to 70, so there are runs too short for a group and runs with up to
        // seven lines left over.
        std::vector<uint16_t> words(1 + trial % 70);
        for (uint16_t& word : words) {
            seed = seed * 1103515245u + 12345u;
            // Every third trial draws lengths of up to 0x7FFE, the others stay below 200. The
            // range for the place below is chosen to match, so that many walks stop inside the run
            // and not only at its end.
            const uint16_t length = static_cast<uint16_t>((seed >> 8) % (trial % 3 == 0 ? 0x7FFFu : 200u));
            word = static_cast<uint16_t>(length | ((seed >> 30) & 1 ? joined : 0));
            // About one word in 64 becomes a missing line, so that groups are also stopped by the
            // marker and not only by the place.
            if ((seed >> 20) % 64 == 0)
                word = missing;
        }
        const size_t before = (seed >> 4) % (trial % 3 == 0 ? 2000000u : 6000u);
        size_t fast = 0, slow = 0;
        ASSERT_EQ(THostLines::PassLinesBefore(words.data(), static_cast<int>(words.size()), fast, before),
                  PassedOneByOne(words, slow, before))
            << trial;
        ASSERT_EQ(fast, slow) << trial;
    }
}
