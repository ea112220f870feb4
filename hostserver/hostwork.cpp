// The session's longer work: searches and replaces, find-all, the host clipboard and paste,
// printing on the host, and host commands run as child processes.
#include "hostserver/hosterrors.h"
#include "hostserver/hostserver.h"
#include "hostserver/hostsession.h"
#include "platform/core/byteorder.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kLinesPerStep = 2000;              // lines a search looks at before the loop runs again
// Lines alone do not bound a step, since a costly expression can spend a long time on a single
// one. The step loops therefore also stop when the matcher's work counter reaches this value,
// which they reset at the start of a step.
const long kWorkPerStep = 2000000;           // matcher work a search step may do before the loop runs again
const int kPlainLinesPerStep = 50000;        // lines a find-all of plain text looks at in a step (a millisecond or two)
// Find-all sends after the entry that reaches this size, so its replies may run a little over.
// Command output is measured before an entry is added, and the gathered part is sent first when
// the next one would not fit.
const size_t kReplyBytes = 12000;            // entries gathered into one find-all or command reply
const int kMaxLine = 8172;                   // longest line a file may hold
const int kMaxReferenceDepth = 32;           // find-all: nesting of referenced files
const int kMaxReferencedFiles = 1000;        // find-all: referenced files searched per request
const size_t kMaxClipboardSnapshots = 16;    // clipboard handles kept per session
const int kMaxCommands = 4;                  // host commands running at once per session
// Has to stay below kReplyBytes less the 24 bytes FlushCommand counts for an entry, or one piece
// would not fit into a reply: 8192 + 24 = 8216, well within 12000.
const size_t kMaxChunk = 8192;               // longest output chunk before a line is split
const auto kFlushInterval = std::chrono::milliseconds(100);
const int kTaggedLanguage = 4;               // COBOL with change tags: text in columns 0-65, the tag in 66-73
const int kTaggedTextColumns = 66;

