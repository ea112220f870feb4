/*
 * Keeps a folder of the local disk available under host-style paths, together with a side file of
 * per-file attributes. Opening resolves the root to its real path, clears abandoned temporary
 * files and loads the attributes, so it has to come before name resolution or listing. A client
 * name is turned into an absolute host path, then into a local path that is checked against the
 * root, links included. The host path is also the key into the in-memory attribute table, which
 * listings and saves share. The free functions at the end convert between file bytes and text
 * lines, and their writes go through the same temporary-file-and-rename step as the attribute
 * file.
 */
#include "hostserver/hoststore.h"

#include "hostserver/hostlines.h"
#include "hostserver/hostusers.h"
#include "platform/core/byteorder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// Optional hook that AtomicWrite calls once, with half of the bytes written. Returning false makes
// that save fail as an I/O error; when the hook is empty, saves run straight through.
std::function<bool()> gHostSaveFault;

// write may accept fewer bytes than asked, so the loop advances by what was taken until nothing is
// left. On false, errno still holds the cause, which AtomicWrite puts in its message.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal arriving before a byte was written is not a failure; the same range is
            // tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Makes a string fit for one field of the attribute file. Blanks, control bytes, non-ASCII bytes
// and the separators '%', ';' and '=' become '%' plus two hex digits, so a stored value cannot end
// its field or line early. A space (0x20) gives "%20", from high nibble 2 and low nibble 0.
std::string Escape(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and the
    // shift would index outside the hex table.
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == ';' || c == '=') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses Escape. A '%' without two characters after it is copied as it stands.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            char buf[3] = {s[i + 1], s[i + 2], 0};
            out += static_cast<char>(std::strtol(buf, nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Writes bytes to path through a temporary file and rename, with the file and its folder
// flushed to disk. mode is used for a new file.
bool AtomicWrite(const std::string& path, const std::string& bytes, mode_t mode, std::string& error)
{
    size_t slash = path.rfind('/');
    // The temporary file goes into the target's own folder because rename cannot cross file
    // systems. For "/a/b" the folder is "/a"; for "/b" the slash itself is kept, giving "/".
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    static int counter = 0;
    // Process id and counter keep names apart between processes and between saves of one process.
    // RemoveLeftovers relies on the id to tell whether the writer still runs, and List hides names
    // with this marker.
    std::string temp = dir + "/." + base + ".yarlo-tmp." + std::to_string(getpid()) + "." + std::to_string(++counter);

    struct stat st {};
    // An existing file passes its permission bits on to the replacement, so the caller's mode
    // counts just for a new file.
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    size_t half = bytes.size() / 2;
    bool ok = WriteAll(fd, bytes.data(), half);
    if (ok && gHostSaveFault && !gHostSaveFault()) {
        ok = false;
        errno = EIO;
    }
    // The && chain stops at the first failed step, which leaves that step's errno intact for the
    // copy taken below.
    ok = ok && WriteAll(fd, bytes.data() + half, bytes.size() - half);
    // open reduces the mode by the process umask; fchmod sets the exact bits.
    ok = ok && ::fchmod(fd, mode) == 0;
    // The data must reach the disk before the rename, or a crash could leave the final name
    // pointing at incomplete contents.
    ok = ok && ::fsync(fd) == 0;
    // close and unlink may change errno, so the cause is kept before either runs.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error = std::string("write failure: ") + std::strerror(saved);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        saved = errno;
        ::unlink(temp.c_str());
        error = std::string("cannot replace the file: ") + std::strerror(saved);
        return false;
    }
    // The rename is a change to the folder, so the folder is flushed too. The result does not
    // alter the return value, since the new file is already in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Host wildcard: "*" or "@" any run, "?" one character, "#" one digit.
bool WildMatch(const char* pattern, const char* name, bool caseBlind)
{
    for (;;) {
        char p = *pattern;
        if (p == '\0')
            return *name == '\0';
        if (p == '*' || p == '@') {
            // The rest of the pattern is tried at each position, including the end of the name, so
            // a run may be empty. The loop leaves only by returning.
            for (const char* n = name;; ++n) {
                if (WildMatch(pattern + 1, n, caseBlind))
                    return true;
                if (*n == '\0')
                    return false;
            }
        }
        if (*name == '\0')
            return false;
        if (p == '?') {
        } else if (p == '#') {
            if (!std::isdigit(static_cast<unsigned char>(*name)))
                return false;
        } else if (caseBlind ? std::toupper(static_cast<unsigned char>(p)) != std::toupper(static_cast<unsigned char>(*name))
                             : p != *name) {
            return false;
        }
        ++pattern;
        ++name;
    }
}

// Removes the temporary files that saves cut short (the server ended halfway) left below dir.
// A file of a save still running in another process is left alone. Links are not followed.
void RemoveLeftovers(const std::string& dir, int depth)
{
    // Bounds the recursion on very deep trees; folders further down are not searched.
    if (depth > 64)
        return;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    // Subfolders are collected first and visited after closedir, so one directory handle is open
    // at a time whatever the depth.
    std::vector<std::string> folders;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            folders.push_back(path);
            continue;
        }
        long pid = -1;
        if (!S_ISREG(st.st_mode) || !IsHostTempName(name, pid))
            continue;
        // Signal 0 delivers nothing and just tests whether the process exists; EPERM means it
        // exists under another user. A file carrying this process's own id is treated as a
        // leftover, since an ended server may have had the same id.
        bool running = pid > 0 && pid != static_cast<long>(::getpid()) &&
                       (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        if (!running)
            ::unlink(path.c_str());
    }
    ::closedir(d);
    for (const std::string& f : folders)
        RemoveLeftovers(f, depth + 1);
}

} // namespace

