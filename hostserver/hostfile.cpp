/*
 * Keeps the lines of an open file and changes them through undoable splices. An edit checks its
 * range and limits first and then goes to Splice, which records the old and new lines, applies
 * them and adds the record to an undo unit. Undo and Redo replay such records through Apply,
 * backward or forward. BeginUnit and EndUnit gather the splices of several calls into one unit.
 * The content may still read lines from the file on disk, so writing first checks that the file
 * there is unchanged.
 */
#include "hostserver/hostfile.h"

#include <algorithm>

namespace {

const int kNumberStep = 1000;   // host line numbers are kept in thousandths (line 1 = 1.000)

// Takes off blanks only; a trailing tab stays.
void TrimRight(std::string& s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
}

// A COBOL record with change tags (language 4) holds its text in columns 0-65 and the tag in
// columns 66-73.
constexpr size_t kTaggedTextColumns = 66;
constexpr size_t kTaggedRecordLength = 74;

// Records as a file keeps them. A change-tagged file's records have a fixed length: a line whose
// tag is blank comes as its bare text and is kept with blanks up to the record's length.
std::vector<std::string> KeptRecords(std::vector<std::string> records, int language)
{
    // A record of up to 66 bytes is filled with blanks to 74. One that reaches into the tag
    // columns is taken as it is, so a 70-byte record stays at 70.
    if (language == 4)
        for (std::string& record : records)
            if (record.size() <= kTaggedTextColumns)
                record.resize(kTaggedRecordLength, ' ');
    return records;
}

// Edits the text of one record. A change-tagged record's tag stays in its columns and the record
// keeps its length: the edit sees the text without the blanks that pad it to the tag, and a text
// that would reach into the tag is refused like any line that grows too long.
template <class F>
bool EditRecordText(std::string& line, bool tagged, F& transform)
{
    if (!tagged)
        return transform(line);
    const bool hasTag = line.size() > kTaggedTextColumns;
    const std::string tag = hasTag ? line.substr(kTaggedTextColumns) : std::string();
    std::string text = line.substr(0, std::min(line.size(), kTaggedTextColumns));
    // Without this the padding would count as text, and an insert would push blanks against the
    // tag and be refused although there is room.
    if (hasTag)
        TrimRight(text);
    if (!transform(text))
        return false;
    // Length is judged without trailing blanks, so blanks alone cannot cause a refusal. On a
    // 74-byte record with 60 bytes of text, inserting 5 gives 65 and fits; inserting 7 gives 67
    // and is refused.
    std::string trimmed = text;
    TrimRight(trimmed);
    if (trimmed.size() > kTaggedTextColumns)
        return false;
    // Filling the text to 66 again puts the tag back into its own columns and leaves the record's
    // length as it was.
    if (hasTag) {
        trimmed.resize(kTaggedTextColumns, ' ');
        line = trimmed + tag;
    } else {
        // A record without a tag keeps its trailing blanks unless they would run into the tag
        // columns.
        line = text.size() > kTaggedTextColumns ? trimmed : text;
    }
    return true;
}

} // namespace

// Unpacks a run-length coded bitmap. Returns false when the input ends inside an item, when the
// result grows past 1022 bytes, or when the closing zero byte is missing. The bitmap may be partly
// filled then, so callers must look at the result first.
bool ExpandTabBitmap(const std::string& compressed, std::string& bitmap)
{
    bitmap.clear();
    size_t i = 0;
    while (i < compressed.size()) {
        unsigned char h = static_cast<unsigned char>(compressed[i++]);
        if (h == 0)
            return true;
        // High bit set means a repeated pattern: bits 4 to 6 hold its length less one, the low
        // four bits the number of extra copies. 0x93 gives a 2-byte pattern written 4 times, 8
        // bytes in all. If the low bits are 0, the next byte holds the count.
        if (h & 0x80) {
            size_t length = ((h >> 4) % 8) + 1;
            size_t count = h % 16;
            if (count == 0) {
                if (i >= compressed.size())
                    return false;
                count = static_cast<unsigned char>(compressed[i++]);
            }
            if (i + length > compressed.size())
                return false;
            std::string pattern = compressed.substr(i, length);
            i += length;
            for (size_t k = 0; k < count + 1; ++k)
                bitmap += pattern;
        } else {
            // A byte from 1 to 127 is followed by that many bytes to copy unchanged.
            if (i + h > compressed.size())
                return false;
            bitmap += compressed.substr(i, h);
            i += h;
        }
        if (bitmap.size() > 1022)
            return false;
    }
    // Reached only without a closing zero byte, which is accepted for empty input alone.
    return compressed.empty();
}

