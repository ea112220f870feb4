/*
 * Holds the templates of two scripting dialogs as static tables and finds one by its number, so
 * that a caller gets a pointer that stays valid while the program runs.
 */
#include "resources/dialogs_script.h"

#include "platform/ui/dlgtemplates.h"

namespace {

// Labels leave out WS_TABSTOP and spell their styles out, so the Tab key skips them.
constexpr DWORD kScriptChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

const TDialogResource kManageScripts = {
    216, "Scripts", 267, 146, "MS Sans Serif", 8,
    {
        {"Static", -1, "Loaded scripts:", 23, 10, 150, 8, WS_CHILD | WS_VISIBLE},
        {"SysTreeView32", 1213, "", 23, 21, 150, 99, kScriptChild},
        {"Button", 1214, "&Remove", 192, 22, 50, 14, kScriptChild},
        {"Button", 1215, "&Add", 191, 43, 50, 14, kScriptChild},
        {"Button", 1, "Done", 192, 105, 50, 14, kScriptChild | BS_DEFPUSHBUTTON},
    },
};
// Must follow the table it is given: objects of one file are initialised from top to bottom.
const TDialogTemplateEntry kManageScriptsEntry(kManageScripts);

const TDialogResource kScriptPrompt = {
    184, "Script", 253, 151, "MS Sans Serif", 8,
    {
        {"Static", 1056, "", 32, 23, 194, 47, WS_CHILD | WS_VISIBLE},
        {"Edit", 1000, "", 29, 76, 186, 14, kScriptChild | ES_AUTOHSCROLL},
        {"Button", 1, "OK", 39, 112, 50, 14, kScriptChild | BS_DEFPUSHBUTTON},
        {"Button", 2, "Cancel", 165, 112, 50, 14, kScriptChild},
    },
};
const TDialogTemplateEntry kScriptPromptEntry(kScriptPrompt);

} // namespace

const TDialogResource* FindScriptDialogResource(UINT id)
{
    // Walks the addresses, not copies; a new dialog has to be added to this list to be found.
    for (const TDialogResource* resource : {&kManageScripts, &kScriptPrompt})
        if (resource->id == id)
            return resource;
    return nullptr;
}
