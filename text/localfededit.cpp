// The local file editor's edits: lines deleted, inserted and replaced in the blocks of the index
// (a packed block is given full descriptors first).
#include "text/localfed.h"

#include "text/localfedparts.h"
#include "foundation/icc.h"

#include <algorithm>
#include <cstring>
#include <new>

// Frees the text of the owned lines in the range and clears each descriptor, so none still points
// at freed memory. It leaves fCount and the gap alone; DeleteLines closes the gap afterwards. The
// range is cut at fCount.
void TLocalFileEditor::DeallocateLines(TLocalEditBlock* block, int32_t index, int32_t count)
{
    if (block->IsPacked())
        return;   // file lines only
    for (int32_t i = index; i < index + count && i < block->fCount; ++i) {
        TLocalLineDescriptor& d = block->fLines[i];
        if (d.Kind() == TLocalLineDescriptor::kKindOwned)
            localfed::FreeLineCopy(d.Text(), d.Length());
        d.Clear();
    }
}

// Opens a gap of by descriptors at index and leaves fCount to the caller, who must also have made
// sure that the block has room. An index at fCount has nothing to move, so appending returns at
// once. The old descriptors stay in the gap until the caller overwrites them.
void TLocalFileEditor::MoveLinesDown(TLocalEditBlock* block, int32_t index, int32_t by)
{
    if (by <= 0 || index >= block->fCount || !block->Unpack())
        return;
    memmove(static_cast<void*>(&block->fLines[index + by]), &block->fLines[index],
            static_cast<size_t>(block->fCount - index) * sizeof(TLocalLineDescriptor));
}

// Deletes in two passes: the first does all the unpacking, which can fail, and the second changes
// the list. A start outside the file or a count of zero or less is no error and deletes nothing.
TLocalEditError TLocalFileEditor::DeleteLines(int32_t first, int32_t count)
{
    TLocalEditError error;
    if (count <= 0 || first < 0 || first >= fLineCount)
        return error;
    // Comparing with the lines that remain avoids computing first + count, which could overflow.
    // With 10 lines, first 8 and count 5, two lines go.
    count = std::min(count, fLineCount - first);
    int32_t blockFirst = 0;
    TLocalEditBlock* block = FindBlockContaining(first, blockFirst);
    int32_t index = first - blockFirst;
    // A block that keeps some of its lines closes the gap in full descriptors. Those blocks (the
    // first and the last at most) are unpacked before anything is deleted, so that a lack of
    // memory leaves every line in place.
    int32_t left = count;
    // A block that loses all its lines stays packed. Deleting 12 lines from index 3 through blocks
    // of 10, 10 and 10 takes 7 from the first and 5 from the second, so both are unpacked; a count
    // of 17 would empty the second, and only the first would be.
    for (TLocalEditBlock* b = block; b && left > 0; b = b->fNext) {
        const int32_t n = std::min(b->fCount - (b == block ? index : 0), left);
        if (n < b->fCount && !b->Unpack()) {
            error.Set(kleNoMemory, 0);
            return error;
        }
        left -= n;
    }
    // The block remembered from a lookup may be deleted below, and the numbers of later lines
    // change.
    ForgetFoundBlock();
    while (block && count > 0) {
        // Taken now, because the block is deleted below if it becomes empty.
        TLocalEditBlock* next = block->fNext;
        int32_t n = std::min(block->fCount - index, count);
        DeallocateLines(block, index, n);
        int32_t after = block->fCount - index - n;
        if (after > 0) {
            // With 10 lines, index 2 and n 3, descriptors 5 to 9 move to 2 to 6 and slots 7 to 9
            // are zeroed. Without the zeroing, a moved owned line would leave a second descriptor
            // to the same text behind.
            memmove(static_cast<void*>(&block->fLines[index]), &block->fLines[index + n],
                    static_cast<size_t>(after) * sizeof(TLocalLineDescriptor));
            memset(static_cast<void*>(&block->fLines[block->fCount - n]), 0,
                   static_cast<size_t>(n) * sizeof(TLocalLineDescriptor));
        }
        block->fCount -= n;
        count -= n;
        fLineCount -= n;
        // An empty block does not stay in the list; its neighbours, or the list's ends, are joined
        // around it first.
        if (block->fCount == 0) {
            if (block->fPrevious)
                block->fPrevious->fNext = block->fNext;
            else
                fFirstBlock = block->fNext;
            if (block->fNext)
                block->fNext->fPrevious = block->fPrevious;
            else
                fLastBlock = block->fPrevious;
            delete block;
        }
        block = next;
        // The deletion runs on from the first line of each following block.
        index = 0;
        if (block && count > 0)
            VerifyBlock(block);
    }
    return error;
}

