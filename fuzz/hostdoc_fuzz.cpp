// Feeds arbitrary reply bodies to an open host document: the first byte picks the reply's
// transaction code, the rest follows the 12-byte header (tag count and entries, however
// malformed). The document has pending line requests, so line replies reach the cache. Nothing
// may crash, leak, read outside the body or end the program.
#include "app/tarnvaleapp.h"
#include "documents/tarnedoc.h"
#include "platform/core/byteorder.h"
#include "platform/ui/msgbox.h"
#include "protocol/txcodes.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
const int32_t kCodes[] = {txOpenFile,   txGetLines, txUpdateAttribute, txDeleteColumn, txInsertColumn,
                          txShiftColumn, txTabLine, txResync,          txCloseFile};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        SetModalResponder([](const TModalRequest&) { return IDOK; });
        return true;
    }();
    (void)started;
    if (size < 1 || size > 65536)
        return 0;

    auto* document = new CTarnvaleDoc;
    document->m_bAutoDelete = FALSE;   // a reply that ends the document leaves it to us
    const unsigned char handle[4] = {0, 0, 0, 7};
    std::memcpy(document->fFileHandle, handle, 4);
    document->fFileOpened = FALSE;
    document->fDocumentLineCount = 1000;
    document->fDocumentWidth = 80;
    document->fBusy = FALSE;
    document->GetLinesIntoCache(0, 100, 1);   // requests 1 and 2 pending (nothing is sent)
    document->fDocState = kdsOpenOnRemote;

    const int32_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    std::vector<unsigned char> body(12 + size - 1);
    WriteBE32(body.data(), static_cast<uint32_t>(code));
    WriteBE32(body.data() + 4, 1);
    std::memcpy(body.data() + 12, data + 1, size - 1);
    std::vector<long> words(body.size() / sizeof(long) + 1);
    std::memcpy(words.data(), body.data(), body.size());
    document->OnReceivedMessage(words.data(), static_cast<long>(body.size()), document->GetDefaultTracker());
    // Whatever the reply did, the document can still be drawn from.
    document->GetLinesForDisplay(0, 40);
    const char* text = nullptr;
    int length = 0;
    document->GetLineText(5, &text, &length);

    delete document;
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    return 0;
}
