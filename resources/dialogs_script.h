// Dialog resources of the scripting windows: the Scripts dialog (216) and the prompt dialog of
// DIALOG (184).
#pragma once

#include "platform/ui/cdialog.h"

// The resource of that number, or null.
const TDialogResource* FindScriptDialogResource(UINT id);