// The word must be given in lower case, because only the characters of s are folded. A word that
// would run past the end of s does not match.
bool StartsWithNoCase(const std::string& s, size_t at, const char* word)
{
    size_t n = std::strlen(word);
    if (at + n > s.size())
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != word[i])
            return false;
    return true;
}

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsAlnum(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The name written at s[i] of a reference line: a bare word to the end of the line, or a name in
// quotes (or angle brackets when allowed).
std::string ReferenceName(const std::string& s, size_t i, bool angle)
{
    if (i >= s.size())
        return std::string();
    char c = s[i];
    if (IsAlnum(c) || c == '/' || c == '\\' || c == '.' || c == '_') {
        size_t end = i;
        while (end < s.size() && !IsBlank(s[end]))
            ++end;
        return s.substr(i, end - i);
    }
    // Zero stands for "no name starts here" and gives an empty result. An opening quote without
    // its closing partner takes the rest of the line as the name.
    char close = c == '"' || c == '\'' ? c : (c == '<' && angle ? '>' : 0);
    if (!close)
        return std::string();
    size_t end = s.find(close, i + 1);
    return s.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
}

// The file a line refers to under a find-all option: 1 compiler include directives
// ("$include", "#include", "!include", ".include"), 2 USE lines, 3 COBOL COPY statements.
std::string ReferencedName(const std::string& line, int option, int language)
{
    size_t n = line.size();
    if (option == 1 || option == 2) {
        // strchr also finds the terminating NUL of its string, so without the last test a line
        // beginning with a NUL byte would pass as a directive.
        bool directive = n >= 9 && std::strchr("$#!.", line[0]) != nullptr && line[0] != '\0';
        if (directive) {
            if (option != 1)
                return std::string();
            size_t i = 1;
            while (i < n && IsBlank(line[i]))
                ++i;
            // After "include" there must be one more character that is not a letter or digit, and
            // something behind it. "#include x" leaves 9 characters from the i and passes;
            // "#includes x" fails on the s.
            if (n - i <= 8 || !StartsWithNoCase(line, i, "include") || IsAlnum(line[i + 7]))
                return std::string();
            i += 7;
            while (i < n && IsBlank(line[i]))
                ++i;
            return ReferenceName(line, i, true);
        }
        if (option != 2)
            return std::string();
        size_t i = 0;
        while (i < n && IsBlank(line[i]))
            ++i;
        // The shortest line that counts is "use", a separator and one character, five in total.
        // The test of the fourth character keeps words such as "user" from being read as USE.
        if (n - i < 5 || !StartsWithNoCase(line, i, "use") || IsAlnum(line[i + 3]))
            return std::string();
        i += 3;
        while (i < n && IsBlank(line[i]))
            ++i;
        return ReferenceName(line, i, false);
    }
    if (option == 3) {
        // COBOL source may carry a six-column sequence area.
        for (size_t from : {size_t(0), size_t(6)}) {
            // The second try starts behind column 6 and is made for these languages only. In
            // "000100 COPY FOO." the first try meets the digits and gives up, the second skips the
            // blank, finds COPY and reads "FOO.", and the loop below cuts the name to "FOO".
            if (from == 6 && !(language == 2 || language == 4 || language == 14))
                break;
            size_t i = from;
            while (i < n && IsBlank(line[i]))
                ++i;
            if (n - i < 6 || !StartsWithNoCase(line, i, "copy") || !IsBlank(line[i + 4]))
                continue;
            i += 4;
            while (i < n && IsBlank(line[i]))
                ++i;
            std::string name = ReferenceName(line, i, false);
            while (!name.empty() && name.back() == '.')
                name.pop_back();
            return name;
        }
    }
    return std::string();
}

void TrimRight(std::string& s)
{
    // Only spaces go; tabs and other white space stay part of the text.
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
}

// A change-tagged record split into the text a person edits (without the blanks that pad it to the
// tag) and its tag; an untagged line is all text.
struct TRecordText
{
    std::string text;
    std::string tag;
    // Stays false for a line of 66 columns or fewer even in a change-tagged file. JoinRecord then
    // gives the line back without adding a tag.
    bool tagged = false;
};

TRecordText SplitRecord(const std::string& line, bool taggedFile)
{
    TRecordText r;
    // With 74 characters, columns 0 to 65 become the text and 66 to 73 the tag. A line of exactly
    // 66 has nothing behind the text and counts as untagged.
    if (!taggedFile || line.size() <= static_cast<size_t>(kTaggedTextColumns)) {
        r.text = line;
        return r;
    }
    r.tagged = true;
    r.tag = line.substr(static_cast<size_t>(kTaggedTextColumns));
    r.text = line.substr(0, static_cast<size_t>(kTaggedTextColumns));
    TrimRight(r.text);
    return r;
}

// The width a replaced text takes: in a change-tagged file, trailing blanks are padding and do not count.
int TextWidth(std::string text, bool taggedFile)
{
    if (taggedFile)
        TrimRight(text);
    return static_cast<int>(text.size());
}

// The record that goes back into the file: a tagged record keeps its tag in its columns.
std::string JoinRecord(std::string text, const TRecordText& from, bool taggedFile)
{
    if (!taggedFile)
        return text;
    if (from.tagged) {
        TrimRight(text);
        // The padding puts the tag back at column 66 however much the text has shrunk. ReplaceStep
        // has held the trimmed text to 66 columns at most, so resize does not cut it.
        text.resize(static_cast<size_t>(kTaggedTextColumns), ' ');
        return text + from.tag;
    }
    // TextWidth leaves trailing blanks out of the count, so a text of 64 characters and 6 blanks
    // is accepted. Left in place, those blanks would reach the tag columns and the next
    // SplitRecord would take the last four for a tag.
    if (text.size() > static_cast<size_t>(kTaggedTextColumns))
        TrimRight(text);
    return text;
}

// Last line of a range of count lines from first, cut at the end of the file.
int LastLine(int total, int first, int count)
{
    // Added up as long long, because a client may send a count near the top of int. With 100
    // lines, first 90 and count 20 the sum gives 109 and the result is 99; a count of 0 gives the
    // line before first, an empty range.
    return static_cast<int>(std::min<long long>(total - 1, -1LL + first + count));
}

// Follows the shell's custom for signals: a process ended by SIGKILL, signal 9, is reported as 128
// + 9 = 137.
int ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 255;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Search and replace

bool THostSession::ReadSearchText(const TTaggedYarloPacket& p, TReply& r, std::string& text)
{
    // A false result means that the error has been sent already. The callers just return, as a
    // second reply to the same request would confuse the client.
    if (!p.HasTag(tagSearchString)) {
        SendError(r, kHostErrorSearchMissing, "No search string was given.");
        return false;
    }
    text = GetText(p, tagSearchString);
    if (text.empty() || static_cast<int>(text.size()) > kMaxLine) {
        SendError(r, text.empty() ? kHostErrorNoSearchString : kHostErrorSearchTooLong);
        return false;
    }
    return true;
}

// Gives 0, or the error number the caller has to send; nothing is sent from here. A column of -1
// means that the request set none.
int32_t THostSession::ReadSearchSpec(const TTaggedYarloPacket& p, const std::string& text, const THostFile& file,
                                     THostSearchSpec& spec)
{
    spec.text = text;
    spec.ignoreCase = GetInt(p, tagIgnoreCase, 0) == 1;
    spec.smart = GetInt(p, tagSmartSearch, 0) == 1;
    spec.pattern = GetInt(p, tagMatchPattern, 0) == 1;
    spec.regex = GetInt(p, tagRegularExpression, 0) == 1;
    spec.firstColumn = GetInt(p, tagFirstSearchColumn, -1);
    spec.lastColumn = GetInt(p, tagLastSearchColumn, -1);
    if (spec.firstColumn < -1)
        return 28;
    // A last column has to lie beyond the first, and an unset first column counts as 0 here. With
    // first 5, a last of 5 is refused and 6 is taken.
    if (spec.lastColumn < -1 || (spec.lastColumn >= 0 && spec.lastColumn <= std::max(spec.firstColumn, 0)))
        return 29;
    spec.language = file.language;
    spec.tabStops = file.TabStops();
    return 0;
}

// Checks the request and sets up the job, but looks at no line. DoWork runs the job through
// SearchStep and FinishSearch sends the reply, so a path that leaves before fSearch is set must
// send its own.
void THostSession::DoSearch(const TTaggedYarloPacket& p, DWORD tracking)
{
    const THostOptions& o = fServer.Options();
    TReply r(txSearchReplace, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (!h)
        return Send(r);
    std::string text;
    if (!ReadSearchText(p, r, text))
        return;
    if (!p.HasTag(tagFirstLine))
        return SendError(r, kHostErrorMissingField, "The search needs a first line.");
    bool replace = p.HasTag(tagReplaceString);
    bool reverse = GetInt(p, tagSearchReverse, 0) == 1;
    if (replace && reverse)
        return SendError(r, kHostErrorReverseReplace);
    if (replace && h->readOnly)
        return SendError(r, kHostErrorWrite, ReadOnlyText(*h));

    auto job = std::make_unique<TSearchJob>();
    job->kind = replace ? TSearchJob::kReplace : TSearchJob::kFind;
    job->tracking = tracking;
    job->file = h->file;
    THostFile& file = *job->file;
    int total = file.LineCount();
    int first = GetInt(p, tagFirstLine, 0);
    if (first < 0)
        return SendError(r, kHostErrorLineLow);
    // A replace in an empty file goes on: its first step ends at once and FinishSearch answers
    // with a count of 0 rather than an error.
    if (total == 0 && !replace)
        return SendError(r, kHostErrorNotFound);
    if (first >= total && total > 0)
        return SendError(r, kHostErrorLineHigh);
    int count = GetInt(p, tagLineCount, 0);
    long long last = count > 0 ? (reverse ? 1LL + first - count : -1LL + first + count) : (reverse ? 0 : total - 1);
    job->lastLine = static_cast<int>(std::clamp<long long>(last, 0, std::max(total - 1, 0)));
    // A reverse search without a start column begins at the end of its first line; FindStep cuts
    // INT_MAX down to the line's length.
    int startColumn = GetInt(p, tagStartColumn, reverse ? INT_MAX : 0);
    if (startColumn < 0)
        return SendError(r, 57);
    job->endColumn = GetInt(p, tagEndColumn, -1);

    THostSearchSpec& spec = job->spec;
    if (int32_t bad = ReadSearchSpec(p, text, file, spec))
        return SendError(r, bad);
    std::string error;
    if (!job->matcher.Prepare(spec, error))
        return SendError(r, kHostErrorInternal, error);

    job->reverse = reverse;
    job->line = first;
    job->column = startColumn;
    job->replacement = GetText(p, tagReplaceString);
    // A change-tagged COBOL record's text is measured against the text width; its tag does not count.
    job->width = file.language == kTaggedLanguage ? std::min(file.width, kTaggedTextColumns) : file.width;
    if (replace) {
        // The unit opens after the last check that can refuse the request, so no refusal leaves
        // one open. When a unit is open already, the replace joins it, and FinishSearch leaves
        // closing it to whoever opened it.
        job->openedUnit = !file.UnitOpen();
        if (job->openedUnit)
            file.BeginUnit();
    }
    if (o.slowSearch > 0)
        job->due = TClock::now() + std::chrono::milliseconds(o.slowSearch);
    fSearch = std::move(job);
    fFindAllSilenced = false;
}

// True asks for another step. False means that the job is over, found or not, and that
// FinishSearch has to run; the outcome is held in the job's fields.
bool THostSession::SearchStep()
{
    TSearchJob& job = *fSearch;
    switch (job.kind) {
    case TSearchJob::kFind: return FindStep(job);
    case TSearchJob::kReplace: return ReplaceStep(job);
    default: return FindAllStep(job);
    }
}

namespace {
// With the slowSearch option on, a step takes one line and DoWork waits that many milliseconds
// before the next, which stretches a search over a predictable time.
int StepLines(const THostOptions& o)
{
    return o.slowSearch > 0 ? 1 : kLinesPerStep;
}
} // namespace

bool THostSession::FindStep(TSearchJob& job)
{
    auto lines = job.file->View();
    int total = static_cast<int>(lines.size());
    job.matcher.ResetWork();
    for (int step = StepLines(fServer.Options()); step > 0 && job.matcher.Work() < kWorkPerStep; --step) {
        bool done = job.reverse ? job.line < job.lastLine : job.line > job.lastLine;
        if (done || job.line < 0 || job.line >= total)
            return false;
        const std::string& text = lines[static_cast<size_t>(job.line)];
        int s = 0, e = 0;
        THostMatcher::TResult r;
        if (!job.reverse) {
            r = job.matcher.Find(text, job.firstLine ? job.column : 0, -1, s, e);
        } else {
            // A reverse search looks before the start column on its first line and at whole lines
            // after that. Nothing can start before column 0, so an until of 0 skips the matcher
            // and goes on to the line above.
            int until = job.firstLine ? std::min(job.column, static_cast<int>(text.size())) : -1;
            r = until == 0 ? THostMatcher::kNone : job.matcher.FindLast(text, 0, until, s, e);
        }
        if (r == THostMatcher::kTooComplex) {
            // The value -2 marks a search given up as too complex. FinishSearch tests for it to
            // send that error instead of "not found".
            job.foundLine = -2;
            return false;
        }
        if (r == THostMatcher::kFound) {
            // The end column counts on the last line only. With an end column of 10, a forward
            // match from 8 to 11 is outside and the search ends without a result, while one from 7
            // to 10 is reported. In reverse the start of the match is compared instead.
            bool inside = job.line != job.lastLine || job.endColumn < 0 ||
                          (job.reverse ? s >= job.endColumn : e <= job.endColumn);
            if (inside) {
                job.foundLine = job.line;
                job.foundColumn = s;
                job.foundLength = e - s;
            }
            return false;
        }
        job.line += job.reverse ? -1 : 1;
        // From here on whole lines are searched; the start column belonged to the first line.
        job.firstLine = false;
    }
    return true;
}

bool THostSession::ReplaceStep(TSearchJob& job)
{
    THostFile& file = *job.file;
    int total = file.LineCount();
    job.matcher.ResetWork();
    // Changed lines that follow each other go into the file as one change, so that a replace
    // all is a few changes to undo and redo, not one per line.
    std::vector<std::string> block;
    int blockFirst = -1;
    // Replaces the gathered lines one for one, so the numbers of the lines after them do not move.
    // The count is taken before the call because the block is moved from in the same argument
    // list. The block is local to the step: each way out of this method has to flush first or its
    // changes are lost.
    auto flush = [&] {
        if (!block.empty()) {
            const int count = static_cast<int>(block.size());
            file.SpliceLines(blockFirst, count, std::move(block));
        }
        block.clear();
        blockFirst = -1;
    };
    for (int step = StepLines(fServer.Options()); step > 0 && job.matcher.Work() < kWorkPerStep; --step) {
        if (job.line > job.lastLine || job.line >= total) {
            flush();
            return false;
        }
        // Only the text is searched and replaced: a change tag is never matched or moved.
        const bool taggedFile = file.language == kTaggedLanguage;
        // Lines still waiting in the block are not in the file yet. That does no harm, because the
        // job moves forward and does not read a line again once it is done with it.
        const TRecordText record = SplitRecord(file.Line(job.line), taggedFile);
        std::string text = record.text;
        bool changed = false, stop = false;
        int column = job.column;
        int shift = 0;   // the line's growth so far, to compare with the end column of the original line
        for (;;) {
            int s = 0, e = 0;
            THostMatcher::TResult r = job.matcher.Find(text, column, -1, s, e);
            if (r == THostMatcher::kTooComplex) {
                job.foundLine = -2;
                stop = true;
                break;
            }
            if (r != THostMatcher::kFound)
                break;
            // The end column refers to the line as it was, so the growth is taken off again.
            // Replacing "a" by "bbb" in "aaaa" up to column 2: the first match ends at 1; the
            // second ends at 4, less a shift of 2 is 2, and is replaced; the third ends at 7, less
            // 4 is 3, and stops the job.
            if (job.line == job.lastLine && job.endColumn >= 0 && e - shift > job.endColumn) {
                stop = true;
                break;
            }
            // Substitute is given no position and works from the matcher's latest match, so no
            // other search may come between Find and this call.
            std::string with = job.matcher.Substitute(job.replacement);
            std::string next = text.substr(0, static_cast<size_t>(s)) + with + text.substr(static_cast<size_t>(e));
            // The replacement that would not fit is left out, but those made earlier on this line
            // are kept: text has not been overwritten yet, and changed still sends the line into
            // the block below.
            if (TextWidth(next, taggedFile) > job.width) {
                job.stopLineTooLong = job.line;
                stop = true;
                break;
            }
            text = next;
            changed = true;
            ++job.count;
            job.foundLine = job.line;
            job.foundColumn = s;
            job.foundLength = static_cast<int>(with.size());
            shift += static_cast<int>(with.size()) - (e - s);
            // Text just put in is not searched again; an empty match moves on by one.
            column = s + static_cast<int>(with.size()) + (e == s ? 1 : 0);
            // A column equal to the length is still searched, since an expression may match the
            // empty text at the end of a line.
            if (column > static_cast<int>(text.size()))
                break;
        }
        if (changed) {
            if (blockFirst < 0 || blockFirst + static_cast<int>(block.size()) != job.line) {
                flush();
                blockFirst = job.line;
            }
            block.push_back(JoinRecord(std::move(text), record, taggedFile));
            if (job.firstChanged < 0)
                job.firstChanged = job.line;
            job.lastChanged = job.line;
        }
        // Tested after the changed line has joined the block, so a line that was partly replaced
        // before the stop reaches the file too.
        if (stop) {
            flush();
            return false;
        }
        ++job.line;
        job.column = 0;
    }
    flush();
    return true;
}

void THostSession::FinishSearch(bool interrupted)
{
    // The job leaves fSearch first. DoWork and DoInterrupt take an empty fSearch to mean that no
    // search is running, and DoWork may then hand out the queued requests.
    std::unique_ptr<TSearchJob> owned = std::move(fSearch);
    TSearchJob& job = *owned;
    bool silenced = fFindAllSilenced;
    fFindAllSilenced = false;
    if (job.kind == TSearchJob::kFindAll) {
        // An interrupted find-all still sends what it has gathered together with the end mark,
        // unless fFindAllSilenced was set, in which case the client gets nothing more.
        if (!(interrupted && silenced)) {
            if (job.foundLine == -2 && !interrupted) {
                TReply r(txGetLines, job.tracking);
                SendError(r, kHostErrorInternal, "The search is too complex for a line of the file.");
            } else {
                SendFindAll(job, true);
            }
        }
        return;
    }
    TReply r(txSearchReplace, job.tracking);
    if (job.kind == TSearchJob::kFind) {
        if (job.foundLine == -2 && !interrupted) {
            r.Error(kHostErrorInternal, "The search is too complex for a line of the file.");
        } else if (job.foundLine >= 0) {
            r.Int(tagFoundLine, job.foundLine);
            r.Int(tagFoundColumn, job.foundColumn);
            r.Int(tagFoundLength, job.foundLength);
        } else {
            r.Error(kHostErrorNotFound);
        }
        Send(r);
        return;
    }
    THostFile& file = *job.file;
    // A replace that stopped at a line too long answers with an error and still reports its count
    // and changed range below, because earlier replacements stay in the file.
    if (job.stopLineTooLong >= 0) {
        r.Error(kHostErrorLineTooLong);
        r.Int(tagStopLine, job.stopLineTooLong);
    } else if (job.foundLine == -2 && !interrupted) {
        r.Error(kHostErrorInternal, "The search is too complex for a line of the file.");
    }
    r.Int(tagReplaceCount, job.count);
    if (job.count > 0) {
        r.Int(tagChangedFirstLine, job.firstChanged);
        r.Int(tagChangedLastLine, job.lastChanged);
        r.Int(tagFoundLine, job.foundLine);
        r.Int(tagFoundColumn, job.foundColumn);
        r.Int(tagFoundLength, job.foundLength);
    }
    if (job.openedUnit) {
        // The client takes a replace off its undo stack only when it failed without replacing
        // anything (an error reply with count 0). A replace that found nothing keeps its place
        // there, so it keeps a unit here too: an empty one, whose undo changes nothing.
        const bool failed = job.stopLineTooLong >= 0 || (job.foundLine == -2 && !interrupted);
        if (job.count == 0 && failed)
            file.DropOpenUnit();
        else
            file.EndUnit();
    }
    WriteThrough(file);
    Send(r);
}

void THostSession::DoInterrupt()
{
    if (fSearch)
        FinishSearch(true);
}

// ---------------------------------------------------------------------------------------------
// Find-all

void THostSession::DoFindAll(const TTaggedYarloPacket& p, DWORD tracking)
{
    const THostOptions& o = fServer.Options();
    TReply r(txGetLines, tracking);
    THandle* h = FindHandle(p, r);
    if (!h)
        return Send(r);
    std::string text;
    if (!ReadSearchText(p, r, text))
        return;
    auto job = std::make_unique<TSearchJob>();
    job->kind = TSearchJob::kFindAll;
    job->tracking = tracking;
    job->file = h->file;
    THostFile& file = *job->file;
    THostSearchSpec& spec = job->spec;
    if (int32_t bad = ReadSearchSpec(p, text, file, spec))
        return SendError(r, bad);
    spec.regex = spec.regex && !spec.pattern;   // find-all: a host pattern wins over an expression
    std::string error;
    if (!job->matcher.Prepare(spec, error))
        return SendError(r, kHostErrorInternal, error);
    // One kind of reference is followed per request; when several options are set, the first in
    // this order wins.
    if (GetInt(p, tagFindAllOption1, 0) == 1)
        job->referenceOption = 1;
    else if (GetInt(p, tagFindAllOption2, 0) == 1)
        job->referenceOption = 2;
    else if (GetInt(p, tagFindAllOption3, 0) == 1)
        job->referenceOption = 3;

    int total = file.LineCount();
    int first = std::max(GetInt(p, tagFirstLine, 0), 0);
    int count = GetInt(p, tagLineCount, -1);
    TSearchJob::TFrame frame;
    frame.hostPath = file.hostPath;
    frame.recordName = ".";
    frame.open = job->file;
    frame.next = first;
    // A negative count, also the default, runs to the end of the file. A count of 0, or a first
    // line beyond the end, leaves next above last, so the first step drops the frame and the reply
    // has no matches.
    frame.last = count < 0 ? total - 1 : LastLine(total, first, count);
    job->frames.push_back(std::move(frame));
    if (!file.hostPath.empty())
        job->visited.push_back(file.hostPath);
    job->pending.code = txGetLines;
    job->pending.tracking = tracking;
    // The file of the request is announced as "." before anything is searched, so a find-all
    // without matches still names it. recordFrame 0 says that the following matches belong to that
    // heading.
    AddFindAllEntry(*job, tagListFileName, ".");
    AddFindAllEntry(*job, tagListFileValue, Be32(0));
    job->recordFrame = 0;
    if (o.slowSearch > 0)
        job->due = TClock::now() + std::chrono::milliseconds(o.slowSearch);
    fSearch = std::move(job);
    fFindAllSilenced = false;
}

void THostSession::AddFindAllEntry(TSearchJob& job, int32_t tag, const std::string& value)
{
    job.pending.entries.emplace_back(tag, value);
    // Counts 8 bytes for an entry's head and rounds the value up to a multiple of four: a value of
    // 13 bytes counts as 8 + 16 = 24.
    job.pendingBytes += 8 + ((value.size() + 3) & ~size_t(3));
}

void THostSession::SendFindAll(TSearchJob& job, bool last)
{
    // The end mark tells the client that no more replies follow. It also makes sure that the last
    // reply has an entry, so it goes out even when nothing is pending.
    if (last)
        job.pending.Int(tagListEnd, 0);
    if (!job.pending.entries.empty()) {
        SpoilFindAll(job.pending);
        Send(job.pending);
    }
    // The pending reply is used again for the next part, and recordFrame stays as it is. Matches
    // that follow from the same file therefore come without a new heading.
    job.pending.entries.clear();
    job.pendingBytes = 0;
}

void THostSession::SpoilFindAll(TReply& reply)
{
    // Damages a reply on purpose when the findAllReply option asks for it. The flag is set before
    // the kind of damage is looked at, so a reply without a fitting entry uses up the turn as
    // well.
    const THostOptions& o = fServer.Options();
    if (o.findAllReply.empty() || fFindAllSpoiled)
        return;
    fFindAllSpoiled = true;
    Log("find-all reply spoiled: " + o.findAllReply + " (fault option)");
    auto& entries = reply.entries;
    if (o.findAllReply == "code") {
        reply.code = txSearchReplace;
    } else if (o.findAllReply == "error") {
        entries.clear();
        reply.Error(o.findAllError);
    } else if (o.findAllReply == "short-line") {
        for (auto& entry : entries)
            if (entry.first == tagNumberedLine) {
                // A numbered line normally has 8 bytes of numbers before its text; four bytes
                // leave half of that head.
                entry.second.resize(4);
                break;
            }
    } else if (o.findAllReply == "bare-name") {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first == tagListFileName) {
                // Takes away what follows the first file name as its value or error text. The
                // entries name, value, line become name, line.
                size_t end = i + 1;
                while (end < entries.size() && (entries[end].first == tagListFileValue || entries[end].first == tagErrorText))
                    ++end;
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i + 1),
                              entries.begin() + static_cast<std::ptrdiff_t>(end));
                break;
            }
    }
}

