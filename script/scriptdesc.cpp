/*
 * Checks a binary script description and answers lookups in its vocabulary, property and method
 * tables. Fill must succeed first: it checks the table directory, string pool, vocabulary,
 * properties and methods in that order, then keeps byte offsets into the caller's data. The
 * lookups walk that data in place, so the buffer must stay alive and unchanged while the
 * descriptor is used. They do few bounds checks of their own and rely on the ones Fill made. Names
 * are resolved through the vocabulary, whose keys also name the properties, methods and
 * parameters.
 */
#include "script/scriptdesc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x49494949u;
constexpr uint32_t kVocabularyTable = 1, kPropertyTable = 2, kMethodTable = 3, kPoolTable = 4;
constexpr size_t kHeaderSize = 52;
// Leaves one byte for the terminator in the 256-byte buffers that PrepareName fills.
constexpr long kMaxName = 255;

// Lower-cases the name, cut to 255 characters, with every run of blanks reduced to one.
long PrepareName(const char* name, long length, char (&out)[256])
{
    // The cut is made on the raw input, before blanks are reduced, so a long name with many blanks
    // can end up well below 255 characters.
    if (length > kMaxName)
        length = kMaxName;
    long used = 0;
    for (long i = 0; i < length; ++i) {
        const char c = name[i];
        // Skips a blank when another follows, so the last of a run stays. One leading or trailing
        // blank survives: "Go   To " becomes "go to ". Only the space character counts, not tabs.
        if (c == ' ' && i + 1 < length && name[i + 1] == ' ')
            continue;
        // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char first.
        out[used++] = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    out[used] = '\0';
    return used;
}

} // namespace