int THostFile::LineNumber(int index) const
{
    if (!attrs.numbered)
        return index + 1;
    // An empty list means that the lines still have their default numbers, so index 4 gives 5000
    // without building the list.
    if (fNumbers.empty())
        return (index + 1) * kNumberStep;
    if (index >= 0 && index < static_cast<int>(fNumbers.size()))
        return fNumbers[static_cast<size_t>(index)];
    return index + 1;
}

// Builds the default numbers when they are first needed. It counts the present lines, so a change
// has to call it before the content is spliced, as Apply does.
std::vector<int>& THostFile::Numbers()
{
    if (fNumbers.empty()) {
        fNumbers.reserve(static_cast<size_t>(LineCount()));
        for (int i = 0; i < LineCount(); ++i)
            fNumbers.push_back((i + 1) * kNumberStep);
    }
    return fNumbers;
}

// Undo records refer to positions in the old lines, so both histories go when the content is
// replaced.
void THostFile::Load(std::vector<std::string> lines)
{
    fContent.Assign(std::move(lines));
    fNumbers.clear();
    fUndo.clear();
    fRedo.clear();
    fUnitOpen = false;
    modified = false;
    fDirty = false;
    fWrittenThrough = false;
}

// Takes an index of a file instead of the lines themselves. It must reset the same state as the
// other Load.
void THostFile::Load(std::shared_ptr<const THostLineIndex> index)
{
    fContent.Assign(std::move(index));
    fNumbers.clear();
    fUndo.clear();
    fRedo.clear();
    fUnitOpen = false;
    modified = false;
    fDirty = false;
    fWrittenThrough = false;
}

void THostFile::BeginUnit()
{
    // Units do not nest: a second call joins the open unit, and the first EndUnit closes it.
    if (fUnitOpen)
        return;
    fUndo.emplace_back();
    fRedo.clear();
    fUnitOpen = true;
}

void THostFile::EndUnit()
{
    fUnitOpen = false;
}

void THostFile::DropOpenUnit()
{
    if (fUnitOpen && !fUndo.empty()) {
        // Its changes (if any) stay; only the unit goes, as the client's command went.
        fUndo.pop_back();
    }
    fUnitOpen = false;
}

// The splice holds both sides, so going backward just swaps what is taken out and what is put in.
// The content must be in the state the splice was made for, as positions are not checked here.
void THostFile::Apply(const TSplice& s, bool forward)
{
    const std::vector<std::string>& out = forward ? s.removed : s.added;
    const std::vector<std::string>& in = forward ? s.added : s.removed;
    if (attrs.numbered) {
        std::vector<int>& numbers = Numbers();
        const std::vector<int>& nout = forward ? s.removedNumbers : s.addedNumbers;
        const std::vector<int>& nin = forward ? s.addedNumbers : s.removedNumbers;
        auto nat = numbers.begin() + s.first;
        numbers.erase(nat, nat + static_cast<long>(nout.size()));
        // The position is worked out anew because erase has made the earlier iterator invalid.
        numbers.insert(numbers.begin() + s.first, nin.begin(), nin.end());
    }
    fContent.Splice(s.first, static_cast<int>(out.size()), in);
    modified = true;
    fDirty = true;
}

