// The served folder as the host's file system: host names and paths mapped below the root,
// the side store of attributes plain files lack, reading and writing files in their record
// format, and directory listings.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// Attributes of one host file kept in the side store.
struct THostFileAttributes
{
    int fileCode = 0;          // MPE file code, 0 = none
    int recordLength = 0;      // fixed record length, 0 = variable
    char format = 'n';         // 'n' newline-delimited, 'f' fixed length with newlines, 'b' records back to back
    int language = -1;         // language code, -1 = from the name
    bool numbered = false;     // lines carry host line numbers
    bool workFile = false;     // host-editor work file: every change is written through
    int width = 0;             // document width chosen by the user, 0 = default
    int showTags = 0;          // COBOL change tags shown
    int dateFormat = 0;        // change tag date format
    std::string tagPrefix, tagSuffix;
    int currentLine = 0;       // line to show first at the next open
    std::string tabs;          // compressed tab bitmap last sent by a client
    bool convertTabs = false;

    bool operator==(const THostFileAttributes&) const = default;
};

// Result of resolving a host name.
struct THostName
{
    std::string hostPath;      // canonical host path: "/dir/file", "/ACCOUNT/GROUP/FILE"; directories end in "/"
    std::string localPath;     // the path on this machine
    int error = 0;             // server error code when the name cannot be used
    std::string errorText;
};

// One line of a directory listing.
struct THostDirEntry
{
    std::string name;
    int type = 1, size = 0, recordLength = 0, date = 0, time = 0, fileCode = 0;
};

class THostStore
{
public:
    // root must be an existing folder. mpe chooses the MPE naming rules.
    bool Open(const std::string& root, bool mpe, std::string& error);

    bool IsMpe() const { return fMpe; }
    const std::string& Root() const { return fRoot; }

    // Resolves a file name against the working directory (a host directory path ending in "/").
    THostName ResolveFile(const std::string& cwd, const std::string& name) const;
    // Resolves a directory name; the host path ends in "/". An empty name is the working directory.
    THostName ResolveDirectory(const std::string& cwd, const std::string& name) const;
    // Maps a canonical host path to the local path.
    std::string LocalPath(const std::string& hostPath) const;
    // Whether the local path (or its nearest existing parent) lies inside the root after following links.
    bool InsideRoot(const std::string& localPath) const;

    // "GROUP.ACCOUNT" of an MPE group directory path "/ACCOUNT/GROUP/", else empty.
    std::string GroupAccountOf(const std::string& hostDir) const;

    // Side store.
    THostFileAttributes GetAttributes(const std::string& hostPath) const;
    bool HasAttributes(const std::string& hostPath) const;
    // Written to disk at once, or with later by SaveChangedAttributes (the server does that after
    // the replies of a pass have gone out: the write waits for the disk).
    bool SetAttributes(const std::string& hostPath, const THostFileAttributes& attrs, std::string& error,
                       bool later = false);
    bool SaveChangedAttributes(std::string& error);
    // Reads the side store again from disk (another process may have written it).
    bool ReloadAttributes(std::string& error);

    // Lists a directory (host path ending in "/") filtered by a wildcard ("*"/"@", "?", "#").
    bool List(const std::string& hostDir, const std::string& wildcard, std::vector<THostDirEntry>& entries,
              int& errorCode, std::string& errorText) const;

    // Language code guessed from a file name when the side store has none.
    static int LanguageFromName(const std::string& name);

    // Name of the side-store folder below the root; never served.
    static const char* SideStoreName() { return ".yarlo-hostd"; }

private:
    bool SaveAttributes(std::string& error) const;
    THostName Normalize(const std::string& cwd, const std::string& name, bool directory) const;

    std::string fRoot;        // absolute, no trailing "/"
    std::string fRealRoot;    // the root with links resolved
    bool fMpe = false;
    std::map<std::string, THostFileAttributes> fAttributes;
    bool fUnsaved = false;
};

// Writes all the bytes to the descriptor, going on after interrupted writes; false on an error.
bool WriteAll(int fd, const char* data, size_t size);

// Reads a file in its record format into lines. Lines longer than maxLine are folded and
// foldedAt gets the first folded line (-1 when none). False with a message when unreadable.
bool ReadHostLines(const std::string& localPath, const THostFileAttributes& attrs, int maxLine,
                   std::vector<std::string>& lines, int& foldedAt, std::string& error);

// Writes lines in the record format through a temporary file in the same folder, flushed to
// disk and renamed over the target, so the target is always either the old or the new file.
bool WriteHostLines(const std::string& localPath, const THostFileAttributes& attrs,
                    const std::vector<std::string>& lines, std::string& error);

// Called halfway through writing a temporary file (tests: simulate a crash or a full disk).
// Returning false makes the write fail as a write error would.
extern std::function<bool()> gHostSaveFault;

// Modification stamp of a file (time and size), for the time-stamp check on save.
struct THostStamp
{
    long long seconds = 0, nanos = 0, size = -1;
    bool operator==(const THostStamp&) const = default;
};
THostStamp HostFileStamp(const std::string& localPath);