// True means that a frame for the named file now lies on top of the stack and is to be searched
// next. False covers a limit reached, a file visited before and a file that cannot be read; the
// last is written into the reply as a record with its error.
bool THostSession::OpenReference(TSearchJob& job, const std::string& name)
{
    if (static_cast<int>(job.frames.size()) >= kMaxReferenceDepth || job.filesSearched >= kMaxReferencedFiles)
        return false;
    THostStore& store = fServer.Store();
    // A reference into the frame vector, which the push_back further down may move. It must not be
    // used after that.
    const std::string& including = job.frames.back().hostPath;
    // A name is resolved against the folder of the file that holds it: for "/src/main.cob" the
    // folder is "/src/". A file without a path uses the session's current folder.
    std::string dir = including.empty() ? fCwd : including.substr(0, including.rfind('/') + 1);
    THostName resolved = store.ResolveFile(dir, name);
    std::string key = resolved.error ? name : resolved.hostPath;
    // Each key is taken once per request, and this is what ends circles: when A refers to B and B
    // refers to A, the second A is found here. A name that did not resolve is remembered as
    // written, so its error is reported once.
    if (std::find(job.visited.begin(), job.visited.end(), key) != job.visited.end())
        return false;
    job.visited.push_back(key);
    auto record = [&](int32_t error, const std::string& text) {
        AddFindAllEntry(job, tagListFileName, key);
        AddFindAllEntry(job, tagListFileValue, Be32(static_cast<uint32_t>(error)));
        if (!text.empty())
            AddFindAllEntry(job, tagErrorText, text);
    };
    if (resolved.error) {
        record(resolved.error, resolved.errorText.empty() ? "The name cannot be used on this host." : resolved.errorText);
        // The newest heading in the reply is now that of a file without a frame. With -1, the next
        // match in the including file writes its own heading again and is not counted under the
        // failed one.
        job.recordFrame = -1;
        return false;
    }
    TSearchJob::TFrame frame;
    frame.hostPath = resolved.hostPath;
    frame.recordName = resolved.hostPath;
    for (auto& [id, h] : fHandles)
        if (h.kind == THandleKind::kFile && h.file && h.file->hostPath == resolved.hostPath) {
            frame.open = h.file;   // searched with its unsaved changes
            break;
        }
    if (!frame.open) {
        struct stat st {};
        if (::stat(resolved.localPath.c_str(), &st) != 0) {
            record(kHostErrorOpen, name + ": " + std::strerror(errno));
            job.recordFrame = -1;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            record(50, name + " is a directory");
            job.recordFrame = -1;
            return false;
        }
        THostFileAttributes attrs = store.GetAttributes(resolved.hostPath);
        int folded = -1;
        std::string error;
        if (!ReadHostLines(resolved.localPath, attrs, kMaxLine, frame.lines, folded, error)) {
            record(kHostErrorOpen, name + ": " + error);
            job.recordFrame = -1;
            return false;
        }
        // Makes up the line numbers of a file read from disk: 1000, 2000, 3000 for a numbered one,
        // otherwise 1, 2, 3. They stand in for LineNumber, which an open file supplies itself.
        for (size_t i = 0; i < frame.lines.size(); ++i)
            frame.numbers.push_back(attrs.numbered ? static_cast<int>(i + 1) * 1000 : static_cast<int>(i + 1));
    }
    frame.next = 0;
    frame.last = (frame.open ? frame.open->LineCount() : static_cast<int>(frame.lines.size())) - 1;
    // The heading is written even if the file turns out to have no match, so the client learns
    // which files were searched. The new frame's index then becomes recordFrame, so its matches
    // follow directly.
    record(0, std::string());
    job.frames.push_back(std::move(frame));
    job.recordFrame = static_cast<int>(job.frames.size()) - 1;
    ++job.filesSearched;
    return true;
}

