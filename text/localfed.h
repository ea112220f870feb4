// TLocalFileEditor: the store behind a local document. It holds one text file of the local disk
// as an index of line descriptors in blocks of 100; a line that was not edited is only its offset
// and length in the file and is read on demand through a small window buffer, an edited line is
// an owned copy. Files up to a preference-given size can be loaded whole instead. Saving writes a
// new file beside the old one and renames it over the old one, so a failed save leaves the old
// file whole.
//
// While a file is open the editor keeps it open for reading with a shared advisory lock (flock):
// programs that take an exclusive lock to write wait for the editor to close it. Programs that
// write without locking are caught before every read by offset: when the file became shorter
// than what was indexed, or its size, modification time or change time moved and the indexed
// bytes are no longer what it holds there, the read fails with code 2 (detail ESTALE) instead of
// handing out wrong text. A file that only grew (a log being written) shows what it held when it
// was indexed; a revert brings the rest, and a save in place asks first (code 13), since it
// would drop what was added. A file replaced by rename keeps the editor's copy intact. A file
// whose size the system does not give or does not mean (the files of /proc and /sys) is read to
// its end and loaded whole.
//
// Every operation reports through a TLocalEditError and never throws; the local document turns
// the codes into messages. Offsets and the file length are 64-bit. Large files are indexed by a
// few threads at once, each reading its own range of the file (ReadFileBytes must allow that).
#pragma once

#include "platform/core/cstring.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <sys/types.h>
#include <string>
#include <vector>

class TLineMatcher;
class TLiteralFinder;
class CLanguage;
class CShift;
enum tLFSPatternType : int32_t;

// The line terminator a save writes.
enum etLocalLineTermType : int32_t {
    kLocalTermLF = 0,
    kLocalTermCRLF = 1,
    kLocalTermCR = 2,
};

enum tLocalReadWrite : int32_t {
    kLocalReadOnly = 0,
    kLocalReadWrite = 1,
};

typedef int32_t tLocalWillClose;        // non-zero: the file is closed right after the save
typedef int32_t tLocalAllowOverwrite;   // non-zero: save even when the copy on disk is newer

// Codes of TLocalEditError.
enum etLocalEditErrorCode : int32_t {
    kleNoError = 0,
    kleOpenFailed = 1,       // the file cannot be opened or its length read
    kleReadFailed = 2,       // a read failed (ESTALE: the file was changed by another program)
    kleWriteFailed = 3,
    kleCloseFailed = 4,
    klePositionFailed = 5,
    kleDeleteFailed = 6,
    kleRenameFailed = 7,
    kleTempFileFailed = 8,   // no temporary file could be made
    kleReopenFailed = 9,     // the saved file cannot be opened again or its status read
    kleCloseNewFailed = 10,  // closing the newly written file failed
    kleLineTooLong = 11,     // detail: the one-based line number
    kleNoMemory = 12,
    kleNewerOnDisk = 13,     // the file on disk was changed or added to since the editor read it
};

struct TLocalEditError {
    int32_t code = kleNoError;
    int32_t detail = 0;        // errno of a failed system call; the line number for code 11

    bool IsError() const { return code != kleNoError; }
    void Set(int32_t c, int32_t d) { code = c; detail = d; }
    // The string resource that describes the code (codes 10 and 12 borrow the texts of closing
    // a file and of lacking memory).
    long GetMessageID() const;
};

// One line of the index in 8 bytes: its place in the file (kind 1) or the address of its owned
// text (kind 3) in the low 48 bits, its length in the next 14 and its kind in the top 2. Blocks
// that were edited hold these; a loaded block holds its lines packed in half the room (see
// TLocalEditBlock), since every byte of a large file's index is fresh memory the system must clear
// before the index fills it. All zero: an unused place.
struct TLocalLineDescriptor {
    uint64_t bits;

    static constexpr uint32_t kKindFile = 1;
    static constexpr uint32_t kKindOwned = 3;
    static const int kLocationBits = 48;
    static const uint64_t kLocationMask = (uint64_t(1) << kLocationBits) - 1;
    // Files must be shorter than this for their offsets to fit.
    static const int64_t kOffsetLimit = int64_t(1) << kLocationBits;
    static const int32_t kLengthLimit = 0x3FFF;