// The one way in which edits reach the content. Callers have checked first and count, and have
// done their refusing before this point.
void THostFile::Splice(int first, int count, std::vector<std::string> lines)
{
    TSplice s;
    s.first = first;
    s.removed = fContent.Range(first, count);
    s.added = std::move(lines);
    if (attrs.numbered) {
        // This local name hides the member on purpose of having the list built: Numbers fills it
        // if it was empty.
        const std::vector<int>& fNumbers = Numbers();
        s.removedNumbers.assign(fNumbers.begin() + first, fNumbers.begin() + first + count);
        // Lines replaced one for one keep their numbers; further lines are numbered between
        // their neighbours (or go on from the line before when there is no room).
        size_t keep = std::min(s.removed.size(), s.added.size());
        s.addedNumbers.assign(s.removedNumbers.begin(), s.removedNumbers.begin() + static_cast<long>(keep));
        int extra = static_cast<int>(s.added.size() - keep);
        if (extra > 0) {
            int before = keep > 0 ? s.addedNumbers.back() : (first > 0 ? fNumbers[static_cast<size_t>(first - 1)] : 0);
            size_t next = static_cast<size_t>(first + count);
            int after = next < fNumbers.size() ? fNumbers[next] : before + (extra + 1) * kNumberStep;
            // One line inserted between 1000 and 2000 gets 1500; three get 1250, 1500 and 1750. At
            // the end of the file the gap comes to 1000. It is at least 1, so new numbers keep
            // rising from the line before.
            int gap = std::max(1, (after - before) / (extra + 1));
            for (int i = 1; i <= extra; ++i)
                s.addedNumbers.push_back(before + gap * i);
        }
    }
    // Outside a unit the splice becomes a unit of its own and ends what could be redone. Inside
    // one, BeginUnit has already done both.
    bool standalone = !fUnitOpen;
    if (standalone) {
        fUndo.emplace_back();
        fRedo.clear();
    }
    // Has to come before the next line, which moves the splice away.
    Apply(s, true);
    fUndo.back().push_back(std::move(s));
}

int THostFile::Undo()
{
    // Closes an open unit first; otherwise later splices would join whatever older unit is then on
    // top.
    fUnitOpen = false;
    if (fUndo.empty())
        return 18;
    TUnit unit = std::move(fUndo.back());
    fUndo.pop_back();
    // Last splice first: its positions count in the content that the earlier ones had left. Redo
    // goes through them in the original order for the same reason.
    for (auto it = unit.rbegin(); it != unit.rend(); ++it)
        Apply(*it, false);
    fRedo.push_back(std::move(unit));
    return 0;
}

int THostFile::Redo()
{
    fUnitOpen = false;
    if (fRedo.empty())
        return 18;
    TUnit unit = std::move(fRedo.back());
    fRedo.pop_back();
    for (const TSplice& s : unit)
        Apply(s, true);
    fUndo.push_back(std::move(unit));
    return 0;
}

void THostFile::Revert()
{
    // Back to the content as opened or last saved; a work file is written through again only
    // when it differs from what was written last.
    bool differs = fContent.Changed() || fWrittenThrough;
    // Whether the content differs had to be worked out before this call, which takes the changes
    // away.
    fContent.Revert();
    fNumbers.clear();
    fUndo.clear();
    fRedo.clear();
    fUnitOpen = false;
    modified = false;
    // A work file already written through has the dropped changes on disk, so it stays dirty and
    // the next flush writes the reverted lines, although it no longer counts as modified.
    fDirty = differs;
}

// Gives error 2 for a negative start, 3 for a start past the end and 17 for a bad count. A start
// equal to the line count is allowed with count 0, which appends. Comparing with the lines that
// are left avoids overflow in first + count.
THostFile::TResult THostFile::CheckRange(int first, int count) const
{
    TResult r;
    if (first < 0)
        r.error = 2;
    else if (first > LineCount())
        r.error = 3;
    else if (count < 0 || count > LineCount() - first)
        r.error = 17;
    return r;
}