// Moves the later half of the lines into a new block linked right after this one. Throws
// std::bad_alloc when memory runs out; both the unpacking and the allocation come before any link
// changes, so the list is still whole then.
void TLocalFileEditor::SplitBlock(TLocalEditBlock* block)
{
    if (!block->Unpack())
        throw std::bad_alloc();
    TLocalEditBlock* added = new TLocalEditBlock;
    added->fPrevious = block;
    added->fNext = block->fNext;
    if (block->fNext)
        block->fNext->fPrevious = added;
    else
        fLastBlock = added;
    block->fNext = added;
    // An odd line stays in the first block: of 5 lines, 3 are kept and 2 move.
    int32_t keep = (block->fCount + 1) / 2;
    int32_t moved = block->fCount - keep;
    memcpy(static_cast<void*>(added->fLines), &block->fLines[keep], static_cast<size_t>(moved) * sizeof(TLocalLineDescriptor));
    // The moved descriptors now belong to the new block; two descriptors for one owned text would
    // lead to freeing it twice.
    memset(static_cast<void*>(&block->fLines[keep]), 0, static_cast<size_t>(moved) * sizeof(TLocalLineDescriptor));
    added->fCount = moved;
    block->fCount = keep;
    ForgetFoundBlock();
    VerifyBlock(block);
    VerifyBlock(added);
}

// Puts a new owned line behind line after, counted from zero; a negative after puts it before the
// first line. The copy is made before the list is touched, and each failure past that point has to
// free it.
TLocalEditError TLocalFileEditor::InsertLine(int32_t after, const char* text, int32_t length)
{
    TLocalEditError error;
    if (length < 0)
        length = 0;
    if (length > fMaximumLineLength) {
        // The error carries the new line's number counted from one: after 4 gives 6, and a
        // negative after gives 1.
        error.Set(kleLineTooLong, std::max(after, -1) + 2);
        return error;
    }
    // One more line would overflow the count.
    if (fLineCount == INT32_MAX) {
        error.Set(kleNoMemory, 0);
        return error;
    }
    char* copy = NewLineCopy(length);
    if (!copy) {
        error.Set(kleNoMemory, 0);
        return error;
    }
    if (length > 0)
        memcpy(copy, text, static_cast<size_t>(length));
    TLocalEditBlock* block;
    int32_t index;
    try {
        if (after < 0) {
            if (!fFirstBlock)
                fFirstBlock = fLastBlock = new TLocalEditBlock;
            block = fFirstBlock;
            index = 0;
            if (!block->Unpack())
                throw std::bad_alloc();
            if (block->fCount >= kLocalLinesPerBlock) {
                SplitBlock(block);
                block = fFirstBlock;
            }
        } else {
            int32_t first = 0;
            block = FindBlockContaining(after, first);
            if (!block) {
                localfed::FreeLineCopy(copy, length);
                ICC_Check(kICCShowAndExit, "TLocalFileEditor::InsertLine: Get line %ld found null block.",
                          static_cast<long>(after));
                return error;
            }
            if (!block->Unpack())
                throw std::bad_alloc();
            // The split may have put the line after in the new block, so block and first are both
            // looked up again.
            if (block->fCount >= kLocalLinesPerBlock) {
                SplitBlock(block);
                block = FindBlockContaining(after, first);
            }
            index = after - first + 1;
        }
    } catch (const std::bad_alloc&) {
        localfed::FreeLineCopy(copy, length);
        error.Set(kleNoMemory, 0);
        return error;
    }
    MoveLinesDown(block, index, 1);
    TLocalLineDescriptor& d = block->fLines[index];
    d.SetOwned(copy, length);
    ++block->fCount;
    ++fLineCount;
    // The lines behind the new one have moved up by one number, so a remembered position no longer
    // holds.
    ForgetFoundBlock();
    return error;
}

