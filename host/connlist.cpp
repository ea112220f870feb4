#include "host/connlist.h"

#include "app/tarnvaleapp.h"
#include "documents/commands.h"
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

// --- Menus --------------------------------------------------------------------------------------

void CPopupMenu::AppendMenu(const char* text, UINT id)
{
    TMenuItem item;
    item.text = text;
    item.id = id;
    fItems.push_back(item);
}

void CPopupMenu::AppendSeparator()
{
    TMenuItem item;
    item.separator = TRUE;
    fItems.push_back(item);
}

void CPopupMenu::InsertMenu(int position, const char* text, UINT id)
{
    TMenuItem item;
    item.text = text;
    item.id = id;
    fItems.insert(fItems.begin() + position, item);
}

void CPopupMenu::CheckMenuRadioItem(UINT id)
{
    for (TMenuItem& item : fItems)
        if (item.id == id)
            item.radioChecked = TRUE;
}

void* CPopupMenu::TargetOf(UINT id) const
{
    for (const auto& [itemID, target] : fTargets)
        if (itemID == id)
            return target;
    return nullptr;
}

void InsertToSortedMenu(CPopupMenu* menu, int firstSortable, const char* text, UINT id)
{
    int count = menu->GetMenuItemCount();
    if (firstSortable >= count) {
        menu->AppendMenu(text, id);
        return;
    }
    for (int position = firstSortable; position < count; ++position) {
        CString existing = menu->GetItem(position).text.Left(30);
        if (std::strncmp(existing, text, 30) > 0) {
            menu->InsertMenu(position, text, id);
            return;
        }
    }
    menu->AppendMenu(text, id);
}

namespace {

CPopupMenu* StartMenu(UINT base, UINT firstItemString, int* firstSortable)
{
    auto* menu = new CPopupMenu;
    *firstSortable = 0;
    if (firstItemString) {
        CString text;
        text.LoadString(firstItemString);
        menu->AppendMenu(text, base);
        menu->AppendSeparator();
        *firstSortable = 2;
    }
    return menu;
}

} // namespace

CPopupMenu* CreateConnectionTemplateMenu(UINT base, UINT firstItemString)
{
    CConnTemplateList& list = GetConnTemplateList();
    if (list.GetCount() == 0)
        return nullptr;
    int first = 0;
    CPopupMenu* menu = StartMenu(base, firstItemString, &first);
    for (int i = 0; i < list.GetCount() && i < 255; ++i) {
        CConnectionTemplate* t = list.GetAt(i);
        UINT id = base + 1 + static_cast<UINT>(i);
        InsertToSortedMenu(menu, first, t->fName, id);
        menu->fTargets.emplace_back(id, t);
        if (GetTarnvaleApp().FindConnection(t->fName))
            menu->CheckMenuRadioItem(id);
    }
    return menu;
}

CPopupMenu* CreateOpenConnectionMenu(UINT base, UINT firstItemString)
{
    CConnectionIterator live;
    CKServerConnection* connection = live.GetNextConnection();
    if (!connection)
        return nullptr;
    int first = 0;
    CPopupMenu* menu = StartMenu(base, firstItemString, &first);
    for (UINT i = 0; connection && i < 255; connection = live.GetNextConnection(), ++i) {
        UINT id = base + 1 + i;
        InsertToSortedMenu(menu, first, connection->GetConnectionName(), id);
        menu->fTargets.emplace_back(id, connection);
    }
    return menu;
}

CPopupMenu* CreatePrintPopupMenu()
{
    auto* menu = new CPopupMenu;
    CString text;
    text.LoadString(310);
    menu->AppendMenu(text, 32804);
    text.LoadString(311);
    menu->AppendMenu(text, 32803);
    text.LoadString(312);
    menu->AppendMenu(text, 32809);
    return menu;
}

void HandleDisconnectMenu(UINT id, const CPopupMenu* menu)
{
    if (id <= 0xA300 || id > 0xA3FF)
        return;
    CTarnvaleApp& app = GetTarnvaleApp();
    CKServerConnection* connection = nullptr;
    if (menu) {
        // The connection the item named when the menu was built, if it is still live.
        auto* named = static_cast<CKServerConnection*>(menu->TargetOf(id));
        if (named && app.fLiveConnections.Find(named))
            connection = named;
    } else {
        POSITION pos = app.fLiveConnections.FindIndex(static_cast<int>(id - 0xA301));
        if (pos)
            connection = static_cast<CKServerConnection*>(app.fLiveConnections.GetAt(pos));
    }
    if (!connection)
        return;
    // provisional: the documents of the connection are to close one by one first
    // (CloseDocumentsAndThenConnection); with no host documents yet, the connection closes now.
    connection->Close(1);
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
