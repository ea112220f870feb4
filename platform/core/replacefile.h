// Replacing a file whole: the new bytes go into a temporary file beside it, named
// "<file>.<pid>.<n>.tmp", which is synced, closed and renamed over the file once written. A
// replacement that fails removes its temporary file and leaves the file as it was; one that was
// killed leaves its temporary file, which the next replacement of the file removes once the
// process that made it is gone.
#pragma once

#include <cstddef>
#include <string>

// Makes the temporary file of a replacement of path, created anew (never through a link) with the
// permission bits of path when it exists, else those a new file gets, and first removes the
// temporary files killed replacements of path left. A link in path's place stays: the file it
// names is replaced. Its descriptor, or -1 with errno set; its name in *temp. A folder in the
// file's place is not replaced (EISDIR).
int OpenReplacement(const char* path, std::string* temp);

// Writes every byte to fd; false with errno set when a write failed.
bool WriteAllBytes(int fd, const char* bytes, size_t size);

// Ends a replacement begun with OpenReplacement: unless written is false, syncs fd (when sync) and
// closes it and renames temp over path. On any failure temp is removed and the result is false
// with errno set (EIO when written was false and nothing said why).
bool FinishReplacement(int fd, const std::string& temp, const char* path, bool written, bool sync = true);

// Removes "<path>.<pid>.<n>.tmp" and "<path>.<pid>.tmp" files whose process is gone.
void RemoveStaleReplacements(const char* path);
