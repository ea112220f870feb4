// A compiled copy of the language definitions, so that a start whose definition files are as they
// were does not open the XML parser module at all.
//
// For each definition file it holds what the parser module read from it (the rules and the
// problems found, in order), with the file's size and modification time. A file whose size or
// time differs is read again. The cache file names the build of the program that wrote it (the
// program file's and the parser module's size and time); a cache of another build, a damaged, cut
// short or foreign file is ignored as a whole and written anew. It is written to a temporary file
// beside it and renamed over it, so that a reader never sees half a cache and two programs
// writing at once leave one whole cache or the other.
//
// A compiled copy also ships beside the program's own definitions (ShippedPath), made when the
// program is built: a start that finds a definition neither in the user's cache (the first start,
// or the first after an update, whose program file the cache does not name) takes it from there
// when the file has the same contents, without opening the parser module, and keeps it in the
// user's cache. The shipped copy names the definition files by name and their contents by size and
// digest, and the build by the parser module's build ID, so that it holds wherever the program is
// installed, stripped or not, and whatever time its files were given.
#pragma once

#include "syntax/langdefparse.h"
#include "platform/core/cstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TLanguageDefinitionCache {
public:
    // A cache kept in the file at path; build names the program that reads and writes it.
    TLanguageDefinitionCache(const CString& path, std::string build);

    // Reads the cache file; a missing, damaged or foreign one leaves the cache empty (no message).
    void Load();
    // What the parser read from the definition file at path when it had this size and time; null
    // when the cache does not hold it so.
    const langdefparse::Result* Find(const CString& path, int64_t size, int64_t seconds, int64_t nanoseconds);
    // Keeps what the parser read from the file at path with this size and time.
    void Store(const CString& path, int64_t size, int64_t seconds, int64_t nanoseconds,
               const langdefparse::Result& result);
    // Writes the cache file when it would change: the definitions found or stored since Load,
    // without those of files not asked for. False when it could not be written (the old one stays).
    bool Save();

    // What the parser read from the definition file at path whose contents are bytes, from the
    // shipped copy beside it; null when the copy is missing, of another build, damaged, or does
    // not hold these contents.
    const langdefparse::Result* FindShipped(const CString& path, const std::string& bytes);

    // The cache's file in the user folder.
    static CString DefaultPath();
    // The build of the running program: its file and the parser module it would open.
    static std::string ProgramBuild();
    // The shipped copy's file for the definitions in folder, and the build it must name: the
    // parser module's (ModuleIdentity).
    static CString ShippedPath(const CString& folder);
    static std::string ShippedBuild();
    // The identity of a build of the parser module from the bytes of its file: the build ID its
    // linker wrote, which stays when the file is stripped (as packages are) or otherwise copied
    // into place; without one, the file's size and digest.
    static std::string ModuleIdentity(const std::string& bytes);
    // The digest a shipped copy keeps of a definition file's contents.
    static int64_t ContentDigest(const std::string& bytes);
    // The whole contents of the regular file at path, read to its end; false when it cannot be
    // opened or read, or holds more than the largest cache file.
    static bool ReadFile(const char* path, std::string& bytes);
    // Reads every definition file (*.xml) of folder with the parser module and writes the shipped
    // copy of those that read without an error to output; false (with the reason in error) when a
    // file cannot be read or the copy cannot be written. For the build.
    static bool WriteShipped(const CString& folder, const CString& output, CString& error);

    // The cache's bytes and the reverse, for the tests: Decode is false (entries untouched) for
    // anything but a whole cache of this build.
    std::string Encode() const;
    bool Decode(const std::string& bytes);

private:
    struct Entry {
        int64_t size = 0;
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
        bool used = false;
        langdefparse::Result result;
    };

    CString fPath;
    std::string fBuild;
    std::map<std::string, Entry> fEntries;
    bool fChanged = false;
    // The shipped copies read so far, by folder.
    std::map<std::string, std::unique_ptr<TLanguageDefinitionCache>> fShipped;
};