bool THostStore::Open(const std::string& root, bool mpe, std::string& error)
{
    char resolved[PATH_MAX];
    struct stat st {};
    if (root.empty() || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !::realpath(root.c_str(), resolved)) {
        error = "the served folder " + root + " does not exist or is not a folder";
        return false;
    }
    // Stored in resolved form because InsideRoot compares it with realpath results; a root given
    // through a link would otherwise match none of them.
    fRealRoot = resolved;
    fRoot = fRealRoot;
    fMpe = mpe;
    RemoveLeftovers(fRoot, 0);
    return ReloadAttributes(error);
}

// Maps a host path to its place on disk by prefixing the root. Trailing slashes are dropped, so
// "/SYS/PUB/" and "/SYS/PUB" give the same local path.
std::string THostStore::LocalPath(const std::string& hostPath) const
{
    std::string p = hostPath;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p == "/")
        return fRoot;
    return fRoot + p;
}

// Tells whether a path, after following links, lies in the served folder. For a path that does not
// exist yet, the nearest existing parent decides, so a file about to be created can be checked as
// well.
bool THostStore::InsideRoot(const std::string& localPath) const
{
    std::string p = localPath;
    for (;;) {
        char resolved[PATH_MAX];
        if (::realpath(p.c_str(), resolved)) {
            std::string r = resolved;
            // The added slash keeps a sibling out: with root "/srv/data", the path "/srv/data2/x"
            // shares the prefix but is refused.
            return r == fRealRoot || r.rfind(fRealRoot + "/", 0) == 0;
        }
        // Climbing to the parent makes sense just for a missing entry; other errors, such as a
        // folder without access, count as outside.
        if (errno != ENOENT)
            return false;
        // A dangling link is not followed further: refuse it.
        struct stat lst {};
        if (::lstat(p.c_str(), &lst) == 0)
            return false;
        size_t slash = p.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return false;
        p = p.substr(0, slash);
    }
}