bool THostFile::GrowsPastLimit(int removed, size_t added) const
{
    const long long after = LineCount() - static_cast<long long>(removed) + static_cast<long long>(added);
    // Refuses growth only. With a limit of 100 and 120 lines already there, replacing 5 lines by 5
    // passes and by 6 does not.
    return after > LineCount() && after > maxLines;
}

THostFile::TResult THostFile::Replace(int first, int count, const std::vector<std::string>& records)
{
    TResult r = CheckRange(first, count);
    if (r.error)
        return r;
    // Lengths are checked as received, before KeptRecords pads them, and before anything changes,
    // so a refused call leaves the file untouched.
    for (const std::string& rec : records)
        if (static_cast<int>(rec.size()) > recordLimit) {
            r.error = 15;
            return r;
        }
    if (GrowsPastLimit(count, records.size())) {
        r.error = 38;
        return r;
    }
    Splice(first, count, KeptRecords(records, language));
    r.changed = static_cast<int>(records.size());
    r.firstChanged = first;
    // Covers the longer of the old and new runs: replacing 3 lines at 4 by a single one reports 4
    // to 6.
    r.lastChanged = first + std::max(count, static_cast<int>(records.size())) - 1;
    return r;
}

THostFile::TResult THostFile::Insert(int after, const std::vector<std::string>& records)
{
    TResult r;
    // -1 is allowed and puts the records ahead of the first line; the last index appends.
    if (after < -1) {
        r.error = 2;
        return r;
    }
    if (after >= LineCount()) {
        r.error = 3;
        return r;
    }
    for (const std::string& rec : records)
        if (static_cast<int>(rec.size()) > recordLimit) {
            r.error = 15;
            return r;
        }
    if (GrowsPastLimit(0, records.size())) {
        r.error = 38;
        return r;
    }
    Splice(after + 1, 0, KeptRecords(records, language));
    r.changed = static_cast<int>(records.size());
    r.firstChanged = after + 1;
    r.lastChanged = after + static_cast<int>(records.size());
    return r;
}

THostFile::TResult THostFile::SpliceLines(int first, int count, std::vector<std::string> lines)
{
    TResult r = CheckRange(first, count);
    if (r.error)
        return r;
    // Lines are taken as they are here, with a fixed limit of 8172 bytes and no padding of
    // change-tagged records.
    for (const std::string& line : lines)
        if (line.size() > 8172) {
            r.error = 4;
            return r;
        }
    if (GrowsPastLimit(count, lines.size())) {
        r.error = 38;
        return r;
    }
    // The result is filled in before the lines are moved into Splice.
    r.changed = static_cast<int>(lines.size());
    r.firstChanged = first;
    r.lastChanged = first + std::max(count, r.changed) - 1;
    Splice(first, count, std::move(lines));
    return r;
}

// Runs transform over copies of the lines and stops at the first one it refuses. The lines before
// that one are still changed, and stopLine names the refused one. The whole run is one splice, so
// a single undo takes it back.
template <class F>
THostFile::TResult THostFile::EditLines(int first, int count, F transform)
{
    TResult r = CheckRange(first, count);
    if (r.error)
        return r;
    std::vector<std::string> changed;
    const bool tagged = language == 4;
    for (int i = first; i < first + count; ++i) {
        std::string line = fContent.Line(i);
        if (!EditRecordText(line, tagged, transform)) {
            r.error = 4;
            r.stopLine = i;
            break;
        }
        changed.push_back(std::move(line));
    }
    r.changed = static_cast<int>(changed.size());
    if (!changed.empty()) {
        // Only lines that differ are recorded, but the unit exists either way.
        Splice(first, r.changed, std::move(changed));
        r.firstChanged = first;
        r.lastChanged = first + r.changed - 1;
    } else if (!fUnitOpen && r.error == 0) {
        // With no lines to edit, an empty unit is still added, so the client's next undo answers
        // for this command and not for the one before.
        fUndo.emplace_back();
        fRedo.clear();
    }
    return r;
}

