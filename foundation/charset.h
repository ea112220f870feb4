// Host character-set translators: host files are kept in a host character set (HP Roman-8,
// HP Roman-9, ISO 8859 or a 7-bit national set) while the editor shows and the clipboard holds
// Windows ANSI text. A translator converts bytes both ways through two 256-entry tables and can
// tell whether a text survives the conversion; CShift is the upper-casing table of searches.
#pragma once

#include "platform/core/cobject.h"
#include "platform/core/collections.h"
#include "platform/core/cstring.h"
#include "platform/core/types.h"

class TCoreRorudLine;

// A table entry that marks a character without an equivalent on the other side.
const unsigned char kNoEquivalent = 0x7F;

// Two letters packed into a signature: 'R' * 256 + '8'.
constexpr DWORD TranslatorSignature(char first, char second)
{
    return static_cast<DWORD>(static_cast<unsigned char>(first)) * 256 +
           static_cast<unsigned char>(second);
}

class TCharsetTranslator : public CObject {
    DECLARE_DYNAMIC(TCharsetTranslator)

public:
    ~TCharsetTranslator() override = default;

    // The length bytes converted to Windows.
    virtual CString ToWindows(const char* text, int length) const = 0;
    // Converts min(length, destinationLength) bytes into destination; destinationLength becomes
    // that count, negated when the destination was shorter than the source.
    virtual void ToWindows(const char* source, int length, char* destination,
                           int& destinationLength) const = 0;
    virtual CString FromWindows(const char* text, int length) const = 0;
    virtual void FromWindows(const char* source, int length, char* destination,
                             int& destinationLength) const = 0;
    // 1 when every byte converts without loss (a byte 0x7F itself always does), else 0.
    virtual int PerfectTranslationToWindows(const CString& text) const = 0;
    virtual int PerfectTranslationToWindows(const char* bytes, int length) const = 0;
    virtual int PerfectTranslationFromWindows(const CString& text) const = 0;
    virtual int PerfectTranslationFromWindows(const char* bytes, int length) const = 0;
    // The table entry of one code (0..255; a char passed as a negative value is taken as its byte;
    // any other code gives the entry of 0).
    virtual int OneCharToWindows(int code) const = 0;
    virtual int OneCharFromWindows(int code) const = 0;
    virtual DWORD GetSignature() const { return fSignature; }
    // A new translator with the same tables and signature, owned by the caller.
    virtual TCharsetTranslator* Clone() const = 0;

    // 1 when both are the same pointer (both null included) or both exist with one signature.
    static int EquivalentTranslators(const TCharsetTranslator* a, const TCharsetTranslator* b);
    // Converts text from source's host set to target's; a null translator stands for Windows.
    static void TranslateBetween(const TCharsetTranslator* source, const TCharsetTranslator* target,
                                 const CString& input, CString& output);
    // The same for a line. A line left as it is (the same set on both sides) keeps its tag and
    // extra word; a converted line is the converted text alone, without tag or extra word.
    static void TranslateBetween(const TCharsetTranslator* source, const TCharsetTranslator* target,
                                 const TCoreRorudLine& input, TCoreRorudLine& output);

protected:
    explicit TCharsetTranslator(DWORD signature = 0) : fSignature(signature) {}

    DWORD fSignature;
};

// Maps every byte through a fixed 256-entry table; lengths never change.
class TEightBitTranslator : public TCharsetTranslator {
    DECLARE_DYNAMIC(TEightBitTranslator)

public:
    TEightBitTranslator(const unsigned char* toWindows, const unsigned char* fromWindows,
                        DWORD signature);

    CString ToWindows(const char* text, int length) const override;
    void ToWindows(const char* source, int length, char* destination,
                   int& destinationLength) const override;
    CString FromWindows(const char* text, int length) const override;
    void FromWindows(const char* source, int length, char* destination,
                     int& destinationLength) const override;
    // The plain eight-bit translator is never used on its own: these answer 0.
    int PerfectTranslationToWindows(const CString& text) const override;
    int PerfectTranslationToWindows(const char* bytes, int length) const override;
    int PerfectTranslationFromWindows(const CString& text) const override;
    int PerfectTranslationFromWindows(const char* bytes, int length) const override;
    int OneCharToWindows(int code) const override;
    int OneCharFromWindows(int code) const override;
    TCharsetTranslator* Clone() const override;

protected:
    const unsigned char* fToWindows;
    const unsigned char* fFromWindows;
};

