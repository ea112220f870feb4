// Dialog resources of the host directories: the directory browser and the progress monitor.
#include "resources/dialogs.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const TDialogResource kProcessMonitor = {
    232, "", 186, 130, "MS Sans Serif", 8,
    {
        {"Static", 1244, "", 23, 14, 139, 30, kChild},
        {"Static", 1245, "", 23, 52, 140, 14, kChild},
        {"Button", IDCANCEL, "Cancel", 36, 94, 50, 14, kChild | WS_TABSTOP},
        {"Button", IDHELP, "&Help", 100, 94, 50, 14, kChild | WS_TABSTOP},
    },
};

} // namespace

const TDialogResource* FindDirectoryDialogResource(UINT id)
{
    static const TDialogResource* const kAll[] = {&kProcessMonitor};
    for (const TDialogResource* r : kAll)
        if (r->id == id)
            return r;
    return nullptr;
}