// The frames form a stack and the top one is searched. A reference puts a new frame on top; when
// that runs out, it is removed and the including file goes on at the line that named it.
bool THostSession::FindAllStep(TSearchJob& job)
{
    job.matcher.ResetWork();
    for (int step = StepLines(fServer.Options()); step > 0 && job.matcher.Work() < kWorkPerStep; --step) {
        if (job.frames.empty())
            return false;
        int index = static_cast<int>(job.frames.size()) - 1;
        TSearchJob::TFrame& f = job.frames.back();
        if (f.next > f.last) {
            job.frames.pop_back();
            continue;
        }
        if (f.open && !job.referenceOption && job.matcher.PlainAnywhere() && fServer.Options().slowSearch <= 0) {
            // Plain text in a file open here, no references followed: the step's lines are
            // looked at where they lie, without a copy of each.
            FindAllPlainLines(job, index, std::min(f.last - f.next + 1, kPlainLinesPerStep));
            // The loop's own decrement brings this to 0 and ends the step.
            step = 1;   // the step's lines are done
            continue;
        }
        const std::string& line = f.open ? f.open->Line(f.next) : f.lines[static_cast<size_t>(f.next)];
        if (job.referenceOption && !f.peeked) {
            // Set before OpenReference, because f and line may not be used after a successful
            // call: the new frame can make the vector move. When the search comes back to this
            // line, the mark keeps the same reference from being opened again.
            f.peeked = true;
            std::string name = ReferencedName(line, job.referenceOption, job.spec.language);
            if (!name.empty() && OpenReference(job, name))
                continue;   // the referenced file is searched first; this line is matched afterwards
        }
        // Fetched again by index, so the matching below does not rest on references taken before
        // OpenReference. Clearing peeked lets the next line be examined for a reference of its
        // own.
        TSearchJob::TFrame& g = job.frames[static_cast<size_t>(index)];
        const std::string& text = g.open ? g.open->Line(g.next) : g.lines[static_cast<size_t>(g.next)];
        g.peeked = false;
        int s = 0, e = 0;
        THostMatcher::TResult r = job.matcher.Find(text, 0, -1, s, e);
        if (r == THostMatcher::kTooComplex) {
            job.foundLine = -2;
            return false;
        }
        if (r == THostMatcher::kFound) {
            if (job.recordFrame != index) {
                AddFindAllEntry(job, tagListFileName, g.recordName);
                AddFindAllEntry(job, tagListFileValue, Be32(0));
                job.recordFrame = index;
            }
            int number = g.open ? g.open->LineNumber(g.next) : g.numbers[static_cast<size_t>(g.next)];
            // An entry is the line's index and its number, four bytes each with the high byte
            // first, and then the text. Index 4 of a numbered file read from disk gives 00 00 00
            // 04, then 5000 as 00 00 13 88.
            AddFindAllEntry(job, tagNumberedLine,
                            Be32(static_cast<uint32_t>(g.next)) + Be32(static_cast<uint32_t>(number)) + text);
        }
        ++g.next;
        if (job.pendingBytes >= kReplyBytes)
            SendFindAll(job, false);
    }
    return true;
}

void THostSession::FindAllPlainLines(TSearchJob& job, int index, int count)
{
    TSearchJob::TFrame& f = job.frames[static_cast<size_t>(index)];
    // Handles one line and moves the frame on by one whether it matches or not. The frame's next
    // line must be that very line on entry, because the index and number of a match are taken from
    // it.
    auto visit = [&](std::string_view text) {
        int s = 0, e = 0;
        if (job.matcher.FindAnywhere(text, s, e) == THostMatcher::kFound) {
            if (job.recordFrame != index) {
                AddFindAllEntry(job, tagListFileName, f.recordName);
                AddFindAllEntry(job, tagListFileValue, Be32(0));
                job.recordFrame = index;
            }
            std::string entry = Be32(static_cast<uint32_t>(f.next)) + Be32(static_cast<uint32_t>(f.open->LineNumber(f.next)));
            entry.append(text);
            AddFindAllEntry(job, tagNumberedLine, entry);
        }
        ++f.next;
        if (job.pendingBytes >= kReplyBytes)
            SendFindAll(job, false);
        return true;
    };
    // Lines that follow each other in the file's block: the text is looked for in the block as a
    // whole, and only a line where it starts is searched as a line (FindAnywhere, which also
    // tells whole words); the lines before it are passed by their lengths. Case-blind searches
    // look at each line.
    const std::string& needle = job.matcher.Needle();
    auto run = [&](THostLines::TLineRun& r) {
        if (job.spec.ignoreCase) {
            size_t at = 0;
            for (; r.taken < r.most; ++r.taken) {
                const uint16_t word = r.words[r.taken];
                const size_t length = word & THostLines::kRunLongLength;
                // A length equal to the mask does not give the real length, so the run stops
                // there; so does a line that would reach beyond the block. r.taken then tells
                // VisitLinesWith how many lines this run has dealt with.
                if (length == THostLines::kRunLongLength || at + length > r.room)
                    break;
                visit(std::string_view(r.text + at, length));
                r.end = r.text + at + length;
                // Lines are one separator byte apart unless the word has the joined flag. A line
                // of 5 characters at 0 puts the next one at 6, or at 5 when joined.
                at += length + ((word & THostLines::kRunJoined) ? 0 : 1);
            }
            return;
        }
        // The lines that end before the place where the text is found next are passed over by
        // their lengths alone, counted in locals that join the frame's next line before a line
        // goes to visit and at the end.
        const uint16_t* const words = r.words;
        const char* const text = r.text;
        const size_t room = r.room;
        const size_t m = needle.size();
        const int most = r.most;
        size_t at = 0;
        int taken = r.taken;
        int passed = 0;
        const char* end = r.end;
        // With "abc", "def" and "ghi" one byte apart, the text "ef" is found at 5. The first line
        // ends at 3 and is passed by its length; the second ends at 7, the match ends there too,
        // and the line goes to visit.
        const char* hit = HostFindBytes(text, room, needle);
        const char* target = hit ? hit : text + room;   // the first line reaching it is looked at
        while (taken < most) {
            // Lines that all end before the place are passed eight at a time.
            if (const int group = THostLines::PassLinesBefore(words + taken, most - taken, at, static_cast<size_t>(target - text))) {
                taken += group;
                passed += group;
                // The offset at already stands at the start of the line after the group, so the
                // end of the group's last line is one byte back, or right there when the lines are
                // joined.
                end = text + at - ((words[taken - 1] & THostLines::kRunJoined) ? 0 : 1);
                if (taken == most)
                    break;
            }
            const uint16_t word = words[taken];
            const size_t length = word & THostLines::kRunLongLength;
            if (length == THostLines::kRunLongLength || at + length > room)
                break;
            const char* const line = text + at;
            at += length + ((word & THostLines::kRunJoined) ? 0 : 1);
            ++taken;
            end = line + length;
            if (end < target) [[likely]] {
                ++passed;
                continue;
            }
            // The text may lie across two lines: with "abc" and "def" joined, "cd" is found at 2
            // and would end at 4, beyond the first line's end at 3. Such a line is passed as one
            // without a match. When there is no hit, the block's last line also comes this way.
            if (hit && hit + m <= end) {
                // The lines passed so far are added before the call, because visit reads the
                // frame's next line for the entry. Added afterwards, the match would carry the
                // number of an earlier line.
                f.next += passed;
                passed = 0;
                visit(std::string_view(line, length));
            } else {
                ++passed;   // no match, or one that runs on past the line's end
            }
            // Searching goes on from the start of the next line, so a second match in the line
            // just visited does not bring it up again.
            hit = at < room ? HostFindBytes(text + at, room - at, needle) : nullptr;
            target = hit ? hit : text + room;
        }
        f.next += passed;
        r.taken = taken;
        r.end = end;
    };
    const int seen = f.open->Content().VisitLinesWith(f.next, count, visit, run);
    if (seen < count)
        f.next = f.last + 1;   // the file has fewer lines than the search was to look at
}