class TANSIBasedTranslator : public TEightBitTranslator {
    DECLARE_DYNAMIC(TANSIBasedTranslator)

public:
    TANSIBasedTranslator(const unsigned char* toWindows, const unsigned char* fromWindows,
                         DWORD signature)
        : TEightBitTranslator(toWindows, fromWindows, signature) {}

    int PerfectTranslationToWindows(const CString& text) const override;
    int PerfectTranslationToWindows(const char* bytes, int length) const override;
    int PerfectTranslationFromWindows(const CString& text) const override;
    int PerfectTranslationFromWindows(const char* bytes, int length) const override;
    TCharsetTranslator* Clone() const override;
};

class TRoman8Translator : public TANSIBasedTranslator {
    DECLARE_DYNCREATE(TRoman8Translator)
public:
    TRoman8Translator();
};

class TRoman9Translator : public TANSIBasedTranslator {
    DECLARE_DYNCREATE(TRoman9Translator)
public:
    TRoman9Translator();
};

class TISO8859Translator : public TANSIBasedTranslator {
    DECLARE_DYNCREATE(TISO8859Translator)
public:
    TISO8859Translator();
};

class TSwedish7BitTranslator : public TANSIBasedTranslator {
    DECLARE_DYNCREATE(TSwedish7BitTranslator)
public:
    TSwedish7BitTranslator();
};

class TDanish7BitTranslator : public TANSIBasedTranslator {
    DECLARE_DYNCREATE(TDanish7BitTranslator)
public:
    TDanish7BitTranslator();
};

// Uses the Danish tables and signature.
class TNorwegian7BitTranslator : public TANSIBasedTranslator {
    DECLARE_DYNCREATE(TNorwegian7BitTranslator)
public:
    TNorwegian7BitTranslator();
};

// The 256-entry tables (host code to Windows code, and back).
extern const unsigned char xlateR8toWin[256];
extern const unsigned char xlateWinToR8[256];
extern const unsigned char xlateR9toWin[256];
extern const unsigned char xlateWinToR9[256];
extern const unsigned char xlateISO8859toWin[256];
extern const unsigned char xlateWinToISO8859[256];
extern const unsigned char xlateR8SwedishtoWin[256];
extern const unsigned char xlateWinToR8Swedish[256];
extern const unsigned char xlateR8DanishtoWin[256];
extern const unsigned char xlateWinToR8Danish[256];

// Called with each display name and the caller's data until it returns 0.
typedef int (*tTranslatorNameCallback)(const char* userName, void* userData);

// The registry of translators by display name ("HP Roman-8", "7-Bit Danish", ...).
class TTranslatorManager {
public:
    TTranslatorManager();

    void EnumerateUserNames(tTranslatorNameCallback callback, void* userData) const;
    // A new translator for the display name (exact match), owned by the caller; an unknown name
    // gives an HP Roman-8 translator after an internal check.
    TCharsetTranslator* CreateTranslatorFromUserName(const char* userName) const;

private:
    CMapStringToString fTranslatorMap;
};

extern TTranslatorManager* gTranslatorManager;

enum tShiftCharacterSet {
    kShiftWindowsANSI = 1,
    kShiftHPRoman8 = 2,
};

// An upper-casing table for one character set.
class CShift {
public:
    explicit CShift(tShiftCharacterSet characterSet);

    // Replaces every byte of the buffer by its upper-case form.
    void Upshift(char* buffer, int length) const;
    unsigned char UpshiftOne(unsigned char c) const { return fTable[c]; }
    tShiftCharacterSet GetCharacterSet() const { return fCharacterSet; }

private:
    tShiftCharacterSet fCharacterSet;
    const unsigned char* fTable;
};
