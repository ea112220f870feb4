// Style runs: the colouring of one text line as a run-length list that gives every byte column
// a style code (0 plain, 1 special, 2 comment, 3 quoted string, 4 keyword).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// Style codes of a run.
enum {
    kStylePlain = 0,
    kStyleSpecial = 1,
    kStyleComment = 2,
    kStyleQuote = 3,
    kStyleKeyword = 4,
    kStyleCount = 5
};

// The palette entry (etColorType) of the document's colour scheme that draws each style.
extern const int kStyleToColorType[kStyleCount];

// A run's extent: start column (0-based byte offset) and length. Runs are plain values (no table
// of virtual functions), so a list of them is copied as bytes and a run takes 12 bytes.
class CRunArrayElement {
public:
    CRunArrayElement() = default;
    CRunArrayElement(int32_t start, int32_t length) : fStart(start), fLength(length) {}

    int32_t GetRunStart() const { return fStart; }
    int32_t GetRunLength() const { return fLength; }

    int32_t fStart = 0;
    int32_t fLength = 0;
};

class CStyleRun : public CRunArrayElement {
public:
    CStyleRun() = default;
    CStyleRun(int32_t start, int32_t length, int32_t style) : CRunArrayElement(start, length), fStyle(style) {}

    bool operator==(const CStyleRun& other) const
    {
        return fStart == other.fStart && fLength == other.fLength && fStyle == other.fStyle;
    }
    int32_t GetStyle() const { return fStyle; }

    int32_t fStyle = 0;
};
static_assert(sizeof(CStyleRun) == 12 && std::has_unique_object_representations_v<CStyleRun> &&
              std::is_trivially_copyable_v<CStyleRun> &&
              std::is_trivially_destructible_v<CStyleRun>);

// A block of equal slots that copies of run lists are made in (see NewCopy).
struct TRunSlotChunk;

// The ordered runs of one line. Kept sorted and contiguous from column 0, with no empty run.
class CStyleRunList {
public:
    CStyleRunList(int32_t length = 0, int32_t style = kStylePlain);
    CStyleRunList(const CStyleRunList& other);
    virtual CStyleRunList& operator=(const CStyleRunList& other);
    virtual ~CStyleRunList();

    // Lists are made and deleted through these. A copy made by NewCopy keeps its runs in the
    // same block as itself, a slot of the run store for all but long lists: deleting a list
    // gives its block back to wherever it came from.
    static void* operator new(size_t size) { return ::operator new(size); }
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(CStyleRunList* list, std::destroying_delete_t);
    static void operator delete(void* p) { ::operator delete(p); }
    static void operator delete(void*, void*) noexcept {}

    // Gives columns start .. start + length - 1 the style. A length of 0 or less changes nothing;
    // columns before 0 are cut off.
    virtual void SetRun(int32_t start, int32_t length, int32_t style);
    // The style of the run holding the column; 0 when none does.
    virtual int32_t StyleAt(int32_t column) const;
    // As StyleAt, also giving that run's start and length (-1 and 0 when none holds the column).
    virtual int32_t StyleRunAt(int32_t column, int32_t& runStart, int32_t& runLength) const;
    // The first column after the last run; 0 for an empty list.
    virtual int32_t GetLength() const;
    // Same length, same runs.
    virtual bool SameAs(const CStyleRunList& other) const;

    // Makes the list what CStyleRunList(length, style) makes, keeping its storage for reuse.
    void Reset(int32_t length, int32_t style)
    {
        Clear();
        if (length > 0)
            Append(CStyleRun(0, length, style));
    }

    // SetRun for a line coloured from left to right: a run that begins within or after the last
    // run is set here in place, any other by SetRun. The list comes out as SetRun makes it.
    void SetRunInOrder(int32_t start, int32_t length, int32_t style)
    {
        if (!SetRunFromLastRun(start, length, style))
            SetRun(start, length, style);
    }
    // Same number of runs, pairwise equal (which makes the lengths equal too): what SameAs
    // answers, without a call.
    bool SameRuns(const CStyleRunList& other) const
    {
        // Runs are three 32-bit fields without padding: equal runs are equal bytes.
        return fCount == other.fCount &&
               (fCount == 0 || std::memcmp(fRuns, other.fRuns, static_cast<size_t>(fCount) * sizeof(CStyleRun)) == 0);
    }