    uint32_t Kind() const { return static_cast<uint32_t>(bits >> 62); }
    int32_t Length() const { return static_cast<int32_t>((bits >> kLocationBits) & kLengthLimit); }
    int64_t Offset() const { return static_cast<int64_t>(bits & kLocationMask); }
    char* Text() const { return reinterpret_cast<char*>(static_cast<uintptr_t>(bits & kLocationMask)); }
    void SetFile(int64_t offset, int32_t length) { bits = Pack(kKindFile, static_cast<uint64_t>(offset), length); }
    // text must fit (FitsText).
    void SetOwned(char* text, int32_t length) { bits = Pack(kKindOwned, reinterpret_cast<uintptr_t>(text), length); }
    void Clear() { bits = 0; }
    // Whether an owned copy at this address can be held.
    static bool FitsText(const void* text) { return (reinterpret_cast<uintptr_t>(text) & ~kLocationMask) == 0; }

private:
    static uint64_t Pack(uint64_t kind, uint64_t location, int32_t length)
    {
        return kind << 62 | (static_cast<uint64_t>(length) & kLengthLimit) << kLocationBits | (location & kLocationMask);
    }
};
static_assert(sizeof(TLocalLineDescriptor) == 8, "a line descriptor takes 8 bytes");

const int kLocalLinesPerBlock = 100;
const int kLocalLinesPerLoadedBlock = 90;   // loading leaves room for insertions

struct TLocalBlockChunk;
class TLocalBlockSource;
struct TLocalBlockRun;
struct TLocalTextChunk;

// A block of the index holds its lines in one of two forms. A full block has 100 descriptors, one
// per line, on the heap. A packed block is how loading stores a file's lines, unedited, in a
// quarter of the memory: the offset of its first line (64-bit), then for each line one 16-bit
// mark, the end of the line relative to that offset (14 bits) and, in the top two bits, the bytes
// between the end of the line before and the start of this one (its terminator); line i starts
// where line i - 1 ended plus that gap. Any line is found from the marks of two neighbours, at
// once. A packed block takes lines while they end within 16 KB of its first line (any first line
// fits), up to the 90 of a loaded block: files of long lines have fewer lines to a block. Packed
// blocks are carved out of large chunks, the marks right after the block; the first edit of a
// block gives it full descriptors (Unpack) and it stays full.
class TLocalEditBlock {
public:
    // A full block with no lines (throws std::bad_alloc when there is no memory for its descriptors).
    TLocalEditBlock();
    TLocalEditBlock(const TLocalEditBlock&) = delete;
    TLocalEditBlock& operator=(const TLocalEditBlock&) = delete;
    // Frees the owned copies of the descriptors in use.
    virtual ~TLocalEditBlock();

    // Loading carves its blocks out of large chunks (NewInChunk); delete gives a chunk back when
    // its last block goes, and frees a block made by new on its own.
    static void operator delete(TLocalEditBlock* block, std::destroying_delete_t);
    // A packed block with no lines in the chunk that chunk points to (a new chunk is made when it
    // is null or full, and chunk then points to it). Null when memory runs out.
    static TLocalEditBlock* NewInChunk(TLocalBlockChunk*& chunk);
    // Takes no more blocks from chunk, which is freed once its blocks are gone; chunk becomes null.
    static void CloseChunk(TLocalBlockChunk*& chunk);
    // A packed block with no lines from a run of slots that a loader took from a source shared
    // with the loaders of the other ranges of the same file (a new run is taken when it is empty).
    // Null when memory runs out.
    static TLocalEditBlock* NewInRun(TLocalBlockSource& source, TLocalBlockRun& run);

    bool IsPacked() const { return fLines == nullptr; }
    // Line i (0 <= i < fCount) of either form.
    TLocalLineDescriptor Line(int32_t i) const
    {
        if (fLines)
            return fLines[i];
        const uint16_t* marks = Marks();
        const uint32_t end = marks[i] & kMarkOffsetMask;
        const uint32_t start = (i > 0 ? marks[i - 1] & kMarkOffsetMask : 0u) + (marks[i] >> kMarkGapShift);
        TLocalLineDescriptor d;
        d.SetFile(fBase + start, static_cast<int32_t>(end - start));
        return d;
    }
    // Appends a line of the file to a packed block; false when the block is full, or not packed, or
    // the line does not follow the last one closely enough to be packed (a new block takes it).
    bool AppendPacked(int64_t offset, int32_t length)
    {
        if (fLines || fCount >= kLocalLinesPerLoadedBlock)
            return false;
        uint16_t* marks = Marks();
        int64_t gap = 0;
        if (fCount == 0)
            fBase = offset;
        else
            gap = offset - fBase - static_cast<int64_t>(marks[fCount - 1] & kMarkOffsetMask);
        const int64_t end = offset - fBase + length;
        if (gap < 0 || gap > kMarkGapLimit || end > kMarkOffsetMask)
            return false;
        marks[fCount++] = static_cast<uint16_t>(end | gap << kMarkGapShift);
        return true;
    }
    // Gives a packed block full descriptors, which edits need; false when there is no memory (the
    // block is unchanged then). A full block is left as it is.
    bool Unpack();
    // The marks and the first line's offset of a packed block, for a loader that appends many
    // lines at a time the way AppendPacked does (it keeps fCount).
    uint16_t* PackedMarks() { return Marks(); }
    int64_t PackedBase() const { return fBase; }

