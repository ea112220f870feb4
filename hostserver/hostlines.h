// The lines of an open file without holding them in memory: the file on disk is indexed by the
// offsets of its lines, lines are read when asked for, and edits are kept as pieces over the
// indexed file (revert drops them). Saving streams the lines into a temporary file.
#pragma once

#include "hostserver/hoststore.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Storage that file reads land in, aligned to a cache line: the system copies into a buffer that
// starts elsewhere several times slower.
struct THostReadBufferDelete
{
    void operator()(char* bytes) const;
};
using THostReadBuffer = std::unique_ptr<char[], THostReadBufferDelete>;
// A buffer of size bytes, cleared.
THostReadBuffer MakeHostReadBuffer(size_t size);

// The line index of one file as it was on disk: where each line starts and ends. Immutable once built;
// several open files may share it. It keeps the file open, so a file renamed over it later
// (a save) does not change what it reads.
class THostLineIndex
{
public:
    ~THostLineIndex();
    THostLineIndex(const THostLineIndex&) = delete;
    THostLineIndex& operator=(const THostLineIndex&) = delete;

    // Indexes a file in its record format. Lines longer than maxLine are shown folded into
    // pieces of maxLine bytes; FirstFolded() is then the first piece's line. Null with a
    // message when the file cannot be read.
    static std::shared_ptr<const THostLineIndex> Build(const std::string& localPath, const THostFileAttributes& attrs,
                                                       int maxLine, std::string& error);

    int Count() const { return static_cast<int>(fLengths.size()); }
    int Longest() const { return fLongest; }
    int FirstFolded() const { return fFirstFolded; }
    char Format() const { return fFormat; }
    int RecordLength() const { return fRecordLength; }
    const THostStamp& Stamp() const { return fStamp; }
    unsigned long long Device() const { return fDevice; }
    unsigned long long Inode() const { return fInode; }
    // Whether the file was changed in place since it was indexed (its lines cannot be read).
    bool ChangedOnDisk() const;
    // Bytes held for the index.
    size_t MemoryBytes() const
    {
        return fLengths.capacity() * sizeof(uint16_t) + fSamples.capacity() * sizeof(uint64_t) +
               fLongLengths.size() * 48;
    }

    // Byte range [begin, end) of a line in the file.
    void Range(int line, uint64_t& begin, uint64_t& end) const;
    // The same for the line after one that ended at previousEnd (lines read in order).
    void RangeAfter(int line, uint64_t previousEnd, uint64_t& begin, uint64_t& end) const;
    int Fd() const { return fFd; }
    // Whether the line [.., end) ends its record, so that blanks at its end are not part of it; a
    // piece of a folded record that more of the record follows keeps them.
    bool EndsRecord(int line, uint64_t end) const;

private:
    friend class THostLines;
    friend bool WriteHostFile(const std::string&, const THostFileAttributes&, int, const std::function<std::string(int)>&,
                              std::string&, std::shared_ptr<const THostLineIndex>*);
    THostLineIndex() = default;

    // Lines are stored by length, in file order: each starts where the one before it ended, plus
    // its separator. Every 64th line also keeps where it starts.
    static constexpr uint16_t kJoined = 0x8000;      // no separator follows this line
    static constexpr uint16_t kLongLength = 0x7FFF;  // the length is in fLongLengths
    static constexpr int kSampleEvery = 64;
    void Append(uint64_t length, bool joined);
    uint64_t Length(size_t line) const;
    // Room for about this many lines, in huge pages where the index is large.
    void Reserve(uint64_t lines);

    int fFd = -1;
    char fFormat = 'n';
    int fRecordLength = 0;
    std::vector<uint16_t> fLengths;              // each line's length, kJoined when it runs on into the next
    std::vector<uint64_t> fSamples;              // start of lines 0, 64, 128...
    std::map<size_t, uint64_t> fLongLengths;     // lengths of kLongLength or more
    uint64_t fNext = 0;                          // where a line after the last would start
    int fLongest = 0;
    int fFirstFolded = -1;
    THostStamp fStamp;
    unsigned long long fDevice = 0, fInode = 0;
};

