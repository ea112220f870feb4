/*
 * Turns the host's raw directory lines into heap blocks, collects them up to a fixed capacity and
 * sorts them in place. A caller passes each line to ReadDirectoryLine and, on kEntry, hands the
 * block to AddDirectoryEntry; once that returns TRUE the listing's destructor frees it, otherwise
 * the caller must. SortEntries reads the stored direction when it runs, so the direction has to be
 * set first. The CompareSortBy functions settle directories before their own key and leave ties to
 * the name.
 */
#include "host/remotedir.h"

#include "foundation/datetime.h"
#include "foundation/errtexts.h"
#include "foundation/filecode.h"
#include "foundation/msgformat.h"
#include "protocol/taggedpacket.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr UINT IDS_DIRECTORY_LISTING_FAILED = 183;
// Fields past the seventh are not stored, but they still count when the name's offset is worked
// out.
constexpr int kEntryFieldLimit = 7;

int32_t ReadField(const unsigned char* bytes)
{
    // Each byte is widened to unsigned before its shift, so a high bit in the first byte cannot
    // overflow a signed int; FF FF FF FB comes out as -5.
    return static_cast<int32_t>((uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
                                uint32_t(bytes[3]));
}

// Directories first in both orders: smaller under direction 1, greater otherwise. 0 when the
// rule does not decide.
int DirectoriesFirst(tSortDirection direction, const stRemoteDirectoryEntry* a, const stRemoteDirectoryEntry* b)
{
    bool aDir = a->type == kDirEntryDirectory;
    bool bDir = b->type == kDirEntryDirectory;
    if (aDir == bDir)
        return 0;
    // The sort takes a negative order as "earlier" only when ascending, so the sign flips with the
    // direction to keep directories in front.
    int first = direction == 1 ? -1 : 1;
    return aDir ? first : -first;
}

int ByName(const stRemoteDirectoryEntry* a, const stRemoteDirectoryEntry* b)
{
    // strcmp compares as unsigned characters.
    return std::strcmp(a->name, b->name);
}

// The entry's date and time as one value, when both convert.
bool Moment(const stRemoteDirectoryEntry* entry, CDateTime* moment)
{
    return moment->SetDate(static_cast<long>(entry->date), "CCYYMMDD") == 1 &&
           moment->SetTimeGMT(static_cast<long>(entry->time), "HHMMSS") == 1;
}

const CFilecode& Filecodes()
{
    static const CFilecode table;
    return table;
}

} // namespace

stRemoteDirectoryEntry* AllocateDirectoryEntry(long valueLength)
{
    if (valueLength < 0)
        return nullptr;
    // The seven fixed fields take 28 of the extra 32 bytes, so a name as long as the whole value
    // still has room for its NUL.
    size_t bytes = static_cast<size_t>(valueLength) + 32;
    if (bytes < sizeof(stRemoteDirectoryEntry))
        bytes = sizeof(stRemoteDirectoryEntry);
    return static_cast<stRemoteDirectoryEntry*>(std::calloc(1, bytes));
}

void FreeDirectoryEntry(stRemoteDirectoryEntry* entry)
{
    std::free(entry);
}

TDirLine ReadDirectoryLine(const char* value, int32_t length, long fieldCount, stRemoteDirectoryEntry** entry)
{
    *entry = nullptr;
    if (length <= 0 || !value)
        return TDirLine::kSkipped;
    // The field count comes from the host: fields that do not fit the value are not read.
    if (fieldCount < 0 || fieldCount > length / 4)
        return TDirLine::kSkipped;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value);
    // With 7 fields and a 33-byte value the name starts at offset 28 and is 5 bytes long.
    const char* name = value + fieldCount * 4;
    long nameLength = length - fieldCount * 4;
    if (length >= 6 && nameLength >= 5 && std::memcmp(name, "PATH=", 5) == 0)
        return TDirLine::kSkipped;

    stRemoteDirectoryEntry* made = AllocateDirectoryEntry(length);
    if (!made)
        return TDirLine::kNoMemory;
    if (nameLength > 0 && name[0] == ' ')
        ++name, --nameLength;
    std::memcpy(made->name, name, static_cast<size_t>(nameLength));
    made->name[nameLength] = '\0';

    int32_t fields[kEntryFieldLimit] = {};
    for (long i = 0; i < fieldCount && i < kEntryFieldLimit; ++i)
        fields[i] = ReadField(bytes + i * 4);
    // The order on the line differs from the struct's: type comes first, date and time fifth and
    // sixth. Fields the line lacks stay 0.
    made->type = fields[0];
    made->size = fields[1];
    made->recordLength = fields[2];
    made->fourth = fields[3];
    made->date = fields[4];
    made->time = fields[5];
    made->fileCode = fields[6];
    *entry = made;
    return TDirLine::kEntry;
}