// Common path behind ResolveFile and ResolveDirectory. It builds an absolute name, removes "." and
// "..", checks the naming rules, and lastly checks the location on disk. On failure the paths stay
// empty and the error code and text are set.
THostName THostStore::Normalize(const std::string& cwd, const std::string& name, bool directory) const
{
    THostName r;
    auto fail = [&](int code, const std::string& text) {
        r = THostName();
        r.error = code;
        r.errorText = text;
        return r;
    };
    // C file calls stop at a zero byte, so the name checked here and the name opened would differ.
    if (name.find('\0') != std::string::npos)
        return fail(44, "the name contains a zero byte");
    std::string full;
    if (fMpe && !name.empty() && name[0] != '/') {
        std::string n = name;
        if (n.rfind("./", 0) == 0)
            n = n.substr(2);
        std::vector<std::string> cw;
        for (const std::string& c : HostSplit(cwd, '/'))
            if (!c.empty())
                cw.push_back(c);
        if (n.find('/') == std::string::npos && n.find('.') != std::string::npos) {
            // FILE.GROUP[.ACCOUNT] or, for a directory, GROUP.ACCOUNT.
            std::vector<std::string> parts = HostSplit(HostUpper(n), '.');
            for (const std::string& p : parts)
                if (!HostIsMpeName(p))
                    return fail(44, "bad MPE name " + name);
            if (directory) {
                if (parts.size() != 2)
                    return fail(44, "bad MPE group name " + name);
                full = "/" + parts[1] + "/" + parts[0] + "/";
            } else {
                if (parts.size() > 3)
                    return fail(45, "extra characters after the MPE name " + name);
                if (parts.size() == 2 && cw.empty())
                    return fail(44, "no current account for " + name);
                // With current directory "/SYS/WORK/", the name "file.pub" has two parts, takes
                // account SYS and becomes "/SYS/PUB/FILE". "file.pub.dev" names its own account
                // and becomes "/DEV/PUB/FILE".
                std::string account = parts.size() == 3 ? parts[2] : cw[0];
                full = "/" + account + "/" + parts[1] + "/" + parts[0];
            }
        } else if (!directory && n.find('/') == std::string::npos) {
            // A bare file name needs both an account and a group from the current directory.
            if (cw.size() != 2)
                return fail(44, "no current group for " + name);
            full = "/" + cw[0] + "/" + cw[1] + "/" + HostUpper(n);
        } else {
            full = cwd + n;
        }
    } else if (name.empty()) {
        if (!directory)
            return fail(8, "no file name given");
        full = cwd;
    } else if (name[0] == '/') {
        full = name;
    } else {
        full = cwd + (cwd.empty() || cwd.back() == '/' ? "" : "/") + name;
    }
    // MPE names ignore case. Folding here gives one spelling per file, which the attribute lookup
    // by host path depends on.
    if (fMpe)
        full = HostUpper(full);

    std::vector<std::string> stack;
    for (const std::string& c : HostSplit(full, '/')) {
        if (c.empty() || c == ".")
            continue;
        if (c == "..") {
            // Climbing above the top is an error rather than being held at "/".
            if (stack.empty())
                return fail(44, "the name leads outside the served folder");
            stack.pop_back();
            continue;
        }
        // Tested while the stack is empty, so it covers the top level, also after "..", as in
        // "/x/../" followed by the reserved name. The same name deeper down is an ordinary one.
        if (stack.empty() && c == SideStoreName())
            return fail(44, "the name is reserved");
        stack.push_back(c);
    }
    if (fMpe) {
        for (const std::string& c : stack)
            if (!HostIsMpeName(c))
                return fail(44, "bad MPE name component " + c);
        // An MPE file is exactly account, group and file. A directory may be the root, an account
        // or a group, hence zero to two components.
        if (directory ? stack.size() > 2 : stack.size() != 3)
            return fail(44, "bad MPE name " + name);
    } else if (!directory && stack.empty()) {
        return fail(50, "the requested file is a directory");
    }
    // "/" and the components between slashes; a directory ends with a slash.
    std::string host(1, '/');
    for (size_t i = 0; i < stack.size(); ++i) {
        if (i > 0)
            host += '/';
        host += stack[i];
    }
    if (directory && !stack.empty())
        host += '/';
    r.hostPath = host;
    r.localPath = LocalPath(host);
    // The ".." handling above works on text alone; this test catches links on disk that point
    // elsewhere.
    if (!InsideRoot(r.localPath))
        return fail(44, "the name leads outside the served folder");
    return r;
}

THostName THostStore::ResolveFile(const std::string& cwd, const std::string& name) const
{
    return Normalize(cwd, name, false);
}

THostName THostStore::ResolveDirectory(const std::string& cwd, const std::string& name) const
{
    return Normalize(cwd, name, true);
}