// ---------------------------------------------------------------------------------------------
// Host clipboard and paste

void THostSession::DoCopy(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txCopy, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (!h)
        return Send(r);
    if (!p.HasTag(tagFirstLine) || !p.HasTag(tagLineCount))
        return SendError(r, kHostErrorMissingField, "The copy needs a first line and a count.");
    auto lines = h->file->View();
    int total = static_cast<int>(lines.size());
    int first = GetInt(p, tagFirstLine, 0);
    int count = GetInt(p, tagLineCount, 0);
    if (first < 0)
        return SendError(r, kHostErrorLineLow);
    if (first >= total)
        return SendError(r, kHostErrorLineHigh);
    if (count <= 0)
        return SendError(r, kHostErrorBadCount);
    int last = LastLine(total, first, count);
    // The clipboard holds text: a change-tagged record's tag stays with its line.
    const bool taggedFile = h->file->language == kTaggedLanguage;
    // Gives a copy of the line's text, so the string lives on in the caller when the split record
    // is gone.
    auto text = [&](int i) { return SplitRecord(lines[static_cast<size_t>(i)], taggedFile).text; };
    TClipboard clip;
    clip.valid = true;
    if (p.HasTag(tagColumnWidth)) {
        // The columns may come in either order, as when a selection is drawn from right to left:
        // 20 and 10 give a left edge of 10. The width comes from its own tag.
        int a = GetInt(p, tagStartColumn, 0), b = GetInt(p, tagEndColumn, a);
        int left = std::min(a, b), width = GetInt(p, tagColumnWidth, 0);
        if (left < 0 || width < 0 || width > kMaxLine)
            return SendError(r, kHostErrorBadColumn);
        clip.rectangle = true;
        clip.width = width;
        for (int i = first; i <= last; ++i) {
            const std::string line = text(i);
            std::string band = static_cast<int>(line.size()) > left ? line.substr(static_cast<size_t>(left), static_cast<size_t>(width)) : std::string();
            // Each row gets the full width. With left 2 and width 3, "abcdef" gives "cde", "abc"
            // gives "c" and two blanks, and "a" gives three blanks.
            band.resize(static_cast<size_t>(width), ' ');
            clip.lines.push_back(band);
        }
    } else {
        int sc = GetInt(p, tagStartColumn, 0);
        int ec = GetInt(p, tagEndColumn, static_cast<int>(text(last).size()));
        if (sc < 0 || ec < 0)
            return SendError(r, kHostErrorBadColumn);
        // The first line is cut at the start column and the last at the end column. "hello" and
        // "world" with columns 3 and 2 give "lo" and "wo". On a single line both cuts apply, and
        // an end before the start gives an empty text.
        for (int i = first; i <= last; ++i) {
            const std::string line = text(i);
            size_t from = i == first ? std::min(static_cast<size_t>(sc), line.size()) : 0;
            size_t to = i == last ? std::min(static_cast<size_t>(ec), line.size()) : line.size();
            clip.lines.push_back(to > from ? line.substr(from, to - from) : std::string());
        }
    }
    // The session's clipboard changes here, after the last check, so a refused copy leaves the
    // earlier content in place.
    fClipboard = std::move(clip);
    fClipboardHandle = 0;   // the next clipboard open hands out a snapshot of the new content
    Send(r);
}

void THostSession::DoOpenClipboard(DWORD tracking)
{
    // Untagged reply: word 3 handle, word 4 error, word 5 flags, word 6 lines, word 8 language,
    // word 9 host cursor line, word 10 width; any text from byte 56.
    std::string reply(56, '\0');
    WriteBE32(&reply[0], txOpen);
    WriteBE32(&reply[4], kTXHeaderWord1);
    // The tracking word goes back byte for byte as it is held, unlike the other words, which are
    // written high byte first.
    std::memcpy(&reply[8], &tracking, 4);
    if (!fClipboard.valid) {
        WriteBE32(&reply[16], kHostErrorClipboardOpen);
        SendRaw(reply + "Nothing has been copied to the host clipboard.");
        return;
    }
    // Opening the clipboard again without a copy in between gives the same handle while it still
    // exists. DoCopy sets the handle to 0, and a new snapshot is made then.
    if (fClipboardHandle == 0 || fHandles.find(fClipboardHandle) == fHandles.end()) {
        THandle h;
        h.kind = THandleKind::kClipboard;
        // The handle has its own copy of the lines, so a client still reading an older snapshot is
        // not disturbed by a later copy.
        h.entries = fClipboard.lines;
        fClipboardHandle = NewHandle(std::move(h));
        fClipboardSnapshots.push_back(fClipboardHandle);
        while (fClipboardSnapshots.size() > kMaxClipboardSnapshots) {
            // The oldest snapshot goes first. Its handle may have been closed in the meantime;
            // erasing an id that is no longer there does nothing.
            fHandles.erase(fClipboardSnapshots.front());
            fClipboardSnapshots.pop_front();
        }
    }
    // Starts at 1, so a clipboard of empty lines does not report a width of 0.
    int width = 1;
    for (const std::string& l : fClipboard.lines)
        width = std::max(width, static_cast<int>(l.size()));
    WriteBE32(&reply[12], fClipboardHandle);
    WriteBE32(&reply[24], static_cast<uint32_t>(fClipboard.lines.size()));
    WriteBE32(&reply[32], 7);
    WriteBE32(&reply[36], static_cast<uint32_t>(-1));
    WriteBE32(&reply[40], static_cast<uint32_t>(std::min(width, kMaxLine)));
    SendRaw(reply);
}

