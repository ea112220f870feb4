// The session's file and directory transactions: opening, reading lines, editing, undo, file
// attributes, columns, closing, and directory listings.
#include "hostserver/hostsession.h"

#include "hostserver/hosterrors.h"
#include "hostserver/hostlinereply.h"
#include "hostserver/hostserver.h"
#include "platform/core/byteorder.h"
#include "protocol/rawlines.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace {

// Snapshot puts seven four-byte words in front of each name (type, size, record length, a zero,
// date, time, file code), and this count goes out as tagEntryFieldCount. Change both together.
const int kDirectoryFields = 7;

// The first entry of each tag a line request is read for, found in one walk over its entries
// (asking the packet for each value walks them again each time; line requests come hundreds a
// second). Values read as the packet class reads them.
class TLineRequestTags {
public:
    // Keeps a pointer into the packet's bytes rather than a copy, so the packet must outlive this
    // object. With no bytes at all the walk never starts and every tag reads as absent.
    explicit TLineRequestTags(const TTaggedYarloPacket& p) : fBytes(p.GetBytes()), fUsed(p.GetByteLength())
    {
        int64_t pos = kTaggedHeaderLength;
        for (int32_t seen = 0; fBytes && seen < p.GetTagCount(); ++seen) {
            // An entry that does not lie whole inside the body ends the walk, as it ends the
            // packet's.
            if (pos + 8 > fUsed)
                break;
            // The length is checked as a signed number against what is left after the entry's
            // eight-byte head. The subtraction is done in 64 bits, so a huge length cannot wrap
            // round and pass.
            const int32_t n = static_cast<int32_t>(ReadBE32(fBytes + pos + 4));
            if (n < 0 || int64_t{n} > fUsed - pos - 8)
                break;
            const int32_t tag = static_cast<int32_t>(ReadBE32(fBytes + pos));
            // Only the first entry of a tag is kept: once its position is set, later duplicates no
            // longer match the zero test.
            for (TEntry& e : fEntries)
                if (e.tag == tag && e.at == 0)
                    e.at = pos;
            // Values are padded to four bytes, so a length of 5 moves the position on by 8 + 8 =
            // 16. The minimum covers a last entry whose padding was left off, which would
            // otherwise put the position past the end.
            pos = std::min<int64_t>(pos + 8 + ((int64_t{n} + 3) & ~int64_t{3}), fUsed);
        }
    }
    bool Has(int32_t tag) const { return At(tag) != 0; }
    // The first four bytes from the value on (bytes past the body count as 0), 0 for an empty
    // value; fallback when the tag is absent.
    int32_t Int(int32_t tag, int32_t fallback) const
    {
        const int64_t at = At(tag);
        if (at == 0)
            return fallback;
        uint32_t v = 0;
        if (static_cast<int32_t>(ReadBE32(fBytes + at + 4)) > 0)
            for (int64_t i = at + 8; i < at + 12; ++i)
                v = (v << 8) | (i < fUsed ? fBytes[i] : 0u);
        return static_cast<int32_t>(v);
    }

private:
    // Zero can stand for absent because the walk starts behind the packet header, so no entry is
    // ever found at position 0.
    struct TEntry {
        int32_t tag;
        int64_t at;   // 0: absent
    };
    int64_t At(int32_t tag) const
    {
        for (const TEntry& e : fEntries)
            if (e.tag == tag)
                return e.at;
        return 0;
    }
    const unsigned char* fBytes;
    int64_t fUsed;
    // A tag that is not in this table always reads as absent, even when the packet has it. Any
    // further tag DoGetLines is to read through this class must be added here, with the array
    // size.
    TEntry fEntries[6] = {{tagRequestSerial, 0}, {tagIgnoreCase, 0}, {tagSmartSearch, 0},
                          {tagFirstLine, 0},     {tagLineCount, 0},  {tagReplyWordLimit, 0}};
};

// Writes a tagged body into a string kept from reply to reply: the header, then one entry at a
// time, each padded to four bytes with zeros.
class TBodyWriter {
public:
    // Starting a writer wipes whatever the kept string held from the reply before, while the
    // string can keep its storage. The tracking value is copied byte for byte, unlike the
    // big-endian words around it. The string must outlive the writer.
    TBodyWriter(std::string& body, int32_t code, DWORD tracking) : fBody(body)
    {
        fBody.assign(static_cast<size_t>(kTaggedHeaderLength), '\0');
        WriteBE32(&fBody[0], static_cast<uint32_t>(code));
        WriteBE32(&fBody[4], kTXHeaderWord1);
        std::memcpy(&fBody[8], &tracking, 4);
    }
    // Adds an entry; where its value starts.
    size_t Add(int32_t tag, const char* bytes, size_t length)
    {
        // Returns an offset and not a pointer, because a later Add may move the string's storage.
        // A 5-byte value grows the body by 8 + 8 bytes, and the resize itself supplies the three
        // zero bytes of padding.
        const size_t at = fBody.size();
        fBody.resize(at + 8 + ((length + 3) & ~size_t(3)));
        WriteBE32(&fBody[at], static_cast<uint32_t>(tag));
        WriteBE32(&fBody[at + 4], static_cast<uint32_t>(length));
        if (length > 0)
            std::memcpy(&fBody[at + 8], bytes, length);
        // The entry count in the header is rewritten with each entry, so the body is complete
        // after any Add and needs no closing step.
        WriteBE32(&fBody[12], ++fCount);
        return at + 8;
    }
    size_t AddInt(int32_t tag, int32_t value)
    {
        char bytes[4];
        WriteBE32(bytes, static_cast<uint32_t>(value));
        return Add(tag, bytes, 4);
    }

private:
    std::string& fBody;
    uint32_t fCount = 0;
};

