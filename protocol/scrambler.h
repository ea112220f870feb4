// CCrypt, the password scrambler shared by the client (login packets, the connection template
// file) and the stand-in host server. Version 1 is a byte substitution whose result also depends
// on the byte's position i (from 0):
//   Encode: out = kCryptSubstitution[in] + i (mod 256)
//   Decode: in  = kCryptInverse[(out - i) mod 256]
// It hides a password from a casual look only; it is not encryption. Every operation works in
// place and keeps the length; zero bytes are ordinary bytes.
#pragma once

#include "platform/core/cstring.h"

#include <cstdint>

// The fixed substitution table (a permutation of 0..255) and its inverse.
extern const unsigned char kCryptSubstitution[256];
extern const unsigned char kCryptInverse[256];

class CCrypt {
public:
    // Only version 1 exists; any other version is a programming error that ends the program
    // (after reporting through the handler set with SetCryptFailureHandler).
    explicit CCrypt(int32_t version);
    virtual ~CCrypt();

    virtual void Encode(char* text, int length);
    virtual void Encode(CString* text);
    virtual void Encode(unsigned char* bytes, int length);
    virtual void Decode(char* text, int length);
    virtual void Decode(CString* text);
    virtual void Decode(unsigned char* bytes, int length);

private:
    int32_t fVersion;
};

// Receives the text of a fatal scrambler check before the program ends (the client routes it to its
// internal-check log). Null restores the default, which writes the text to standard error.
typedef void (*TCryptFailureHandler)(const char* message);
void SetCryptFailureHandler(TCryptFailureHandler handler);