    TLocalBlockChunk* fChunk = nullptr;     // null: allocated on its own
    TLocalEditBlock* fPrevious = nullptr;
    TLocalEditBlock* fNext = nullptr;
    int32_t fCount = 0;
    TLocalLineDescriptor* fLines = nullptr; // kLocalLinesPerBlock of them; null while packed

    static constexpr uint32_t kMarkOffsetMask = (uint32_t(1) << 14) - 1;
    static constexpr int kMarkGapShift = 14;
    static constexpr int64_t kMarkGapLimit = 3;
    // The bytes a packed block takes in its chunk, its marks included.
    static const size_t kPackedBytes;

private:
    struct TZeroedMemory {};
    // A packed block in chunk memory, which is zero already.
    explicit TLocalEditBlock(TZeroedMemory) {}
    uint16_t* Marks() { return reinterpret_cast<uint16_t*>(this + 1); }
    const uint16_t* Marks() const { return reinterpret_cast<const uint16_t*>(this + 1); }

    int64_t fBase = 0;                      // packed: the file offset of the first line
};

struct TLocalEditSearchResult {
    int32_t line = -1;          // -1: nothing found
    int32_t startColumn = 0;    // physical
    int32_t endColumn = 0;      // physical, one past the last matched byte
};

// Called with each line a search examines, before it is matched; 0 ends the search there
// without a match, anything else lets it go on.
typedef int (*TLocalSearchLineCallback)(void* data, int32_t line, const char* text, int32_t length);

// The preferences that decide whether a file is loaded whole, read at every open and revert. The
// document that makes an editor passes the program's; an editor without them reads every file
// through the window.
class ILocalFileLoadSettings {
public:
    // Non-zero: a file no larger than the memory limit is loaded whole.
    virtual long GetLoadLocalFiles() const = 0;
    // The memory limit, in kilobytes.
    virtual long GetLocalFileMemoryLimit() const = 0;

protected:
    ~ILocalFileLoadSettings() = default;
};

class TLocalFileEditor {
public:
    // Lines may be up to maximumLineLength bytes (at most 16382). The settings, when given, must
    // outlive the editor.
    explicit TLocalFileEditor(int32_t maximumLineLength, const ILocalFileLoadSettings* settings = nullptr);
    TLocalFileEditor(const TLocalFileEditor&) = delete;
    TLocalFileEditor& operator=(const TLocalFileEditor&) = delete;
    // The editor must have been closed.
    virtual ~TLocalFileEditor();