// Number of characters the date takes up in a change tag for each date format. DoUpdateAttribute
// adds it to the prefix and suffix lengths; format 0 takes none, which leaves all eight characters
// to those two.
int DateLength(int format)
{
    switch (format) {
    case 1: case 6: return 7;
    case 2: case 3: case 4: return 6;
    case 5: return 8;
    default: return 0;
    }
}

// Width, largest width and record limit of a file from its language and record format.
void SetWidths(THostFile& f, int requestedWidth)
{
    int lang = f.language;
    bool fixed = (f.attrs.format == 'f' || f.attrs.format == 'b') && f.attrs.recordLength > 0;
    // For fixed-length records the record length decides alone, and a requested or stored width is
    // ignored. With a record length of 80 the width and largest width are both 80; the record
    // limit is 80 too, or 88 for language 4.
    if (fixed) {
        f.width = f.maxWidth = std::min(f.attrs.recordLength, 8172);
        f.recordLimit = f.width + (lang == 4 ? 8 : 0);
        return;
    }
    // Needs the file's lines or index to be loaded already, so DoOpen calls Load before SetWidths.
    int longest = f.Longest();
    int def;
    if (lang == 0 || lang == 1 || lang == 8)
        def = 72;
    else if (lang == 2 || lang == 4)
        def = 66;
    else if (lang == 5 || lang == 6)
        def = 80;
    else
        def = std::max(80, longest);
    // A width from the request wins over the one kept in the attributes, which wins over the
    // language's default. A language 7 file with neither and a longest line of 120 gets 120; with
    // a longest line of 30 it gets 80. The clamp then brings a longest line of 9000 down to 8172.
    int w = requestedWidth > 0 ? requestedWidth : (f.attrs.width > 0 ? f.attrs.width : def);
    f.width = std::clamp(w, 1, 8172);
    f.maxWidth = 8172;
    f.recordLimit = 8172;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Files

void THostSession::DoOpen(const TTaggedYarloPacket& p, DWORD tracking)
{
    const THostOptions& o = fServer.Options();
    THostStore& store = fServer.Store();
    TReply r(txOpenFile, tracking);
    int32_t flags = GetInt(p, tagOpenFlags, 0);
    std::string path = GetText(p, tagPathName);
    // The advertised maximum is what the client counts; handles it dropped without a close stay
    // here until the session ends, so a larger number is enforced.
    if (OpenFileCount() >= std::max(o.maxOpenFiles * 2, o.maxOpenFiles + 8))
        return SendError(r, 32, "Too many files are open in this session.");

    auto file = std::make_shared<THostFile>();
    file->maxLines = o.maxLines;
    int warning = 0;
    std::string warningText;
    bool opened = false;
    // Only a create request without a name comes here. The file has an empty host path until a
    // save-as gives it one, so the reply leaves out the path name and a plain save in DoCloseFile
    // answers error 36. A create request with a name takes the other branch.
    if ((flags & kOpenCreate) && path.empty()) {
        file->newFile = true;
        int lang = GetInt(p, tagLanguageType, 7);
        if (lang < 0 || lang > 18)
            return SendError(r, 52, "The language code " + std::to_string(lang) + " is not known.");
        file->language = lang;
        file->attrs.language = lang;
        file->Load(std::vector<std::string>());
        int w = GetInt(p, tagDocumentWidth, 0);
        if (w < 0 || w > 8172)
            return SendError(r, 71, "The width " + std::to_string(w) + " is not valid.");
        SetWidths(*file, w);
        opened = true;
    } else {
        if (path.empty())
            return SendError(r, 8, "No file name was given.");
        THostName name = store.ResolveFile(fCwd, path);
        // Only errors 8 and 50 reach the client under their own number; any other failure to
        // resolve the name is reported as 1, with the store's text.
        if (name.error)
            return SendError(r, name.error == 8 ? 8 : (name.error == 50 ? 50 : 1), name.errorText);
        if (HostIsDirectory(name.localPath))
            return SendError(r, 50, path + " is a directory");
        // A file already open in this session is shared by its handles.
        bool writing = false;
        // Looks through all handles without stopping at the first match, because one writable
        // handle among several is enough to rule out the reload below.
        for (auto& [id, h] : fHandles)
            if (h.kind == THandleKind::kFile && h.file && h.file->hostPath == name.hostPath) {
                file = h.file;
                opened = true;
                writing = writing || !h.readOnly;
            }
        // A reload replaces the content under every handle that shares the file, so it is done
        // only when none of them can write, nothing is modified or folded, the request wants to
        // write, no other session is writing, and the stamp shows that the file on disk differs.
        if (opened && !writing && !(flags & kOpenReadOnly) && !file->modified && !file->Folded() &&
            !fServer.WriterOf(name.hostPath, this) && HostFileStamp(name.localPath) != file->stamp) {
            // Open read-only so far while another session wrote the file: whoever writes it
            // from here on starts from the file as it is now.
            std::string error;
            std::shared_ptr<const THostLineIndex> index =
                fServer.Indexes().Open(name.localPath, file->attrs, THostFile::kMaxLineLength, error);
            if (!index)
                return SendError(r, 1, error);
            file->Load(index);
            file->stamp = index->Stamp();
        }
        if (!opened) {
            file->hostPath = name.hostPath;
            file->localPath = name.localPath;
            file->attrs = store.GetAttributes(name.hostPath);
            file->language = file->attrs.language >= 0 ? file->attrs.language : THostStore::LanguageFromName(name.hostPath);
            file->readOnly = (flags & kOpenReadOnly) != 0;
            // The file is treated as unnumbered while open, and storedNumbered remembers that its
            // kept attributes say otherwise. The reply then goes out without kOpenNumbered.
            if ((flags & kOpenForceUnnumbered) && file->attrs.numbered) {
                file->attrs.numbered = false;
                file->storedNumbered = true;
            }
            struct stat st {};
            // Only a file that does not exist counts as missing. Any other stat failure goes on to
            // the index, whose error text then reaches the client.
            if (::stat(name.localPath.c_str(), &st) != 0 && errno == ENOENT) {
                if (!o.createMissing)
                    return SendError(r, 1, "No such file");
                file->newFile = true;
                file->Load(std::vector<std::string>());
            } else {
                // Only the line index is read now; lines are read when asked for.
                std::string error;
                std::shared_ptr<const THostLineIndex> index =
                    fServer.Indexes().Open(name.localPath, file->attrs, THostFile::kMaxLineLength, error);
                if (!index)
                    return SendError(r, 1, error);
                file->Load(index);
                file->stamp = index->Stamp();
            }
            THostIndexCache* indexes = &fServer.Indexes();
            // Called with the new index after the file is written, so the server's cache gets it
            // without reading the file again. The callback holds a plain pointer to that cache, so
            // it must not be called once the server is gone.
            file->onWritten = [indexes](std::shared_ptr<const THostLineIndex> index) { indexes->Add(std::move(index)); };
            int recordLength = GetInt(p, tagRecordLength, 0);
            // Zero means no record length was given. Otherwise it is allowed only for languages 7
            // and 9, within 1 to 8172, and is passed on as the requested width. A refusal here
            // leaves nothing behind, since no handle has been made yet.
            if (recordLength != 0) {
                if (file->language != 7 && file->language != 9)
                    return SendError(r, 51, "The record length can only be given for text and data files.");
                if (recordLength < 1 || recordLength > 8172)
                    return SendError(r, 71, "The record length " + std::to_string(recordLength) + " is not valid.");
            }
            SetWidths(*file, recordLength);
            opened = true;
        }
    }

    // The warning text is the number of the first folded line, counted from 1: an index position
    // of 41 is sent as "42".
    if (file->Folded()) {
        // Over-long lines are shown folded; the file is never written back with them split.
        warning = 1;
        warningText = std::to_string(file->Content().Index()->FirstFolded() + 1);
    }
    THandle h;
    h.kind = THandleKind::kFile;
    h.file = file;
    // A file open for writing in another session opens read-only here, so that no save replaces
    // the other session's work.
    h.heldElsewhere = !file->hostPath.empty() && fServer.WriterOf(file->hostPath, this);
    // Folding and a writer elsewhere make the handle read-only even when the client asked to
    // write; the reply flags below tell it so. heldElsewhere is kept apart because DoCloseFile
    // looks at it, not at readOnly, to decide whether a save may happen.
    h.readOnly = (flags & kOpenReadOnly) != 0 || file->Folded() || h.heldElsewhere;
    uint32_t id = NewHandle(h);
    // Done once the handle is in the table, just as DoCloseFile does it after a handle is removed
    // or a path changes.
    UpdateWriter(file->hostPath);
    int32_t replyFlags = h.readOnly ? kOpenReadOnly : 0;
    if (file->attrs.workFile)
        replyFlags |= kOpenLive;
    if (file->newFile)
        replyFlags |= kOpenNewFile;
    if (file->attrs.numbered)
        replyFlags |= kOpenNumbered;
    if (file->attrs.format == 'b')
        replyFlags |= kOpenNoNewlines;
    r.Int(tagOpenFlags, replyFlags);
    r.Int(tagMaxDocumentWidth, file->maxWidth);
    r.Text(tagFileHandle, Be32(id));
    r.Int(tagDocumentWidth, file->width);
    if (!file->hostPath.empty())
        r.Text(tagPathName, file->hostPath);
    r.Int(tagTotalLines, file->LineCount());
    r.Int(tagLanguageType, file->language);
    // Sent only when the remembered line still exists and is not the first. In a file that has
    // shrunk to 10 lines a remembered 10 is left out, and 9 is sent.
    if (file->attrs.currentLine > 0 && file->attrs.currentLine < file->LineCount())
        r.Int(tagCurrentLine, file->attrs.currentLine);
    if (file->attrs.workFile)
        r.Text(tagWorkfileName, file->hostPath);
    if (file->language == 4) {
        r.Int(tagCOBXDisplayTags, file->attrs.showTags);
        r.Text(tagCOBXTag, HostChangeTag(file->attrs.dateFormat, file->attrs.tagPrefix, file->attrs.tagSuffix));
        r.Int(tagCOBXDateFormat, file->attrs.dateFormat);
        r.Text(tagCOBXTagPrefix, file->attrs.tagPrefix);
        r.Text(tagCOBXTagSuffix, file->attrs.tagSuffix);
    }
    // A file shared with an earlier handle may already hold unsaved changes, and the client learns
    // that here.
    if (file->modified)
        r.Int(tagOpenModified, 1);
    // A warning set in the server's options replaces the folded-line warning, text included.
    if (o.openWarning) {
        warning = o.openWarning;
        warningText = o.openWarningText;
    }
    if (warning) {
        r.Int(tagWarningCode, warning);
        if (!warningText.empty())
            r.Text(tagWarningText, warningText);
    }
    Send(r);
    Log("opened " + (file->hostPath.empty() ? std::string("a new file") : file->hostPath));
}

// Answers a request for lines of a file or of a directory listing. After the handle and range
// checks it goes one of two ways: with a word limit, one reply with as many lines as fit; without
// one, all the lines asked for, in one reply or split into several. A request without a serial
// that has both search tags is handed to DoFindAll.
void THostSession::DoGetLines(const TTaggedYarloPacket& p, DWORD tracking)
{
    const THostOptions& o = fServer.Options();
    TReply r(txGetLines, tracking);
    const TLineRequestTags tags(p);
    // Every reply to a line request carries its serial, errors too: the client matches replies
    // to its requests by it.
    bool hasSerial = tags.Has(tagRequestSerial);
    THandle* h = FindHandle(p, r);
    if (!h) {
        if (hasSerial)
            r.Int(tagRequestSerial, tags.Int(tagRequestSerial, 0));
        return Send(r);
    }
    if (h->kind == THandleKind::kFile && !hasSerial && tags.Has(tagIgnoreCase) && tags.Has(tagSmartSearch)) {
        DoFindAll(p, tracking);
        return;
    }
    int32_t serial = tags.Int(tagRequestSerial, 0);
    const THostFile* file = h->kind == THandleKind::kFile ? h->file.get() : nullptr;
    const std::vector<std::string>& entries = h->entries;
    auto line = [&](int i) { return file ? file->Line(i) : entries[static_cast<size_t>(i)]; };
    // Reads into a string the caller keeps, so the loop under a word limit does not make a new
    // string for each line as the lambda above does.
    auto lineInto = [&](int i, std::string& out) {
        if (file)
            file->LineInto(i, out);
        else
            out.assign(entries[static_cast<size_t>(i)]);
    };
    int total = file ? file->LineCount() : static_cast<int>(entries.size());
    if (!tags.Has(tagFirstLine) || !tags.Has(tagLineCount)) {
        r.Error(23, "The line request needs a first line and a count.");
        if (hasSerial)
            r.Int(tagRequestSerial, serial);
        Send(r);
        return;
    }
    int32_t first = tags.Int(tagFirstLine, 0);
    int32_t count = tags.Int(tagLineCount, 0);
    // A first line equal to the total is allowed and gives an empty reply. With 10 lines, first 10
    // passes, first 11 is error 3, first -1 is error 2, and a negative count is error 17. Only the
    // first failing check is reported.
    int error = first < 0 ? 2 : first > total ? 3 : count < 0 ? 17 : 0;
    if (error) {
        r.Error(error);
        if (hasSerial)
            r.Int(tagRequestSerial, serial);
        Send(r);
        return;
    }
    // A count that runs past the end is cut, not refused: with 10 lines, first 8 and count 5 give
    // 2 lines. Writing the limit as total - first also avoids the overflow that first + count
    // could cause with a very large count.
    count = std::min(count, total - first);
    int32_t limitWords = tags.Int(tagReplyWordLimit, 0);

    // Each part of a split answer is a reply of its own, with its own first line and count but the
    // same tracking value and serial.
    auto start = [&](int from, int n) {
        TReply part(txGetLines, tracking);
        part.Int(tagFirstLine, from);
        part.Int(tagLineCount, n);
        if (hasSerial)
            part.Int(tagRequestSerial, serial);
        return part;
    };
    auto reply = [&](int from, int n) {
        TReply part = start(from, n);
        for (int i = from; i < from + n; ++i)
            part.Text(tagLineValue, line(i));
        Send(part);
    };
    if (limitWords > 0) {
        // One reply whose whole body fits the limit, with at least one line when any is asked for.
        // Its hundreds of lines are written into the body as they are read; the count, known at
        // the end, goes into its entry then.
        size_t budget = static_cast<size_t>(limitWords) * 4;
        // AppendLineReply writes straight to fOut and so goes past Queue and SendRaw. It may be
        // used only when nothing is set to delay, hold, mute or alter the reply, and only for
        // files, because it takes a THostFile and not listing entries.
        if (file && !fMalformNext && fSpoilNext.empty() && o.delayMs <= 0 && fLateMs == 0 && !fHoldNext && !fMuted) {
            // The usual case: straight into the output.
            TLineReplySpec spec;
            spec.tracking = tracking;
            spec.first = first;
            spec.count = count;
            spec.budget = budget;
            spec.withFirst = !Omits(txGetLines, tagFirstLine);
            spec.withCount = !Omits(txGetLines, tagLineCount);
            spec.withSerial = hasSerial && !Omits(txGetLines, tagRequestSerial);
            spec.serial = serial;
            spec.withValues = !Omits(txGetLines, tagLineValue);
            // The same 3 or 2 entries that the slower way below charges against the budget, so
            // keep the two in step.
            spec.fixedEntries = hasSerial ? 3 : 2;
            if (!AppendLineReply(fOut, *file, spec))
                Log("reply did not fit its packet");
            return;
        }
        // First line, count and serial each cost 8 bytes of head and 4 of value. They are charged
        // even when Omits leaves one out, so leaving out an entry does not change how many lines
        // are sent.
        size_t used = kTaggedHeaderLength + 12 * (hasSerial ? 3 : 2);
        TBodyWriter body(fLineReply, txGetLines, tracking);
        if (!Omits(txGetLines, tagFirstLine))
            body.AddInt(tagFirstLine, first);
        const bool counted = !Omits(txGetLines, tagLineCount);
        // The count is not known until the loop ends, so a zero holds its place. The offset stays
        // valid while the string grows.
        const size_t countAt = counted ? body.AddInt(tagLineCount, 0) : 0;
        if (hasSerial && !Omits(txGetLines, tagRequestSerial))
            body.AddInt(tagRequestSerial, serial);
        const bool values = !Omits(txGetLines, tagLineValue);
        std::string& text = fLineText;
        int lines = 0;
        while (lines < count) {
            lineInto(first + lines, text);
            // The padded size of the entry: a 5-character line costs 8 + 8 = 16 bytes, an empty
            // one 8.
            size_t entry = 8 + ((text.size() + 3) & ~size_t(3));
            // The first line is exempt from the limit. Without that, a line longer than the budget
            // would give an empty reply, and a client asking again from the same line would get no
            // further.
            if (lines > 0 && used + entry > budget)
                break;
            used += entry;
            if (values)
                body.Add(tagLineValue, text.data(), text.size());
            ++lines;
        }
        if (counted)
            WriteBE32(&fLineReply[countAt], static_cast<uint32_t>(lines));
        if (fLineReply.size() > static_cast<size_t>(kMaxMessageBodyLength)) {
            Log("reply did not fit its packet");
            return;
        }
        if (fMalformNext)
            SendRaw(fLineReply);
        else
            Queue(fLineReply.data(), fLineReply.size());
        return;
    }
    // With a split of 100, a count of 250 goes out as 100, 100 and 50 lines. The step is at least
    // 1, and the loop tests at its end, so a count of 0 still gets exactly one reply, with no
    // lines in it.
    int step = o.splitLines > 0 ? o.splitLines : std::max(count, 1);
    int from = first;
    do {
        int n = std::min(step, first + count - from);
        reply(from, n);
        from += n;
    } while (from < first + count);
}

// Handles inserting and replacing lines, which use an untagged body. The reply repeats the handle,
// line and record count of the request together with an error code, 0 for success.
void THostSession::DoEdit(const CString& body, int32_t code, DWORD tracking)
{
    TRawLineRequest req;
    unsigned char handle[4] = {0, 0, 0, 0};
    // The handle bytes are picked out before the body is parsed, so that even the reply to an
    // unreadable request can name its handle. A body shorter than 16 bytes is answered with a
    // handle of zeros.
    if (body.GetLength() >= 16)
        std::memcpy(handle, body.GetString() + 12, 4);
    if (!ReadRawLineRequest(body.GetString(), body.GetLength(), &req)) {
        SendUntaggedEdit(code, tracking, handle, 0, 0, 23);
        return;
    }
    auto it = fHandles.find(ReadBE32(req.fHandle));
    if (it == fHandles.end() || it->second.kind != THandleKind::kFile) {
        SendUntaggedEdit(code, tracking, handle, req.fLine, req.fRecordCount, 9);
        return;
    }
    if (it->second.readOnly) {   // untagged replies carry no text
        SendUntaggedEdit(code, tracking, handle, req.fLine, req.fRecordCount, kHostErrorWrite);
        return;
    }
    THostFile& file = *it->second.file;
    std::vector<std::string> records;
    records.reserve(req.fLines.size());
    for (const CString& line : req.fLines)
        records.push_back(line.str());
    // Every code other than txReplaceLines is taken as an insert, so a new edit code sent here
    // needs its own case.
    THostFile::TResult result = code == txReplaceLines ? file.Replace(req.fLine, req.fReplacedCount, records)
                                                       : file.Insert(req.fLine, records);
    // A refused edit is not written through; the client gets just the error.
    if (!result.error)
        WriteThrough(file);
    SendUntaggedEdit(code, tracking, handle, req.fLine, req.fRecordCount, result.error);
}

// Opens or closes a unit of undo on the file. Any code but txBeginUndo closes it, and only closing
// writes through. When the handle is not found, the reply goes out with what FindHandle put in it.
void THostSession::DoUndoBracket(const TTaggedYarloPacket& p, int32_t code, DWORD tracking)
{
    TReply r(code, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (h) {
        if (code == txBeginUndo) {
            h->file->BeginUnit();
        } else {
            h->file->EndUnit();
            WriteThrough(*h->file);
        }
    }
    Send(r);
}

// Revert is looked at first, then redo, and a request with neither is an undo. The line count goes
// into the reply even after an error, so the client can always set its own count by it.
void THostSession::DoUndo(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txUndo, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (h) {
        THostFile& file = *h->file;
        int error = 0;
        if (GetInt(p, tagRevert, 0) == 1) {
            file.Revert();
        } else if (GetInt(p, tagRedo, 0) == 1) {
            error = file.Redo();
        } else {
            error = file.Undo();
        }
        if (error)
            r.Error(error);
        WriteThrough(file);
        r.Int(tagTotalLines, file.LineCount());
    }
    Send(r);
}

// Reports the current number of lines, the same figure under both tags. It takes directory handles
// too, where the number is that of the last listing taken and the directory is not read again.
void THostSession::DoResync(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txResync, tracking);
    THandle* h = FindHandle(p, r);
    if (h) {
        int n = h->kind == THandleKind::kFile ? h->file->LineCount() : static_cast<int>(h->entries.size());
        r.Int(tagLineCount, n);
        r.Int(tagTotalLines, n);
    }
    Send(r);
}

// Turns a host line number into a line position counted from 0, or error 3 when there is none.
void THostSession::DoLineTranslate(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txLineTranslate, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (h) {
        THostFile& file = *h->file;
        if (!p.HasTag(tagHostLineNumber)) {
            r.Error(23, "No host line number was given.");
        } else {
            int32_t number = GetInt(p, tagHostLineNumber, 0);
            int line = -1;
            if (file.attrs.numbered) {
                for (int i = 0; i < file.LineCount(); ++i)
                    if (file.LineNumber(i) >= number) {
                        line = i;
                        break;
                    }
            } else {
                // Without stored numbers, lines count from 1, and 0 or less is taken as 1. In a
                // file of 10 lines, 10 gives position 9 and 11 is error 3; an empty file gives
                // error 3 for any number.
                line = std::max(number, 1) - 1;
                if (line >= file.LineCount())
                    line = -1;
            }
            if (line < 0)
                r.Error(3);
            else
                r.Int(tagFirstLine, line);
        }
    }
    Send(r);
}

// Changes the width, language, change tag and tab settings of an open file. For width, language
// and the tag settings the reply carries only what really changed.
void THostSession::DoUpdateAttribute(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txUpdateAttribute, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (!h)
        return Send(r);
    THostFile& file = *h->file;
    // Everything is checked before anything changes.
    int32_t width = GetInt(p, tagDocumentWidth, file.width);
    int32_t language = GetInt(p, tagLanguageType, file.language);
    // The change-tag rules apply only when the request names one of these settings. A plain change
    // of language is therefore not held up by a prefix or suffix the file already has.
    bool cobx = p.HasTag(tagCOBXDisplayTags) || p.HasTag(tagCOBXDateFormat) || p.HasTag(tagCOBXTagPrefix) ||
                p.HasTag(tagCOBXTagSuffix);
    int32_t dateFormat = GetInt(p, tagCOBXDateFormat, file.attrs.dateFormat);
    std::string prefix = p.HasTag(tagCOBXTagPrefix) ? GetText(p, tagCOBXTagPrefix) : file.attrs.tagPrefix;
    std::string suffix = p.HasTag(tagCOBXTagSuffix) ? GetText(p, tagCOBXTagSuffix) : file.attrs.tagSuffix;
    int32_t tabsLength = 0;
    // Called without a buffer just to learn the length, so it can be checked before space is made
    // for the value.
    p.RetrieveValue(tagCompressedTabs, nullptr, 0, &tabsLength);
    std::string error;
    int code = 0;
    if (width < 1 || width > file.maxWidth) {
        code = 71;
        error = "The width " + std::to_string(width) + " is not valid (1 to " + std::to_string(file.maxWidth) + ").";
    } else if (language < 0 || language > 18) {
        code = 52;
        error = "The language code " + std::to_string(language) + " is not known.";
    } else if (cobx && language != 4) {
        // Tested against the language the file will have, so one request may switch to language 4
        // and set its change tag together.
        code = 73;
    } else if (cobx && (dateFormat < 0 || dateFormat > 6)) {
        // This check must come before the length check, because DateLength gives 0 for a format it
        // does not know and would let it through.
        code = 69;
    } else if (cobx && prefix.size() + static_cast<size_t>(DateLength(dateFormat)) + suffix.size() > 8) {
        // The whole tag may take 8 characters. Date format 1 takes 7, so a prefix of one character
        // fits with an empty suffix, and a second character makes 9 and error 68.
        code = 68;
    } else if (tabsLength > kMaxCompressedTabsBytes) {
        code = 74;
    }
    if (code)
        return SendError(r, code, error);
    if (width != file.width) {
        file.width = width;
        file.attrs.width = width;
        r.Int(tagDocumentWidth, width);
    }
    if (language != file.language) {
        file.language = language;
        file.attrs.language = language;
        r.Int(tagLanguageType, language);
    }
    if (p.HasTag(tagCOBXDisplayTags)) {
        int32_t show = GetInt(p, tagCOBXDisplayTags, 0);
        if (show != file.attrs.showTags) {
            file.attrs.showTags = show;
            r.Int(tagCOBXDisplayTags, show);
        }
    }
    // The finished tag is built from all three parts, so a change to any one of them sends the tag
    // and the three parts together.
    if (dateFormat != file.attrs.dateFormat || prefix != file.attrs.tagPrefix || suffix != file.attrs.tagSuffix) {
        file.attrs.dateFormat = dateFormat;
        file.attrs.tagPrefix = prefix;
        file.attrs.tagSuffix = suffix;
        r.Text(tagCOBXTag, HostChangeTag(dateFormat, prefix, suffix));
        r.Int(tagCOBXDateFormat, dateFormat);
        r.Text(tagCOBXTagPrefix, prefix);
        r.Text(tagCOBXTagSuffix, suffix);
    }
    if (p.HasTag(tagCompressedTabs)) {
        std::string tabs(static_cast<size_t>(tabsLength), '\0');
        p.RetrieveValue(tagCompressedTabs, tabs.data(), tabsLength, &tabsLength);
        file.attrs.tabs = tabs;
    }
    if (p.HasTag(tagConvertTabsToSpaces))
        file.attrs.convertTabs = GetInt(p, tagConvertTabsToSpaces, 0) != 0;
    StoreAttributes(file);
    Send(r);
}

// Runs the four column commands on a range of lines: delete, insert, shift, and changing tabs.
// Each returns a result whose error, stop line and number of changed lines shape the reply.
void THostSession::DoColumns(const TTaggedYarloPacket& p, int32_t code, DWORD tracking)
{
    TReply r(code, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (!h)
        return Send(r);
    if (h->readOnly)
        return SendError(r, kHostErrorWrite, ReadOnlyText(*h));
    THostFile& file = *h->file;
    if (!p.HasTag(tagFirstLine) || !p.HasTag(tagLineCount))
        return SendError(r, 23, "The request needs a first line and a count.");
    int32_t first = GetInt(p, tagFirstLine, 0);
    int32_t count = GetInt(p, tagLineCount, 0);
    THostFile::TResult result;
    switch (code) {
    case txDeleteColumn:
        // The last argument is the reverse of the request's tag: a missing or zero
        // tagFillWithSpaces passes true.
        result = file.DeleteColumns(first, count, GetInt(p, tagStartColumn, -1), GetInt(p, tagColumnWidth, -1),
                                    GetInt(p, tagFillWithSpaces, 0) == 0);
        break;
    case txInsertColumn:
        result = file.InsertColumn(first, count, GetInt(p, tagInsertColumnPosition, -1), GetInt(p, tagRightMargin, -1),
                                   GetText(p, tagColumnText));
        break;
    case txShiftColumn:
        result = file.ShiftColumns(first, count, GetInt(p, tagShiftAmount, -1), GetInt(p, tagShiftDirection, 0) == 1);
        break;
    default:
        result = file.TabLines(first, count, GetInt(p, tagEntab, 0) == 1);
        break;
    }
    // This error can come after some lines were already changed, so the client is told where the
    // command stopped and how many lines it changed.
    if (result.error == kServerErrorLineTooLong) {
        r.Error(result.error);
        r.Int(tagStopLine, result.stopLine);
        r.Int(tagLineCount, result.changed);
        if (result.changed == 0)
            file.DropOpenUnit();   // the client takes the command off its undo stack
    } else if (result.error) {
        r.Error(result.error);
    } else if (code == txDeleteColumn) {
        r.Int(tagFirstLine, first);
        r.Int(tagLineCount, count);
    } else {
        r.Int(tagChangedFirstLine, first);
        // The last changed line is included in the range: first 10 and count 3 give 12.
        r.Int(tagChangedLastLine, first + count - 1);
    }
    // A command that stopped partway has still changed the file, so its changes are written
    // through like those of a complete one.
    if (!result.error || result.changed > 0)
        WriteThrough(file);
    Send(r);
}

// Closes a handle, and also serves saving with or without closing and saving under another name. A
// failed check or save returns before the handle is erased, so the client can still use it and try
// again.
void THostSession::DoCloseFile(const TTaggedYarloPacket& p, DWORD tracking)
{
    THostStore& store = fServer.Store();
    TReply r(txCloseFile, tracking);
    uint32_t id = 0;
    // This form of FindHandle also gives the handle's number, which is needed to erase it.
    THandle* h = FindHandle(p, r, &id);
    if (h && h->kind != THandleKind::kFile) {
        // A directory listing handle is simply released.
        fHandles.erase(id);
        Send(r);
        return;
    }
    if (!h)
        return Send(r);
    // Holds a share of the file, because erasing the handle makes h invalid and may drop the last
    // other share, while the file's path is still needed for UpdateWriter.
    std::shared_ptr<THostFile> file = h->file;
    int32_t flags = GetInt(p, tagCloseFlags, 0);
    if (p.HasTag(tagCurrentLine))
        file->attrs.currentLine = std::max(0, GetInt(p, tagCurrentLine, 0));

    // A new file has no earlier state on disk to compare with, so it never counts as changed.
    auto changedOnDisk = [&](const THostFile& f) {
        return !f.newFile && HostFileStamp(f.localPath) != f.stamp;
    };

    if (flags & kCloseSaveAs) {
        std::string target = GetText(p, tagPathName);
        if (target.empty())
            return SendError(r, 36, "No file name was given for the save.");
        THostName name = store.ResolveFile(fCwd, target);
        if (name.error)
            return SendError(r, name.error == 50 ? 50 : 44, name.errorText);
        if (HostIsDirectory(name.localPath))
            return SendError(r, 50, target + " is a directory");
        struct stat st {};
        bool exists = ::stat(name.localPath.c_str(), &st) == 0;
        // An existing target other than the file itself is refused with error 6 unless
        // kCloseSaveFirst is set, which in a save-as means that it may be replaced.
        if (exists && !(flags & kCloseSaveFirst) && name.hostPath != file->hostPath)
            return SendError(r, 6);
        if ((flags & kCloseCheckTimestamps) && name.hostPath == file->hostPath && changedOnDisk(*file))
            return SendError(r, 46);
        if (fServer.WriterOf(name.hostPath, this))
            return SendError(r, kHostErrorWrite, name.hostPath + " is open for writing in another session.");
        // The format changes are made on a copy, so a failed save leaves the attributes of the
        // open file as they were.
        THostFileAttributes attrs = file->attrs;
        // When both flags are set, kCloseNoNewlines wins and the format is 'b'. Either way the
        // current width becomes the record length.
        if (flags & (kCloseNoNewlines | kCloseFixedLength)) {
            attrs.format = (flags & kCloseNoNewlines) ? 'b' : 'f';
            attrs.recordLength = file->width;
        } else {
            attrs.format = 'n';
        }
        attrs.workFile = (flags & kCloseSaveAsWorkfile) != 0;
        if (attrs.workFile)
            attrs.fileCode = 111;
        attrs.language = file->language;
        std::string error;
        bool stay = (flags & kCloseStayOpen) != 0;
        if (!file->SaveAs(name.localPath, attrs, stay, error))
            return SendError(r, 24, error);
        // The lines are already written at this point, so failing to keep the attributes is only
        // logged and the client still gets a successful reply.
        if (!store.SetAttributes(name.hostPath, attrs, error))
            Log("cannot keep the attributes of " + name.hostPath + ": " + error);
        r.Text(tagPathName, name.hostPath);
        // Taken before the path is replaced, since writers must be brought up to date for both the
        // old and the new name.
        std::string oldPath = file->hostPath;
        // The handle now stands for the new file and can write to it, even if it was opened
        // read-only. The file is shared, so other handles on it take on the new path as well.
        if (stay) {
            file->hostPath = name.hostPath;
            file->readOnly = false;
            h->readOnly = false;
            h->heldElsewhere = false;
        } else {
            fHandles.erase(id);
        }
        UpdateWriter(oldPath);
        UpdateWriter(name.hostPath);
        Send(r);
        return;
    }

    bool discard = (flags & kCloseDiscard) != 0;
    // Asking to stay open is by itself a request to save, and a discard overrides both flags.
    bool save = !discard && (flags & (kCloseSaveFirst | kCloseStayOpen)) != 0;
    // A handle that may not write the file (another session writes it, or its lines were
    // folded) saves nothing; changes made through a writable handle are saved through that.
    bool mayWrite = !h->heldElsewhere && !file->Folded();
    // An ordinary file without changes is not written again. A new file is written even when
    // empty, and a work file every time.
    if (save && mayWrite && (file->modified || file->newFile || file->attrs.workFile)) {
        if (file->hostPath.empty())
            return SendError(r, 36, "The new file has no name yet.");
        if ((flags & kCloseCheckTimestamps) && changedOnDisk(*file))
            return SendError(r, 46);
        std::string error;
        if (!file->Save(error))
            return SendError(r, 24, error);
        r.Text(tagPathName, file->hostPath);
    }
    // Reached on a discard too, because the attributes, such as the current line set above, are
    // apart from the file's text.
    StoreAttributes(*file);
    if (!(flags & kCloseStayOpen)) {
        // A client may close while a unit of undo is still open. For a work file the unit is ended
        // here and written through before the handle goes.
        if (file->attrs.workFile && !discard) {
            file->EndUnit();
            WriteThrough(*file);
        }
        fHandles.erase(id);
        UpdateWriter(file->hostPath);
    }
    Send(r);
}

// ---------------------------------------------------------------------------------------------
// Directories

bool THostSession::Snapshot(THandle& h, int& error, std::string& text)
{
    // Lists into a local vector first, so a failed listing leaves the handle's entries as they
    // were. The caller must have set dirPath and wildcard.
    std::vector<THostDirEntry> entries;
    if (!fServer.Store().List(h.dirPath, h.wildcard, entries, error, text))
        return false;
    h.entries.clear();
    for (const THostDirEntry& e : entries) {
        // The client drops one leading blank of a name and skips names starting "PATH=": such
        // names get a blank in front so that they arrive as they are.
        std::string shown = e.name[0] == ' ' || e.name.rfind("PATH=", 0) == 0 ? " " + e.name : e.name;
        // Each entry is 28 bytes of big-endian words followed by the name, which runs to the end
        // of the line with no length of its own. DoGetLines sends these strings as the lines of
        // the listing.
        std::string line = Be32(static_cast<uint32_t>(e.type)) + Be32(static_cast<uint32_t>(e.size)) +
                           Be32(static_cast<uint32_t>(e.recordLength)) + Be32(0) +
                           Be32(static_cast<uint32_t>(e.date)) + Be32(static_cast<uint32_t>(e.time)) +
                           Be32(static_cast<uint32_t>(e.fileCode)) + shown;
        h.entries.push_back(line);
    }
    return true;
}

// Answers as txOpenFile with a file handle, so the client reads the listing with the same line
// requests it uses for a file.
void THostSession::DoOpenDirectory(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txOpenFile, tracking);
    std::string path = GetText(p, tagPathName);
    THostName name = fServer.Store().ResolveDirectory(fCwd, path);
    // Error 8 is sent as 33 here; other errors keep their number.
    if (name.error)
        return SendError(r, name.error == 8 ? 33 : name.error, name.errorText);
    THandle h;
    h.kind = THandleKind::kDirectory;
    h.dirPath = name.hostPath;
    h.wildcard = GetText(p, tagWildcard);
    int error = 0;
    std::string text;
    if (!Snapshot(h, error, text))
        return SendError(r, error, text);
    // The session's current directory moves only after the listing succeeded. Later relative names
    // are resolved against it.
    fCwd = h.dirPath;
    std::string groupAccount = fServer.Store().GroupAccountOf(h.dirPath);
    // Counted now, because the handle and its entries are moved away in the next step.
    int count = static_cast<int>(h.entries.size());
    uint32_t id = NewHandle(std::move(h));
    r.Int(tagOpenFlags, groupAccount.empty() ? 0 : kOpenGroupDirectory);
    r.Int(tagTotalLines, count);
    r.Int(tagEntryFieldCount, kDirectoryFields);
    r.Text(tagFileHandle, Be32(id));
    r.Text(tagPathName, fCwd);
    if (!groupAccount.empty())
        r.Text(tagDirectoryGroupAccount, groupAccount);
    Send(r);
}

// Points an existing listing handle at another directory, keeping its number and wildcard. A
// relative path starts from the session's current directory, not from the one the handle lists.
void THostSession::DoChangeDirectory(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txChangeDirectory, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kDirectory);
    if (!h)
        return Send(r);
    if (!p.HasTag(tagDirectoryPath))
        return SendError(r, 23, "No directory was given.");
    std::string path = GetText(p, tagDirectoryPath);
    // The path may arrive padded with zero bytes, which would otherwise be taken as part of the
    // name.
    while (!path.empty() && path.back() == '\0')
        path.pop_back();
    THostName name = fServer.Store().ResolveDirectory(fCwd, path);
    if (name.error)
        return SendError(r, 33, name.errorText);
    // Works on a copy, so when the new directory cannot be listed, the handle and the current
    // directory both stay as they were.
    THandle next = *h;
    next.dirPath = name.hostPath;
    int error = 0;
    std::string text;
    if (!Snapshot(next, error, text))
        return SendError(r, error, text);
    *h = std::move(next);
    fCwd = h->dirPath;
    r.Text(tagDirectoryPath, fCwd);
    r.Text(tagDirectoryGroupAccount, fServer.Store().GroupAccountOf(fCwd));
    Send(r);
}

// Lists the handle's directory again with the wildcard from this request. The session's current
// directory does not move, even if the handle lists a different one.
void THostSession::DoRefresh(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txRefresh, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kDirectory);
    if (!h)
        return Send(r);
    h->wildcard = GetText(p, tagWildcard);
    int error = 0;
    std::string text;
    if (!Snapshot(*h, error, text))
        return SendError(r, error, text);
    // The number of entries may differ from before, so the client needs the new count before it
    // asks for lines again.
    r.Int(tagLineCount, static_cast<int>(h->entries.size()));
    r.Int(tagEntryFieldCount, kDirectoryFields);
    r.Text(tagDirectoryPath, h->dirPath);
    r.Text(tagDirectoryGroupAccount, fServer.Store().GroupAccountOf(h->dirPath));
    Send(r);
}
