#include "platform/core/profile.h"

#include "platform/core/replacefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Blanks around names and values; a CR before the line end counts as one.
constexpr const char* kBlanks = " \t\r";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || strncasecmp(a.data(), b.data(), a.size()) == 0);
}

// The text of an INI file split into lines at LF. A line keeps any CR it had before the LF, so
// lines that are not changed are written back byte for byte.
struct TIniText {
    std::vector<std::string> lines;
    bool crlf = false;          // the file's first line ends with CR LF: new lines do too
    bool finalNewline = true;   // the last line was ended

    void Parse(const std::string& text)
    {
        lines.clear();
        size_t nl = text.find('\n');
        crlf = nl != std::string::npos && nl > 0 && text[nl - 1] == '\r';
        finalNewline = text.empty() || text.back() == '\n';
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.emplace_back(text, start, end - start);
            start = end + 1;
        }
    }

    std::string Join() const
    {
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i) {
            out += lines[i];
            if (i + 1 < lines.size() || finalNewline) out += '\n';
        }
        return out;
    }

    static bool IsComment(std::string_view trimmed) { return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#'); }

    // The name of a "[section]" line, or false when the line is none.
    static bool SectionName(const std::string& line, std::string_view& name)
    {
        std::string_view t = Trim(line);
        if (t.size() < 2 || t[0] != '[') return false;
        size_t close = t.find(']');
        if (close == std::string_view::npos) return false;
        name = Trim(t.substr(1, close - 1));
        return true;
    }

    // The key and value of a "key=value" line, or false when the line is none.
    static bool KeyValue(const std::string& line, std::string_view& key, std::string_view& value)
    {
        std::string_view t = Trim(line);
        if (t.empty() || IsComment(t) || t[0] == '[') return false;
        size_t eq = t.find('=');
        if (eq == std::string_view::npos) return false;
        key = Trim(t.substr(0, eq));
        value = Trim(t.substr(eq + 1));
        return !key.empty();
    }

    // The index of the first header of section, or -1.
    long FindSection(std::string_view section) const
    {
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view name;
            if (SectionName(lines[i], name) && SameName(name, section)) return static_cast<long>(i);
        }
        return -1;
    }

    // One past the last line of the section whose header is at index header.
    size_t SectionEnd(long header) const
    {
        size_t i = static_cast<size_t>(header) + 1;
        std::string_view name;
        while (i < lines.size() && !SectionName(lines[i], name)) ++i;
        return i;
    }

    long FindKey(long header, std::string_view key) const
    {
        size_t end = SectionEnd(header);
        for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
            std::string_view k, v;
            if (KeyValue(lines[i], k, v) && SameName(k, key)) return static_cast<long>(i);
        }
        return -1;
    }
};

