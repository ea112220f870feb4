#include "host/connlist.h"

#include "app/dociter.h"
#include "app/favorites.h"
#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/tarnedoc.h"
#include "foundation/msgformat.h"
#include "host/conndlg.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"

#include <cstring>
#include <memory>

CConnTemplateList& GetConnTemplateList()
{
    static CConnTemplateList list;
    return list;
}

CString GetConnTemplateFilename()
{
    CTarnvaleApp& app = GetTarnvaleApp();
    if (!app.fConnTemplateFilename.IsEmpty())
        return app.fConnTemplateFilename;
    return app.fDataFolder + "/YRLCONN.DAT";
}

BOOL LoadConnectionTemplates()
{
    return LoadConnTemplateFile(GetConnTemplateList(), GetConnTemplateFilename(), GetTarnvaleApp());
}

BOOL StoreConnectionTemplates()
{
    return StoreConnTemplateFile(GetConnTemplateList(), GetConnTemplateFilename(), GetTarnvaleApp());
}

void OpenAutologonConnections()
{
    CConnTemplateList& list = GetConnTemplateList();
    for (int i = 0; i < list.GetCount(); ++i) {
        CConnectionTemplate* t = list.GetAt(i);
        if (!t->Autologon())
            continue;
        CConnectionTemplate copy(*t);
        if (copy.FillPromptedPasswords())
            GetTarnvaleApp().PostCommand(new TEditorLoginCommand(new CConnectionTemplate(copy), nullptr));
    }
}

CConnectionTemplate* FindConnectionByName(const char* name)
{
    CConnTemplateList& list = GetConnTemplateList();
    for (int i = 0; i < list.GetCount(); ++i)
        if (ustrcmp(list.GetAt(i)->fName, name ? name : "") == 0)
            return list.GetAt(i);
    return nullptr;
}

BOOL DeleteConnectionTemplate(CConnectionTemplate* connectionTemplate)
{
    if (!GetConnTemplateList().Remove(connectionTemplate))
        return FALSE;
    delete connectionTemplate;
    return StoreConnectionTemplates();
}

CString GetCurrentConnectionName() { return GetTarnvaleApp().GetProfileString("Settings", "LastConnTemplate", ""); }

void WriteCurrentConnectionName(const char* name)
{
    GetTarnvaleApp().WriteProfileString("Settings", "LastConnTemplate", name);
}

BOOL DoConnections(int temporaryOption)
{
    CConnListDialog dialog(temporaryOption, nullptr);
    if (dialog.DoModal() != 0)
        StoreConnectionTemplates();
    return dialog.IsTemporaryMode();
}

void OnConnections() { DoConnections(0); }

// --- Menus --------------------------------------------------------------------------------------

void InsertToSortedMenu(CMenu* menu, int firstSortable, const char* text, UINT id)
{
    int count = menu->GetMenuItemCount();
    if (firstSortable >= count) {
        menu->AppendMenu(MF_STRING, id, text);
        return;
    }
    for (int position = firstSortable; position < count; ++position) {
        CString existing;
        menu->GetMenuString(static_cast<UINT>(position), existing, MF_BYPOSITION);
        if (std::strcmp(existing.Left(30), text) > 0) {
            menu->InsertMenu(static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, id, text);
            return;
        }
    }
    menu->AppendMenu(MF_STRING, id, text);
}

namespace {

CMenu* StartMenu(UINT base, UINT firstItemString, int* firstSortable)
{
    auto* menu = new CMenu;
    menu->CreatePopupMenu();
    *firstSortable = 0;
    if (firstItemString) {
        CString text;
        text.LoadString(firstItemString);
        menu->AppendMenu(MF_STRING, base, text);
        menu->AppendMenu(MF_SEPARATOR);
        *firstSortable = 2;
    }
    return menu;
}

} // namespace

CMenu* CreateConnectionTemplateMenu(UINT base, UINT firstItemString)
{
    CConnTemplateList& list = GetConnTemplateList();
    if (list.GetCount() == 0)
        return nullptr;
    int first = 0;
    CMenu* menu = StartMenu(base, firstItemString, &first);
    for (int i = 0; i < list.GetCount() && i < 255; ++i) {
        CConnectionTemplate* t = list.GetAt(i);
        UINT id = base + 1 + static_cast<UINT>(i);
        InsertToSortedMenu(menu, first, t->fName, id);
        menu->SetMenuItemData(id, reinterpret_cast<DWORD_PTR>(t));
        if (GetTarnvaleApp().FindConnection(t->fName))
            menu->CheckMenuRadioItem(id, id, id, MF_BYCOMMAND);
    }
    return menu;
}

