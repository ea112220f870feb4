/*
 * Holds two heap blocks whose only use is to be freed when memory runs out, along with message
 * texts loaded beforehand. InitializeMemoryAlert has to run first; each critical report then gives
 * up one block, the main one before the last, and reports with the text for that stage.
 * TryToRecoverRainyDayFund restores the first stage, so whether gMainReserve is null decides how
 * the next critical report is handled.
 */
#include "foundation/memreserve.h"

#include "platform/core/cstring.h"
#include "platform/ui/msgbox.h"

#include <cstdlib>

namespace {

constexpr size_t kMainReserveSize = 16384;
constexpr size_t kLastReserveSize = 512;

constexpr UINT IDS_MEMORY_LOW = 144;
constexpr UINT IDS_MEMORY_OUT = 145;
constexpr UINT IDS_MEMORY_CRITICAL = 146;

void* gMainReserve = nullptr;   // freed at the first critical shortage, re-allocated at idle
void* gLastReserve = nullptr;   // freed when the main reserve is already gone; never re-allocated
CString gMemoryLowMessage;
CString gMemoryOutMessage;
CString gMemoryCriticalMessage;

void ShowMemoryWarning(const CString& text)
{
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
}

} // namespace

int InitializeMemoryAlert()
{
    // Frees blocks from an earlier call, which would leak when the pointers are overwritten.
    ReleaseMemoryAlert();
    gMainReserve = std::malloc(kMainReserveSize);
    gLastReserve = std::malloc(kLastReserveSize);
    bool loaded = gMemoryLowMessage.LoadString(IDS_MEMORY_LOW)
                  && gMemoryOutMessage.LoadString(IDS_MEMORY_OUT)
                  && gMemoryCriticalMessage.LoadString(IDS_MEMORY_CRITICAL);
    if (!gMainReserve || !gLastReserve || !loaded) {
        // The text is a literal because the failure may be that the string resources did not load.
        AfxMessageBox("Unable to initialize memory protection. Application will terminate.", MB_OK);
        return 0;
    }
    return 1;
}

void TellUserAboutMemoryException(BOOL critical, BOOL quiet)
{
    if (!critical) {
        ShowMemoryWarning(gMemoryLowMessage);
        return;
    }
    if (gMainReserve) {
        // Freed before the message box opens, so that the box has this memory to draw on.
        std::free(gMainReserve);
        gMainReserve = nullptr;
        if (!quiet)
            ShowMemoryWarning(gMemoryOutMessage);
        return;
    }
    if (gLastReserve) {
        std::free(gLastReserve);
        gLastReserve = nullptr;
    }
    // Shown even when quiet is set, and again at each critical report while the main reserve is
    // missing.
    ShowMemoryWarning(gMemoryCriticalMessage);
}

void TryToRecoverRainyDayFund()
{
    if (!gMainReserve)
        gMainReserve = std::malloc(kMainReserveSize);
}

void ReleaseMemoryAlert()
{
    std::free(gMainReserve);
    std::free(gLastReserve);
    gMainReserve = nullptr;
    gLastReserve = nullptr;
}
