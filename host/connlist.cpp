/*
 * Keeps one process-wide list of connection templates in step with its file, and turns templates
 * and live connections into popup menus and back again. Searches, deletion and template menus work
 * on the list GetConnTemplateList returns, while live connections come from the host services. The
 * menu builders give an item an identifier counted from a base and a pointer as item data; the
 * lookup functions turn identifier, base and menu back into the object, checking the pointer
 * against the current list before handing it out. Changes to the list reach the file only through
 * StoreConnectionTemplates, which deletion and the dialog call here.
 */
#include "host/connlist.h"

#include "foundation/msgformat.h"
#include "host/conndlg.h"
#include "host/conntmpl.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "platform/core/collections.h"
#include "platform/ui/cwinapp.h"

#include <cstring>
#include <memory>

CConnTemplateList& GetConnTemplateList()
{
    // Built on the first call, so code that runs early can use the list whatever the order of
    // static initialisation.
    static CConnTemplateList list;
    return list;
}

CString GetConnTemplateFilename()
{
    CHostServices& services = GetHostServices();
    CString setting = services.GetConnTemplateFileSetting();
    if (!setting.IsEmpty())
        return setting;
    return services.GetDataFolder() + "/YRLCONN.DAT";
}

BOOL LoadConnectionTemplates()
{
    return LoadConnTemplateFile(GetConnTemplateList(), GetConnTemplateFilename(), *GetHostServices().Application());
}

BOOL StoreConnectionTemplates()
{
    return StoreConnTemplateFile(GetConnTemplateList(), GetConnTemplateFilename(), *GetHostServices().Application());
}

void OpenAutologonConnections()
{
    CConnTemplateList& list = GetConnTemplateList();
    for (int i = 0; i < list.GetCount(); ++i) {
        CConnectionTemplate* t = list.GetAt(i);
        if (!t->Autologon())
            continue;
        // Passwords typed at the prompt land on this copy, so the template in the list, and
        // whatever a later store writes from it, stays as it was.
        CConnectionTemplate copy(*t);
        if (copy.FillPromptedPasswords())
            GetHostServices().PostLogin(new CConnectionTemplate(copy));
    }
}

CConnectionTemplate* FindConnectionByName(const char* name)
{
    CConnTemplateList& list = GetConnTemplateList();
    // The first match wins when names repeat, and a null name is searched for as the empty string.
    for (int i = 0; i < list.GetCount(); ++i)
        if (ustrcmp(list.GetAt(i)->fName, name ? name : "") == 0)
            return list.GetAt(i);
    return nullptr;
}

BOOL DeleteConnectionTemplate(CConnectionTemplate* connectionTemplate)
{
    CConnTemplateList& list = GetConnTemplateList();
    // The index is taken before the removal, because a failed store has to put the template back
    // at the same place.
    const int at = list.IndexOf(connectionTemplate);
    if (at < 0)
        return FALSE;
    list.Remove(connectionTemplate);
    // The store writes the list as it stands, so the template must be out of it by now, yet still
    // alive in case it has to go back.
    if (!StoreConnectionTemplates()) {
        // The file still holds it: so does the list, in its place.
        list.InsertAt(at, connectionTemplate);
        return FALSE;
    }
    // After TRUE the caller's pointer is dead; after FALSE it is still valid.
    delete connectionTemplate;
    return TRUE;
}

CString GetCurrentConnectionName()
{
    return GetHostServices().Application()->GetProfileString("Settings", "LastConnTemplate", "");
}

void WriteCurrentConnectionName(const char* name)
{
    GetHostServices().Application()->WriteProfileString("Settings", "LastConnTemplate", name);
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
    // Stops at the first item that sorts after the text. With "alpha" at 2 and "gamma" at 3,
    // "beta" passes alpha and is inserted at 3, pushing gamma to 4.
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

// The caller owns the returned menu. The head item takes the base itself as identifier, which is
// why list entries start at base + 1, and firstSortable becomes 2 so that sorting never places an
// entry above the head item and its separator.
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
    // The limit of 255 keeps identifiers within base + 1 to base + 0xFF, so they stay clear of a
    // popup based 0x100 higher.
    for (int i = 0; i < list.GetCount() && i < 255; ++i) {
        CConnectionTemplate* t = list.GetAt(i);
        // The identifier follows the list index, not the place in the sorted menu: template 0
        // named "zeta" keeps base + 1 even when it is shown last. Later calls therefore address
        // the item by identifier.
        UINT id = base + 1 + static_cast<UINT>(i);
        InsertToSortedMenu(menu, first, t->fName, id);
        menu->SetMenuItemData(id, reinterpret_cast<DWORD_PTR>(t));
        // The radio group is this one item, so marking it clears no other mark and several live
        // templates can be marked together.
        if (GetHostServices().FindConnection(t->fName))
            menu->CheckMenuRadioItem(id, id, id, MF_BYCOMMAND);
    }
    return menu;
}

CMenu* CreateOpenConnectionMenu(UINT base, UINT firstItemString)
{
    CConnectionIterator live;
    // Fetched before the menu is made, so that the early return has no menu to free.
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

CConnectionTemplate* TemplateOfMenuItem(UINT id, UINT base, const CMenu* menu)
{
    CConnTemplateList& list = GetConnTemplateList();
    if (menu) {
        auto* named = reinterpret_cast<CConnectionTemplate*>(menu->GetMenuItemData(id));
        // The template may have been deleted since the menu was built, so the pointer is only
        // compared with the list's entries here and not followed.
        return named && list.IndexOf(named) >= 0 ? named : nullptr;
    }
    // Testing id <= base first keeps the unsigned subtraction from wrapping. With base 0xA200 and
    // three templates, 0xA203 gives index 2, while 0xA200 and 0xA204 give null.
    if (id <= base || id - base > static_cast<UINT>(list.GetCount()))
        return nullptr;
    return list.GetAt(static_cast<int>(id - base - 1));
}

CKServerConnection* ConnectionOfMenuItem(UINT id, UINT base, const CMenu* menu)
{
    const CObList& live = GetHostServices().GetLiveConnections();
    if (id <= base || id > base + 0xFF)
        return nullptr;
    if (menu) {
        auto* named = reinterpret_cast<CKServerConnection*>(menu->GetMenuItemData(id));
        return named && live.Find(named) ? named : nullptr;
    }
    // An identifier can be in range and still lie past the last live connection; FindIndex then
    // gives a null position.
    POSITION pos = live.FindIndex(static_cast<int>(id - base - 1));
    return pos ? static_cast<CKServerConnection*>(live.GetAt(pos)) : nullptr;
}

void HandleHostCommandMenu(UINT id, const CMenu* menu)
{
    if (CKServerConnection* connection = ConnectionOfMenuItem(id, 0xA600, menu))
        connection->ShowHostCommandPanel();
}

CConnectionIterator::CConnectionIterator()
{
    const CObList& list = GetHostServices().GetLiveConnections();
    for (POSITION pos = list.GetHeadPosition(); pos;)
        fConnections.push_back(static_cast<CKServerConnection*>(list.GetNext(pos)));
}

CKServerConnection* CConnectionIterator::GetNextConnection()
{
    const CObList& list = GetHostServices().GetLiveConnections();
    // Entries deleted since the snapshot are skipped by comparing addresses only, so a caller may
    // delete connections during the walk. Connections opened after the snapshot are not visited.
    while (fNext < fConnections.size()) {
        CKServerConnection* c = fConnections[fNext++];
        if (list.Find(c))
            return c;
    }
    return nullptr;
}

