/*
 * Keeps parsed language definitions in a binary file, so that a definition that has not changed
 * need not be parsed again. Load reads and checks the file, Find answers from memory, Store adds a
 * fresh result, and Save writes back just the entries that were found or stored. The file carries
 * a build text, and one written under a different build text is dropped whole. A second kind of
 * file, written by WriteShipped, lies beside the definitions and is keyed by file name and content
 * instead of path and time; FindShipped loads it once per folder and looks results up in it.
 */
#include "syntax/langdefcache.h"

#include "syntax/langdef.h"
#include "platform/core/folders.h"
#include "platform/core/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The file starts with these bytes, then the body's length and checksum, then the body.
constexpr char kMagic[8] = {'T', 'V', 'L', 'D', 'C', 'A', 'C', '1'};
// 8 + 8 + 8 = 24 bytes come before the body.
constexpr size_t kHeaderSize = sizeof kMagic + 8 + 8;
// A cache file larger than this is not read (the definitions that ship take a few dozen KB).
constexpr size_t kMaxFileSize = 64u << 20;

// Serves both as the check on a cache body and as the content digest of definitions. Changing it
// makes existing cache files unreadable, which only costs a new parse.
uint64_t Checksum(const char* bytes, size_t length)
{
    uint64_t hash = 14695981039346656037ull;   // FNV-1a
    for (size_t i = 0; i < length; ++i) {
        // Without the cast, a byte from 0x80 up could be sign-extended and flip the upper bits of
        // the hash as well.
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Builds the file's bytes in memory. Numbers go out in the machine's own byte order and width, and
// a text is its 32-bit length followed by its bytes, so "abc" takes 7 bytes.
class TWriter {
public:
    void U8(unsigned value) { fBytes.push_back(static_cast<char>(value)); }
    void U32(uint32_t value) { Raw(&value, sizeof value); }
    void I32(int32_t value) { Raw(&value, sizeof value); }
    void I64(int64_t value) { Raw(&value, sizeof value); }
    void U64(uint64_t value) { Raw(&value, sizeof value); }
    void Text(const std::string& text)
    {
        U32(static_cast<uint32_t>(text.size()));
        fBytes.append(text);
    }
    void Raw(const void* bytes, size_t length) { fBytes.append(static_cast<const char*>(bytes), length); }
    std::string& Bytes() { return fBytes; }

private:
    std::string fBytes;
};

// Reads what TWriter wrote; every read checks that the bytes are there and fails for good when not.
class TReader {
public:
    // Keeps a pointer into the caller's bytes without copying them, so the buffer must outlive the
    // reader.
    TReader(const char* bytes, size_t length) : fNext(bytes), fLeft(length) {}
    bool Ok() const { return fOk; }
    bool AtEnd() const { return fOk && fLeft == 0; }
    // On failure nothing is copied, and fOk stays false, so that every later read fails too.
    // Callers can therefore chain reads and test only the outcome.
    bool Raw(void* out, size_t length)
    {
        if (!fOk || length > fLeft)
            return fOk = false;
        std::memcpy(out, fNext, length);
        fNext += length;
        fLeft -= length;
        return true;
    }
    // Accepts only the 0 and 1 that the writer produces for a bool; another value means that the
    // bytes are damaged or out of step.
    bool Flag(bool& value)
    {
        unsigned char byte = 0;
        if (!Raw(&byte, 1) || byte > 1)
            return fOk = false;
        value = byte == 1;
        return true;
    }
    bool U32(uint32_t& value) { return Raw(&value, sizeof value); }
    bool I32(int32_t& value) { return Raw(&value, sizeof value); }
    bool I64(int64_t& value) { return Raw(&value, sizeof value); }
    bool Text(std::string& text)
    {
        uint32_t length = 0;
        // The length is compared with what is left before the string is made, so a damaged length
        // cannot cause a huge allocation.
        if (!U32(length) || length > fLeft)
            return fOk = false;
        text.assign(fNext, length);
        fNext += length;
        fLeft -= length;
        return true;
    }
    // A count of items that take at least itemBytes bytes each: no more than the bytes left can
    // hold, so that a damaged count cannot ask for room the file never had.
    bool Count(uint32_t& count, size_t itemBytes = 1)
    {
        // fLeft is already past the count itself here. With 100 bytes left and items of at least 4
        // bytes, 25 is accepted and 26 fails the reader.
        return U32(count) && (count <= fLeft / itemBytes || (fOk = false));
    }
    // For a value that was read correctly but is out of range: the caller rejects it, and the
    // reader then fails for good.
    bool Fail() { return fOk = false; }

private:
    const char* fNext;
    size_t fLeft;
    bool fOk = true;
};

// A fixed text field: terminated within its bytes.
template <size_t N>
bool Terminated(const char (&text)[N])
{
    // memchr looks at no more than N bytes, so a field without a zero is detected here instead of
    // being overrun later by code that treats it as a C string.
    return std::memchr(text, 0, N) != nullptr;
}

// The order of these writes is the file format, and ReadResult has to mirror it exactly. When
// either changes, the "format 1" in ProgramBuild and ShippedBuild must change as well, or old
// files would be read with the new layout. Fields are written one at a time, so struct padding
// never reaches the file.
void WriteResult(TWriter& out, const langdefparse::Result& result)
{
    out.U8(result.ok);
    out.U32(static_cast<uint32_t>(result.reports.size()));
    for (const langdefparse::Report& report : result.reports) {
        out.I32(report.line);
        out.U32(report.resource);
        out.Text(report.text);
        out.U32(static_cast<uint32_t>(report.texts.size()));
        for (const std::string& text : report.texts)
            out.Text(text);
    }
    const langdefparse::Definition& d = result.definition;
    out.U8(d.named);
    out.Text(d.name);
    out.U32(static_cast<uint32_t>(d.languageCodes.size()));
    for (int32_t code : d.languageCodes)
        out.I32(code);
    out.U8(d.rootRead);
    out.I32(d.startColumn);
    out.I32(d.horizon);
    out.U8(d.caseSignificant);
    out.U32(static_cast<uint32_t>(d.extensions.size()));
    for (const std::string& text : d.extensions)
        out.Text(text);
    out.U32(static_cast<uint32_t>(d.quotes.size()));
    for (const langdefparse::Quote& q : d.quotes) {
        out.U8(static_cast<unsigned char>(q.delimiter));
        out.U8(q.doubledDelimiterEscape);
        out.I32(q.escapeCount);
        // The whole array goes out, not just the escapes in use, which gives every quote the same
        // size and keeps kQuoteBytes exact.
        out.Raw(q.escapes, sizeof q.escapes);
        out.U8(q.continuable);
        out.U8(q.reopenContinuation);
    }
    out.U32(static_cast<uint32_t>(d.continuations.size()));
    for (const langdefparse::Continuation& c : d.continuations) {
        out.I32(c.kind);
        out.I32(c.position);
        out.U8(static_cast<unsigned char>(c.character));
    }
    out.U32(static_cast<uint32_t>(d.comments.size()));
    for (const langdefparse::Comment& c : d.comments) {
        out.I32(c.kind);
        out.I32(c.position);
        out.Raw(c.opening, sizeof c.opening);
        out.I32(c.openingLength);
        out.Raw(c.closing, sizeof c.closing);
        out.I32(c.closingLength);
    }
    out.U32(static_cast<uint32_t>(d.keywords.size()));
    for (const std::string& text : d.keywords)
        out.Text(text);
    out.U8(d.hasTokenCharacters);
    out.Text(d.tokenCharacters);
}

// The fewest bytes an item of each list takes in the file.
constexpr size_t kTextBytes = 4;
// Line, resource, the length of an empty text and the count of an empty list: 16 bytes. These
// minimums must not exceed what WriteResult really writes, or Count would refuse good files.
constexpr size_t kReportBytes = 4 + 4 + kTextBytes + 4;
constexpr size_t kCodeBytes = 4;
constexpr size_t kQuoteBytes = 1 + 1 + 4 + sizeof(langdefparse::Quote::escapes) + 1 + 1;
constexpr size_t kContinuationBytes = 4 + 4 + 1;
constexpr size_t kCommentBytes = 4 + 4 + sizeof(langdefparse::Comment::opening) + 4 + sizeof(langdefparse::Comment::closing) + 4;

// The resize is bounded by Count: each text needs at least its 4-byte length.
bool ReadTexts(TReader& in, std::vector<std::string>& texts)
{
    uint32_t count = 0;
    if (!in.Count(count, kTextBytes))
        return false;
    texts.resize(count);
    for (std::string& text : texts)
        if (!in.Text(text))
            return false;
    return true;
}

// Reads in the order WriteResult wrote. On false the result may be partly filled, so the caller
// has to discard it; Decode does so.
bool ReadResult(TReader& in, langdefparse::Result& result)
{
    uint32_t count = 0;
    if (!in.Flag(result.ok) || !in.Count(count, kReportBytes))
        return false;
    result.reports.resize(count);
    for (langdefparse::Report& report : result.reports)
        if (!in.I32(report.line) || !in.U32(report.resource) || !in.Text(report.text) || !ReadTexts(in, report.texts))
            return false;
    langdefparse::Definition& d = result.definition;
    if (!in.Flag(d.named) || !in.Text(d.name) || !in.Count(count, kCodeBytes))
        return false;
    d.languageCodes.resize(count);
    for (int32_t& code : d.languageCodes)
        if (!in.I32(code))
            return false;
    if (!in.Flag(d.rootRead) || !in.I32(d.startColumn) || !in.I32(d.horizon) || !in.Flag(d.caseSignificant) ||
        !ReadTexts(in, d.extensions) || !in.Count(count, kQuoteBytes))
        return false;
    d.quotes.resize(count);
    for (langdefparse::Quote& q : d.quotes) {
        if (!in.Raw(&q.delimiter, 1) || !in.Flag(q.doubledDelimiterEscape) || !in.I32(q.escapeCount) ||
            !in.Raw(q.escapes, sizeof q.escapes) || !in.Flag(q.continuable) || !in.Flag(q.reopenContinuation))
            return false;
        // The count tells users of the quote how many entries of the fixed array to visit, so it
        // must lie within the array even when the checksum matched.
        if (q.escapeCount < 0 || q.escapeCount > langdefparse::Quote::kMaxEscapes)
            return in.Fail();
        // Checks all the slots, also those beyond escapeCount.
        for (const auto& escape : q.escapes)
            if (!Terminated(escape))
                return in.Fail();
    }
    if (!in.Count(count, kContinuationBytes))
        return false;
    d.continuations.resize(count);
    for (langdefparse::Continuation& c : d.continuations)
        if (!in.I32(c.kind) || !in.I32(c.position) || !in.Raw(&c.character, 1))
            return false;
    if (!in.Count(count, kCommentBytes))
        return false;
    d.comments.resize(count);
    for (langdefparse::Comment& c : d.comments) {
        if (!in.I32(c.kind) || !in.I32(c.position) || !in.Raw(c.opening, sizeof c.opening) ||
            !in.I32(c.openingLength) || !in.Raw(c.closing, sizeof c.closing) || !in.I32(c.closingLength))
            return false;
        // Both lengths must lie between 0 and kMaxText and both texts must end within their
        // fields, since later code may use either to find the end.
        const int32_t max = langdefparse::Comment::kMaxText;
        if (c.openingLength < 0 || c.openingLength > max || c.closingLength < 0 || c.closingLength > max ||
            !Terminated(c.opening) || !Terminated(c.closing))
            return in.Fail();
    }
    return ReadTexts(in, d.keywords) && in.Flag(d.hasTokenCharacters) && in.Text(d.tokenCharacters);
}

// Size and modification time of a file, as text; "-" when it cannot be read.
std::string FileStamp(const CString& path)
{
    struct stat info;
    // A missing file still gives a text, the path and "-". Its appearing or disappearing later
    // therefore changes the stamp just as an edit does.
    if (path.IsEmpty() || stat(path, &info) != 0)
        return std::string(path) + " -";
    // A file /a/b of 120 bytes, changed at second 50 and 7 nanoseconds, gives "/a/b 120
    // 50.000000007".
    char text[96];
    std::snprintf(text, sizeof text, " %lld %lld.%09ld", static_cast<long long>(info.st_size),
                  static_cast<long long>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec));
    return std::string(path) + text;
}

} // namespace

