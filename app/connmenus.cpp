// The handlers of the connection menus that post the application's commands and walk its
// documents (declared with the connection lists in host/connlist.h).
#include "documents/dociter.h"
#include "documents/favorites.h"
#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/tarnedoc.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"

#include <memory>

namespace {

// Posts the request for the template: at once when its connection is live, else behind a login
// after its prompted passwords (false when the user cancelled the prompt; nothing is posted).
BOOL PostForTemplate(const CConnectionTemplate& chosen, TEditorCommand* (*make)(CConnectionTemplate*))
{
    CTarnvaleApp& app = GetTarnvaleApp();
    auto copy = std::make_unique<CConnectionTemplate>(chosen);
    if (app.FindConnection(copy->fName)) {
        app.PostCommand(make(new CConnectionTemplate(*copy)));
    } else {
        if (!copy->FillPromptedPasswords())
            return FALSE;
        app.PostCommand(new TEditorLoginCommand(new CConnectionTemplate(*copy), make(new CConnectionTemplate(*copy))));
    }
    WriteCurrentConnectionName(copy->fName);
    return TRUE;
}

TEditorCommand* MakeNewFile(CConnectionTemplate* t)
{
    return new TEditorOpenCommand(t, "", 0, 0, 0, 9, 256, 0, 0, 0);   // language 9 (Data), 256 wide
}

TEditorCommand* MakeOpenDir(CConnectionTemplate* t) { return new TEditorOpenDirCommand(t, "", 0, 0, ""); }

} // namespace

void HandlePopupServerNew(UINT id, const CMenu* menu)
{
    if (id == 0xA200) {
        GetTarnvaleApp().OnNewRemoteFile();
        return;
    }
    if (CConnectionTemplate* t = TemplateOfMenuItem(id, 0xA200, menu))
        PostForTemplate(*t, MakeNewFile);
}

void HandlePopupServerOpen(UINT id, const CMenu* menu)
{
    if (id == 0xA100) {
        GetTarnvaleApp().OnOpenRemote();
        return;
    }
    if (CConnectionTemplate* t = TemplateOfMenuItem(id, 0xA100, menu)) {
        WriteCurrentConnectionName(t->fName);
        GetTarnvaleApp().DoOpenRemote(FALSE);
    }
}

void HandlePopupServerDir(UINT id, const CMenu* menu)
{
    if (id == 0xA000) {
        GetTarnvaleApp().OnOpenRemote();
        return;
    }
    if (CConnectionTemplate* t = TemplateOfMenuItem(id, 0xA000, menu))
        PostForTemplate(*t, MakeOpenDir);
}

void HandleDisconnectMenu(UINT id, const CMenu* menu)
{
    CKServerConnection* connection = ConnectionOfMenuItem(id, 0xA300, menu);
    if (!connection)
        return;
    CloseDocumentsAndThenConnection(connection);
}

void CloseDocumentsAndThenConnection(CKServerConnection* connection)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    if (!connection || app.fCloseList || app.IsExiting())
        return;
    auto pending = std::make_unique<CDocumentIterator>();
    CDocumentIterator all;
    while (CTarnvaleDoc* document = all.GetNextDocument())
        if (document->GetConnection() != connection)
            pending->Remove(document);
    if (pending->IsEmpty()) {
        connection->Close(1);
        return;
    }
    app.fClosingOneConnection = TRUE;
    app.fConnectionToClose = connection;
    app.fCloseList = pending.release();
    app.NextShutdownStep();
}

namespace {

// Opens a document-database entry again as the file was opened last (read-only, unnumbered),
// after a login when its connection is not live; a file already open comes to the front instead.
// Nothing for a missing entry or for a connection template that is gone.
void OpenDocArchiveEntry(const CDocArchive* record)
{
    if (!record)
        return;
    GetTarnvaleApp().OpenFile(record->GetConnectionName(), record->GetFileName(), FALSE,
                              record->GetReadOnly() ? TRUE : FALSE, record->GetForceUnnumbered() ? TRUE : FALSE,
                              FALSE, FALSE);
}

} // namespace

void HandleMRFMenu(UINT id)
{
    CDocArchiveList* list = GetTarnvaleApp().GetDocArchiveList();
    if (list && id >= 0xA400)
        OpenDocArchiveEntry(list->FindByIndex(static_cast<long>(id - 0xA400)));
}

void HandleFavoritesMenu(UINT id)
{
    // The Favorites popup built last numbered its items; its table gives the database entry.
    CDocArchiveList* list = GetTarnvaleApp().GetDocArchiveList();
    const int index = gFavoritesListManager ? gFavoritesListManager->LookupCommandNumber(id) : -1;
    if (list && index >= 0)
        OpenDocArchiveEntry(list->FindByIndex(index));
}
