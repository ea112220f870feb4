/*
 * Supplies the end of command routing, where a command stays unhandled.
 */
#include "platform/ui/cmdtarget.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

BOOL CCmdTarget::OnCmdMsg(UINT, int, void*, void*)
{
    return FALSE;
}