void THostSession::DoPaste(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txPaste, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (!h)
        return Send(r);
    if (h->readOnly)
        return SendError(r, kHostErrorWrite, ReadOnlyText(*h));
    if (!fClipboard.valid || fClipboard.lines.empty())
        return SendError(r, kHostErrorClipboardOpen, "Nothing has been copied to the host clipboard.");
    if (!p.HasTag(tagFirstLine))
        return SendError(r, kHostErrorMissingField, "The paste needs a target line.");
    THostFile& file = *h->file;
    // Taken before the change. The result is put together completely from these lines, and the
    // file is touched once, by SpliceLines at the end.
    auto lines = file.View();
    const std::vector<std::string>& clip = fClipboard.lines;
    int total = file.LineCount();
    // A target of -1, also the value when the number cannot be read, means the end of the file.
    int target = GetInt(p, tagFirstLine, -1);
    int column = GetInt(p, tagStartColumn, 0);
    if (target < -1)
        return SendError(r, kHostErrorLineLow);
    if (column < 0 || column > kMaxLine)
        return SendError(r, kHostErrorBadColumn);
    // A change-tagged file's text has 66 columns and its tag the 8 after them. Every line a paste
    // changes or puts in gets today's tag (blanks while the file does not show tags); a line it
    // leaves as it was keeps its record.
    const bool taggedFile = file.language == kTaggedLanguage;
    // At least 1, because wrap moves forward by the width and would not end with 0.
    const int width = std::max(1, taggedFile ? std::min(file.width, kTaggedTextColumns) : file.width);
    const std::string tag = !taggedFile               ? std::string()
                            : file.attrs.showTags != 0 ? HostChangeTag(file.attrs.dateFormat, file.attrs.tagPrefix, file.attrs.tagSuffix)
                                                       : std::string(8, ' ');
    auto text = [&](const std::string& line) { return SplitRecord(line, taggedFile).text; };
    // Brings the text to 66 columns and adds the 8 of the tag, so a stamped record has 74. Files
    // without change tags get the line back unchanged.
    auto stamp = [&](std::string line) {
        if (taggedFile) {
            line.resize(static_cast<size_t>(kTaggedTextColumns), ' ');
            line += tag;
        }
        return line;
    };
    // The lines at the ends of a paste are cut at the width, as the client cuts them.
    auto fit = [&](std::string line) {
        if (static_cast<int>(line.size()) > width)
            line.resize(static_cast<size_t>(width));
        return line;
    };
    auto wrap = [&](const std::string& line, std::vector<std::string>& out) {
        // An empty line would not enter the loop below and would be lost, so it is put out here.
        // Longer ones are cut into pieces: 200 characters at width 80 give 80, 80 and 40.
        if (line.empty()) {
            out.push_back(stamp(line));
            return;
        }
        for (size_t at = 0; at < line.size(); at += static_cast<size_t>(width))
            out.push_back(stamp(line.substr(at, static_cast<size_t>(width))));
    };

    std::vector<std::string> result;
    int replaced = 0, at = 0;
    if (p.HasTag(tagColumnWidth)) {
        // Rectangle: the selected band of the rows is replaced by the clipboard's rows.
        int rows = GetInt(p, tagLineCount, 0), band = GetInt(p, tagColumnWidth, 0);
        if (target < 0)
            return SendError(r, kHostErrorLineLow);
        if (target > total)
            return SendError(r, kHostErrorLineHigh);
        if (rows < 0)
            return SendError(r, kHostErrorBadCount);
        if (band < 0 || band > kMaxLine)
            return SendError(r, kHostErrorBadColumn);
        rows = std::min(rows, total - target);   // a selection ends with the file
        int clipWidth = 0;
        for (const std::string& l : clip)
            clipWidth = std::max(clipWidth, static_cast<int>(l.size()));
        if (fClipboard.rectangle)
            clipWidth = fClipboard.width;
        // The longer of selection and clipboard decides. With 2 rows selected and 3 in the
        // clipboard, the third is put into the next line without taking anything out; with 3
        // selected and 1 in the clipboard, the last two just lose their band.
        int k = std::max(rows, static_cast<int>(clip.size()));
        for (int i = 0; i < k; ++i) {
            int row = target + i;
            std::string line = row < total ? text(lines[static_cast<size_t>(row)]) : std::string();
            // Measured before the line is padded or cut. If nothing stood to the right of the
            // band, the blanks at the end come from padding and are removed again below; "abc"
            // with "xy" put in at column 5 ends right after the y.
            bool nothingRight = static_cast<int>(line.size()) <= column + (i < rows ? band : 0);
            if (static_cast<int>(line.size()) < column)
                line.resize(static_cast<size_t>(column), ' ');
            // The line has at least column characters after the padding above, so the subtraction
            // cannot go below zero. The band is cut short where the line ends inside it.
            if (i < rows)
                line.erase(static_cast<size_t>(column), std::min(static_cast<size_t>(band), line.size() - static_cast<size_t>(column)));
            if (i < static_cast<int>(clip.size())) {
                std::string piece = clip[static_cast<size_t>(i)];
                // Short pieces are filled up to the clipboard's width, so the text to their right
                // stays in line from row to row.
                piece.resize(static_cast<size_t>(std::max(clipWidth, static_cast<int>(piece.size()))), ' ');
                line.insert(static_cast<size_t>(column), piece);
            }
            if (nothingRight)
                TrimRight(line);
            result.push_back(stamp(line));
            // Rows beyond the end of the file are new lines. They are not counted as replaced, so
            // SpliceLines adds them.
            if (row < total)
                ++replaced;
        }
        at = target;
    } else if (target == -1 || target >= total) {
        // At the end of the file the clipboard's lines go in as whole lines, wrapped at the width;
        // the start column has no effect here.
        for (const std::string& l : clip)
            wrap(l, result);
        at = total;
    } else {
        const std::string record = lines[static_cast<size_t>(target)];
        std::string line = text(record);
        if (static_cast<int>(line.size()) < column)
            line.resize(static_cast<size_t>(column), ' ');
        std::string before = line.substr(0, static_cast<size_t>(column)), after = line.substr(static_cast<size_t>(column));
        if (clip.size() == 1) {
            // What would pass the width is cut from the pasted text; the line keeps its end.
            const size_t room = static_cast<size_t>(std::max(0, width - static_cast<int>(line.size())));
            result.push_back(stamp(before + clip[0].substr(0, room) + after));
        } else {
            result.push_back(stamp(fit(before + clip.front())));
            for (size_t i = 1; i + 1 < clip.size(); ++i)
                wrap(clip[i], result);
            // Whole lines pasted before a line leave it as it was.
            result.push_back(column == 0 && clip.back().empty() ? record : stamp(fit(clip.back() + after)));
        }
        at = target;
        replaced = 1;
    }
    // Runs before the file is touched, so a line too long refuses the whole paste. The stop line
    // is given as the number it would have had in the file.
    for (size_t i = 0; i < result.size(); ++i)
        if (static_cast<int>(result[i].size()) > kMaxLine) {
            r.Error(kHostErrorLineTooLong);
            r.Int(tagStopLine, at + static_cast<int>(i));
            r.Int(tagLineCount, 0);
            Send(r);
            return;
        }
    THostFile::TResult done = file.SpliceLines(at, replaced, std::move(result));
    if (done.error)
        return SendError(r, done.error, done.error == 38 ? "The file would hold more lines than this server allows." : std::string());
    WriteThrough(file);
    // total was read before the splice, so the difference is the number of lines the paste has
    // added.
    r.Int(tagLineCount, file.LineCount() - total);
    r.Int(tagTotalLines, file.LineCount());
    Send(r);
}

// ---------------------------------------------------------------------------------------------
// Print on host