    // Opens and indexes the file. Only regular files are opened.
    virtual TLocalEditError OpenFile(const char* path, tLocalReadWrite readWrite);
    // For a document without a file: an empty index and a window buffer.
    virtual TLocalEditError PrepareForNewFile();
    virtual TLocalEditError CloseFile();
    // Writes the lines to path (null, or the file's own path: in place) through a temporary file
    // in the target's folder that is renamed over the target. The old file, the open handle and
    // the index stay as they were unless the save succeeds.
    virtual TLocalEditError SaveFile(const char* path, tLocalWillClose willClose, tLocalAllowOverwrite allowOverwrite);
    // Drops every edit and indexes the file on disk again.
    virtual TLocalEditError RevertFile();
    virtual TLocalEditError DeleteLines(int32_t first, int32_t count);
    // Inserts a copy of text as a new line after line `after` (-1: before line 0). A line longer
    // than the maximum line length is refused with code 11.
    virtual TLocalEditError InsertLine(int32_t after, const char* text, int32_t length);
    // Replaces a line's text, copying up to *oldLength bytes of the old text out first when
    // oldText and oldLength are given (*oldLength becomes the count copied).
    virtual TLocalEditError ReplaceLine(int32_t line, const char* text, int32_t length, char* oldText,
                                        int32_t* oldLength);
    // The line end a line keeps (a localfed::kLineEnd... code, see localfedparts.h: the end it has
    // in the file, or kLineEndOfType for a line that takes the type's end as new lines do), for a
    // caller that puts the line back later with SetLineEnd. kLineEndOfType when the file cannot be
    // read (error says why).
    char GetLineEnd(int32_t line, TLocalEditError& error);
    // Gives a line the line end GetLineEnd read (a line of the file whose end differs becomes an
    // owned copy). Codes outside those of GetLineEnd give the line the type's end.
    TLocalEditError SetLineEnd(int32_t line, char end);
    // Finds the next match of a prepared matcher (only the search length, the result, the
    // backward flag, the matcher, the callback and the positions are used here).
    virtual TLocalEditError SearchReplace(const char* searchText, int32_t searchLength, const char* replaceText,
                                          int32_t replaceLength, TLocalEditSearchResult* result,
                                          tLFSPatternType patternType, int32_t ignoreCase, int32_t backward,
                                          int32_t smart, const CLanguage* language, TLineMatcher* matcher,
                                          TLocalSearchLineCallback callback, void* callbackData,
                                          int32_t startLine, int32_t startColumn, int32_t endLine,
                                          int32_t endColumn, int32_t leftColumn, int32_t rightColumn);
    // A line's text and length. A file line points into the window buffer, valid until the next
    // window read; an owned copy stays valid until the line changes.
    virtual TLocalEditError GetLineReference(int32_t line, const char*& text, int32_t& length);
    // Copies min(line length, *length) bytes to buffer and sets *length to the line length,
    // negated when the line was longer than the buffer. Without a buffer only sets the length.
    virtual TLocalEditError GetLine(int32_t line, char* buffer, int32_t* length);
    // Reads the window at offset (a multiple of the read unit): the byte count (0 at the end of
    // the file, -1 on a failed read) with pointer set to the window buffer.
    virtual int64_t ReadFileBlock(const char*& pointer, int64_t offset, TLocalEditError& error);
    virtual int32_t GetCurrentLineCount() const;
    virtual bool ModifiedSinceLoaded() const;
    virtual CString GetFullPathname() const;
    virtual CString GetFileExtension() const;
    virtual CString GetFileName() const;
    virtual etLocalLineTermType GetLineTermType() const;
    // Sets the line end of new lines. A change of type also makes the next save write every line
    // with it (otherwise each line keeps the line end it had in the file).
    virtual void SetLineTermType(etLocalLineTermType type);
    // Whether the file as indexed had any line end (an empty file, or one line without an end,
    // has none: its type is not the file's own).
    bool FoundLineEnds() const { return fFoundLineEnds; }

    // A save notes the temporary file it writes in a file of its own in folder (made when
    // needed) and removes the note when it ends, so that a later start finds the temporary files
    // of saves that were killed. Empty (the default): nothing is noted.
    static void SetSaveNotesFolder(const std::string& folder);
    // A text a killed save left whole beside its file: the save was writing it over the file's
    // own bytes (a file with other names), so the file may hold part of it.
    struct TKeptText {
        std::string file;   // the file the save was writing
        std::string copy;   // the whole text it was writing there
    };
    // Removes the temporary files the notes in the notes folder name whose saves were killed (a
    // save still running elsewhere holds its file locked), and those notes. A whole new text
    // that was being written over its file is removed only when the file holds it; otherwise it
    // is kept and returned, for the caller to name.
    static std::vector<TKeptText> RemoveTemporariesOfKilledSaves();

    // How far apart two writes may be and still give a file the same times: the tick of the file
    // system's clock. Times in whole seconds come from a file system that keeps no finer ones
    // (one or two seconds); finer times come from the kernel's coarse clock, a jiffy (at most
    // 10 ms) behind, or from a file system that keeps hundredths.
    static const struct timespec kWholeSecondsClockTick;
    static const struct timespec kFineClockTick;
    // Whether a file whose status showed these times when the editor's clock read readAt can
    // still be written by another program without any of its times moving: when a time is not
    // older than readAt by more than the tick (the whole-seconds one unless both times have
    // finer parts). A status found the same again then proves nothing; the contents decide.
    static bool TimesMayHideAWrite(const struct timespec& modified, const struct timespec& changed,
                                   const struct timespec& readAt);

