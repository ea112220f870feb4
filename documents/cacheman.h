// The line cache of a document: blocks of up to 60 lines in line order and in order of use,
// pending line requests, and the line sources that replies and local files deliver lines through.
// TCacheManager serves host documents (missing lines are requested from the host);
// TLocalCacheManager serves local documents (missing lines are read at once).
#pragma once

#include "platform/core/collections.h"

#include <cstddef>
#include <cstdint>
#include <semaphore>
#include <vector>

class CTarnvaleDoc;
class CSelectionDescriptor;
class TCoreRorudLine;
class TTaggedPacketTagIterator;

const long kCacheLinesPerBlock = 60;
const long kCacheFillLevel = 50;        // arriving lines are packed into blocks of at most 50
const long kCacheSplitPoint = 30;       // a full block receiving a line is split after its 30th
const long kCacheMaxRequests = 150;     // more pending requests are refused
const long kCacheAbsoluteMaxBlocks = 200;
const long kCacheAbsoluteMaxRequests = 500;

// Program-wide switch: while set, cache operations write trace lines.
extern int gDebugBufferManager;
void SetCacheManagerDebug(int on);

// What became of lines a reply delivered.
enum etCacheReplyResult {
    kcrAdded = 0,          // placed (or, for lines deleted meanwhile, the request retired)
    kcrStale = 1,          // the reply answers a request the cache no longer has: ignored
    kcrProtocolError = 2   // the reply contradicts its request: logged, the request dropped;
                           // the document should resynchronise
};

// Room for the lines a cache makes from arriving text: cells of one line object each, carved from
// chunks of many, so that a cached line costs its object's size and not that of a heap block of
// its own. Lines put in by others (inserted, replaced) are plain heap objects; Release tells them
// apart.
class TLinePool {
public:
    TLinePool() = default;
    ~TLinePool();
    TLinePool(const TLinePool&) = delete;
    TLinePool& operator=(const TLinePool&) = delete;

    // A new line holding the bytes.
    TCoreRorudLine* NewLine(int length, const char* bytes);
    // Deletes the line, giving its cell back when it is one of the pool's.
    void Release(TCoreRorudLine* line);
    long GetLiveLines() const { return fLive; }

    static const int kCellsPerChunk = 32;

private:
    // Cells are handed out from the lowest chunk with room, so that the lines gather in the low
    // chunks and a chunk whose lines have all gone goes back to the heap.
    struct TChunk {
        char* cells;
        void* free;   // released cells, each holding the next
        int used;     // cells handed out at least once, from the start
        int live;
    };
    // The chunk holding p, or -1.
    long ChunkOf(const void* p) const;

    std::vector<TChunk> fChunks;   // ascending addresses
    size_t fFirstWithRoom = 0;     // no chunk before it has a cell to give
    long fLive = 0;
};

struct TCacheBlock {
    TCacheBlock();
    ~TCacheBlock();   // frees the lines
    TCacheBlock(const TCacheBlock&) = delete;
    TCacheBlock& operator=(const TCacheBlock&) = delete;

    // Opens `count` empty slots behind line `after`.
    void MakeRoom(long after, long count);
    // Frees the lines inside first .. first + count - 1 and closes the gap; when the range starts at
    // or before the block's first line, that first line moves forward by the number removed.
    // Returns the number removed.
    long ExpungeLines(long first, long count);
    // Frees every line (first line unchanged); returns the old count.
    long ExpungeLines();

    long LastLine() const { return fFirstLine + fLineCount - 1; }
    // Makes room for `lines` slots (at most the 60 of a block); slots are added in steps, so that
    // a block holding few lines holds few slots.
    void EnsureCapacity(long lines);

    TCacheBlock* fPrev;       // line order
    TCacheBlock* fNext;
    TCacheBlock* fLRUPrev;    // more recently used
    TCacheBlock* fLRUNext;    // less recently used
    long fFirstLine;          // -1 in a new block
    long fLineCount;
    int fLocked;
    TCoreRorudLine** fLines;  // fCapacity slots; those at or beyond the line count are null
    long fCapacity;
    TLinePool* fPool;         // where its lines from arriving text were made (null: none)
};

