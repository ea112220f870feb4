// CCmdUI: the update pass of one command before its menu item, toolbar button or indicator
// shows: the command's handler chain sets whether it is enabled and checked. OnCmdMsg receives
// it as the extra argument with the code CN_UPDATE_COMMAND_UI.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// OnCmdMsg codes: carry out the command, or update its user-interface state.
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;

class CCmdUI {
public:
    virtual ~CCmdUI() = default;

    UINT m_nID = 0;   // the command being updated

    // Enables or disables the item.
    virtual void Enable(BOOL on = TRUE)
    {
        fEnabled = on ? TRUE : FALSE;
        fEnableChanged = TRUE;
    }
    // Sets the item's text.
    virtual void SetText(const char* text)
    {
        fText = text;
        fTextChanged = TRUE;
    }
    // Checks the item (0 unchecked, 1 checked).
    virtual void SetCheck(int check = 1)
    {
        fChecked = check;
        fCheckChanged = TRUE;
    }

    BOOL fEnabled = TRUE;         // the state the handler gave
    int fChecked = 0;
    BOOL fEnableChanged = FALSE;  // Enable was called during this pass
    BOOL fCheckChanged = FALSE;   // SetCheck was called during this pass
    CString fText;                // the text the handler gave
    BOOL fTextChanged = FALSE;    // SetText was called during this pass
};

// Text quoted into a menu item's text (a selection, a file name): each "&" doubled, so that it
// shows as itself rather than marking the next letter as the item's mnemonic.
inline CString MenuLiteral(CString text)
{
    text.Replace("&", "&&");
    return text;
}