// Turns a group directory into the MPE order, so "/SYS/PUB/" gives "PUB.SYS". Other depths, and
// stores not in MPE mode, give an empty string.
std::string THostStore::GroupAccountOf(const std::string& hostDir) const
{
    if (!fMpe)
        return std::string();
    std::vector<std::string> parts;
    for (const std::string& c : HostSplit(hostDir, '/'))
        if (!c.empty())
            parts.push_back(c);
    if (parts.size() != 2)
        return std::string();
    return parts[1] + "." + parts[0];
}

// A file without an entry yields default attributes; HasAttributes tells the two cases apart.
THostFileAttributes THostStore::GetAttributes(const std::string& hostPath) const
{
    auto it = fAttributes.find(hostPath);
    return it == fAttributes.end() ? THostFileAttributes() : it->second;
}

bool THostStore::HasAttributes(const std::string& hostPath) const
{
    return fAttributes.count(hostPath) != 0;
}

// Unchanged attributes cause no disk write. With later set, the change stays in memory until
// SaveChangedAttributes runs, which lets several changes share one rewrite of the file.
bool THostStore::SetAttributes(const std::string& hostPath, const THostFileAttributes& attrs, std::string& error,
                               bool later)
{
    auto it = fAttributes.find(hostPath);
    if (it != fAttributes.end() && it->second == attrs)
        return true;
    fAttributes[hostPath] = attrs;
    fUnsaved = true;
    return later || SaveChangedAttributes(error);
}

bool THostStore::SaveChangedAttributes(std::string& error)
{
    if (!fUnsaved)
        return true;
    fUnsaved = false;
    return SaveAttributes(error);
}

// Replaces the table with what is on disk, so changes not yet saved are dropped. A missing file
// counts as an empty table.
bool THostStore::ReloadAttributes(std::string& error)
{
    fAttributes.clear();
    fUnsaved = false;
    std::string path = fRoot + "/" + SideStoreName() + "/attributes";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return true;   // nothing stored yet
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        error = "cannot read " + path;
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t space = line.find(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos)
            continue;
        std::string host = Unescape(line.substr(0, space));
        THostFileAttributes a;
        // Splitting comes before unescaping, so a ';' inside a value, stored as "%3B", does not
        // break the field in two.
        for (const std::string& kv : HostSplit(line.substr(space + 1), ';')) {
            size_t eq = kv.find('=');
            if (eq == std::string::npos)
                continue;
            std::string k = kv.substr(0, eq), v = Unescape(kv.substr(eq + 1));
            int i = std::atoi(v.c_str());
            // Unknown keys are ignored and absent ones keep their defaults, so the set of keys may
            // differ between writer and reader.
            if (k == "code") a.fileCode = i;
            else if (k == "reclen") a.recordLength = i;
            else if (k == "format") a.format = v.empty() ? 'n' : v[0];
            else if (k == "language") a.language = i;
            else if (k == "numbered") a.numbered = i != 0;
            else if (k == "work") a.workFile = i != 0;
            else if (k == "width") a.width = i;
            else if (k == "showtags") a.showTags = i;
            else if (k == "datefmt") a.dateFormat = i;
            else if (k == "prefix") a.tagPrefix = v;
            else if (k == "suffix") a.tagSuffix = v;
            else if (k == "line") a.currentLine = i;
            else if (k == "tabs") a.tabs = v;
            else if (k == "convtabs") a.convertTabs = i != 0;
        }
        // ReadHostLines and WriteHostLines branch on 'f' and 'b'; an unknown letter is brought
        // back to 'n', the plain form.
        if (a.format != 'n' && a.format != 'f' && a.format != 'b')
            a.format = 'n';
        // If a host path occurs twice, the later line wins.
        fAttributes[host] = a;
    }
    return true;
}