struct TCacheRequest {
    TCacheRequest* fNext;
    TCacheRequest* fPrev;
    long fClientFirstLine;
    long fLineCount;
    long fServerFirstLine;
    long fRequestID;          // the serial the document's RequestLines returned
    uint32_t fCreationTime;   // GetTickCount when made
};

// A supply of lines.
class TLineSource {
public:
    explicit TLineSource(long lines) : fLinesAvailable(lines) {}
    virtual ~TLineSource() = default;
    // The next line's bytes and length; 0 when the stated number of lines has been delivered or the
    // data ends.
    virtual int GetNextLine(char** bytes, long* length) = 0;

protected:
    long fLinesAvailable;
    long fLinesDelivered = 0;
};

// Lines packed as raw line records: a big-endian 16-bit length, the bytes, a pad byte when the
// length is odd. The bytes are handed out in place. With a byte length the records are read only
// within it.
class TLineArraySource : public TLineSource {
public:
    TLineArraySource(short* array, long lines, long bytes = -1);
    int GetNextLine(char** bytes, long* length) override;

private:
    const unsigned char* fNext;
    const unsigned char* fEnd;   // null: unbounded
};

// The values of a tagged packet's tag iterator.
class TPacketIteratorLineSource : public TLineSource {
public:
    TPacketIteratorLineSource(TTaggedPacketTagIterator* it, long lines);
    int GetNextLine(char** bytes, long* length) override;

private:
    TTaggedPacketTagIterator* fIterator;
};

class TCacheManager {
public:
    TCacheManager(long blockLimit, CTarnvaleDoc* document, int maximumLineLength);
    virtual ~TCacheManager();
    TCacheManager(const TCacheManager&) = delete;
    TCacheManager& operator=(const TCacheManager&) = delete;

    // Makes sure the lines are cached or requested; true when at least one of them was cached.
    virtual bool GetLinesIntoCache(long first, long count);
    // Lines of a reply. requestID is the reply's serial (0 when it had none), or -1 for lines that
    // answer no request. Returns an etCacheReplyResult.
    virtual int AddLinesToCache(long requestID, long first, long count, TTaggedPacketTagIterator* it);
    virtual int AddLinesToCache(long requestID, long first, long count, short* array, long bytes = -1);
    // Puts a line (the cache takes it over) after line `after`, renumbering the lines behind it.
    virtual void InsertLine(long after, TCoreRorudLine const* line, int lock);
    // Removes lines and renumbers the lines behind them.
    virtual void DeleteLines(long first, long count);
    virtual TCoreRorudLine* GetLine(long line, int lock);
    virtual TCoreRorudLine* GetLineForModification(long line, int lock);
    // Total text length of the lines, or -1 when one of them is missing.
    virtual long CountCharactersInRange(long first, long count);
    // Characters inside the selection, or -1 when a line is missing.
    virtual long CountCharactersInSelection(const CSelectionDescriptor& selection);
    // 1 when every line from the selection's first to its last line is cached.
    virtual int SelectionInCache(const CSelectionDescriptor& selection);
    // Drops the cached copies of lines the host is about to change; no line changes number.
    virtual void PrepareToReplaceRange(long first, long count);
    // Replaces a range by a list of TCoreRorudLine objects (the cache takes them over).
    virtual void ReplaceRange(long first, long count, CPtrList* lines, int lock);
    virtual void LockLine(long line);
    virtual void Unlock();
    virtual void FullVerifyCacheIntegrity(const char* operation = "TCacheManager::FullVerifyCacheIntegrity");
    virtual void ShortVerifyCacheIntegrity(const char* operation = "TCacheManager::ShortVerifyCacheIntegrity");
    // Frees every block and line; pending requests stay.
    virtual void FlushCache();
    // Frees every block, line and pending request; replies to the dropped requests are stale.
    virtual void ResetCache();
    virtual int Quiescent();
    virtual void GetCacheStatistics(long& characters, long& overheadBytes, long& lines, long& fillPercent,
                                    long& blocks, long& lockedBlocks, long& requests, long& integrityCalls);
    virtual long GetMaxLines();
    // Drops every pending request whose ID is below earliestValidID.
    virtual void RemoveObsoleteRequests(long earliestValidID, int warn);
    // Client first line - server first line of the pending request, 0 when it is not pending.
    virtual long GetAdjustmentForRequest(long requestID);
    // Whether a request with that ID is pending.
    bool IsRequestPending(long requestID) { return FindRequest(requestID) != nullptr; }
    virtual std::binary_semaphore* GetCacheSemaphore();
    // Sets the block limit to hold `lines`; returns the previous limit x 60.
    virtual long SetMaxCacheLines(long lines);
    // Calls fn for every cached line in line order, stopping at the first false.
    virtual void Apply(bool (*fn)(long line, TCoreRorudLine* value, void* data), void* data);

