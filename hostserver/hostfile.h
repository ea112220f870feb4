// One file open on the host: its lines (read from disk on demand, edits kept over them), its
// attributes and the host undo units (undo, redo, revert). A file is written only on save, or
// after every change when it is a host-editor work file.
#pragma once

#include "hostserver/hostlines.h"
#include "hostserver/hoststore.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class THostFile
{
public:
    static constexpr int kMaxLineLength = 8172;

    // Result of an edit: 0 = done, else a server error code. For column operations that stop
    // part way, stopLine is the line that would become too long and changed the lines done before.
    struct TResult
    {
        int error = 0;
        int stopLine = -1;
        int changed = 0;
        int firstChanged = -1, lastChanged = -1;
    };

    std::string hostPath;            // canonical host path; empty for an untitled new file
    std::string localPath;
    bool newFile = false;            // not yet on disk
    bool readOnly = false;
    bool storedNumbered = false;     // numbered on disk but opened unnumbered this time
    THostFileAttributes attrs;
    int language = 7;
    int width = 80;
    int maxWidth = 8172;
    int recordLimit = 8172;          // longest record a replace or insert may carry
    int maxLines = 1000000;          // most lines an edit may grow the file to (error 38 beyond)
    bool modified = false;
    THostStamp stamp;                // of the file on disk at open or last save

    int LineCount() const { return fContent.Count(); }
    std::string Line(int index) const { return fContent.Line(index); }
    void LineInto(int index, std::string& out) const { fContent.LineInto(index, out); }
    int VisitLines(int first, int count, bool (*visit)(std::string_view, void*), void* data) const
    {
        return fContent.VisitLines(first, count, visit, data);
    }
    std::vector<std::string> Lines(int first, int count) const { return fContent.Range(first, count); }
    std::vector<std::string> AllLines() const { return fContent.Range(0, LineCount()); }
    int Longest() const { return fContent.Longest(); }
    const THostLines& Content() const { return fContent; }
    // The lines by index, each read when asked for.
    class TView
    {
    public:
        explicit TView(const THostFile& file) : fFile(file) {}
        std::string operator[](size_t i) const { return fFile.Line(static_cast<int>(i)); }
        size_t size() const { return static_cast<size_t>(fFile.LineCount()); }

    private:
        const THostFile& fFile;
    };
    TView View() const { return TView(*this); }
    // Host line number of a line (numbered files), else index + 1.
    int LineNumber(int index) const;

    // Sets the content as opened; it becomes the content revert returns to.
    void Load(std::vector<std::string> lines);
    void Load(std::shared_ptr<const THostLineIndex> index);
    // Lines of the file were longer than a line may be and are shown folded: the file can be
    // read, never written back (its lines would stay split).
    bool Folded() const { return fContent.Index() && fContent.Index()->FirstFolded() >= 0; }

    // Undo units.
    void BeginUnit();
    void EndUnit();
    bool UnitOpen() const { return fUnitOpen; }
    // Drops the open unit (the client took its command off its undo stack).
    void DropOpenUnit();
    int UndoCount() const { return static_cast<int>(fUndo.size()); }
    int RedoCount() const { return static_cast<int>(fRedo.size()); }
    int Undo();      // 0 or 18 (nothing to undo)
    int Redo();      // 0 or 18
    void Revert();   // back to the last saved content; both lists emptied

    // Line edits.
    TResult Replace(int first, int count, const std::vector<std::string>& records);
    TResult Insert(int after, const std::vector<std::string>& records);
    // Replaces lines [first, first + count) by lines without the record-length check (pastes
    // and replaces, which check lengths themselves); lines longer than 8172 bytes are refused.
    TResult SpliceLines(int first, int count, std::vector<std::string> lines);
    // Column and tab edits over lines [first, first + count). Columns count from 0.
    TResult DeleteColumns(int first, int count, int column, int columns, bool fill);
    TResult InsertColumn(int first, int count, int column, int rightMargin, const std::string& text);
    TResult ShiftColumns(int first, int count, int amount, bool right);
    TResult TabLines(int first, int count, bool entab);

    // Writes the file to disk (its record format); false with a message on failure. The written
    // file becomes the content revert returns to.
    bool Save(std::string& error);
    // Writes the content to another file in the given format; with adopt the written file
    // becomes this file's content, path and format (save as, staying open).
    bool SaveAs(const std::string& localPath, const THostFileAttributes& format, bool adopt, std::string& error);
    // Work files: writes the changes through when no unit is open.
    bool FlushIfLive(std::string& error);
    // Called with the index of every file this file writes (to share it with later opens).
    std::function<void(std::shared_ptr<const THostLineIndex>)> onWritten;

    // Tab stops (0-based columns) from the compressed bitmap of the attributes; every 8 columns
    // when there is none.
    std::vector<int> TabStops() const;

private:
    struct TSplice
    {
        int first = 0;
        std::vector<std::string> removed, added;
        std::vector<int> removedNumbers, addedNumbers;
    };
    using TUnit = std::vector<TSplice>;

    // Replaces lines [first, first + count) by lines, recording the change in the open unit or a
    // unit of its own.
    void Splice(int first, int count, std::vector<std::string> lines);
    void Apply(const TSplice& s, bool forward);
    // Numbers of every line, made when the first change needs them.
    std::vector<int>& Numbers();
    bool Write(const std::string& path, const THostFileAttributes& format, std::string& error,
               std::shared_ptr<const THostLineIndex>* index);
    TResult CheckRange(int first, int count) const;
    // An edit that takes removed lines and puts added ones in their place would grow the file
    // past maxLines. One that keeps or lowers the count never does, also on a file longer than
    // the limit already (opened so): its lines stay editable.
    bool GrowsPastLimit(int removed, size_t added) const;
    // Applies a per-line transformation; stops at the first line that returns false.
    template <class F> TResult EditLines(int first, int count, F transform);

    THostLines fContent;
    std::vector<int> fNumbers;       // numbered files once changed; before that line i is (i + 1) * 1000
    std::vector<TUnit> fUndo, fRedo;
    bool fUnitOpen = false;
    bool fDirty = false;             // changed since the last write (work files)
    bool fWrittenThrough = false;    // the file on disk differs from the content as opened (work files)
};

// Expands a compressed tab bitmap into its bytes (at most 1022); false when it is malformed.
bool ExpandTabBitmap(const std::string& compressed, std::string& bitmap);