// Rewrites the whole table, not just the changed entry. Each key written here has a matching
// branch in ReloadAttributes, and the free-text values pass through Escape; a new field needs both
// sides.
bool THostStore::SaveAttributes(std::string& error) const
{
    std::string dir = fRoot + "/" + SideStoreName();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream out;
    out << "# attributes of the served files, one file per line\n";
    for (const auto& [host, a] : fAttributes) {
        out << Escape(host) << " code=" << a.fileCode << ";reclen=" << a.recordLength << ";format=" << a.format
            << ";language=" << a.language << ";numbered=" << (a.numbered ? 1 : 0) << ";work=" << (a.workFile ? 1 : 0)
            << ";width=" << a.width << ";showtags=" << a.showTags << ";datefmt=" << a.dateFormat
            << ";prefix=" << Escape(a.tagPrefix) << ";suffix=" << Escape(a.tagSuffix) << ";line=" << a.currentLine
            << ";tabs=" << Escape(a.tabs) << ";convtabs=" << (a.convertTabs ? 1 : 0) << "\n";
    }
    return AtomicWrite(dir + "/attributes", out.str(), 0600, error);
}

// Picks a language code from the extension, ignoring case: "Main.CPP" gives 11. No extension, an
// unknown one, or a name whose only dot comes first, such as ".profile", gives 7.
int THostStore::LanguageFromName(const std::string& name)
{
    size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return 7;
    std::string ext = base.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, int> byExt = {
        {"f", 1}, {"for", 1}, {"cob", 2}, {"cbl", 2}, {"job", 5}, {"txt", 7}, {"pas", 8}, {"dat", 9},
        {"c", 10}, {"h", 10}, {"cpp", 11}, {"cc", 11}, {"hpp", 11}, {"cxx", 11}, {"htm", 15},
        {"html", 15}, {"xml", 16}, {"java", 17}, {"ksl", 18},
    };
    auto it = byExt.find(ext);
    return it == byExt.end() ? 7 : it->second;
}

// Fills entries with the visible contents of one directory, sorted by name. hostDir must end with
// a slash, because names are appended to it directly to form the attribute key.
bool THostStore::List(const std::string& hostDir, const std::string& wildcard, std::vector<THostDirEntry>& entries,
                      int& errorCode, std::string& errorText) const
{
    entries.clear();
    std::string local = LocalPath(hostDir);
    DIR* d = ::opendir(local.c_str());
    if (!d) {
        errorCode = errno == ENOENT || errno == ENOTDIR ? 33 : 43;
        errorText = (errorCode == 33 ? "no such directory " : "cannot open the directory ") + hostDir;
        return false;
    }
    // The number of components is the level: 0 for the root, 1 for an account, 2 for a group. It
    // decides where the side folder is hidden and what MPE mode shows.
    int depth = 0;
    for (const std::string& c : HostSplit(hostDir, '/'))
        if (!c.empty())
            ++depth;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || (depth == 0 && name == SideStoreName()))
            continue;
        if (name.find(".yarlo-tmp.") != std::string::npos)
            continue;
        std::string path = local + "/" + name;
        struct stat st {};
        // stat follows links, so a link is listed as its target; dangling links and those leading
        // outside the root are left out.
        if (::stat(path.c_str(), &st) != 0 || !InsideRoot(path))
            continue;
        bool isDir = S_ISDIR(st.st_mode);
        if (fMpe) {
            // Accounts and groups are folders, files live only in groups.
            if (!HostIsMpeName(name) || HostUpper(name) != name || (depth < 2) != isDir)
                continue;
        }
        if (!wildcard.empty() && !WildMatch(wildcard.c_str(), name.c_str(), fMpe))
            continue;
        THostDirEntry entry;
        entry.name = name;
        std::string host = hostDir + name;
        THostFileAttributes a = GetAttributes(host);
        // A negative stored language means not set, and the extension decides instead.
        int language = a.language >= 0 ? a.language : LanguageFromName(name);
        // The order sets the priority: a work file stays type 2 even when its language or execute
        // bit would suit a later branch. Languages 4 and 14 come from stored attributes, as
        // LanguageFromName does not return them.
        if (isDir)
            entry.type = 6;
        else if (a.workFile || a.fileCode == 111)
            entry.type = 2;
        else if (language == 2 || language == 4 || language == 14)
            entry.type = 3;
        else if (language == 18)
            entry.type = 4;
        else if (st.st_mode & 0111)
            entry.type = 5;
        else
            entry.type = 1;
        // The entry holds an int, so larger files report INT_MAX rather than a wrapped value.
        entry.size = st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
        entry.recordLength = a.recordLength;
        entry.fileCode = a.fileCode;
        struct tm tmv {};
        time_t t = st.st_mtime;
        if (::gmtime_r(&t, &tmv)) {
            // Date and time are packed as decimal digits in UTC: 14:07:09 becomes 140709. If the
            // conversion fails, both fields keep their initial values.
            entry.date = (tmv.tm_year + 1900) * 10000 + (tmv.tm_mon + 1) * 100 + tmv.tm_mday;
            entry.time = tmv.tm_hour * 10000 + tmv.tm_min * 100 + tmv.tm_sec;
        }
        entries.push_back(entry);
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(), [](const THostDirEntry& a, const THostDirEntry& b) { return a.name < b.name; });
    return true;
}