// Gives a line new text and makes it an owned line if it was a file line. When oldText and
// oldLength are given, *oldLength is the room in oldText on entry and the number of bytes for the
// old text, cut to that room, on return.
TLocalEditError TLocalFileEditor::ReplaceLine(int32_t line, const char* text, int32_t length, char* oldText,
                                              int32_t* oldLength)
{
    TLocalEditError error;
    if (length < 0)
        length = 0;
    int32_t first = 0;
    TLocalEditBlock* block = FindBlockContaining(line, first);
    if (!block) {
        ICC_Check(kICCShowAndExit, "TLocalFileEditor::ReplaceLine: Get line %ld found null block.", static_cast<long>(line));
        return error;
    }
    if (!block->Unpack()) {
        error.Set(kleNoMemory, 0);
        return error;
    }
    TLocalLineDescriptor& d = block->fLines[line - first];
    if (oldText && oldLength) {
        // An old line of 80 bytes with room for 20 gives 20; a negative room counts as zero.
        int32_t n = std::min(d.Length(), std::max(*oldLength, 0));
        if (d.Kind() == TLocalLineDescriptor::kKindOwned) {
            if (n > 0)
                memcpy(oldText, d.Text(), static_cast<size_t>(n));
        } else {
            const char* p = MakePresent(d.Offset(), d.Length(), error);
            if (p && n > 0)
                memcpy(oldText, p, static_cast<size_t>(n));
        }
        *oldLength = n;
    }
    if (length > fMaximumLineLength) {
        error.Set(kleLineTooLong, line + 1);
        return error;
    }
    // The line keeps its line end: a file line's follows it in the file, an owned copy's follows
    // its text.
    char* copy = nullptr;
    char end = localfed::kLineEndOfType;
    if (d.Kind() == TLocalLineDescriptor::kKindFile) {
        copy = NewLineCopy(length);
        if (!copy) {
            error.Set(kleNoMemory, 0);
            return error;
        }
        if (length > 0)
            memmove(copy, text, static_cast<size_t>(length));
        // Read after the text was copied: text may point into the window this read moves. A file
        // that cannot be read gives the line the editor's type.
        TLocalEditError unread;
        // The separate error keeps a failed read of the line end out of the result.
        end = FileLineEnd(d.Offset(), d.Length(), unread);
    } else if (d.Kind() == TLocalLineDescriptor::kKindOwned) {
        copy = d.Text();
        // Read while the descriptor still has its old length, which is what locates the end.
        end = copy[d.Length()];
        // Text that fits in the old length reuses the buffer. Longer text gets a new one, filled
        // before the old is freed, since text may point into the old line.
        if (d.Length() < length) {
            copy = NewLineCopy(length);
            if (!copy) {
                error.Set(kleNoMemory, 0);
                return error;
            }
            if (length > 0)
                memmove(copy, text, static_cast<size_t>(length));
            localfed::FreeLineCopy(d.Text(), d.Length());
        } else if (length > 0) {
            memmove(copy, text, static_cast<size_t>(length));
        }
    } else {
        ICC_Check(kICCShowAndExit, "TLocalFileEditor::ReplaceLine: Invalid line descriptor (%ld).",
                  static_cast<long>(d.Kind()));
        return error;
    }
    copy[length] = end;
    d.SetOwned(copy, length);
    return error;
}