// Only remembers the path and the build text. Nothing is read until Load is called.
TLanguageDefinitionCache::TLanguageDefinitionCache(const CString& path, std::string build)
    : fPath(path), fBuild(std::move(build))
{
}

CString TLanguageDefinitionCache::DefaultPath()
{
    return UserFolderPath("LanguageDefinitions.cache");
}

// Identifies everything a cached result depends on besides the definition: the format, the size of
// Result, the interface version, and the program and parser module files. Replacing either file
// changes its stamp, and Decode then refuses the old cache.
std::string TLanguageDefinitionCache::ProgramBuild()
{
    char program[4096];
    // A returned length equal to the buffer size means that the path was cut off. It is then
    // treated as unknown instead of stamping some other file.
    const DWORD length = GetModuleFileName(nullptr, program, sizeof program);
    const CString programPath = length > 0 && length < sizeof program ? CString(program) : CString();
    return "format 1, result " + std::to_string(sizeof(langdefparse::Result)) + ", interface " +
           std::to_string(langdefparse::kInterfaceVersion) + ", program " + FileStamp(programPath) + ", reader " +
           FileStamp(LanguageParserModulePath());
}

// The number of entries stands before them, so they are counted in a pass of their own. Both loops
// must skip the same entries.
std::string TLanguageDefinitionCache::Encode() const
{
    TWriter body;
    body.Text(fBuild);
    uint32_t count = 0;
    for (const auto& [path, entry] : fEntries)
        count += entry.used;
    body.U32(count);
    for (const auto& [path, entry] : fEntries) {
        if (!entry.used)
            continue;
        body.Text(path);
        body.I64(entry.size);
        body.I64(entry.seconds);
        body.I64(entry.nanoseconds);
        WriteResult(body, entry.result);
    }
    // The header needs the body's length and checksum, so the body is finished before the file is
    // put together.
    TWriter file;
    file.Raw(kMagic, sizeof kMagic);
    file.U64(body.Bytes().size());
    file.U64(Checksum(body.Bytes().data(), body.Bytes().size()));
    file.Bytes() += body.Bytes();
    return std::move(file.Bytes());
}

