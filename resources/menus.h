// Menu bars, accelerator tables and the toolbar of the main window: menu 2 (no document open)
// and menu 3 (documents open), accelerator tables 2 and 3, toolbar 2; and menu 122, the bar of
// the directory browser.
#pragma once

#include "platform/core/types.h"

#include <vector>

// One item of a menu resource: a command (id and text), a separator (id 0, no text) or a popup
// (items, no id).
struct TMenuResourceItem {
    UINT id;
    const char* text;
    std::vector<TMenuResourceItem> popup;
};

// One key of an accelerator table: the key in the portable text form ("Ctrl+Shift+N").
struct TAcceleratorResource {
    const char* key;
    UINT id;
};

// The top-level popups of menu 2, 3 or 122 (empty for any other number).
const std::vector<TMenuResourceItem>& FindMenuResource(UINT id);
// The keys of accelerator table 2 or 3.
const std::vector<TAcceleratorResource>& FindAcceleratorResource(UINT id);
// The buttons of toolbar 2; 0 stands for a separator.
const std::vector<UINT>& FindToolbarResource(UINT id);
