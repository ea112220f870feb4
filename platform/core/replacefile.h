// Replacing a file whole: the new bytes go into a temporary file beside it, named
// "<file>.KSxxxxxx.TMP" (six unpredictable letters), which its writer keeps locked while it writes
// and renames over the file once the bytes are synced. A replacement that fails removes its
// temporary file and leaves the file as it was; one that was killed leaves its temporary file,
// which the next replacement of the file removes once no writer holds it (its process gone, on
// this machine or another that shares the folder).
//
// Where no temporary file can be made beside the file (a folder this user may not write, in
// which the file itself may be written), the file is written in place: each step is checked,
// but a write that fails midway leaves it torn.
#pragma once

#include <cstddef>
#include <string>

// Makes the temporary file of a replacement of path, created anew (never through a link) with the
// permission bits of path when it exists, else those a new file gets, and first removes the
// temporary files killed replacements of path left. A link in path's place stays: the file it
// names is replaced. Its descriptor, or -1 with errno set; its name in *temp, which is empty when
// the file itself is written in place (its old bytes are then written over from the start). A
// folder in the file's place is not replaced (EISDIR).
int OpenReplacement(const char* path, std::string* temp);

// Makes a new temporary file for a replacement of path beside path itself (a link there is not
// followed), locked as OpenReplacement's is, without removing leftovers and never falling back to
// the file itself: its descriptor, or -1 with errno set; its name in *temp.
int OpenTemporaryBeside(const std::string& path, std::string* temp);

// Writes every byte to fd; false with errno set when a write failed.
bool WriteAllBytes(int fd, const char* bytes, size_t size);

// Ends a replacement begun with OpenReplacement: unless written is false, syncs fd (when sync),
// renames temp over path, closes fd and syncs the folder (in place: cuts the file where the
// writing ended, syncs and closes it). On any failure temp is removed and the result is false
// with errno set (EIO when written was false and nothing said why).
bool FinishReplacement(int fd, const std::string& temp, const char* path, bool written, bool sync = true);

// Removes the temporary files of replacements of path that no writer holds.
void RemoveStaleReplacements(const char* path);

// What became of a temporary file RemoveUnheldTemporary was asked to remove.
enum class TLeftover { kRemoved, kMissing, kKept };

// Removes the file `name` of the folder open as dir when it is a temporary file no running save
// holds: a regular file of this user (never a link) that can be locked, still under that name.
TLeftover RemoveUnheldTemporary(int dir, const char* name);

// Makes the names in folder durable (a file renamed into it, say).
void SyncFolder(const std::string& folder);
