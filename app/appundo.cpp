// The application's Edit menu Undo and Redo and their menu states, over the command queue's
// history (documents/cmdqueue.cpp), and the completion a waiting script is told of.
#include "app/tarnvaleapp.h"

#include "documents/cmdqueue.h"
#include "documents/commands.h"
#include "documents/tarnedoc.h"
#include "foundation/msgformat.h"
#include "platform/ui/cmdui.h"
#include "script/scriptmgr.h"

namespace {

// Menu texts of Undo and Redo.
constexpr UINT IDS_UNDO_ITEM = 13;      // "Undo %1\tCtrl+Z"
constexpr UINT IDS_REDO_ITEM = 14;      // "Redo %1\tCtrl+Y"
constexpr UINT IDS_CANT_UNDO = 171;     // "Can't undo"
constexpr UINT IDS_CANT_REDO = 172;     // "Can't redo"

} // namespace

void CTarnvaleApp::ReportCommandCompletion(TEditorCommand* /*command*/)
{
    if (gScriptManager)
        gScriptManager->ReportClientCompletion();
}

void CTarnvaleApp::OnEditUndo()
{
    CTarnvaleDoc* active = GetActiveDocument();
    if (active)
        EndTyping();
    CommandQueue().Undo(active);
}

void CTarnvaleApp::OnRedo()
{
    CommandQueue().Redo(GetActiveDocument());
}

namespace {

void UpdateUndoItem(CCmdUI* cmdUI, TEditorCommand* command, BOOL ready, UINT itemText, UINT cantText)
{
    CString text;
    if (command) {
        WKFormatMessage(text, itemText, command->GetBuzzword());
        cmdUI->SetText(text);
        cmdUI->Enable(ready);
    } else {
        text.LoadString(cantText);
        cmdUI->SetText(text);
        cmdUI->Enable(FALSE);
    }
}

} // namespace

void CTarnvaleApp::OnUpdateEditUndo(CCmdUI* cmdUI)
{
    TCommandQueue queue = CommandQueue();
    TEditorCommand* command = queue.NextUndoCommand(GetActiveDocument());
    UpdateUndoItem(cmdUI, command, command && command->UndoReady() && !queue.CommandsWaitFor(command->GetTarget()),
                   IDS_UNDO_ITEM, IDS_CANT_UNDO);
}

void CTarnvaleApp::OnUpdateRedo(CCmdUI* cmdUI)
{
    TCommandQueue queue = CommandQueue();
    TEditorCommand* command = queue.NextRedoCommand(GetActiveDocument());
    UpdateUndoItem(cmdUI, command, command && command->RedoReady() && !queue.CommandsWaitFor(command->GetTarget()),
                   IDS_REDO_ITEM, IDS_CANT_REDO);
}