bool ReadWholeFd(int fd, std::string& out)
{
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

bool ReadFile(const char* fileName, TIniText& ini)
{
    ini = TIniText();
    if (!fileName) return false;
    int fd = open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    bool ok = ReadWholeFd(fd, text);
    close(fd);
    if (ok) ini.Parse(text);
    return ok;
}

// The reading of one file that a TProfileSnapshot keeps.
struct TSnapshot {
    std::mutex lock;
    bool active = false;
    std::string fileName;
    TIniText ini;
};

TSnapshot& Snapshot()
{
    static TSnapshot* snapshot = new TSnapshot;  // never destroyed: usable until the process ends
    return *snapshot;
}

// The text of fileName: the snapshot's when one is held for that name, else read now. The lock
// guards the snapshot while the caller reads from it.
const TIniText& ReadProfile(const char* fileName, TIniText& own, std::unique_lock<std::mutex>& guard)
{
    TSnapshot& snapshot = Snapshot();
    guard = std::unique_lock<std::mutex>(snapshot.lock);
    if (snapshot.active && fileName && snapshot.fileName == fileName)
        return snapshot.ini;
    guard.unlock();
    ReadFile(fileName, own);
    return own;
}

// After a write: the snapshot of that file becomes the text now in it.
void UpdateSnapshot(const char* fileName, const TIniText& written)
{
    TSnapshot& snapshot = Snapshot();
    std::lock_guard<std::mutex> guard(snapshot.lock);
    if (snapshot.active && snapshot.fileName == fileName)
        snapshot.ini = written;
}

DWORD CopyOut(std::string_view text, char* buffer, DWORD size)
{
    if (!buffer || size == 0) return 0;
    size_t n = std::min<size_t>(text.size(), size - 1);
    if (n > 0) memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size)
{
    if (!buffer || size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    size_t used = 0;  // bytes written, not counting the list's final zero
    for (const std::string& name : names) {
        if (used + name.size() + 1 > size - 1) {
            // Cut short: fill what fits and end with two zeros.
            size_t room = size - 2 - used;
            memcpy(buffer + used, name.data(), std::min(room, name.size()));
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        memcpy(buffer + used, name.data(), name.size());
        used += name.size();
        buffer[used++] = '\0';
    }
    buffer[used] = '\0';
    if (names.empty() && size >= 2) buffer[1] = '\0';
    return static_cast<DWORD>(used);
}

bool HasLineBreak(const char* s)
{
    return s && strpbrk(s, "\r\n") != nullptr;
}

// Opens fileName (creating it when missing) and holds an exclusive flock on the file that the
// name refers to when the lock is granted (another writer may have renamed a new file over it
// while we waited). Returns the descriptor or -1.
int LockProfile(const char* fileName)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int fd = open(fileName, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        int rc;
        do rc = flock(fd, LOCK_EX); while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            close(fd);
            return -1;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(fileName, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        close(fd);
    }
    return -1;
}

bool ReplaceFile(const char* fileName, int lockedFd, const std::string& text)
{
    std::string tmp;
    int fd = OpenReplacement(fileName, &tmp);
    if (fd < 0) return false;
    struct stat st;
    // A file with nothing in it yet (the first start's) is replaced without waiting for the disk:
    // a crash before the new text is on the disk has nothing of it to lose.
    bool heldText = true;
    if (fstat(lockedFd, &st) == 0) {
        fchmod(fd, st.st_mode & 07777);
        heldText = st.st_size > 0;
    }
    const bool written = WriteAllBytes(fd, text.data(), text.size());
    return FinishReplacement(fd, tmp, fileName, written, heldText);
}

TIniText ReparsedText(const std::string& text)
{
    TIniText ini;
    ini.Parse(text);
    return ini;
}

}  // namespace

TProfileSnapshot::TProfileSnapshot(const char* fileName)
{
    TSnapshot& snapshot = Snapshot();
    std::lock_guard<std::mutex> guard(snapshot.lock);
    if (snapshot.active || !fileName)
        return;
    ReadFile(fileName, snapshot.ini);
    snapshot.fileName = fileName;
    snapshot.active = fActive = true;
}

TProfileSnapshot::~TProfileSnapshot()
{
    if (!fActive)
        return;
    TSnapshot& snapshot = Snapshot();
    std::lock_guard<std::mutex> guard(snapshot.lock);
    snapshot.active = false;
    snapshot.fileName.clear();
    snapshot.ini = TIniText();
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* fileName)
{
    TIniText own;
    std::unique_lock<std::mutex> guard;
    const TIniText& ini = ReadProfile(fileName, own, guard);
    if (!section) {
        std::vector<std::string> names;
        for (const std::string& line : ini.lines) {
            std::string_view name;
            if (TIniText::SectionName(line, name)) names.emplace_back(name);
        }
        return CopyList(names, buffer, size);
    }
    long header = ini.FindSection(section);
    if (!key) {
        std::vector<std::string> names;
        if (header >= 0) {
            size_t end = ini.SectionEnd(header);
            for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
                std::string_view k, v;
                if (TIniText::KeyValue(ini.lines[i], k, v)) names.emplace_back(k);
            }
        }
        return CopyList(names, buffer, size);
    }
    long line = header >= 0 ? ini.FindKey(header, key) : -1;
    if (line < 0) {
        std::string_view fallback = defaultValue ? std::string_view(defaultValue) : std::string_view();
        size_t last = fallback.find_last_not_of(kBlanks);
        fallback = last == std::string_view::npos ? std::string_view() : fallback.substr(0, last + 1);
        return CopyOut(fallback, buffer, size);
    }
    std::string_view k, v;
    TIniText::KeyValue(ini.lines[static_cast<size_t>(line)], k, v);
    return CopyOut(v, buffer, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName)
{
    if (!section || !key) return static_cast<UINT>(defaultValue);
    TIniText own;
    std::unique_lock<std::mutex> guard;
    const TIniText& ini = ReadProfile(fileName, own, guard);
    long header = ini.FindSection(section);
    long line = header >= 0 ? ini.FindKey(header, key) : -1;
    if (line < 0) return static_cast<UINT>(defaultValue);
    std::string_view k, v;
    TIniText::KeyValue(ini.lines[static_cast<size_t>(line)], k, v);
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    unsigned long long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = (n * 10 + static_cast<unsigned>(v[i] - '0')) & 0xFFFFFFFFull;
    UINT result = static_cast<UINT>(n);
    return negative ? 0u - result : result;
}

namespace {

// The section name of a write, or false when it would break the file's line structure.
bool ValidSection(const char* section, std::string_view& name)
{
    name = Trim(section);
    return !name.empty() && !HasLineBreak(section) && !strchr(section, ']');
}

// The key name of a write, or false when it would break the file's line structure.
bool ValidKey(const char* key, std::string_view& name)
{
    name = Trim(key);
    return !name.empty() && !HasLineBreak(key) && !strchr(key, '=') && name[0] != '[' && name[0] != ';' &&
           name[0] != '#';
}

// Sets (or with a null value deletes) key in section of ini.
void SetKey(TIniText& ini, std::string_view sectionName, std::string_view keyName, const char* value)
{
    long header = ini.FindSection(sectionName);
    if (!value) {
        long line = header >= 0 ? ini.FindKey(header, keyName) : -1;
        if (line >= 0) ini.lines.erase(ini.lines.begin() + line);
        return;
    }
    std::string keyText(keyName);
    const std::string cr = ini.crlf ? "\r" : "";
    if (header < 0) {
        if (!ini.lines.empty() && !Trim(ini.lines.back()).empty()) ini.lines.push_back(cr);
        ini.lines.push_back("[" + std::string(sectionName) + "]" + cr);
        ini.lines.push_back(keyText + "=" + value + cr);
    } else {
        long line = ini.FindKey(header, keyName);
        if (line >= 0) {
            // Keep the key as it is spelled in the file; replace only the value.
            std::string& text = ini.lines[static_cast<size_t>(line)];
            size_t end = text.size();
            while (end > 0 && text[end - 1] == '\r') --end;
            text = text.substr(0, text.find('=') + 1) + value + text.substr(end);
        } else {
            // Behind the last non-blank line of the section.
            size_t at = ini.SectionEnd(header);
            while (at > static_cast<size_t>(header) + 1 && Trim(ini.lines[at - 1]).empty()) --at;
            ini.lines.insert(ini.lines.begin() + static_cast<long>(at), keyText + "=" + value + cr);
        }
    }
    ini.finalNewline = true;
}

// Reads fileName under its lock, lets change alter the text and replaces the file when the text
// changed. The snapshot of the file becomes what it holds after.
template <typename Change>
BOOL RewriteProfile(const char* fileName, Change change)
{
    int fd = LockProfile(fileName);
    if (fd < 0) return FALSE;
    std::string before;
    if (!ReadWholeFd(fd, before)) {
        close(fd);
        return FALSE;
    }
    TIniText ini;
    ini.Parse(before);
    change(ini);
    std::string after = ini.Join();
    bool ok = after == before || ReplaceFile(fileName, fd, after);
    // What the file holds now (the unchanged text when the replacement failed).
    UpdateSnapshot(fileName, ok ? ini : ReparsedText(before));
    close(fd);
    return ok ? TRUE : FALSE;
}

}  // namespace

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName)
{
    if (!fileName || !*fileName) return FALSE;
    if (!section) return TRUE;  // nothing to write: every write is on disc already
    std::string_view sectionName;
    if (!ValidSection(section, sectionName)) return FALSE;
    std::string_view keyName;
    if (key && !ValidKey(key, keyName)) return FALSE;
    if (HasLineBreak(value)) return FALSE;

    struct stat st;
    if ((!key || !value) && stat(fileName, &st) != 0 && errno == ENOENT) return TRUE;  // nothing to delete
    return RewriteProfile(fileName, [&](TIniText& ini) {
        if (key) {
            SetKey(ini, sectionName, keyName, value);
            return;
        }
        long header = ini.FindSection(sectionName);
        if (header >= 0) {
            size_t end = ini.SectionEnd(header);
            ini.lines.erase(ini.lines.begin() + header, ini.lines.begin() + static_cast<long>(end));
        }
    });
}

BOOL WritePrivateProfileStrings(const char* section, const TProfileValue* values, size_t count, const char* fileName)
{
    if (!fileName || !*fileName || !section || (count > 0 && !values)) return FALSE;
    std::string_view sectionName;
    if (!ValidSection(section, sectionName)) return FALSE;
    std::vector<std::string_view> keyNames(count);
    for (size_t i = 0; i < count; ++i)
        if (!values[i].key || !ValidKey(values[i].key, keyNames[i]) || HasLineBreak(values[i].value)) return FALSE;
    if (count == 0) return TRUE;
    struct stat st;
    if (std::all_of(values, values + count, [](const TProfileValue& v) { return !v.value; }) &&
        stat(fileName, &st) != 0 && errno == ENOENT)
        return TRUE;  // nothing to delete
    return RewriteProfile(fileName, [&](TIniText& ini) {
        for (size_t i = 0; i < count; ++i) SetKey(ini, sectionName, keyNames[i], values[i].value);
    });
}
