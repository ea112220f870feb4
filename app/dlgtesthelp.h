// Test support for the editing dialogs (platform/ui/dlgtesthelp.h) and the layout check of the
// application's dialogs.
#pragma once

#include "platform/ui/dlgtesthelp.h"

// Every visible label, check box, radio button and push button of the dialog shows its whole
// text inside its own rectangle (none clipped by the dialog-unit layout).
void ExpectTextsFit(CDialog& dialog);