// All or nothing: entries are collected in a local map and replace fEntries only after the last
// byte has checked out. A false return leaves fEntries as it was.
bool TLanguageDefinitionCache::Decode(const std::string& bytes)
{
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return false;
    uint64_t length = 0, checksum = 0;
    std::memcpy(&length, bytes.data() + sizeof kMagic, sizeof length);
    std::memcpy(&checksum, bytes.data() + sizeof kMagic + 8, sizeof checksum);
    // The first check above guarantees that the subtraction cannot wrap. The length is tested
    // before the checksum, so the checksum never runs past the buffer: a file of 124 bytes must
    // state a length of 100.
    if (length != bytes.size() - kHeaderSize || Checksum(bytes.data() + kHeaderSize, length) != checksum)
        return false;
    TReader in(bytes.data() + kHeaderSize, length);
    std::string build;
    uint32_t count = 0;
    // A build text that differs ends the read here, before any entry is interpreted under the
    // wrong layout.
    if (!in.Text(build) || build != fBuild || !in.Count(count))
        return false;
    std::map<std::string, Entry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        std::string path;
        Entry entry;
        if (!in.Text(path) || !in.I64(entry.size) || !in.I64(entry.seconds) || !in.I64(entry.nanoseconds) ||
            !ReadResult(in, entry.result))
            return false;
        entries[path] = std::move(entry);
    }
    // Bytes left over mean that the writer and reader disagree about the layout, so the file is
    // refused.
    if (!in.AtEnd())
        return false;
    fEntries = std::move(entries);
    return true;
}