THostFile::TResult THostFile::DeleteColumns(int first, int count, int column, int columns, bool fill)
{
    TResult r;
    if (column < 0) {
        r.error = 57;
        return r;
    }
    if (columns < 0) {
        r.error = 58;
        return r;
    }
    return EditLines(first, count, [&](std::string& line) {
        if (static_cast<int>(line.size()) <= column)
            return true;
        // Cut to what the line has: deleting 5 columns at 8 from a 10-byte line takes 2. With fill
        // they turn into blanks and the length stays.
        size_t n = std::min(static_cast<size_t>(columns), line.size() - static_cast<size_t>(column));
        if (fill)
            line.replace(static_cast<size_t>(column), n, n, ' ');
        else
            line.erase(static_cast<size_t>(column), n);
        return true;
    });
}

THostFile::TResult THostFile::InsertColumn(int first, int count, int column, int rightMargin, const std::string& text)
{
    TResult r;
    if (column < 0 || column > maxWidth) {
        r.error = 22;
        return r;
    }
    // A right margin can only narrow the limit, not widen it past the width.
    int limit = rightMargin > 0 ? std::min(rightMargin, width) : width;
    return EditLines(first, count, [&](std::string& line) {
        std::string result = line;
        if (static_cast<int>(result.size()) < column)
            result.resize(static_cast<size_t>(column), ' ');
        result.insert(static_cast<size_t>(column), text);
        std::string trimmed = result;
        TrimRight(trimmed);
        if (static_cast<int>(trimmed.size()) > limit)
            return false;
        // Blanks pushed past the record's end go: a record never grows past the width for them.
        const size_t keep = std::max(line.size(), static_cast<size_t>(std::max(width, 0)));
        // With width 80, a line of 80 bytes ending in 5 blanks grows to 83 when 3 are inserted;
        // its text ends at 78, so it is cut back to 80.
        if (result.size() > keep)
            result.resize(std::max(keep, trimmed.size()));
        line = result;
        return true;
    });
}

THostFile::TResult THostFile::ShiftColumns(int first, int count, int amount, bool right)
{
    TResult r;
    // -1 asks for a shift by one tab, which is the column of the first stop. Other negative
    // amounts are refused below.
    if (amount == -1) {
        std::vector<int> stops = TabStops();
        amount = stops.empty() ? 8 : stops.front();
        if (amount <= 0)
            amount = 8;
    }
    if (amount < 0 || amount > maxWidth) {
        r.error = 22;
        return r;
    }
    return EditLines(first, count, [&](std::string& line) {
        if (line.empty())
            return true;
        if (right) {
            // Unlike InsertColumn, trailing blanks count towards the width here.
            if (static_cast<int>(line.size()) + amount > width)
                return false;
            line.insert(0, static_cast<size_t>(amount), ' ');
        } else {
            // A left shift takes off leading blanks and no text: shifting by 4 a line that starts
            // with 2 blanks removes 2.
            size_t blanks = 0;
            while (blanks < line.size() && blanks < static_cast<size_t>(amount) && line[blanks] == ' ')
                ++blanks;
            line.erase(0, blanks);
        }
        return true;
    });
}

std::vector<int> THostFile::TabStops() const
{
    std::vector<int> stops;
    std::string bitmap;
    if (!attrs.tabs.empty() && ExpandTabBitmap(attrs.tabs, bitmap)) {
        // Columns run from the top bit of each byte, so the bytes 0x00 0x80 give a stop at 8.
        // Column 0 is left out, as a tab cannot lead there.
        for (size_t c = 1; c < bitmap.size() * 8; ++c)
            if (static_cast<unsigned char>(bitmap[c / 8]) & (0x80 >> (c % 8)))
                stops.push_back(static_cast<int>(c));
    }
    // Also used when the bitmap cannot be unpacked, so the list returned is not empty. It is in
    // ascending order, which the search in TabLines needs.
    if (stops.empty())
        for (int c = 8; c < 8172; c += 8)
            stops.push_back(c);
    return stops;
}