// The content of an open file.
class THostLines
{
public:
    // Content held in memory (new files).
    void Assign(std::vector<std::string> lines);
    // Content of an indexed file.
    void Assign(std::shared_ptr<const THostLineIndex> index);

    int Count() const { return fEnds.empty() ? 0 : fEnds.back(); }
    std::string Line(int line) const;
    // The same into out, whose storage is reused (lines read in a loop cost no allocation each).
    void LineInto(int line, std::string& out) const;
    std::vector<std::string> Range(int first, int count) const;
    // Hands lines [first, first + count) in order to visit(text, data) until it returns false;
    // the text is valid only during the call. Returns the number of lines handed over.
    int VisitLines(int first, int count, bool (*visit)(std::string_view text, void* data), void* data) const;

    // Bytes that may be read past the end of a run's block (see TLineRun).
    static constexpr size_t kRunSlack = 64;
    // Lines of the indexed file that follow the line handed over last and lie whole in the block
    // read last, in their bytes as they are (no record trimming), for a caller that walks them by
    // their lengths: the first line's first byte, the length words of the index from it on (a
    // word's kRunJoined bit set: no separator follows the line; a length of kRunLongLength: the
    // line is not there) and the bytes of the block from text on. kRunSlack more bytes past
    // text + room may be read (their values mean nothing).
    static constexpr uint16_t kRunJoined = 0x8000;
    static constexpr uint16_t kRunLongLength = 0x7FFF;
    struct TLineRun
    {
        const char* text = nullptr;
        const uint16_t* words = nullptr;
        size_t room = 0;
        int most = 0;                  // lines the caller may take at most
        // Set by the caller: the lines taken (in order from text on), the end of the last one's
        // text, and whether to hand over no more lines.
        int taken = 0;
        const char* end = nullptr;
        bool stop = false;
    };
    // Of a run's lines from words on (count of them at most), how many end before the byte
    // `before` (an offset from the first line's first byte, where that line begins at `at`), taken
    // eight at a time while all eight do; `at` moves past them. A line that is not there stops it.
    static int PassLinesBefore(const uint16_t* words, int count, size_t& at, size_t before);
    // The same as VisitLines with visit(text) called inline. Lines of the indexed file that lie
    // whole in the block read last go to run(TLineRun&) instead, several at a time, when one is
    // given; without it they are walked by their lengths and handed to visit.
    template <class TVisit>
    int VisitLinesWith(int first, int count, TVisit&& visit) const;
    template <class TVisit, class TRun>
    int VisitLinesWith(int first, int count, TVisit&& visit, TRun&& run) const;
    // Replaces lines [first, first + count) by lines; the range must lie inside.
    void Splice(int first, int count, std::vector<std::string> lines);
    // Back to the content last assigned.
    void Revert();
    // Whether anything differs from the assigned content.
    bool Changed() const { return fChanged; }
    // Longest line (reads every line unless the content is the indexed file).
    int Longest() const;
    const std::shared_ptr<const THostLineIndex>& Index() const { return fIndex; }
    // Whether some lines are still read from the indexed file.
    bool UsesIndex() const;
    // Bytes held besides the index: changed lines and the piece table.
    size_t MemoryBytes() const;

private:
    struct TPiece
    {
        int base = -1;                    // >= 0: lines [base, base + count) of the index
        int count = 0;
        std::vector<std::string> lines;   // base < 0: the lines themselves
    };
    void Rebuild();
    void ReadIndexed(int line, std::string& out) const;
    // Line line of the index, as a view into the block read last (valid until the next read).
    std::string_view IndexedView(int line) const;
    // Where the lines of the index that follow line (the one viewed last) lie in the block read
    // last, when their text is their bytes as they are (no record trimming): false, or the next
    // line's first byte, the length words of the index from it on (kJoined set: no separator
    // follows) and the bytes of the block from that first byte on. A line whose length word is kLongLength or that does not
    // end inside the block is not there. IndexedRunEnd makes the last line taken from there the
    // one viewed last.
    bool IndexedRunAfter(int line, const char*& text, const uint16_t*& words, size_t& room) const;
    void IndexedRunEnd(int line, const char* end) const;