// Reads a whole regular file. An empty file is a success with empty bytes; on failure bytes is
// empty as well, so callers must look at the return value.
bool TLanguageDefinitionCache::ReadFile(const char* path, std::string& bytes)
{
    bytes.clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= kMaxFileSize;
    if (read) {
        // One more byte than the size asks for, so that the end is found without growing.
        bytes.resize(static_cast<size_t>(info.st_size) + 1);
        size_t done = 0;
        for (;;) {
            // Reached when the file grew after fstat. Reading into a full buffer would ask for 0
            // bytes and get 0 back, which looks like the end of the file, so the buffer is doubled
            // first. For a 100-byte file it starts at 101 and normally never grows.
            if (done == bytes.size()) {
                if (bytes.size() > kMaxFileSize) {
                    read = false;
                    break;
                }
                bytes.resize(bytes.size() * 2);
            }
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            // Zero is the end of the file; a negative value is an error other than an interrupted
            // call.
            if (got <= 0) {
                read = got == 0;
                break;
            }
            done += static_cast<size_t>(got);
        }
        bytes.resize(read ? done : 0);
    }
    close(fd);
    return read;
}

// A cache that is missing, damaged or from another build is not an error. It just starts out
// empty, and the definitions are parsed again.
void TLanguageDefinitionCache::Load()
{
    fEntries.clear();
    fChanged = false;
    std::string bytes;
    if (!ReadFile(fPath, bytes) || !Decode(bytes))
        fEntries.clear();
}