// Assembles a little-endian 32-bit value byte by byte, so the result depends neither on the host's
// byte order nor on the alignment of the data. Bytes 01 02 00 00 give 0x201, or 513. There is no
// bounds check here; callers must have proved that offset + 4 lies inside the data.
uint32_t CScriptDescriptor::Word(size_t offset) const
{
    const unsigned char* p = fData + offset;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void CScriptDescriptor::Reset()
{
    *this = CScriptDescriptor();
}

// The directory starts right after the header with a count, followed by pairs of id and table
// offset, so pair i has its id at 56 + 8 * i and its offset at 60 + 8 * i. The first pair with the
// id wins, and -1 means there is none. Fill checks the directory's extent before the first call.
long CScriptDescriptor::FindTable(uint32_t id) const
{
    const uint32_t count = Word(kHeaderSize);
    for (uint32_t i = 0; i < count; ++i)
        if (Word(kHeaderSize + 4 + 8 * static_cast<size_t>(i)) == id)
            return static_cast<long>(Word(kHeaderSize + 8 + 8 * static_cast<size_t>(i)));
    return -1;
}

long CScriptDescriptor::Fill(const unsigned char* data, size_t size)
{
    // Whatever was loaded before is dropped first, so a failed call doesn't leave the old
    // description in place.
    Reset();
    if (!data || size < kHeaderSize + 4)
        return kSDLBadMagic;
    // The checks read through fData; it is cleared again on any failure.
    fData = data;
    fSize = size;
    const auto fail = [this](long code) {
        Reset();
        return code;
    };
    // Sums are formed in 64 bits, so a 32-bit offset near the top of its range can't wrap round to
    // a small value and pass.
    const auto inside = [size](uint64_t offset, uint64_t bytes) { return offset + bytes <= size; };
    if (Word(8) != kMagic)
        return fail(kSDLBadMagic);
    const uint32_t tables = Word(kHeaderSize);
    if (tables < 4)
        return fail(kSDLTooFewTables);
    // The count is bounded before FindTable walks the pairs. With four tables the directory ends
    // at byte 56 + 32 = 88.
    if (tables > 256 || !inside(kHeaderSize + 4, 8ull * tables))
        return fail(kSDLBadDirectory);

    // The string pool.
    const long poolTable = FindTable(kPoolTable);
    if (poolTable < 0)
        return fail(kSDLNoPool);
    if (poolTable % 4 || !inside(static_cast<uint64_t>(poolTable), 4))
        return fail(kSDLBadPool);
    const uint64_t poolLength = Word(static_cast<size_t>(poolTable));
    if (poolLength > 4ull * size || !inside(static_cast<uint64_t>(poolTable) + 4, poolLength))
        return fail(kSDLBadPool);

    // The vocabulary: every entry, form and variant inside the resource and the pool.
    const long vocabulary = FindTable(kVocabularyTable);
    if (vocabulary < 0 || vocabulary % 4 || !inside(static_cast<uint64_t>(vocabulary), 4))
        return fail(kSDLBadVocabulary);
    const uint64_t entries = Word(static_cast<size_t>(vocabulary));
    // An entry takes more than one word, so a larger count can't be genuine. Testing it here also
    // keeps a corrupt count from causing a huge reserve below.
    if (entries > size / 4)
        return fail(kSDLBadVocabulary);
    uint64_t at = static_cast<uint64_t>(vocabulary) + 4;
    // The keys of the entries, sorted, for the checks of the property and method keys below.
    std::vector<uint32_t> keys;
    keys.reserve(static_cast<size_t>(entries));
    for (uint64_t e = 0; e < entries; ++e) {
        if (!inside(at, 12))
            return fail(kSDLEntryPastEnd);
        keys.push_back(Word(static_cast<size_t>(at + 4)));
        // An entry begins with its own length in words, its key and its number of forms. Each form
        // is a variant count followed by 12-byte variants, so one form with one variant needs 3 +
        // 1 + 3 = 7 words.
        const uint64_t words = Word(static_cast<size_t>(at));
        if (words < 3 || !inside(at, 4 * words))
            return fail(kSDLEntryPastEnd);
        const uint64_t end = at + 4 * words;
        const uint64_t forms = Word(static_cast<size_t>(at + 8));
        if (forms < 1)
            return fail(kSDLEntryWithoutForm);
        uint64_t p = at + 12;
        for (uint64_t f = 0; f < forms; ++f) {
            if (p + 4 > end)
                return fail(kSDLBadVariants);
            const uint64_t variants = Word(static_cast<size_t>(p));
            if (variants < 1)
                return fail(kSDLBadVariants);
            // Room for the count and at least one variant is tested apart from the loop below, so
            // that this case gets its own error code.
            if (p + 4 + 12 > end)
                return fail(kSDLFormTooShort);
            p += 4;
            for (uint64_t v = 0; v < variants; ++v, p += 12) {
                if (p + 12 > end)
                    return fail(kSDLBadVariants);
                const uint64_t offset = Word(static_cast<size_t>(p + 4));
                const uint64_t length = Word(static_cast<size_t>(p + 8));
                // An offset equal to the pool length is refused even for an empty text. In a pool
                // of 10 bytes, offset 7 with length 3 passes, while offset 10 with length 0 fails.
                if (offset >= poolLength || offset + length > poolLength)
                    return fail(kSDLVariantOutsidePool);
            }
        }
        // Moves on by the stated length and not to p, so an entry may carry extra words after its
        // last form. The lookups step the same way.
        at = end;
    }
    std::sort(keys.begin(), keys.end());
    const auto known = [&keys](uint32_t key) { return std::binary_search(keys.begin(), keys.end(), key); };
    // The stored offsets point past each table's count word. If a later check fails, Reset
    // discards them again.
    fVocabulary = vocabulary + 4;
    fVocabularyCount = static_cast<long>(entries);
    fPool = poolTable + 4;
    fPoolLength = static_cast<long>(poolLength);

    // The properties.
    const long properties = FindTable(kPropertyTable);
    if (properties < 0)
        return fail(kSDLNoProperties);
    if (properties % 4)
        return fail(kSDLPropertyAlignment);
    if (!inside(static_cast<uint64_t>(properties), 8))
        return fail(kSDLBadPropertyTable);
    const int32_t propertyCount = static_cast<int32_t>(Word(static_cast<size_t>(properties)));
    const uint64_t propertySize = Word(static_cast<size_t>(properties) + 4);
    // Record sizes are in words, not bytes. Five is the minimum, although GetPropertyByIndex reads
    // only the first four words.
    if (propertyCount < 0 || propertySize < 5 ||
        !inside(static_cast<uint64_t>(properties) + 8, 4 * propertySize * static_cast<uint64_t>(propertyCount)))
        return fail(kSDLBadPropertyTable);
    fProperties = properties + 8;
    fPropertySize = static_cast<long>(propertySize);
    for (int32_t i = 0; i < propertyCount; ++i)
        if (!known(Word(static_cast<size_t>(fProperties) + 4 * static_cast<size_t>(propertySize) * static_cast<size_t>(i))))
            return fail(kSDLPropertyKeyMissing);

    // The methods.
    const long methods = FindTable(kMethodTable);
    if (methods < 0)
        return fail(kSDLNoMethods);
    if (methods % 4)
        return fail(kSDLMethodAlignment);
    if (!inside(static_cast<uint64_t>(methods), 4))
        return fail(kSDLBadMethodTable);
    const int32_t methodCount = static_cast<int32_t>(Word(static_cast<size_t>(methods)));
    if (methodCount < 0)
        return fail(kSDLBadMethodTable);
    at = static_cast<uint64_t>(methods) + 4;
    for (int32_t m = 0; m < methodCount; ++m) {
        if (!inside(at, 32))
            return fail(kSDLBadMethodTable);
        const uint64_t words = Word(static_cast<size_t>(at));
        const uint64_t parameters = Word(static_cast<size_t>(at + 24));
        const uint64_t parameterSize = Word(static_cast<size_t>(at + 28));
        // A method record has eight fixed words followed by its parameters, all counted in its own
        // length word. Two parameters of four words need at least 8 + 2 * 4 = 16 words. The
        // minimum parameter size applies even when a method has no parameters.
        if (words < 8 || !inside(at, 4 * words) || parameterSize < 4 || 8 + parameterSize * parameters > words)
            return fail(kSDLBadMethodTable);
        if (!known(Word(static_cast<size_t>(at + 4))))
            return fail(kSDLMethodKeyMissing);
        for (uint64_t k = 0; k < parameters; ++k)
            if (!known(Word(static_cast<size_t>(at + 32 + 4 * parameterSize * k))))
                return fail(kSDLParameterKeyMissing);
        at += 4 * words;
    }
    // The property and method counts are stored only once all checks have passed.
    fMethods = methods + 4;
    fMethodCount = methodCount;
    fPropertyCount = propertyCount;
    std::memcpy(fDate, data, 8);
    fDate[8] = '\0';
    fClassCode = Word(16);
    return kSDLOK;
}

// Returns the byte offset of the first entry with this key, or -1. Entries vary in length, so they
// are walked one by one; Fill's minimum of three words guarantees that each step moves forward.
long CScriptDescriptor::FindEntry(uint32_t key) const
{
    if (!fData)
        return -1;
    size_t at = static_cast<size_t>(fVocabulary);
    for (long e = 0; e < fVocabularyCount; ++e) {
        if (Word(at + 4) == key)
            return static_cast<long>(at);
        at += 4 * static_cast<size_t>(Word(at));
    }
    return -1;
}

// Copies the text of one variant, with form and variant counted from zero. On entry *length is the
// buffer's capacity, on return the full text size, even if less was copied: capacity 4 for a
// 10-byte text copies 4 bytes and reports 10. A null buffer with a length just asks for the size.
long CScriptDescriptor::GetVocabularyString(uint32_t key, long form, long variant, char* buffer, long* length) const
{
    if (!fData)
        return kSDLNoMatch;
    const long entry = FindEntry(key);
    if (entry < 0)
        return kSDLNoMatch;
    const long forms = static_cast<long>(Word(static_cast<size_t>(entry) + 8));
    if (form < 0 || form >= forms)
        return kSDLFormIndex;
    size_t p = static_cast<size_t>(entry) + 12;
    // Earlier forms are skipped by their variant counts; one with two variants takes 4 + 2 * 12 =
    // 28 bytes.
    for (long f = 0; f < form; ++f)
        p += 4 + 12 * static_cast<size_t>(Word(p));
    const long variants = static_cast<long>(Word(p));
    if (variant < 0 || variant >= variants)
        return kSDLVariantIndex;
    p += 4 + 12 * static_cast<size_t>(variant);
    const long offset = static_cast<long>(Word(p + 4));
    const long size = static_cast<long>(Word(p + 8));
    const char* text = reinterpret_cast<const char*>(fData) + fPool + offset;
    if (buffer && length) {
        // Clears the whole capacity, so a shorter text is followed by zeros. A text that fills the
        // buffer gets no terminator.
        std::memset(buffer, 0, static_cast<size_t>(*length > 0 ? *length : 0));
        const long copy = *length < size ? *length : size;
        if (copy > 0)
            std::memcpy(buffer, text, static_cast<size_t>(copy));
    } else if (buffer) {
        // Without a length the capacity is unknown, so the buffer must have room for the entire
        // text. No terminator is added.
        std::memcpy(buffer, text, static_cast<size_t>(size));
    }
    if (length)
        *length = size;
    return kSDLOK;
}

// Looks the name up in every entry until one matches, so the earliest entry wins when several
// share a text. Both outputs are zeroed first and stay zero on failure. The token is the first
// word of the matching variant, the key that of its entry.
long CScriptDescriptor::MatchToken(const char* name, long length, long* token, uint32_t* key) const
{
    if (token)
        *token = 0;
    if (key)
        *key = 0;
    if (!fData || !name)
        return kSDLNoMatch;
    char prepared[256];
    const long used = PrepareName(name, length, prepared);
    size_t at = static_cast<size_t>(fVocabulary);
    for (long e = 0; e < fVocabularyCount; ++e) {
        if (const size_t p = MatchVariant(at, prepared, used)) {
            if (token)
                *token = static_cast<long>(Word(p));
            if (key)
                *key = Word(at + 4);
            return kSDLOK;
        }
        at += 4 * static_cast<size_t>(Word(at));
    }
    return kSDLNoMatch;
}

// Returns the byte offset of the entry's first matching variant, or 0 for none. Zero can't be a
// real result, since variants lie behind the header words of their entry.
size_t CScriptDescriptor::MatchVariant(size_t at, const char* prepared, long used) const
{
    const size_t end = at + 4 * static_cast<size_t>(Word(at));
    const long forms = static_cast<long>(Word(at + 8));
    size_t p = at + 12;
    for (long f = 0; f < forms; ++f) {
        const long variants = static_cast<long>(Word(p));
        p += 4;
        for (long v = 0; v < variants && p + 12 <= end; ++v, p += 12) {
            // Lengths must agree before any text is compared. Blanks in the pool text aren't
            // reduced, so a stored text with two blanks in a row matches no prepared name.
            if (static_cast<long>(Word(p + 8)) != used)
                continue;
            const char* text = reinterpret_cast<const char*>(fData) + fPool + Word(p + 4);
            long i = 0;
            while (i < used && std::tolower(static_cast<unsigned char>(text[i])) == prepared[i])
                ++i;
            if (i == used)
                return p;
        }
    }
    return 0;
}

// Tests the name against the one entry that FindEntry returns for the key. The key is checked
// first, so an unknown key is reported even if the name is null.
long CScriptDescriptor::TokenMatches(const char* name, long length, uint32_t key) const
{
    if (!fData)
        return kSDLNoKey;
    const long entry = FindEntry(key);
    if (entry < 0)
        return kSDLNoKey;
    // Names over 255 characters are refused here, whereas MatchToken cuts them and goes on.
    if (!name || length > kMaxName)
        return kSDLNoMatch;
    char prepared[256];
    const long used = PrepareName(name, length, prepared);
    return MatchVariant(static_cast<size_t>(entry), prepared, used) ? kSDLOK : kSDLNoMatch;
}

long CScriptDescriptor::GetPropertyByIndex(long index, long* id, uint32_t* nameKey, long* type, long* flags) const
{
    if (index < 0 || index >= fPropertyCount)
        return kSDLPropertyIndex;
    // Property records share one size, so the position is computed directly: with five words each,
    // index 2 starts 40 bytes into the records.
    const size_t at = static_cast<size_t>(fProperties) + 4 * static_cast<size_t>(fPropertySize) * static_cast<size_t>(index);
    if (nameKey)
        *nameKey = Word(at);
    if (id)
        *id = static_cast<long>(Word(at + 4));
    if (type)
        *type = static_cast<long>(Word(at + 8));
    if (flags)
        *flags = static_cast<long>(Word(at + 12));
    return kSDLOK;
}

// Any output pointer may be null, and on a bad index none of them is written. Method records
// differ in length, so reaching an index means stepping over all the records before it.
long CScriptDescriptor::GetMethodByIndex(long index, long* id, uint32_t* nameKey, long* resultType, long* word4,
                                         long* parameterCount) const
{
    if (index < 0 || index >= fMethodCount)
        return kSDLMethodNotFound;
    size_t at = static_cast<size_t>(fMethods);
    for (long m = 0; m < index; ++m)
        at += 4 * static_cast<size_t>(Word(at));
    if (nameKey)
        *nameKey = Word(at + 4);
    if (id)
        *id = static_cast<long>(Word(at + 8));
    if (resultType)
        *resultType = static_cast<long>(Word(at + 12));
    if (word4)
        *word4 = static_cast<long>(Word(at + 16));
    if (parameterCount)
        *parameterCount = static_cast<long>(Word(at + 24));
    return kSDLOK;
}

// Returns the byte offset of the first method with this id, or -1. It doesn't test fData itself;
// its callers do so before calling.
long CScriptDescriptor::FindMethod(long id) const
{
    size_t at = static_cast<size_t>(fMethods);
    for (long m = 0; m < fMethodCount; ++m) {
        if (static_cast<long>(Word(at + 8)) == id)
            return static_cast<long>(at);
        at += 4 * static_cast<size_t>(Word(at));
    }
    return -1;
}

long CScriptDescriptor::GetMethodByMID(long id, uint32_t* nameKey, long* resultType, long* word4, long* parameterCount) const
{
    const long at = fData ? FindMethod(id) : -1;
    if (at < 0)
        return kSDLMethodNotFound;
    if (nameKey)
        *nameKey = Word(static_cast<size_t>(at) + 4);
    if (resultType)
        *resultType = static_cast<long>(Word(static_cast<size_t>(at) + 12));
    if (word4)
        *word4 = static_cast<long>(Word(static_cast<size_t>(at) + 16));
    if (parameterCount)
        *parameterCount = static_cast<long>(Word(static_cast<size_t>(at) + 24));
    return kSDLOK;
}

long CScriptDescriptor::GetMethodParameter(long id, long index, uint32_t* nameKey, long* type, long* flags) const
{
    const long at = fData ? FindMethod(id) : -1;
    if (at < 0)
        return kSDLMethodNotFound;
    const long count = static_cast<long>(Word(static_cast<size_t>(at) + 24));
    if (index < 0 || index >= count)
        return kSDLParameterIndex;
    // The parameter size comes from the method's own record and may differ between methods. With
    // four words each, parameter 1 starts at 32 + 16 = 48 bytes into the record.
    const size_t p = static_cast<size_t>(at) + 32 + 4 * static_cast<size_t>(Word(static_cast<size_t>(at) + 28)) * static_cast<size_t>(index);
    if (nameKey)
        *nameKey = Word(p);
    if (type)
        *type = static_cast<long>(Word(p + 4));
    if (flags)
        *flags = static_cast<long>(Word(p + 8));
    return kSDLOK;
}