// Checks the links around a block and the lines of it and its two neighbours, reporting what is
// inconsistent. An empty list is itself reported, so call it only while blocks exist. A null block
// checks just the list's ends.
void TLocalFileEditor::VerifyBlock(TLocalEditBlock* block)
{
    if (!fFirstBlock && fLastBlock)
        ICC_Check(kICCShowAndExit, "Last local line block is non-NULL");
    if (fFirstBlock && !fLastBlock)
        ICC_Check(kICCShowAndExit, "First local line block is non-NULL");
    if (!fFirstBlock)
        ICC_Check(kICCShowAndExit, "First local line block is NULL");
    if (!fLastBlock)
        ICC_Check(kICCShowAndExit, "Last local line block is NULL");
    if (!block)
        return;
    if (block->fPrevious && block->fPrevious->fNext != block)
        ICC_Check(kICCShowAndExit, "Previous local line block does not point to current block");
    if (!block->fPrevious && fFirstBlock != block)
        ICC_Check(kICCShowAndExit, "First local line block points to the wrong block");
    if (block->fNext && block->fNext->fPrevious != block)
        ICC_Check(kICCShowAndExit, "Next local line block does not point to current block");
    if (!block->fNext && fLastBlock != block)
        ICC_Check(kICCShowAndExit, "Last local line block points to the wrong block");
    // Carried across all three blocks, so that order is also checked at their borders. File lines
    // must have strictly rising offsets: 100, 140, 120 is reported at 120. Owned lines and offset
    // 0 take no part.
    int64_t lastOffset = -1;
    TLocalEditBlock* three[3] = {block->fPrevious, block, block->fNext};
    static const char* const kOrder[3] = {"Previous file offset out of order", "Current file offset out of order",
                                          "Next file offset out of order"};
    static const char* const kLength[3] = {"Previous line greater than the maximum length",
                                           "Current line greater than the maximum length",
                                           "Next line greater than the maximum length"};
    for (int b = 0; b < 3; ++b) {
        if (!three[b])
            continue;
        for (int32_t i = 0; i < three[b]->fCount; ++i) {
            const TLocalLineDescriptor d = three[b]->Line(i);
            if (d.Length() > fMaximumLineLength)
                ICC_Check(kICCShowAndExit, "%s", kLength[b]);
            if (d.Kind() == TLocalLineDescriptor::kKindFile && d.Offset() != 0) {
                if (d.Offset() <= lastOffset)
                    ICC_Check(kICCShowAndExit, "%s", kOrder[b]);
                lastOffset = d.Offset();
            }
        }
    }
}

// An owned line has its end in the byte behind its text; a file line's is read from the file. A
// line in no block gives the editor's type.
char TLocalFileEditor::GetLineEnd(int32_t line, TLocalEditError& error)
{
    int32_t first = 0;
    TLocalEditBlock* block = FindBlockContaining(line, first);
    if (!block)
        return localfed::kLineEndOfType;
    const TLocalLineDescriptor d = block->Line(line - first);
    if (d.Kind() == TLocalLineDescriptor::kKindOwned)
        return d.Text()[d.Length()];
    return FileLineEnd(d.Offset(), d.Length(), error);
}

// Sets the line's end, turning a file line into an owned copy only if the end differs. An end out
// of range becomes the editor's type.
TLocalEditError TLocalFileEditor::SetLineEnd(int32_t line, char end)
{
    TLocalEditError error;
    if (end < localfed::kLineEndOfType || end > localfed::kLineEndNone)
        end = localfed::kLineEndOfType;
    int32_t first = 0;
    TLocalEditBlock* block = FindBlockContaining(line, first);
    if (!block)
        return error;
    TLocalLineDescriptor d = block->Line(line - first);
    if (d.Kind() == TLocalLineDescriptor::kKindFile) {
        if (FileLineEnd(d.Offset(), d.Length(), error) == end || error.IsError())
            return error;
        // The line takes an end it does not have in the file: it becomes an owned copy.
        const char* text = MakePresent(d.Offset(), d.Length(), error);
        if (!text)
            return error;
        // MakePresent's pointer may not outlast the next file read, and ReplaceLine reads the line
        // end from the file, so the text is held separately.
        const std::string copy(text, static_cast<size_t>(d.Length()));
        error = ReplaceLine(line, copy.data(), static_cast<int32_t>(copy.size()), nullptr, nullptr);
        if (error.IsError())
            return error;
        // ReplaceLine changed the descriptor in the block, and d is still the earlier copy with
        // the file kind.
        block = FindBlockContaining(line, first);
        d = block->Line(line - first);
    }
    // ReplaceLine kept the old end, so the new one is written here. It goes into the text buffer,
    // which the block's own descriptor shares, so d need not be stored back.
    if (d.Kind() == TLocalLineDescriptor::kKindOwned)
        d.Text()[d.Length()] = end;
    return error;
}