    int32_t GetRunCount() const { return fCount; }
    const CStyleRun& GetRun(int32_t index) const { return fRuns[index]; }

protected:
    // The first run whose last column is at or beyond the column; -1 when none (or column < 0).
    int32_t FindIndexOfRunContaining(int32_t column) const;
    // A list whose first `runs` runs live in the `room` bytes that follow it in its block: a slot
    // of the chunk (null for a heap block of its own).
    struct TTrailingRoom {
        void* room;
        int32_t runs;
        TRunSlotChunk* chunk;
        uint8_t slot;
    };
    explicit CStyleRunList(TTrailingRoom room)
        : fRuns(static_cast<CStyleRun*>(room.room)), fCapacity(room.runs), fChunk(room.chunk), fSlot(room.slot)
    {
    }
    // Copies the runs of other into this list (which holds none).
    void CopyRunsFrom(const CStyleRunList& other);

private:
    // SetRun's work when the run begins at or after the start of the last run and there is room
    // for two more runs; false (nothing done) otherwise.
    bool SetRunFromLastRun(int32_t start, int32_t length, int32_t style)
    {
        // Read once into locals: the runs written below cannot be told apart from the list's own
        // fields by the compiler.
        CStyleRun* const runs = fRuns;
        const int32_t count = fCount;
        if (count == 0 || length <= 0 || count + 2 > fCapacity)
            return false;
        CStyleRun& last = runs[count - 1];
        const int32_t lastStart = last.fStart;
        const int32_t lastStyle = last.fStyle;
        if (start < lastStart)
            return false;
        const int32_t end = start + length;
        const int32_t listEnd = lastStart + last.fLength;
        if (lastStyle == style) {
            // The last run takes the new one in, reaching its end when that lies beyond.
            if (end > listEnd)
                last.fLength = end - lastStart;
            return true;
        }
        if (end < listEnd) {
            // The last run is split: the new run, then what is left of it.
            if (lastStart == start) {
                last.fLength = length;
                last.fStyle = style;
                new (&runs[count]) CStyleRun(end, listEnd - end, lastStyle);
                fCount = count + 1;
            } else {
                last.fLength = start - lastStart;
                new (&runs[count]) CStyleRun(start, length, style);
                new (&runs[count + 1]) CStyleRun(end, listEnd - end, lastStyle);
                fCount = count + 2;
            }
            return true;
        }
        // The new run reaches or passes the end: it ends the list, the last run (stretched to
        // where it begins when it begins after the list's end) before it, or taken over by it.
        if (lastStart == start) {
            last.fLength = length;
            last.fStyle = style;
            return true;
        }
        last.fLength = start - lastStart;
        new (&runs[count]) CStyleRun(start, length, style);
        fCount = count + 1;
        return true;
    }
    void Append(const CStyleRun& run)
    {
        if (fCount < fCapacity) {
            new (&fRuns[fCount]) CStyleRun(run);
            ++fCount;
        } else {
            AppendGrowing(run);
        }
    }
    void AppendGrowing(const CStyleRun& run);
    void Insert(int32_t index, const CStyleRun& run);
    void Erase(int32_t from, int32_t to);   // removes the runs from .. to - 1
    void Clear() { fCount = 0; }
    void Reserve(int32_t runs);
    void RemoveEmptyRuns();

protected:
    CStyleRun* fRuns = nullptr;   // fCount runs built in room for fCapacity
    int32_t fCount = 0;

private:
    int32_t fCapacity = 0;
    TRunSlotChunk* fChunk = nullptr;   // the store's chunk whose slot holds this list, else null
    bool fOwnStorage = false;     // fRuns is a heap block of its own (else none, or trailing room)
    uint8_t fSlot = 0;            // the list's slot in fChunk
};

// etLineEndingState: how a line ends for the analyzer.
enum etLineEndingState {
    kEndsInNormalText = 0,
    kEndsInInlineComment = 1
};

// A run list that also remembers whether its line ends inside a multi-line comment and which
// comment's closing text is still awaited (an index into the definition's comment table).
class CGenericParserStyleRunList : public CStyleRunList {
public:
    CGenericParserStyleRunList(int32_t length = 0, int32_t style = kStylePlain) : CStyleRunList(length, style) {}
    explicit CGenericParserStyleRunList(const CStyleRunList& plain) : CStyleRunList(plain) {}
    CGenericParserStyleRunList(const CGenericParserStyleRunList& other) = default;
    CGenericParserStyleRunList& operator=(const CGenericParserStyleRunList& other) = default;
    // A heap copy of the list in one block, its runs following it; delete it as any. Lines of up
    // to kMostStoredRuns runs are made in slots of the run store: a line coloured afresh takes
    // the lowest free slot of its size, so the lines of a document coloured in order lie in
    // order in memory again, whatever order their earlier lists were dropped in.
    static constexpr int32_t kMostStoredRuns = 17;
    static CGenericParserStyleRunList* NewCopy(const CGenericParserStyleRunList& other);
    CStyleRunList& operator=(const CStyleRunList& other) override;

    // As the base's, the line then ending in normal text.
    void Reset(int32_t length, int32_t style)
    {
        CStyleRunList::Reset(length, style);
        fState = kEndsInNormalText;
        fExpectedEntry = 0;
    }

    int32_t GetLineEndingState() const { return fState; }
    void SetLineEndingState(int32_t state, int32_t entry)
    {
        fState = state;
        fExpectedEntry = entry;
    }
    int32_t GetExpectedClosingEntry() const { return fExpectedEntry; }

private:
    explicit CGenericParserStyleRunList(TTrailingRoom room) : CStyleRunList(room) {}

    int32_t fState = kEndsInNormalText;
    int32_t fExpectedEntry = 0;
};
