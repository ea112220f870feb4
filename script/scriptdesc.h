// CScriptDescriptor: the vocabulary, properties and methods of one script-visible class, read in
// place from its SCRIPT_DESCRIPTOR resource (built from resources/descriptors at build time).
//
// Every word of a resource is a 32-bit little-endian number; offsets count bytes from the start
// of the resource. The reader checks every offset and count against the resource's size before
// it reads, so a damaged resource gives an error code and never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes of resource "#number" of type SCRIPT_DESCRIPTOR, or null (size 0) when there is none.
const unsigned char* FindScriptDescriptorResource(long number, size_t& size);

// Reader results; 0 is success.
enum etScriptResourceError : long {
    kSDLOK = 0,
    kSDLPropertyIndex = 1,
    kSDLMethodNotFound = 2,
    kSDLTooFewTables = 4,
    kSDLPropertyAlignment = 5,
    kSDLMethodAlignment = 6,
    kSDLBadVocabulary = 9,
    kSDLBadDirectory = 10,
    kSDLBadMagic = 11,
    kSDLNoPool = 13,
    kSDLNoProperties = 14,
    kSDLNoMethods = 15,
    kSDLBadPool = 16,
    kSDLEntryPastEnd = 17,
    kSDLEntryWithoutForm = 18,
    kSDLBadVariants = 19,
    kSDLVariantOutsidePool = 20,
    kSDLFormTooShort = 21,
    kSDLBadPropertyTable = 23,
    kSDLPropertyKeyMissing = 24,
    kSDLBadMethodTable = 25,
    kSDLMethodKeyMissing = 27,
    kSDLParameterKeyMissing = 28,
    kSDLNoMatch = 29,
    kSDLFormIndex = 30,
    kSDLVariantIndex = 31,
    kSDLParameterIndex = 32,
    kSDLNoKey = 33,
};

// Descriptor type codes of properties, results and parameters.
enum etScriptCanonicalType : long {
    kCanonNone = 0,
    kCanonNumber = 1,
    kCanonString = 2,
    kCanonObject = 3,
    kCanonObjectList = 4,
    kCanonUnused = 5,
    kCanonRecord = 6,
    kCanonBoolean = 7,
    kCanonInteger = 8,
    kCanonAny = 9,
};

// A four-character code as a number: "ODOC" -> 0x4F444F43.
constexpr long FourCharCode(const char (&code)[5])
{
    return static_cast<long>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                             (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                             (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                             static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}

class CScriptDescriptor {
public:
    // Empty: no vocabulary, properties or methods.
    CScriptDescriptor() = default;

    // Checks the resource and takes it (the bytes must outlive the descriptor); on an error the
    // descriptor stays empty.
    long Fill(const unsigned char* data, size_t size);
    bool IsLoaded() const { return fData != nullptr; }

    // The name of an entry's variant: copies min(length, name length) bytes (zero-filling the rest
    // of length bytes) and sets length to the full name length; without a buffer only the length.
    long GetVocabularyString(uint32_t key, long form, long variant, char* buffer, long* length) const;
    // The entry and token whose variant the name spells (case-blind, runs of blanks as one).
    long MatchToken(const char* name, long length, long* token, uint32_t* key) const;
    // 0 when the name spells any variant of the entry with that key.
    long TokenMatches(const char* name, long length, uint32_t key) const;
    long GetPropertyByIndex(long index, long* id, uint32_t* nameKey, long* type, long* flags) const;
    long GetMethodByIndex(long index, long* id, uint32_t* nameKey, long* resultType, long* word4,
                          long* parameterCount) const;
    long GetMethodByMID(long id, uint32_t* nameKey, long* resultType, long* word4, long* parameterCount) const;
    long GetMethodParameter(long id, long index, uint32_t* nameKey, long* type, long* flags) const;

    long PropertyCount() const { return fPropertyCount; }
    long MethodCount() const { return fMethodCount; }
    long VocabularyCount() const { return fVocabularyCount; }
    uint32_t ClassCode() const { return fClassCode; }
    // The 8 date characters of the header, zero-terminated.
    const char* Date() const { return fDate; }

private:
    uint32_t Word(size_t offset) const;
    // The offset of a table in the directory, or -1.
    long FindTable(uint32_t id) const;
    // The offset of the vocabulary entry with that key, or -1.
    long FindEntry(uint32_t key) const;
    // The offset of the first name variant of the vocabulary entry at that offset that reads as
    // the prepared name (lower case, used bytes), or 0 when none does.
    size_t MatchVariant(size_t entry, const char* prepared, long used) const;
    // The offset of the method entry with that id, or -1.
    long FindMethod(long id) const;
    void Reset();

    const unsigned char* fData = nullptr;
    size_t fSize = 0;
    char fDate[9] = {};
    uint32_t fClassCode = 0;
    long fVocabulary = 0;        // offset of the first entry
    long fVocabularyCount = 0;
    long fProperties = 0;        // offset of the first property entry
    long fPropertyCount = 0;
    long fPropertySize = 5;      // words per property entry
    long fMethods = 0;           // offset of the first method entry
    long fMethodCount = 0;
    long fPool = 0;              // offset of the first pool byte
    long fPoolLength = 0;
};