    // The absolute, normalised form of a path in a static buffer, or null when it cannot be formed
    // (too long, or no current folder).
    static const char* FindFullPathname(const char* path);

    bool IsOpen() const { return fOpen != 0; }
    bool IsWholeFileMode() const { return fWholeFileMode != 0; }
    int GetFileHandle() const { return fFileHandle; }
    int64_t GetFileLength() const { return fFileLength; }

protected:
    virtual TLocalEditError InitializeForFile();
    virtual TLocalEditBlock* FindBlockContaining(int32_t line, int32_t& firstLineOfBlock);
    virtual void DeallocateLines(TLocalEditBlock* block, int32_t index, int32_t count);
    virtual void SplitBlock(TLocalEditBlock* block);
    virtual void MoveLinesDown(TLocalEditBlock* block, int32_t index, int32_t by);
    virtual const char* MakePresent(int64_t offset, int32_t length, TLocalEditError& error);
    virtual TLocalEditError CopyBufferToFile(int handle);
    virtual bool CopyTextToFile(int handle, char* staging, int32_t& fill, const char* text, int32_t length,
                                TLocalEditError& error);
    virtual void ClearIndex();
    // Splits the absolute form of path into folder, name and extension; false when no absolute
    // form can be made.
    virtual bool PathToComponents(const char* path);
    virtual void VerifyBlock(TLocalEditBlock* block);
    // False when the file on disk (path, or the editor's own file when null) was changed after
    // the editor read it (by its size, times or identity, and then by its contents); a file whose
    // status cannot be read counts as current.
    virtual bool IsMostCurrentInMemory(const char* path);
    virtual TLocalEditError DoPositionSearch(TLocalEditSearchResult* result, int32_t backward,
                                             TLineMatcher* matcher, int32_t startLine, int32_t startColumn,
                                             int32_t endLine, int32_t endColumn, int32_t leftColumn,
                                             int32_t rightColumn);

