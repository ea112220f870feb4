// Feeds a run of arbitrary replies of the source host to a paste between two servers: the
// clipboard's open reply (fixed layout) and the line groups (tagged, with a count the host
// chooses). Nothing may crash, leak, read outside a reply or take room for lines the reply does
// not hold.
#include "fuzzreplies.h"

#include "documents/pastemgr.h"
#include "documents/tarnedoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzreplies::Start();
    if (size < 1 || size > 65536)
        return 0;
    fuzzreplies::TConnection source;
    if (data[0] & 1)
        source.connection->SetClipboardHandle(0x1234);
    std::vector<fuzzreplies::TReply> replies = fuzzreplies::Split(data + 1, size - 1, {txGetLines, txGetLines, txOpen});

    // The target: an open host document of 80 columns (it has no connection of its own, so the
    // blocks it would send end the paste once the lines of a group are read).
    auto* target = new CTarnvaleDoc;
    target->m_bAutoDelete = FALSE;
    target->fDocumentLineCount = 10;
    target->fDocumentWidth = 80;
    target->fDocState = kdsOpenOnRemote;
    {
        CServerToServerPasteManager manager(source.connection, 0, target, 3, 5000, nullptr, nullptr);
        if (manager.Initialize(target->fFileHandle, "Pasting") && manager.BeginPaste())
            for (fuzzreplies::TReply& reply : replies)
                manager.OnReceivedMessage(reply.Words(), reply.Length());
        source.Drain();
    }
    delete target;
    fuzzreplies::Settle();
    return 0;
}