    std::shared_ptr<const THostLineIndex> fIndex;
    std::vector<std::string> fAssigned;   // content assigned in memory
    std::vector<TPiece> fPieces;
    std::vector<int> fEnds;               // line count up to and including each piece
    bool fChanged = false;
    // The last block read from the file: lines read in order cost one read per block. Its
    // storage holds kRunSlack bytes more than the block.
    mutable THostReadBuffer fBlock;
    mutable size_t fBlockSize = 0;
    mutable size_t fBlockCapacity = 0;
    mutable uint64_t fBlockAt = 0;
    // The index line read last and where it ended, so that the next one is found at once.
    mutable int fLastIndexed = -1;
    mutable uint64_t fLastIndexedEnd = 0;
};

template <class TVisit>
int THostLines::VisitLinesWith(int first, int count, TVisit&& visit) const
{
    return VisitLinesWith(first, count, visit, [&](TLineRun& r) {
        // The lines that follow, found by their lengths alone while they lie in the block.
        size_t at = 0;
        for (; r.taken < r.most; ++r.taken) {
            const uint16_t word = r.words[r.taken];
            const size_t length = word & static_cast<uint16_t>(~kRunJoined);
            if (length == kRunLongLength || at + length > r.room)
                break;
            if (!visit(std::string_view(r.text + at, length))) {
                r.stop = true;
                break;
            }
            r.end = r.text + at + length;
            at += length + ((word & kRunJoined) ? 0 : 1);
        }
    });
}

template <class TVisit, class TRun>
int THostLines::VisitLinesWith(int first, int count, TVisit&& visit, TRun&& run) const
{
    if (first < 0 || count <= 0)
        return 0;
    // The piece holding first, then each line of it and of the pieces after it in turn.
    size_t p = static_cast<size_t>(std::upper_bound(fEnds.begin(), fEnds.end(), first) - fEnds.begin());
    int line = first;
    int handed = 0;
    for (; p < fPieces.size() && handed < count; ++p) {
        const TPiece& piece = fPieces[p];
        int within = line - (fEnds[p] - piece.count);
        while (within < piece.count && handed < count) {
            if (piece.base < 0) {
                if (!visit(std::string_view(piece.lines[static_cast<size_t>(within)])))
                    return handed;
                ++handed;
                ++within;
                ++line;
                continue;
            }
            if (!visit(IndexedView(piece.base + within)))
                return handed;
            ++handed;
            ++within;
            ++line;
            TLineRun r;
            if (!IndexedRunAfter(piece.base + within - 1, r.text, r.words, r.room))
                continue;
            r.most = std::min(piece.count - within, count - handed);
            run(r);
            if (r.taken > 0)
                IndexedRunEnd(piece.base + within + r.taken - 1, r.end);
            handed += r.taken;
            within += r.taken;
            line += r.taken;
            if (r.stop)
                return handed;
        }
    }
    return handed;
}

// Writes lines in a record format through a temporary file in the target's folder (flushed to
// disk and renamed over the target, so the target is always either the old or the new file).
// When index is given it gets the index of the written file.
bool WriteHostFile(const std::string& localPath, const THostFileAttributes& attrs, int count,
                   const std::function<std::string(int)>& line, std::string& error,
                   std::shared_ptr<const THostLineIndex>* index = nullptr);

// Whether a name is one of the temporary files a save writes ("." name ".yarlo-tmp." pid "." n);
// pid gets the process that wrote it.
bool IsHostTempName(const std::string& name, long& pid);

// Line indexes of unchanged files, shared by the opens of all sessions: a file opened again
// while it is unchanged on disk is not read again.
class THostIndexCache
{
public:
    std::shared_ptr<const THostLineIndex> Open(const std::string& localPath, const THostFileAttributes& attrs,
                                               int maxLine, std::string& error);
    // An index just written by a save.
    void Add(std::shared_ptr<const THostLineIndex> index);

private:
    struct TKey
    {
        unsigned long long device, inode;
        bool operator<(const TKey& o) const { return device != o.device ? device < o.device : inode < o.inode; }
    };
    std::map<TKey, std::weak_ptr<const THostLineIndex>> fIndexes;
    // The last indexes opened stay alive a while after their files are closed.
    std::vector<std::shared_ptr<const THostLineIndex>> fRecent;
    void Keep(const std::shared_ptr<const THostLineIndex>& index);
};