    // Reads up to count bytes of the open file at offset into buffer (all of them unless the file
    // ends first): the count read, or -1 with errno set.
    virtual int64_t ReadFileBytes(char* buffer, int64_t count, int64_t offset);
    // The count bytes of the open file from offset (a multiple of the page size) on, mapped for
    // reading while they are indexed, or null where the file cannot be mapped: the index then
    // reads them with ReadFileBytes. Given back with UnmapFileBytes.
    virtual const char* MapFileBytes(int64_t offset, int64_t count);
    virtual void UnmapFileBytes(const char* bytes, int64_t count);
    // Sets up the window buffer (and whole-file mode) for a file of fFileLength bytes.
    TLocalEditError SetUpBuffer();
    // Indexes one byte range of the file (see InitializeForFile).
    struct TRangeScan;
    void ScanRange(TRangeScan& scan, char* buffer, int64_t pieceSize);
    // Fails the scan when the line that goes on past readTo is already too long.
    bool LineOverlong(TRangeScan& scan, int64_t readTo);
    // Reads a file whose size the system does not give (0) to its end (or to a line too long) into
    // a new window buffer, and loads it whole from there (held is set); held stays false for a file
    // that is empty indeed.
    TLocalEditError ReadUnsizedFile(bool& held);
    // Opens path for reading with the shared lock; -1 with errno set on failure.
    static int OpenLocked(const char* path);
    // Closes the open file's handle, if any.
    void CloseFileHandle();
    // Closes the open file's handle, if any, and keeps handle in its place.
    void AdoptFileHandle(int handle);
    // Indexes the file behind the handle: the editor is open on success, the handle closed on failure.
    TLocalEditError IndexOpenFile();
    void TidyTemporaries();
    // Whether the open file still holds the bytes that were indexed. Its size and times are
    // compared with those it had when it was last found to hold them; when any moved (a size
    // that grew within the same clock tick included), or when they were read within a tick of
    // the file's times (another write may have left them as they were), the digest of the
    // indexed bytes decides, and the new size and times are taken as the file's from then on.
    bool FileUnchangedOnDisk(int32_t& reason);
    // Why a save in place must not simply go ahead: no error when the file on disk is the copy
    // the editor read; code 13 when it was added to or changed since (a person may allow the
    // overwrite); code 2 (ESTALE) when lines the editor still reads from it are gone.
    TLocalEditError CheckDiskCopyBeforeSave(const std::string& destination);
    // The clock a status is read by (fStatusClock). Virtual for tests whose editors make their
    // file's bytes instead of reading them: a digest of the file itself would not match those.
    virtual struct timespec ClockNow() const;
    // Whether any line of the index is still read from the file (not an owned copy).
    bool ReadsLinesFromFile() const;
    // Writes the finished temporary file over the target's own bytes, so that its other names
    // (hard links) keep showing it; false (errno set) when the target cannot be written so.
    bool WriteInPlace(int temporary, int64_t length, const std::string& destination, const struct stat& existing);
    // Writes the bytes at the handle's position, all of them, for WriteInPlace; false with errno
    // set. Virtual for tests that end a save at a chosen byte of that write.
    virtual bool WriteOverFile(int handle, const char* bytes, size_t count);
    // The searches that read the file in large pieces and match only the lines that hold the
    // matcher's required literal; false when they do not apply (the caller walks every line).
    bool SearchForwardByLiteral(TLocalEditSearchResult* result, TLineMatcher* matcher, int32_t startLine,
                                int32_t startColumn, int32_t endLine, int32_t rightColumn, TLocalEditError& error);
    bool SearchBackwardByLiteral(TLocalEditSearchResult* result, TLineMatcher* matcher, int32_t startLine,
                                 int32_t startColumn, int32_t endLine, int32_t leftColumn, int32_t rightColumn,
                                 TLocalEditError& error);
    // Makes file[offset, offset + count) present in the search buffer and returns a pointer to it;
    // null (error set) when the read fails or the file changed since it was indexed. Bytes read
    // earlier for the same index are used again without reading. available is set to the bytes
    // present from offset on: at least count, and up to want (more when more are held).
    const char* ReadSearchSpan(int64_t offset, int64_t count, int64_t want, int64_t& available,
                               TLocalEditError& error);
    // Forgets the bytes the search buffer holds (the index is rebuilt, or the handle changes).
    void ForgetSearchSpan() { fSearchHeldOffset = fSearchHeldCount = 0; }
    // The scanner for a literal; the last one is kept for the next search of the same literal.
    const TLiteralFinder& LiteralScanner(const std::string& literal, const CShift* fold);
    // The plan of the matcher last searched with (its address is only compared, never followed):
    // its literal's scanner (null when it finds lines itself), the literal's length, the folding
    // and its character set when the plan was made.
    struct TSearchPlan {
        const void* matcher = nullptr;
        uint64_t generation = 0;
        bool usable = false;
        std::shared_ptr<const TLiteralFinder> scanner;
        int64_t length = 0;
        const CShift* fold = nullptr;
        int32_t foldSet = -1;
    };
    // What the searches by pieces look for with this matcher: worked out on the first search with
    // a matcher's generation and kept for the next ones.
    const TSearchPlan& PlanFor(TLineMatcher* matcher);
    // Whether the file at path has the contents that were indexed (by size and digest).
    bool SameContentsAt(const char* path, int64_t size);
    // Room for an owned copy of a line of length bytes and the byte after it that holds the line's
    // end (set to localfed::kLineEndOfType) in the editor's text chunk, at an address a descriptor
    // can hold; null when there is none. Freed by the block that holds its descriptor, or when the
    // line is replaced.
    char* NewLineCopy(int32_t length);
    // Takes no more copies from the text chunk, which is given back once its copies are gone.
    void CloseTextChunk();
    // Whether indexing may classify bytes with the processor's 256-bit operations where it has them
    // (false: the 128-bit ones every processor of the kind has; tests and benchmarks).
    static bool sWideComparesAllowed;
    // Whether indexing reads a file through a mapping where it can be mapped, instead of copying
    // it out piece by piece. Off: the copy was the quicker on every machine measured, for a file
    // just written, a copy and a file read before alike, while the mapping's page faults made the
    // first two several times slower. For benchmarks that compare the two, and tests of the
    // mapped reading (an editor may also ask for it, fMapWhereItCan).
    static bool sMappingAllowed;
    // For tests: files of at least minimumBytes are indexed in ranges, `ranges` of them (0: as
    // many as the cores allow, up to four), so that small files show every way of cutting a file.
    void SetRangeIndexing(int64_t minimumBytes, int ranges)
    {
        fParallelIndexBytes = minimumBytes;
        fIndexRanges = ranges;
    }
    // Forgets the remembered block.
    void ForgetFoundBlock() { fFoundBlock = nullptr; fFoundBlockFirstLine = 0; }
    // The line end (localfed::kLineEnd...) that follows a line of the file; kLineEndOfType when
    // the file cannot be read.
    char FileLineEnd(int64_t offset, int32_t length, TLocalEditError& error);