CString DirectoryErrorText(const TTaggedYarloPacket& reply)
{
    int32_t code = 0;
    reply.RetrieveValue(tagErrorCode, &code);
    CString text;
    reply.RetrieveValue(tagErrorText, &text);
    if (text.IsEmpty())
        text = ServerErrorText(code);
    CString message;
    WKFormatMessage(message, IDS_DIRECTORY_LISTING_FAILED, text);
    return message;
}

int CompareSortByName(tSortDirection direction, const stRemoteDirectoryEntry* a, const stRemoteDirectoryEntry* b)
{
    if (int first = DirectoriesFirst(direction, a, b))
        return first;
    return ByName(a, b);
}

int CompareSortBySize(tSortDirection direction, const stRemoteDirectoryEntry* a, const stRemoteDirectoryEntry* b)
{
    if (int first = DirectoriesFirst(direction, a, b))
        return first;
    // Compared rather than subtracted, since the difference of two int32 sizes can overflow.
    if (a->size != b->size)
        return a->size < b->size ? -1 : 1;
    return ByName(a, b);
}

int CompareSortByDate(tSortDirection direction, const stRemoteDirectoryEntry* a, const stRemoteDirectoryEntry* b)
{
    if (int first = DirectoriesFirst(direction, a, b))
        return first;
    CDateTime aMoment, bMoment;
    // If either side has no valid moment, the pair is ordered by name alone, even when the other
    // side has a date.
    if (!Moment(a, &aMoment) || !Moment(b, &bMoment))
        return ByName(a, b);
    if (aMoment < bMoment)
        return -1;
    if (bMoment < aMoment)
        return 1;
    return ByName(a, b);
}

int CompareSortByFilecode(tSortDirection direction, const stRemoteDirectoryEntry* a, const stRemoteDirectoryEntry* b)
{
    if (int first = DirectoriesFirst(direction, a, b))
        return first;
    // The order follows the text looked up for each code, not the code's number.
    CString aCode = Filecodes().Find(a->fileCode);
    CString bCode = Filecodes().Find(b->fileCode);
    if (int order = std::strcmp(aCode.GetString(), bCode.GetString()))
        return order;
    return ByName(a, b);
}

TRemoteDirectory::TRemoteDirectory(long capacity) : fCapacity(capacity < 0 ? 0 : capacity) {}

TRemoteDirectory::~TRemoteDirectory()
{
    for (stRemoteDirectoryEntry* entry : fEntries)
        FreeDirectoryEntry(entry);
}

BOOL TRemoteDirectory::AddDirectoryEntry(stRemoteDirectoryEntry* entry)
{
    if (!entry || static_cast<long>(fEntries.size()) >= fCapacity)
        return FALSE;
    try {
        // push_back leaves the vector unchanged when it throws, so the caller still owns the
        // entry.
        fEntries.push_back(entry);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

stRemoteDirectoryEntry* TRemoteDirectory::GetDirectoryEntry(long index) const
{
    if (index < 0 || index >= static_cast<long>(fEntries.size()))
        return nullptr;
    return fEntries[static_cast<size_t>(index)];
}

void TRemoteDirectory::SortEntries(TDirCompare compare)
{
    long count = static_cast<long>(fEntries.size());
    tSortDirection direction = fSortDirection;
    long gap = 8191;
    for (int pass = 0; pass < 12; ++pass) {
        // The gaps run 4095, 2047, 1023 and so on down to 1 over the 12 passes. Gaps not below the
        // count are skipped, so 20 entries are sorted with 15, 7, 3 and 1.
        gap = (gap - 1) / 2;
        if (gap >= count)
            continue;
        for (long j = gap; j < count; ++j) {
            stRemoteDirectoryEntry* v = fEntries[static_cast<size_t>(j)];
            long k = j;
            while (k >= gap) {
                stRemoteDirectoryEntry* a = fEntries[static_cast<size_t>(k - gap)];
                int order = compare(direction, v, a);
                // An order of 0 does not count as staying, so v moves past its equals; k falls by
                // gap each time, which ends the loop.
                bool stays = direction == 1 ? order > 0 : order < 0;
                if (stays)
                    break;
                fEntries[static_cast<size_t>(k)] = a;
                k -= gap;
            }
            fEntries[static_cast<size_t>(k)] = v;
        }
    }
}