    // Replies older than this ID answer requests dropped by a reset.
    long GetEarliestValidRequestID() const { return fEarliestValidRequestID; }

protected:
    virtual int AddLinesToCache(long requestID, long first, long count, TLineSource* source);
    virtual void RequestLines(long first, long count);
    virtual void CreateLineRequest(long clientFirst, long serverFirst, long count);
    virtual void MoveBlockToLRUHead(TCacheBlock* block);
    virtual void AdjustStartBy(TCacheBlock* from, long delta);
    virtual void AdjustRequestList(long from, long delta);
    virtual TCacheBlock* GetFreshCacheBlock();
    // Lines from the source into the block behind line `after`; returns the number added.
    virtual long AddLinesToBlock(TCacheBlock* block, long after, TLineSource* source, long count);
    virtual long RemoveLinesFromRequestList(long requestID, long clientFirst, long count);
    virtual TCacheBlock* FindBlockContaining(long line);
    virtual void SplitBlock(TCacheBlock* block, TCacheBlock** first, TCacheBlock** second, int index);
    virtual TCacheRequest* FindRequest(long requestID);
    virtual void RemoveBlock(TCacheBlock* block);

    // Helpers.
    TCacheBlock* FirstBlockEndingAtOrAfter(long line);
    bool CanGetFreshBlock();
    void LinkBlockBefore(TCacheBlock* block, TCacheBlock* before);
    void UnlinkBlock(TCacheBlock* block);
    void LinkAtLRUHead(TCacheBlock* block);
    void UnlinkRequest(TCacheRequest* request);
    long FillFreshBlocks(TCacheBlock* before, long first, TLineSource* source, long count);
    void DropRequest(long requestID);

    long fIntegrityCalls = 0;
    long fBlockLimit;
    long fBlockCount = 0;
    long fMaximumLineLength;
    TCacheBlock* fFirstBlock = nullptr;
    TCacheBlock* fLastBlock = nullptr;
    TCacheBlock* fLRUHead = nullptr;
    TCacheBlock* fLRUTail = nullptr;
    TCacheRequest* fFirstRequest = nullptr;
    TCacheRequest* fLastRequest = nullptr;
    long fRequestCount = 0;
    std::binary_semaphore fCacheSemaphore{1};
    CTarnvaleDoc* fDocument;
    long fHighestRequestID = 0;        // the largest ID any request got
    long fEarliestValidRequestID = 1;  // raised past fHighestRequestID by every reset
    bool fLineTooLong = false;         // a source delivered a line over the maximum length
    TLinePool fLinePool;               // the lines made from arriving text
};

class TLocalCacheManager : public TCacheManager {
public:
    TLocalCacheManager(long blockLimit, CTarnvaleDoc* document, int maximumLineLength);
    ~TLocalCacheManager() override;

    bool GetLinesIntoCache(long first, long count) override;
    TCoreRorudLine* GetLineForModification(long line, int lock) override;

protected:
    void RequestLines(long first, long count) override;
    long RemoveLinesFromRequestList(long requestID, long clientFirst, long count) override;
};
