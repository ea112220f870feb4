#include "host/srvglobals.h"

#include "foundation/icc.h"
#include "host/ksvrconn.h"
#include "platform/core/byteorder.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

namespace {

// An integer entry, or absent.
bool IntOf(const TTaggedYarloPacket& packet, int32_t tag, int32_t* value)
{
    return packet.RetrieveValue(tag, value) != FALSE;
}

// Raises a capability flag when the entry is present and the bit mask (or, with mask 0, any
// value) is set; never lowers it.
void Raise(const TTaggedYarloPacket& packet, int32_t tag, DWORD mask, BOOL* flag)
{
    int32_t value = 0;
    if (!IntOf(packet, tag, &value))
        return;
    DWORD bits = static_cast<DWORD>(value);
    if (mask ? (bits & mask) != 0 : bits != 0)
        *flag = TRUE;
}

} // namespace

void CServerGlobals::Apply(const void* message, long length)
{
    TTaggedYarloPacket packet(message, static_cast<int32_t>(length));
    int32_t value = 0;

    packet.RetrieveValue(tagCOBXTag, &fCOBXTag);
    if (IntOf(packet, tagTabInterval, &value))
        fTabInterval = value;

    int32_t tabBytes = 0;
    if (packet.RetrieveValue(tagTabStops, nullptr, 0, &tabBytes)) {
        if (tabBytes >= 0 && tabBytes % 4 == 0 && tabBytes <= kMaxTabStopsBytes) {
            std::vector<BYTE> raw(static_cast<size_t>(tabBytes) + 4);
            int32_t got = 0;
            packet.RetrieveValue(tagTabStops, raw.data(), static_cast<int32_t>(raw.size()), &got);
            fTabCount = tabBytes / 4;
            fTabArray.assign(static_cast<size_t>(fTabCount), 0);
            // The host counts columns from 0; the array holds them from 1.
            for (long i = 0; i < fTabCount; ++i)
                fTabArray[static_cast<size_t>(i)] =
                    static_cast<int32_t>(ReadBE32(raw.data() + 4 * i) + 1u);
        } else {
            ICC_Check(kICCLogOnly, "Host sent an invalid tab count.");
            fTabCount = 0;
            fTabArray.clear();
        }
    }

    fServerFlags = IntOf(packet, tagServerFlags, &value) ? static_cast<DWORD>(value) : 0;
    if ((fServerFlags & 2) && !(fServerFlags & 4))
        fCOBXTagsSupported = TRUE;

    fShowCOBXTags = IntOf(packet, tagCOBXDisplayTags, &value) && value != 0;
    if (IntOf(packet, tagCOBXDateFormat, &value))
        fCOBXDateFormat = value;
    packet.RetrieveValue(tagCOBXTagPrefix, &fCOBXTagPrefix);
    packet.RetrieveValue(tagCOBXTagSuffix, &fCOBXTagSuffix);

    Raise(packet, tagPrintOptions, 0x1, &fPrintDevice);
    Raise(packet, tagPrintOptions, 0x2, &fPrintLineNumbers);
    Raise(packet, tagPrintOptions, 0x4, &fPrintShift);
    Raise(packet, tagAbortableSearch, 0x1, &fAbortableSearch);
    Raise(packet, tagEditCapabilities, 0x2, &fCopySpecial);
    Raise(packet, tagColumnCapabilities, 0x01, &fDeleteColumn);
    Raise(packet, tagColumnCapabilities, 0x02, &fInsertColumn);
    Raise(packet, tagColumnCapabilities, 0x04, &fShiftColumn);
    Raise(packet, tagColumnCapabilities, 0x08, &fDetab);
    Raise(packet, tagColumnCapabilities, 0x10, &fEntab);
    Raise(packet, tagColumnCapabilities, 0x20, &fColumnSearch);
    Raise(packet, tagSearchCapabilities, 0x1, &fRegularExpressions);
    Raise(packet, tagHostCommandsAllowed, 0, &fHostCommands);
    BOOL listInclude = fListIncludeAllowed;
    Raise(packet, tagListIncludeAllowed, 0, &listInclude);
    fListIncludeAllowed = listInclude ? 1 : 0;
    Raise(packet, tagRecordLengthAllowed, 0, &fRecordLengthAllowed);
    Raise(packet, tagNoNewlineAllowed, 0, &fNoNewlineAllowed);
    Raise(packet, tagFixedLengthAllowed, 0, &fFixedLengthAllowed);
    if (IntOf(packet, tagFixedLengthAllowed, &value) && value != 0)
        Raise(packet, tagFixedLengthForced, 0, &fFixedLengthForced);
}

BOOL CKServerConnection::ProcessInfoMessage(DWORD* message, long length)
{
    fServerGlobalsValid = TRUE;

    TTaggedYarloPacket packet(message, static_cast<int32_t>(length));
    packet.RetrieveValue(tagServerVersion, &fServerVersion);
    packet.RetrieveValue(tagHostType, &fHostType);
    packet.RetrieveValue(tagHostProcessID, &fHostProcessID);
    packet.RetrieveValue(tagCurrentDirectory, &fCurrentDirectory);
    packet.RetrieveValue(tagGroupAccount, &fGroupAccount);
    int32_t maxOpen = 0;
    if (packet.RetrieveValue(tagMaxOpenFiles, &maxOpen))
        fMaxOpenFiles = maxOpen;

    fServerGlobals.Apply(message, length);
    return TRUE;
}