// Size and both parts of the time must match exactly. A hit marks the entry as used, which keeps
// it through the next Save, so the returned pointer stays valid until Load runs or the same path
// is stored again. An outdated entry is not marked, and unless Store replaces it, Save drops it.
const langdefparse::Result* TLanguageDefinitionCache::Find(const CString& path, int64_t size, int64_t seconds,
                                                          int64_t nanoseconds)
{
    auto it = fEntries.find(std::string(path));
    if (it == fEntries.end())
        return nullptr;
    Entry& entry = it->second;
    if (entry.size != size || entry.seconds != seconds || entry.nanoseconds != nanoseconds)
        return nullptr;
    entry.used = true;
    return &entry.result;
}

// Copies the result and replaces any entry under the same path. It counts as used at once, since
// it belongs to a definition that was just read.
void TLanguageDefinitionCache::Store(const CString& path, int64_t size, int64_t seconds, int64_t nanoseconds,
                                     const langdefparse::Result& result)
{
    Entry& entry = fEntries[std::string(path)];
    entry.size = size;
    entry.seconds = seconds;
    entry.nanoseconds = nanoseconds;
    entry.used = true;
    entry.result = result;
    fChanged = true;
}

// True also when there was nothing to write. An entry that was not used counts as a change,
// because the file would otherwise keep definitions that are gone.
bool TLanguageDefinitionCache::Save()
{
    bool stale = fChanged;
    for (const auto& [path, entry] : fEntries)
        stale = stale || !entry.used;
    if (!stale || fPath.IsEmpty())
        return true;
    const std::string bytes = Encode();
    // The temporary file lies in the folder of the real one, since rename replaces a file in one
    // step only within a file system. Readers see either the old file or the complete new one.
    // mkstemp fills in the X characters in place.
    std::string temporary = std::string(fPath) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take fewer bytes than asked for, so it continues from where the last call stopped.
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    // close comes first in the condition so that it runs even after a short write; it can also
    // report a late write error.
    const bool written = close(fd) == 0 && done == bytes.size();
    if (!written || rename(temporary.c_str(), fPath) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // Memory is brought in line with the file only after the rename. After a failure the entries
    // and fChanged are untouched, so a later Save can try again.
    for (auto it = fEntries.begin(); it != fEntries.end();)
        it = it->second.used ? std::next(it) : fEntries.erase(it);
    fChanged = false;
    return true;
}

// --- The shipped copy ------------------------------------------------------------------------------

namespace {

constexpr char kShippedName[] = "LanguageDefinitions.shipped";

// The folder of a file's path, with its closing slash, and the file's name.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    // "/a/b.xml" splits into "/a/" and "b.xml"; a path without a slash has an empty folder.
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The digest travels in the field for seconds, hence the signed type. It may be negative, which
// does not matter as it is only compared for equality.
int64_t TLanguageDefinitionCache::ContentDigest(const std::string& bytes)
{
    return static_cast<int64_t>(Checksum(bytes.data(), bytes.size()));
}

CString TLanguageDefinitionCache::ShippedPath(const CString& folder)
{
    std::string path(folder);
    // An empty folder gets no slash, as that would turn a path relative to the current folder into
    // one at the root.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return CString((path + kShippedName).c_str());
}

// Prefers the GNU build id, which the linker writes into a note of the ELF file and which stays
// the same when the file is stripped. Without a readable one, the size and content digest stand in
// for it. Every offset comes from the file and is checked against its size before use.
std::string TLanguageDefinitionCache::ModuleIdentity(const std::string& bytes)
{
    Elf64_Ehdr header;
    if (bytes.size() >= sizeof header) {
        std::memcpy(&header, bytes.data(), sizeof header);
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
            header.e_phentsize == sizeof(Elf64_Phdr)) {
            for (unsigned i = 0; i < header.e_phnum; ++i) {
                const uint64_t at = header.e_phoff + static_cast<uint64_t>(i) * sizeof(Elf64_Phdr);
                // Written as a subtraction because adding the size to a huge offset could wrap
                // around and pass.
                if (at > bytes.size() || bytes.size() - at < sizeof(Elf64_Phdr))
                    break;
                Elf64_Phdr segment;
                std::memcpy(&segment, bytes.data() + at, sizeof segment);
                if (segment.p_type != PT_NOTE || segment.p_offset > bytes.size() || segment.p_filesz > bytes.size() - segment.p_offset)
                    continue;
                // The check above keeps end within the bytes. Inside the loop n never passes end,
                // so end - n cannot wrap.
                const uint64_t end = segment.p_offset + segment.p_filesz;
                for (uint64_t n = segment.p_offset; end - n >= sizeof(Elf64_Nhdr);) {
                    Elf64_Nhdr note;
                    std::memcpy(&note, bytes.data() + n, sizeof note);
                    const uint64_t name = n + sizeof note;
                    // Name and descriptor are padded to multiples of 4: a length of 4 stays 4 and
                    // 5 becomes 8. Widening to 64 bits first keeps a length near the 32-bit limit
                    // from wrapping to 0.
                    const uint64_t desc = name + ((static_cast<uint64_t>(note.n_namesz) + 3) & ~uint64_t(3));
                    const uint64_t next = desc + ((static_cast<uint64_t>(note.n_descsz) + 3) & ~uint64_t(3));
                    if (next > end)
                        break;
                    // The name length of 4 includes the terminating zero, which the comparison
                    // covers too.
                    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(bytes.data() + name, "GNU", 4) == 0) {
                        std::string id = "build id ";
                        for (uint64_t k = 0; k < note.n_descsz; ++k) {
                            char hex[3];
                            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[desc + k]));
                            id += hex;
                        }
                        return id;
                    }
                    n = next;
                }
            }
        }
    }
    return std::to_string(bytes.size()) + " " + std::to_string(ContentDigest(bytes));
}

