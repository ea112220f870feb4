// Feeds a run of arbitrary replies to the find-all monitor of a host document, with the receiver
// a script's find-all uses: files, matching lines, per-file errors, the list's end and error
// replies in any order and shape. Nothing may crash, leak or read outside a reply, and the record
// the script would get can always be taken and released.
#include "fuzzreplies.h"

#include "documents/findallmon.h"
#include "script/findallrecord.h"
#include "script/scriptrecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzreplies::Start();
    if (size > 65536)
        return 0;
    std::vector<fuzzreplies::TReply> replies = fuzzreplies::Split(data, size, {txGetLines, txGetLines, txOpenFile});
    CScriptedFindAllHandler handler("DEFAULT");
    {
        CFindAllProcessMonitor monitor(nullptr, nullptr, &handler);
        for (fuzzreplies::TReply& reply : replies)
            monitor.ProcessReceivedPacket(reply.Words(), reply.Length());
        monitor.GetEditError().GetErrorMessage();
    }
    if (CScriptRecord* record = handler.GetFinalRecord())
        delete record;
    fuzzreplies::Settle();
    return 0;
}
