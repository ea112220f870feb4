// Feeds a run of arbitrary replies to the two readers of host directory listings: the directory
// browser of a connection (open, lines, change of directory, refresh, in any order and shape,
// also after the window was closed) and the directory fetch of scripts inside its progress
// window's modal loop. Nothing may crash, leak, read outside a reply or take room for entries the
// host only announced.
#include "fuzzreplies.h"

#include "host/drectory.h"

namespace {

const std::initializer_list<int32_t> kListingCodes = {txOpenFile, txGetLines, txGetLines, txChangeDirectory, txRefresh};

void Browse(fuzzreplies::TConnection& pair, std::vector<fuzzreplies::TReply>& replies, bool closeFirst)
{
    pair.connection->OpenDirectoryWindow("/u/", closeFirst ? "" : "@");
    CDirectoryDialog* browser = pair.connection->GetDirectoryBrowser();
    if (!browser)
        return;
    for (size_t i = 0; i < replies.size(); ++i) {
        // The browser may have gone with its window after a reply.
        if (pair.connection->GetDirectoryBrowser() != browser)
            break;
        if (closeFirst && i == 1) {
            browser->SendMessage(WM_CLOSE);
            if (pair.connection->GetDirectoryBrowser() != browser)
                break;
        }
        browser->OnReceivedMessage(replies[i].Words(), replies[i].Length());
        pair.Drain();
    }
}

void Fetch(fuzzreplies::TConnection& pair, std::vector<fuzzreplies::TReply>& replies, bool changeFirst)
{
    if (changeFirst) {
        // A directory is open already: the fetch changes to the target first and comes back.
        pair.connection->SetDirectoryHandle(0x55);
        pair.connection->RecordCWD("/home/");
    }
    CGetRemoteDirectoryProcess process(pair.connection, "/u/");
    TModalResponder previous = SetModalResponder([&](const TModalRequest& request) {
        if (request.kind == TModalRequest::Dialog)
            for (fuzzreplies::TReply& reply : replies) {
                process.ProcessReceivedPacket(reply.Words(), reply.Length());
                pair.Drain();
            }
        return IDOK;
    });
    process.RunProcess();
    SetModalResponder(previous);
    delete process.GetDirectory();
    process.GetError().GetErrorMessage();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzreplies::Start();
    if (size < 1 || size > 65536)
        return 0;
    std::vector<fuzzreplies::TReply> replies = fuzzreplies::Split(data + 1, size - 1, kListingCodes);
    {
        fuzzreplies::TConnection pair;
        if (data[0] & 1)
            Fetch(pair, replies, (data[0] & 2) != 0);
        else
            Browse(pair, replies, (data[0] & 2) != 0);
    }
    fuzzreplies::Settle();
    return 0;
}