// Unlike ProgramBuild, this uses no path or time and leaves the program file out. Installing or
// copying files changes those, while the shipped file must still match the same parser module.
std::string TLanguageDefinitionCache::ShippedBuild()
{
    std::string module;
    const bool read = ReadFile(LanguageParserModulePath(), module) && !module.empty();
    return "shipped, format 1, result " + std::to_string(sizeof(langdefparse::Result)) + ", interface " +
           std::to_string(langdefparse::kInterfaceVersion) + ", reader " + (read ? ModuleIdentity(module) : std::string("-"));
}

const langdefparse::Result* TLanguageDefinitionCache::FindShipped(const CString& path, const std::string& bytes)
{
    std::string folder, name;
    SplitPath(std::string(path), folder, name);
    // A new folder yields a null pointer here and is loaded below. The cache object is kept even
    // if its file was missing, so the file is looked for only once per folder.
    std::unique_ptr<TLanguageDefinitionCache>& shipped = fShipped[folder];
    if (!shipped) {
        shipped = std::make_unique<TLanguageDefinitionCache>(ShippedPath(CString(folder.c_str())), ShippedBuild());
        shipped->Load();
    }
    // The arguments must match those WriteShipped gives to Store: bare name, size, digest in place
    // of the seconds, and 0 for the nanoseconds.
    return shipped->Find(CString(name.c_str()), static_cast<int64_t>(bytes.size()), ContentDigest(bytes), 0);
}

bool TLanguageDefinitionCache::WriteShipped(const CString& folder, const CString& output, CString& error)
{
    std::string base(folder);
    if (!base.empty() && base.back() != '/')
        base += '/';
    std::vector<std::string> names;
    if (DIR* dir = opendir(base.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test leaves out a file called just ".xml". The ending is compared with
            // case.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
                names.push_back(name);
        }
        closedir(dir);
    } else {
        error.Format("cannot read the folder %s", base.c_str());
        return false;
    }
    // readdir returns names in no fixed order. Sorted, the same file is named in the error each
    // time when several cannot be read.
    std::sort(names.begin(), names.end());
    // Load is not called, so nothing from an earlier output file is carried over.
    TLanguageDefinitionCache shipped(output, ShippedBuild());
    for (const std::string& name : names) {
        std::string bytes;
        if (!ReadFile((base + name).c_str(), bytes)) {
            error.Format("cannot read %s", (base + name).c_str());
            return false;
        }
        langdefparse::Result result;
        CString problem;
        if (!ParseLanguageDefinition(bytes.data(), bytes.size(), (base + name).c_str(), result, problem))
            continue;   // read at every start, where its error is reported
        // The result's ok flag is not looked at: a definition with faults is stored along with its
        // reports, and a hit gives them back.
        shipped.Store(CString(name.c_str()), static_cast<int64_t>(bytes.size()), ContentDigest(bytes), 0, result);
    }
    // Save creates its file through mkstemp, which lets only the owner read it, and rename keeps
    // that mode. The chmod below therefore has to come after Save.
    shipped.fChanged = true;   // written even when it holds nothing
    // Read by every user of an installed program.
    if (!shipped.Save() || chmod(output, 0644) != 0) {
        error.Format("cannot write %s", output.GetString());
        return false;
    }
    return true;
}