void THostSession::DoPrint(const TTaggedYarloPacket& p, DWORD tracking)
{
    THostStore& store = fServer.Store();
    TReply r(txPrint, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (!h)
        return Send(r);
    const THostFile& file = *h->file;
    int total = file.LineCount();
    int first = 0, last = total - 1;
    if (p.HasTag(tagFirstLine) && p.HasTag(tagLineCount)) {
        first = GetInt(p, tagFirstLine, 0);
        int count = GetInt(p, tagLineCount, 0);
        if (first < 0)
            return SendError(r, kHostErrorLineLow);
        if (first >= total)
            return SendError(r, kHostErrorLineHigh);
        if (count <= 0)
            return SendError(r, kHostErrorBadCount);
        last = LastLine(total, first, count);
    }
    std::string device = GetText(p, tagHostDevice);
    if (device.empty())
        device = "LP";
    // The name becomes a folder below print. Starting with a letter or digit rules out "." and
    // "..", and the loop lets no slash through, so it stays a single path component. It is not
    // empty here, as "LP" was filled in above.
    bool valid = device.size() <= 32 && IsAlnum(device[0]);
    for (char c : device)
        valid = valid && (IsAlnum(c) || c == '-' || c == '_' || c == '.');
    if (!valid)
        return SendError(r, kHostErrorPrintOpen, "The printer name \"" + device + "\" is not valid.");
    if (store.IsMpe())
        device = HostUpper(device);

    // The folders are made one level at a time and the results are not looked at, since mkdir also
    // fails for a folder that exists. If one could not be made, opendir below reports it.
    std::string dir = store.Root() + "/" + THostStore::SideStoreName();
    ::mkdir(dir.c_str(), 0755);
    dir += "/print";
    ::mkdir(dir.c_str(), 0755);
    dir += "/" + device;
    ::mkdir(dir.c_str(), 0755);
    // The next number is one above the highest in the folder. atoi reads the digits at the start
    // of a name, so "000012-a.lst" counts as 12, and names without such digits count as 0.
    int sequence = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            sequence = std::max(sequence, std::atoi(e->d_name));
        ::closedir(d);
    } else {
        return SendError(r, kHostErrorPrintOpen, "The printer " + device + " cannot be opened: " + std::strerror(errno));
    }
    std::string base = file.hostPath.empty() ? "untitled" : file.hostPath.substr(file.hostPath.rfind('/') + 1);
    for (char& c : base)
        if (!IsAlnum(c) && c != '-' && c != '_' && c != '.')
            c = '_';
    char number[16];
    std::snprintf(number, sizeof number, "%06d", sequence + 1);
    std::string path = dir + "/" + number + "-" + base + ".lst";
    // O_EXCL makes the open fail when a listing of that name has appeared since the folder was
    // read, so an existing listing is not overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return SendError(r, kHostErrorPrintOpen, "The printer " + device + " cannot be opened: " + std::strerror(errno));
    bool numbers = GetInt(p, tagPrintLineNumbers, 0) != 0, shift = GetInt(p, tagShiftListing, 0) != 0;
    std::string listing;
    for (int i = first; i <= last; ++i) {
        if (shift)
            listing += "    ";
        if (numbers) {
            char field[32];
            int n = file.LineNumber(i);
            // The number of a numbered file is kept in thousandths: 12500 is printed as 12.500,
            // right-aligned, with two blanks before the text. Otherwise the plain number takes
            // nine columns.
            if (file.attrs.numbered)
                std::snprintf(field, sizeof field, "%5d.%03d  ", n / 1000, n % 1000);
            else
                std::snprintf(field, sizeof field, "%9d  ", n);
            listing += field;
        }
        // The whole record is printed, so a change tag appears in the listing, unlike in a copy to
        // the clipboard.
        listing += file.Line(i);
        listing += '\n';
    }
    size_t done = 0;
    // write may take fewer bytes than it is given, so the rest is offered again until the listing
    // is out. An interruption by a signal is not an error.
    while (done < listing.size()) {
        ssize_t n = ::write(fd, listing.data() + done, listing.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return SendError(r, kHostErrorPrintWrite, std::string("Writing the listing failed: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        return SendError(r, kHostErrorPrintClose, std::string("Closing the listing failed: ") + std::strerror(errno));
    Log("printed " + std::to_string(last - first + 1) + " lines on " + device);
    Send(r);
}

// ---------------------------------------------------------------------------------------------
// Host commands

namespace {
const char kCommandsRefused[] = "Host commands are not allowed on this server.";
}

void THostSession::DoSysCommand(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txSysCommand, tracking);
    if (!fServer.Options().allowCommands) {
        r.Error(kHostErrorCommandFailed, kCommandsRefused);
        r.Int(tagCommandError, 0);
        r.Text(tagCommandErrorText, kCommandsRefused);
        Send(r);
        return;
    }
    std::string script;
    CString line;
    TTaggedPacketTagIterator it(&p, tagCommandLine);
    // Several command lines become one script for one shell, so a variable or folder set in one
    // line still holds in the next.
    while (it.NextValue(&line))
        script += (script.empty() ? "" : "\n") + line.str();
    std::string error;
    if (script.empty()) {
        SendError(r, kHostErrorCommandParameter, "No command was given.");
    } else if (!StartCommand(tracking, script, true, error)) {
        r.Error(kHostErrorCommandCreate, error);
        r.Text(tagCommandErrorText, error);
        Send(r);
    }
}

void THostSession::DoXeqCommand(const TTaggedYarloPacket& p, DWORD tracking)
{
    // A refused command ends here: its one reply is the final one and carries an exit code, as
    // the last reply of every command does.
    TReply r(txXeqSysCmd, tracking);
    auto refuse = [&](int32_t error, const std::string& text = std::string()) {
        r.Int(tagExitCode, kRefusedExitCode);
        SendError(r, error, text);
    };
    if (p.HasTag(tagAbortCommand)) {
        // The running command of this tracking word ends; its final reply follows once it is gone.
        for (auto& c : fCommands)
            if (c->tracking == tracking && !c->system)
                StopCommand(*c, "Command aborted.");
        return;
    }
    if (!fServer.Options().allowCommands)
        return refuse(kHostErrorCommandFailed, kCommandsRefused);
    std::string script;
    CString line;
    TTaggedPacketTagIterator it(&p, tagCommandLine);
    // Kept apart from the script's text, so that an empty first line counts as a line: "" and "ls"
    // give a script of a newline and "ls".
    bool any = false;
    while (it.NextValue(&line)) {
        script += (any ? "\n" : "") + line.str();
        any = true;
    }
    if (!any && p.HasTag(tagFileHandle)) {
        // Lines of an open file as the commands: [3, 3 + 4) from column 5 of the first line to
        // column 6 of the last, or the whole file.
        THandle* h = FindHandle(p, r, THandleKind::kFile);
        if (!h) {
            r.Int(tagExitCode, kRefusedExitCode);
            return Send(r);
        }
        auto lines = h->file->View();
        int total = static_cast<int>(lines.size());
        int first = 0, last = total - 1, sc = 0, ec = -1;
        int count = GetInt(p, tagLineCount, 0);
        // Without a count the whole file is run, and the first line and the columns of the request
        // are not read.
        if (count != 0) {
            first = GetInt(p, tagFirstLine, 0);
            if (first < 0 || first >= total || count < 0)
                return refuse(first < 0 ? kHostErrorLineLow : first >= total ? kHostErrorLineHigh : kHostErrorBadCount);
            last = LastLine(total, first, count);
            sc = std::max(0, GetInt(p, tagStartColumn, 0));
            ec = GetInt(p, tagEndColumn, -1);
        }
        for (int i = first; i <= last; ++i) {
            const std::string& l = lines[static_cast<size_t>(i)];
            size_t from = i == first ? std::min(static_cast<size_t>(sc), l.size()) : 0;
            // The end column cuts the last line; -1 leaves that line whole. An end before the
            // start on a single line gives an empty command line.
            size_t to = i == last && ec >= 0 ? std::min(static_cast<size_t>(ec), l.size()) : l.size();
            script += (any ? "\n" : "") + (to > from ? l.substr(from, to - from) : std::string());
            any = true;
        }
    }
    if (!any)
        return refuse(kHostErrorCommandParameter, "No command was given.");
    // Replies and abort requests are matched to a command by the tracking word, so two commands
    // sharing one could not be told apart.
    for (auto& c : fCommands)
        if (c->tracking == tracking)
            return refuse(79, "A command is already running for this request.");
    std::string error;
    if (!StartCommand(tracking, script, false, error))
        refuse(kHostErrorCommandCreate, error);
}

// Starts the shell and returns at once. On failure it fills in error, leaves nothing running or
// open and sends nothing, so the caller answers. On success the command belongs to fCommands, and
// DoWork sees it to its end.
bool THostSession::StartCommand(DWORD tracking, const std::string& script, bool system, std::string& error)
{
    const THostOptions& o = fServer.Options();
    if (static_cast<int>(fCommands.size()) >= kMaxCommands) {
        error = "Too many host commands are running in this session.";
        return false;
    }
    // Everything the child needs is prepared before the fork: after it only exec-safe calls run.
    std::string root = fServer.Store().Root();
    std::string path = "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    // The command gets this short environment instead of the server's own; PATH is the one value
    // carried over.
    std::vector<std::string> env = {path, "HOME=" + root, "PWD=" + root, "USER=" + fUser, "LOGNAME=" + fUser,
                                    "SHELL=/bin/sh", "LANG=C", "TERM=dumb"};
    // These pointers lead into the strings of env, which must not be changed or go away before the
    // fork.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string sh = "/bin/sh", dashC = "-c", body = script;
    char* argv[] = {sh.data(), dashC.data(), body.data(), nullptr};
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull < 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        error = std::string("Cannot create the command's pipes: ") + std::strerror(errno);
        // The descriptors start at -1, so this closes just those that were opened before the
        // failure.
        for (int fd : {devnull, out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    long maxFd = ::sysconf(_SC_OPEN_MAX);
    // Limits the child's closing loop, as a system may allow a very large number of descriptors or
    // give none.
    if (maxFd < 0 || maxFd > 65536)
        maxFd = 65536;
    // Read before the fork, so the child has the number its parent should have.
    const pid_t server = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // A command does not outlive its server: the session that ran it is gone with the server,
        // and nothing would read its output or stop it any more.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers a server that ends from now on. Had the server ended before
        // prctl took effect, the child would have a new parent by now, and this test catches that.
        if (::getppid() != server)
            ::_exit(126);
        ::dup2(devnull, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Leaves the command with the three standard descriptors. The pipe ends have to go as
        // well: a writing end left open here would keep the server from seeing the end of the
        // output.
        for (int fd = 3; fd < maxFd; ++fd)
            ::close(fd);
        if (::chdir(root.c_str()) != 0)
            ::_exit(126);
        ::execve("/bin/sh", argv, envp.data());
        ::_exit(127);
    }
    ::close(devnull);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        error = std::string("Cannot start the command: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    ::setpgid(pid, pid);
    // ReadCommand reads until nothing is left; on a blocking pipe its last read would hold up the
    // whole session.
    for (int fd : {out[0], err[0]})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    auto c = std::make_unique<TCommand>();
    c->tracking = tracking;
    c->id = fNextCommandId++;
    c->system = system;
    c->pid = pid;
    c->outFd = out[0];
    c->errFd = err[0];
    c->started = c->lastFlush = TClock::now();
    c->deadline = c->started + std::chrono::seconds(o.commandTimeout);
    Log("host command " + std::to_string(c->id) + " started as process " + std::to_string(pid));
    // This reply goes out before the command joins fCommands. Output is read through that list, so
    // the client learns the handle and process before any output arrives.
    if (!system) {
        TReply first(txXeqSysCmd, tracking);
        first.Int(tagCommandHandle, c->id);
        first.Text(tagCommandProcessID, std::to_string(pid));
        first.Text(tagStepText, "Running");
        first.Int(tagCPUTime, 0);
        Send(first);
    }
    fCommands.push_back(std::move(c));
    return true;
}

void THostSession::StopCommand(TCommand& c, const std::string& reason)
{
    // The first reason stays, and later calls do nothing. A command whose exit was seen is left
    // alone, because the system may have given its process id to another by then. The signal goes
    // to the process group, which StartCommand sets up, so children of the shell are reached too;
    // DoWork collects the exit status later.
    if (c.killed || c.exited)
        return;
    ::kill(-c.pid, SIGKILL);
    ::kill(c.pid, SIGKILL);
    c.killed = true;
    c.stopReason = reason;
    Log("host command " + std::to_string(c.id) + ": " + reason);
}

void THostSession::ReadCommand(TCommand& c, int fd)
{
    const long long limit = fServer.Options().commandOutputLimit;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;   // nothing more for now
        // End of output: the descriptor is closed and set to -1. DoWork waits for both to reach -1
        // before it sends the final reply.
        if (n == 0) {
            ::close(fd);
            (fd == c.outFd ? c.outFd : c.errFd) = -1;
            return;
        }
        // Taken before the new bytes are counted. With a limit of 100 and 90 counted, a read of 30
        // keeps 10, brings the total to 120 and stops the command. Both output streams share the
        // limit. Reading goes on after that, which empties the pipe without storing more.
        long long room = limit - c.total;
        c.total += n;
        if (room > 0)
            (fd == c.outFd ? c.out : c.err).append(buf, static_cast<size_t>(std::min<long long>(room, n)));
        if (c.total > limit)
            StopCommand(c, "Command stopped: it wrote more than " + std::to_string(limit) + " bytes.");
    }
}

std::vector<int> THostSession::WatchedFds() const
{
    std::vector<int> fds;
    for (const auto& c : fCommands) {
        if (c->outFd >= 0)
            fds.push_back(c->outFd);
        if (c->errFd >= 0)
            fds.push_back(c->errFd);
    }
    return fds;
}

void THostSession::OnWatchedFd(int fd)
{
    for (auto& c : fCommands)
        if (c->outFd == fd || c->errFd == fd) {
            // Gathers the output only. Replies are sent from DoWork, which decides when enough has
            // come together.
            ReadCommand(*c, fd);
            return;
        }
}

void THostSession::FlushCommand(TCommand& c, bool final)
{
    int exitCode = c.exited ? ExitCodeOf(c.status) : 0;
    if (c.system) {
        // A system command has a single reply, so its output stays in the buffers until the end.
        if (!final)
            return;
        TReply r(txSysCommand, c.tracking);
        std::string err = c.err, out = c.out;
        if (!err.empty() && err.back() == '\n')
            err.pop_back();
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        if (!c.stopReason.empty()) {
            r.Error(kHostErrorCommandFailed, c.stopReason);
            // The reason for the stop takes the place of the error output, so the client shows why
            // the command ended and not what it last complained about.
            err = c.stopReason;
        }
        r.Int(tagCommandError, exitCode);
        r.Text(tagCommandErrorText, err);
        r.Text(tagCommandOutput, out);
        Send(r);
        return;
    }
    TReply r(txXeqSysCmd, c.tracking);
    size_t bytes = 0;
    c.carriage = 0;
    auto sendPart = [&]() {
        if (!r.entries.empty())
            Send(r);
        r.entries.clear();
        bytes = 0;
        c.carriage = 0;   // the client starts every reply with carriage control 0
    };
    auto chunk = [&](int32_t tag, const std::string& text, int carriage) {
        // Has to come before the carriage test below: sendPart sets the carriage control back to
        // 0, and a piece opening a new reply must state its own value again when it is not 0.
        if (bytes + text.size() + 24 > kReplyBytes)
            sendPart();
        if (carriage != c.carriage) {
            r.Int(tagCarriageControl, carriage);
            c.carriage = carriage;
        }
        r.Text(tag, text);
        bytes += text.size() + 24;
    };
    // Standard output goes first and error output after it, so the order in which the two were
    // written relative to each other is not kept within a flush.
    for (auto [tag, buffer] : {std::make_pair(tagCommandOutput, &c.out), std::make_pair(tagCommandError, &c.err)}) {
        std::string& b = *buffer;
        size_t at = 0;
        for (;;) {
            size_t nl = b.find('\n', at);
            // A text of 20000 bytes without a line end goes out as two pieces of 8192 with
            // carriage control 1. The 3616 left over stay in the buffer until a line end arrives
            // or the command has ended.
            if (nl == std::string::npos || nl - at > kMaxChunk) {
                // A line too long for one chunk goes in pieces the client joins.
                if (b.size() - at > kMaxChunk) {
                    chunk(tag, b.substr(at, kMaxChunk), 1);
                    at += kMaxChunk;
                    continue;
                }
                break;
            }
            std::string line = b.substr(at, nl - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            chunk(tag, line, 0);
            at = nl + 1;
        }
        // The last line of a command may lack its line end; on the final flush it is sent as it
        // stands.
        if (final && at < b.size()) {
            chunk(tag, b.substr(at), 0);
            at = b.size();
        }
        // Removes what was sent; an unfinished line stays at the front for the next flush.
        b.erase(0, at);
    }
    // The exit code entry goes into the last reply alone.
    if (final) {
        if (!c.stopReason.empty())
            chunk(tagCommandError, c.stopReason, 0);
        r.Int(tagCPUTime, static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(TClock::now() - c.started).count()));
        r.Int(tagJCW, exitCode);
        r.Int(tagExitCode, exitCode);
    }
    sendPart();
    c.lastFlush = TClock::now();
}

// Ends the commands without replies. The wait may block, but the process has been sent SIGKILL
// before it, and without the wait it would be left as a zombie.
void THostSession::EndCommands()
{
    for (auto& c : fCommands) {
        if (!c->exited) {
            ::kill(-c->pid, SIGKILL);
            ::kill(c->pid, SIGKILL);
            int status = 0;
            while (::waitpid(c->pid, &status, 0) < 0 && errno == EINTR) {
            }
        } else {
            ::kill(-c->pid, SIGKILL);
        }
        for (int fd : {c->outFd, c->errFd})
            if (fd >= 0)
                ::close(fd);
    }
    fCommands.clear();
}

// One round of the session's background work: looks after the commands, runs one search step and
// then hands out waiting requests. It returns the time by which it wants to be called again; the
// largest time point means that nothing is pending.
THostSession::TClock::time_point THostSession::DoWork(TClock::time_point now)
{
    TClock::time_point next = TClock::time_point::max();
    if (fFinished)
        return next;

    // Host commands.
    for (size_t i = 0; i < fCommands.size();) {
        TCommand& c = *fCommands[i];
        if (!c.exited) {
            int status = 0;
            // WNOHANG makes this a question and not a wait; 0 comes back while the process is
            // still running.
            pid_t done = ::waitpid(c.pid, &status, WNOHANG);
            if (done == c.pid || (done < 0 && errno == ECHILD)) {   // ECHILD: reaped elsewhere, status unknown
                c.exited = true;
                c.status = done == c.pid ? status : 0;
                c.exitedAt = now;
            }
        }
        if (!c.exited && now >= c.deadline)
            StopCommand(c, "Command stopped: it ran longer than " + std::to_string(fServer.Options().commandTimeout) +
                               " seconds.");
        // Output written just before the exit may still be in the pipes, so they are read again
        // now. The descriptors are copied into the list because ReadCommand may set the command's
        // own to -1.
        if (c.exited && (c.outFd >= 0 || c.errFd >= 0)) {
            for (int fd : {c.outFd, c.errFd})
                if (fd >= 0)
                    ReadCommand(c, fd);
            // A command such as "sleep 100 &" ends at once, while its background process keeps the
            // pipes open and the end of output does not come. After 200 milliseconds that group is
            // killed and the pipes are closed from this side.
            if (now - c.exitedAt > std::chrono::milliseconds(200)) {
                // Whatever the command left running in the background still holds its pipes.
                ::kill(-c.pid, SIGKILL);
                for (int* fd : {&c.outFd, &c.errFd})
                    if (*fd >= 0) {
                        ::close(*fd);
                        *fd = -1;
                    }
            }
        }
        // Both conditions are needed: a finished process may have unread output, and a running one
        // may have closed its output early.
        if (c.exited && c.outFd < 0 && c.errFd < 0) {
            ::kill(-c.pid, SIGKILL);   // nothing outlives its command
            FlushCommand(c, true);
            Log("host command " + std::to_string(c.id) + " ended with " + std::to_string(ExitCodeOf(c.status)));
            fCommands.erase(fCommands.begin() + static_cast<long>(i));
            // The next command has moved into this place, so the index stays. c refers to an
            // element that is gone and must not be used any more.
            continue;
        }
        bool waiting = !c.out.empty() || !c.err.empty();
        // Small outputs are gathered for up to 100 milliseconds, so a command printing line by
        // line does not cause a reply per line; a full reply's worth goes out at once.
        if (waiting && (now - c.lastFlush >= kFlushInterval || c.out.size() + c.err.size() >= kReplyBytes))
            FlushCommand(c, false);
        TClock::time_point due = c.deadline;
        if (!c.out.empty() || !c.err.empty())
            due = std::min(due, c.lastFlush + kFlushInterval);
        if (c.exited)
            due = std::min(due, c.exitedAt + std::chrono::milliseconds(210));
        else if (c.outFd < 0 && c.errFd < 0)
            due = std::min(due, now + std::chrono::milliseconds(20));
        // The end of a process does not show on a watched descriptor by itself, so a running
        // command is looked at twice a second at least. With both outputs closed nothing else
        // would wake the session, hence the shorter 20 milliseconds above.
        due = std::min(due, now + std::chrono::milliseconds(500));
        next = std::min(next, due);
        ++i;
    }

    // The running search, then the requests that waited for it.
    if (fSearch) {
        if (fSearch->due <= now) {
            // A false result ends the job: FinishSearch replies and empties fSearch, which opens
            // the way for the queue below in the same round.
            if (!SearchStep())
                FinishSearch(false);
            else if (fServer.Options().slowSearch > 0)
                fSearch->due = now + std::chrono::milliseconds(fServer.Options().slowSearch);
        }
    }
    // Requests are taken in the order they came. The loop stops as soon as one of them starts a
    // search, and the rest wait for that one.
    while (!fSearch && !fQueued.empty() && !fFinishing && !fFinished) {
        CString body = fQueued.front();
        // Taken out of the queue before it is dispatched, so that the handling of the request
        // finds the queue without it.
        fQueued.pop_front();
        Dispatch(body);
    }
    if (fSearch)
        next = std::min(next, std::max(fSearch->due, now));
    return next;
}