CMenu* CreateOpenConnectionMenu(UINT base, UINT firstItemString)
{
    CConnectionIterator live;
    CKServerConnection* connection = live.GetNextConnection();
    if (!connection)
        return nullptr;
    int first = 0;
    CMenu* menu = StartMenu(base, firstItemString, &first);
    for (UINT i = 0; connection && i < 255; connection = live.GetNextConnection(), ++i) {
        UINT id = base + 1 + i;
        InsertToSortedMenu(menu, first, connection->GetConnectionName(), id);
        menu->SetMenuItemData(id, reinterpret_cast<DWORD_PTR>(connection));
    }
    return menu;
}

CMenu* CreatePrintPopupMenu()
{
    auto* menu = new CMenu;
    menu->CreatePopupMenu();
    CString text;
    text.LoadString(310);
    menu->AppendMenu(MF_STRING, 32804, text);
    text.LoadString(311);
    menu->AppendMenu(MF_STRING, 32803, text);
    text.LoadString(312);
    menu->AppendMenu(MF_STRING, 32809, text);
    return menu;
}

namespace {

// The template item k of a popup with that base stands for, or null.
CConnectionTemplate* TemplateOf(UINT id, UINT base, const CMenu* menu)
{
    CConnTemplateList& list = GetConnTemplateList();
    if (menu) {
        auto* named = reinterpret_cast<CConnectionTemplate*>(menu->GetMenuItemData(id));
        return named && list.IndexOf(named) >= 0 ? named : nullptr;
    }
    if (id <= base || id - base > static_cast<UINT>(list.GetCount()))
        return nullptr;
    return list.GetAt(static_cast<int>(id - base - 1));
}

// The live connection item k of a popup with that base stands for, or null.
CKServerConnection* ConnectionOf(UINT id, UINT base, const CMenu* menu)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    if (id <= base || id > base + 0xFF)
        return nullptr;
    if (menu) {
        auto* named = reinterpret_cast<CKServerConnection*>(menu->GetMenuItemData(id));
        return named && app.fLiveConnections.Find(named) ? named : nullptr;
    }
    POSITION pos = app.fLiveConnections.FindIndex(static_cast<int>(id - base - 1));
    return pos ? static_cast<CKServerConnection*>(app.fLiveConnections.GetAt(pos)) : nullptr;
}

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
    if (CConnectionTemplate* t = TemplateOf(id, 0xA200, menu))
        PostForTemplate(*t, MakeNewFile);
}

void HandlePopupServerOpen(UINT id, const CMenu* menu)
{
    if (id == 0xA100) {
        GetTarnvaleApp().OnOpenRemote();
        return;
    }
    if (CConnectionTemplate* t = TemplateOf(id, 0xA100, menu)) {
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
    if (CConnectionTemplate* t = TemplateOf(id, 0xA000, menu))
        PostForTemplate(*t, MakeOpenDir);
}

void HandleHostCommandMenu(UINT id, const CMenu* menu)
{
    if (CKServerConnection* connection = ConnectionOf(id, 0xA600, menu))
        connection->ShowHostCommandPanel();
}

void HandleDisconnectMenu(UINT id, const CMenu* menu)
{
    CKServerConnection* connection = ConnectionOf(id, 0xA300, menu);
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

CConnectionIterator::CConnectionIterator()
{
    const CObList& list = GetTarnvaleApp().fLiveConnections;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        fConnections.push_back(static_cast<CKServerConnection*>(list.GetNext(pos)));
}

CKServerConnection* CConnectionIterator::GetNextConnection()
{
    const CObList& list = GetTarnvaleApp().fLiveConnections;
    while (fNext < fConnections.size()) {
        CKServerConnection* c = fConnections[fNext++];
        if (list.Find(c))
            return c;
    }
    return nullptr;
}

namespace {

// Opens a document-database entry again (after a login when its connection is not live),
// read-only and unnumbered as the file was opened last; nothing for a missing entry or for a
// connection template that is gone.
void OpenDocArchiveEntry(const CDocArchive* record)
{
    if (!record)
        return;
    CTarnvaleApp& app = GetTarnvaleApp();
    const CString file = record->GetFileName();
    const int readOnly = record->GetReadOnly() ? 1 : 0;
    const int unnumbered = record->GetForceUnnumbered() ? 1 : 0;
    if (record->GetConnectionName().IsEmpty()) {
        app.PostCommand(new TEditorOpenLocalCommand(file, readOnly, 0, 0, 0, 0));
        return;
    }
    const CConnectionTemplate* chosen = FindConnectionByName(record->GetConnectionName());
    if (!chosen)
        return;
    auto copy = std::make_unique<CConnectionTemplate>(*chosen);
    auto* open = new TEditorOpenCommand(new CConnectionTemplate(*copy), file, 0, readOnly, unnumbered, 0, 0, 0, 0, 0);
    if (app.FindConnection(copy->fName)) {
        app.PostCommand(open);
    } else if (copy->FillPromptedPasswords()) {
        app.PostCommand(new TEditorLoginCommand(new CConnectionTemplate(*copy), open));
    } else {
        delete open;
    }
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