    friend class TLocalLineIterator;

    std::string fDirectory;                 // ends in "/"
    std::string fFileName;                  // name with extension
    std::string fExtension;                 // with its leading dot; empty when none
    TLocalEditBlock* fFirstBlock = nullptr;
    TLocalEditBlock* fLastBlock = nullptr;
    TLocalEditBlock* fFoundBlock = nullptr;
    int32_t fFoundBlockFirstLine = 0;
    int32_t fLineCount = 0;
    int64_t fFileLength = 0;
    int64_t fReadUnit = 4096;
    int32_t fMaximumLineLength;
    const ILocalFileLoadSettings* fLoadSettings;   // not owned; null: never loaded whole
    int32_t fWholeFileMode = 0;
    int32_t fOpen = 0;
    int fFileHandle = -1;                   // -1: none
    struct timespec fModificationTime = {0, 0};   // of the file as loaded or saved
    // The change time and the size the file had when it was last found to hold the indexed bytes.
    struct timespec fChangeTime = {0, 0};
    int64_t fCheckedSize = 0;
    // The editor's clock (CLOCK_REALTIME) read just before that status was (TimesMayHideAWrite).
    struct timespec fStatusClock = {0, 0};
    // The identity and a digest of the contents of the file as indexed: a change of the time
    // alone (the file touched) is told from a change of the contents by the digest, and a file
    // replaced under its name by its identity.
    dev_t fDevice = 0;
    ino_t fInode = 0;
    bool fIdentityKnown = false;
    uint64_t fDigest = 0;
    bool fDigestKnown = false;
    // The file whose leftover temporary files (of a save that was killed) are still to be removed:
    // opening leaves them to the close, so that the open does not wait for a listing of the folder.
    std::string fTidyPath;
    char* fWindow = nullptr;
    int64_t fWindowSize = 0;
    int64_t fWindowOffset = 0;              // -fWindowSize: nothing held
    int64_t fWindowCount = 0;               // bytes held
    etLocalLineTermType fLineTermType = kLocalTermCRLF;
    bool fConvertLineEnds = false;          // the type was changed: the next save writes it everywhere
    bool fFoundLineEnds = false;            // the indexed file had a line end
    TLocalTextChunk* fTextChunk = nullptr;  // where owned copies are made
    int32_t fTextChunksMade = 0;
    std::vector<char> fSearchBuffer;        // pieces of the file read by the literal searches
    int64_t fSearchHeldOffset = 0;          // the file bytes the search buffer holds
    int64_t fSearchHeldCount = 0;
    std::shared_ptr<const TLiteralFinder> fSearchScanner;   // the last literal's, with its key:
    std::string fSearchLiteral;
    int32_t fSearchFold = -1;               // the folding's character set; -1 none
    TSearchPlan fSearchPlan;
    int64_t fParallelIndexBytes = 0;        // 0: the usual size for range indexing
    bool fMapWhereItCan = sMappingAllowed;  // index through a mapping of the file (see sMappingAllowed)
    int fIndexRanges = 0;                   // 0: by the cores
};

class TLocalLineIterator {
public:
    enum tDirection { kBackward = 0, kForward = 1 };

    // A negative limit is the last line going forward and 0 going backward.
    TLocalLineIterator(TLocalFileEditor* editor, tDirection direction, int32_t startLine, int32_t limit);

    // The current line's text (null at the end or when the read fails).
    const char* CurrentLine(int32_t& length, TLocalEditError& error);
    // Moves one line; true when the iteration has ended (the limit was the last line visited).
    bool Next();
    // Positions on a line; true (at end) when it lies outside the index.
    bool SetCurrentLine(int32_t line);
    int32_t GetCurrentLine() const { return fCurrentLine; }

private:
    TLocalFileEditor* fEditor;
    tDirection fDirection;
    int32_t fCurrentLine;
    int32_t fLimit;
    TLocalEditBlock* fCurrentBlock = nullptr;
    int32_t fIndex = 0;
    bool fAtEnd = false;
};