THostFile::TResult THostFile::TabLines(int first, int count, bool entab)
{
    std::vector<int> stops = TabStops();
    auto nextStop = [&](int col) {
        // Finds the first stop beyond the column: with stops at 8 and 16, column 3 gives 8 and
        // column 8 gives 16. Past the last stop a tab is one column wide.
        auto it = std::upper_bound(stops.begin(), stops.end(), col);
        return it == stops.end() ? col + 1 : *it;
    };
    return EditLines(first, count, [&](std::string& line) {
        // Detab: every tab becomes blanks up to the next stop.
        std::string out;
        for (char c : line) {
            if (c == '\t')
                out.append(static_cast<size_t>(nextStop(static_cast<int>(out.size())) - static_cast<int>(out.size())), ' ');
            else
                out += c;
        }
        if (entab) {
            // Leading blanks that reach a stop become tabs.
            size_t lead = 0;
            while (lead < out.size() && out[lead] == ' ')
                ++lead;
            std::string prefix;
            int col = 0;
            for (;;) {
                int stop = nextStop(col);
                // A tab for a single blank gains nothing. The same test ends the loop past the
                // last stop, where nextStop moves by one. With stops every 8 and 20 leading
                // blanks, the line gets 2 tabs and 4 blanks.
                if (stop > static_cast<int>(lead) || stop - col < 2)
                    break;
                prefix += '\t';
                col = stop;
            }
            out = prefix + std::string(lead - static_cast<size_t>(col), ' ') + out.substr(lead);
        }
        if (static_cast<int>(out.size()) > maxWidth)
            return false;
        line = out;
        return true;
    });
}

bool THostFile::Write(const std::string& path, const THostFileAttributes& format, std::string& error,
                      std::shared_ptr<const THostLineIndex>* index)
{
    if (Folded()) {
        error = "lines longer than " + std::to_string(kMaxLineLength) +
                " bytes were folded when the file was opened; writing it would split them";
        return false;
    }
    // Lines that were not edited are still read from the file, so a change there would mix foreign
    // bytes into what is written.
    if (fContent.UsesIndex() && fContent.Index()->ChangedOnDisk()) {
        // Another program wrote into the file itself: the lines not changed here are gone.
        error = "the file was changed on disk by another program since it was opened";
        return false;
    }
    return WriteHostFile(path, format, LineCount(), [this](int i) { return fContent.Line(i); }, error, index);
}

bool THostFile::Save(std::string& error)
{
    if (localPath.empty()) {
        error = "the file has no name";
        return false;
    }
    return SaveAs(localPath, attrs, true, error);
}

bool THostFile::SaveAs(const std::string& path, const THostFileAttributes& format, bool adopt, std::string& error)
{
    // An index of the written file is asked for only when that file is to become the content.
    std::shared_ptr<const THostLineIndex> index;
    if (!Write(path, format, error, adopt ? &index : nullptr))
        return false;
    // A plain copy leaves the name, the format and the modified state as they were.
    if (!adopt)
        return true;
    // The written file is the content now; the undo units stay.
    localPath = path;
    attrs = format;
    // From here on unchanged lines are read from the newly written file, and Revert goes back to
    // this state.
    fContent.Assign(index);
    if (onWritten)
        onWritten(index);
    modified = false;
    fDirty = false;
    fWrittenThrough = false;
    newFile = false;
    stamp = index->Stamp();
    return true;
}

bool THostFile::FlushIfLive(std::string& error)
{
    // Having nothing to write counts as success. An open unit holds the write back until it is
    // closed, so a half-done command does not reach the disk.
    if (!attrs.workFile || fUnitOpen || !fDirty || localPath.empty())
        return true;
    // The content keeps reading the file as it was opened (revert goes back to it).
    if (!Write(localPath, attrs, error, nullptr))
        return false;
    fDirty = false;
    // Remembers that the disk now holds something other than the content Revert returns to, so
    // that Revert knows to have it written again.
    fWrittenThrough = fContent.Changed();
    modified = false;
    newFile = false;
    stamp = HostFileStamp(localPath);
    return true;
}