// Reads a whole file and splits it into lines of at most maxLine bytes, which must be at least 1
// for the folding loop to end. foldedAt receives the index of the first line that had to be split,
// or -1 when none was.
bool ReadHostLines(const std::string& localPath, const THostFileAttributes& attrs, int maxLine,
                   std::vector<std::string>& lines, int& foldedAt, std::string& error)
{
    lines.clear();
    foldedAt = -1;
    int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // st starts zeroed, so when fstat itself failed the directory test is false and errno
        // supplies the text.
        error = S_ISDIR(st.st_mode) ? "the file is a directory" : std::strerror(errno);
        ::close(fd);
        return false;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);

    auto add = [&](std::string line) {
        // With maxLine 80, a first line of 200 bytes becomes pieces of 80, 80 and 40 with foldedAt
        // 0. A line of exactly 80 stays whole.
        while (static_cast<int>(line.size()) > maxLine) {
            if (foldedAt < 0)
                foldedAt = static_cast<int>(lines.size());
            lines.push_back(line.substr(0, static_cast<size_t>(maxLine)));
            line = line.substr(static_cast<size_t>(maxLine));
        }
        lines.push_back(std::move(line));
    };
    // Fixed records without newlines are cut by length: 10 bytes with length 4 give records of 4,
    // 4 and 2. Without a positive length, this format is read by newline like the others.
    if (attrs.format == 'b' && attrs.recordLength > 0) {
        size_t len = static_cast<size_t>(attrs.recordLength);
        for (size_t pos = 0; pos < bytes.size(); pos += len) {
            std::string rec = bytes.substr(pos, len);
            // Removes the padding that WriteHostLines adds, so spaces at the end of a record are
            // not preserved.
            while (!rec.empty() && rec.back() == ' ')
                rec.pop_back();
            add(rec);
        }
        return true;
    }
    size_t pos = 0;
    // A newline ends a line rather than starting another, so "a\n" and "a" both give one line, and
    // an empty file gives none.
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        std::string line = bytes.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (attrs.format == 'f')
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
        add(line);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return true;
}

// Counterpart of ReadHostLines. Plain lines each get a newline, even the last; fixed formats with
// a positive record length are brought to that size, and 'b' has no newline between records.
bool WriteHostLines(const std::string& localPath, const THostFileAttributes& attrs,
                    const std::vector<std::string>& lines, std::string& error)
{
    std::string bytes;
    size_t len = static_cast<size_t>(attrs.recordLength > 0 ? attrs.recordLength : 0);
    for (const std::string& line : lines) {
        if ((attrs.format == 'f' || attrs.format == 'b') && len > 0) {
            // Longer lines are cut and shorter ones padded: with length 8, "ABC" gets five spaces.
            std::string rec = line.substr(0, len);
            rec.resize(len, ' ');
            bytes += rec;
            if (attrs.format == 'f')
                bytes += '\n';
        } else {
            bytes += line;
            bytes += '\n';
        }
    }
    return AtomicWrite(localPath, bytes, 0644, error);
}

// Modification time and size together identify a file's state. If stat fails, the stamp keeps its
// initial values, and no error is reported.
THostStamp HostFileStamp(const std::string& localPath)
{
    THostStamp s;
    struct stat st {};
    if (::stat(localPath.c_str(), &st) == 0) {
        s.seconds = st.st_mtim.tv_sec;
        s.nanos = st.st_mtim.tv_nsec;
        s.size = st.st_size;
    }
    return s;
}
