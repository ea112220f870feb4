// Tab stops and guide columns of a document, changed one at a time (the ruler, the commands of
// scripts). The bitmaps hold one bit per column; the host keeps the tab stops, the document
// database both.
#include "documents/tarnedoc.h"

#include "foundation/tabbitmap.h"
#include "documents/updatehint.h"

#include <cstring>

namespace {

// The columns the operations accept: below the widest document.
bool ValidColumn(long column) { return column >= 0 && column < kMaxDocumentWidth; }

// Does no range check of its own: callers pass only columns from 0 to below kMaxDocumentWidth, or
// the write would land outside the bitmap.
void SetBit(unsigned char* bits, long column, bool on)
{
    // The leftmost column of each byte is its highest bit: column 10 is byte 1, mask 0x80 >> 2 =
    // 0x20.
    const auto bit = static_cast<unsigned char>(0x80 >> (column % 8));
    if (on)
        bits[column / 8] |= bit;
    else
        bits[column / 8] &= static_cast<unsigned char>(~bit);
}

// Reads either bitmap, tabs or guides. The range test runs first, so a column out of range gives
// false without touching memory.
bool TabStopBitSet(const unsigned char* bits, long column)
{
    return ValidColumn(column) && (bits[column / 8] & (0x80 >> (column % 8))) != 0;
}

// The copy comes from new[]: whoever receives it owns it and must release it with delete[].
unsigned char* CopyOf(const unsigned char* bits)
{
    auto* copy = new unsigned char[kTabBitmapBytes];
    std::memcpy(copy, bits, kTabBitmapBytes);
    return copy;
}

} // namespace

void CTarnvaleDoc::SetTab(long column)
{
    if (!ValidColumn(column))
        return;
    SetBit(fTabBitmap, column, true);
    UpdateAllViews(nullptr, kHintLayout, nullptr);
    UpdateDocArchiveTabs();
}

// Adds to the stops already set. With n = 8 it sets columns 8, 16, 24 and so on, never column 0.
void CTarnvaleDoc::SetTabEvery(long n)
{
    // A step of zero would never end the loop, and a negative one would start before the bitmap.
    if (n < 1)
        return;
    for (long column = n; column < kMaxDocumentWidth; column += n)
        SetBit(fTabBitmap, column, true);
    UpdateAllViews(nullptr, kHintLayout, nullptr);
    UpdateDocArchiveTabs();
}

void CTarnvaleDoc::ClearTab(long column)
{
    if (!ValidColumn(column))
        return;
    SetBit(fTabBitmap, column, false);
    UpdateAllViews(nullptr, kHintLayout, nullptr);
    UpdateDocArchiveTabs();
}

// Without a stop at the old column nothing happens, so a move never creates one from nothing.
void CTarnvaleDoc::MoveTab(long from, long to)
{
    if (!TabSet(from))
        return;
    SetTab(to);
    ClearTab(from);
}

void CTarnvaleDoc::ClearAllTabs()
{
    std::memset(fTabBitmap, 0, sizeof fTabBitmap);
    UpdateDocArchiveTabs();
}

// Replaces every stop. The caller's buffer must hold at least sizeof fTabBitmap bytes, as no
// length is passed.
void CTarnvaleDoc::SetAllTabs(const unsigned char* bitmap)
{
    if (!bitmap)
        return;
    std::memcpy(fTabBitmap, bitmap, sizeof fTabBitmap);
    UpdateDocArchiveTabs();
}

BOOL CTarnvaleDoc::TabSet(long column) { return TabStopBitSet(fTabBitmap, column); }

unsigned char* CTarnvaleDoc::GetCopyOfTabArray() { return CopyOf(fTabBitmap); }

void CTarnvaleDoc::SetGuide(long column)
{
    if (!ValidColumn(column))
        return;
    SetBit(fGuideBitmap, column, true);
    UpdateAllViews(nullptr, kHintLayout, nullptr);
    UpdateDocArchiveGuides();
}

// Counts from column 0 like SetTabEvery and keeps the guides already there.
void CTarnvaleDoc::SetGuideEvery(long n)
{
    if (n < 1)
        return;
    for (long column = n; column < kMaxDocumentWidth; column += n)
        SetBit(fGuideBitmap, column, true);
    UpdateAllViews(nullptr, kHintLayout, nullptr);
    UpdateDocArchiveGuides();
}

void CTarnvaleDoc::ClearGuide(long column)
{
    if (!ValidColumn(column))
        return;
    SetBit(fGuideBitmap, column, false);
    UpdateAllViews(nullptr, kHintLayout, nullptr);
    UpdateDocArchiveGuides();
}

void CTarnvaleDoc::MoveGuide(long from, long to)
{
    if (!GuideSet(from))
        return;
    SetGuide(to);
    ClearGuide(from);
}

// A null bitmap leaves the present guides as they are; it does not clear them.
void CTarnvaleDoc::SetAllGuides(const unsigned char* bitmap)
{
    if (!bitmap)
        return;
    std::memcpy(fGuideBitmap, bitmap, sizeof fGuideBitmap);
    UpdateDocArchiveGuides();
}

BOOL CTarnvaleDoc::GuideSet(long column) { return TabStopBitSet(fGuideBitmap, column); }

unsigned char* CTarnvaleDoc::GetCopyOfGuideArray() { return CopyOf(fGuideBitmap); }
