// The INI profile functions: a small reader and writer of "[section]" / "key=value" files.
// Section and key names compare without regard to ASCII case; values are returned raw (only the
// blanks around them are dropped: backslashes, commas and quotes stay); lines that are not
// touched (comments, blank lines, other keys) keep their text and order. Each write is a
// read-modify-write of one key under an exclusive flock on the file, written to a temporary file
// in the same folder and renamed over the old one, so that several running copies can share a
// file: readers always see a whole file, and writers of different keys never lose each other's
// values. Missing files read as empty; the first write creates them.
//
// A program that reads many keys in a row (its start-up) holds a TProfileSnapshot for that file:
// the file is then read once, and the reads are answered from that reading. Writes still read,
// change and replace the file under the lock, so that the keys other copies wrote meanwhile are
// kept; the snapshot then becomes the text that was written.
#pragma once

#include "platform/core/types.h"

// Copies the value of key in section (or defaultValue when absent; null means "") into buffer,
// truncated to size - 1 bytes and zero-terminated; returns the number of bytes copied.
// With a null section: the names of all sections; with a null key: the names of all keys of the
// section; each name zero-terminated and the list ended by a second zero (the count returned
// excludes that last zero; a list cut short returns size - 2).
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* fileName);

// The value of key read as a decimal number (optional sign, leading blanks skipped, reading stops
// at the first non-digit; a value without digits reads as 0), or defaultValue when absent.
UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);

// Sets key in section to value, adding the section and key when they are missing. A null value
// deletes the key; a null key deletes the section with all its lines. Returns false when the
// file cannot be written or when a name or the value would break the file's line structure
// (a line break anywhere, "=" in a key, "]" in a section name, an empty section or key name).
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// One key and its value for WritePrivateProfileStrings (a null value deletes the key).
struct TProfileValue {
    const char* key;
    const char* value;
};

// Sets the keys of section in order, as one WritePrivateProfileString call each would, in one
// read-modify-write of the file under one lock (the file is replaced once, and only when its text
// changes). Returns false, and writes nothing, when a name or a value would be refused, when a key
// is null or when the file cannot be written.
BOOL WritePrivateProfileStrings(const char* section, const TProfileValue* values, size_t count, const char* fileName);

// While it lives, reads of fileName (the same name) come from one reading of the file, refreshed
// by each write of this process to it. One at a time per process; a second one made while the
// first lives does nothing.
class TProfileSnapshot {
public:
    explicit TProfileSnapshot(const char* fileName);
    ~TProfileSnapshot();
    TProfileSnapshot(const TProfileSnapshot&) = delete;
    TProfileSnapshot& operator=(const TProfileSnapshot&) = delete;

private:
    bool fActive = false;
};
