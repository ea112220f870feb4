/*
 * Keeps a menu as a vector of items and builds a Qt menu from it only when it is shown. Calls that
 * take an item and flags turn them into an index through IndexOf, where -1 means no such item.
 * Popups hang off items as raw pointers, and Item has no destructor, so the code that drops an
 * item decides whether its popup is deleted too. TrackPopupMenu gets the choice from the test
 * responder when one is set, else from the Qt menu, whose actions carry the command identifiers.
 */
#include "platform/ui/cmenu.h"

#include "platform/ui/cwnd.h"

#include <QAction>
#include <QMenu>

namespace {
// The static inside the function is made on the first call, so the responder can be used whatever
// the order of static initialisation.
TPopupMenuResponder& PopupResponder()
{
    static TPopupMenuResponder responder;
    return responder;
}
} // namespace

TPopupMenuResponder SetPopupMenuResponderForTesting(TPopupMenuResponder responder)
{
    // The old responder is copied out before it is overwritten, so a test can put it back; an
    // empty one brings the real menu back.
    TPopupMenuResponder previous = PopupResponder();
    PopupResponder() = std::move(responder);
    return previous;
}

// Deleting a popup runs this destructor for it in turn, so the whole tree goes. Popups detached by
// RemoveMenu are no longer in fItems and survive.
CMenu::~CMenu()
{
    for (Item& item : fItems)
        delete item.popup;
}

BOOL CMenu::CreatePopupMenu()
{
    // Clearing the vector alone would leak the popups, since an item does not free its own.
    for (Item& item : fItems)
        delete item.popup;
    fItems.clear();
    return TRUE;
}

BOOL CMenu::AppendPopup(CMenu* popup, const char* text)
{
    return InsertPopup(static_cast<UINT>(fItems.size()), popup, text);
}

BOOL CMenu::InsertPopup(UINT position, CMenu* popup, const char* text)
{
    if (!popup)
        return FALSE;
    Item item;
    item.id = static_cast<UINT>(-1);
    item.text = text ? text : "";
    item.popup = popup;
    // Clamped because an iterator past the end is undefined: with 5 items, position 99 becomes 5,
    // the end.
    size_t at = position > fItems.size() ? fItems.size() : position;
    fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(at), item);
    return TRUE;
}

BOOL CMenu::ModifyToPopup(UINT position, CMenu* popup, const char* text)
{
    if (position >= fItems.size() || !popup)
        return FALSE;
    Item& item = fItems[position];
    // Passing the popup the item already holds must not delete it, or the item would keep a
    // dangling pointer.
    if (item.popup != popup)
        delete item.popup;
    item.popup = popup;
    item.id = static_cast<UINT>(-1);
    item.separator = FALSE;
    item.grayed = FALSE;
    if (text)
        item.text = text;
    return TRUE;
}

BOOL CMenu::ModifyToCommand(UINT position, UINT id, const char* text)
{
    if (position >= fItems.size())
        return FALSE;
    Item& item = fItems[position];
    // A plain command item holds null here, for which delete does nothing.
    delete item.popup;
    item.popup = nullptr;
    item.id = id;
    item.separator = FALSE;
    if (text)
        item.text = text;
    return TRUE;
}

BOOL CMenu::DeleteMenu(UINT item, UINT flags)
{
    // IndexOf passes over popup items when it looks by command, so an item with a popup is found
    // only with MF_BYPOSITION.
    int i = IndexOf(item, flags);
    if (i < 0)
        return FALSE;
    delete fItems[static_cast<size_t>(i)].popup;
    fItems.erase(fItems.begin() + i);
    return TRUE;
}

BOOL CMenu::RemoveMenu(UINT item, UINT flags)
{
    int i = IndexOf(item, flags);
    if (i < 0)
        return FALSE;
    // Only the pointer goes with the item. The caller needs to fetch the popup with GetSubMenu
    // first, as this call does not hand it back.
    fItems.erase(fItems.begin() + i);
    return TRUE;
}

CMenu* CMenu::GetSubMenu(int position) const
{
    if (position < 0 || static_cast<size_t>(position) >= fItems.size())
        return nullptr;
    return fItems[static_cast<size_t>(position)].popup;
}

UINT CMenu::EnableMenuItem(UINT item, UINT flags)
{
    int i = IndexOf(item, flags);
    if (i < 0)
        return static_cast<UINT>(-1);
    Item& entry = fItems[static_cast<size_t>(i)];
    UINT previous = entry.grayed ? MF_GRAYED : MF_ENABLED;
    // The same flags choose the lookup and the new state: MF_BYPOSITION | MF_GRAYED grays by
    // position, while neither gray bit means enable. MF_DISABLED is stored as grayed, so the next
    // call reports it as MF_GRAYED.
    entry.grayed = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
    return previous;
}

BOOL CMenu::IsItemGrayed(int position) const
{
    return position >= 0 && static_cast<size_t>(position) < fItems.size() && fItems[static_cast<size_t>(position)].grayed;
}

BOOL CMenu::IsSeparator(int position) const
{
    return position >= 0 && static_cast<size_t>(position) < fItems.size() &&
           fItems[static_cast<size_t>(position)].separator;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const char* text)
{
    return InsertMenu(static_cast<UINT>(fItems.size()), flags | MF_BYPOSITION, id, text);
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT id, const char* text)
{
    Item item;
    // A separator keeps identifier 0 and empty text, whatever the caller passed.
    item.separator = (flags & MF_SEPARATOR) != 0;
    if (!item.separator) {
        item.id = id;
        item.text = text ? text : "";
    }
    size_t at = position > fItems.size() ? fItems.size() : position;
    fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(at), item);
    return TRUE;
}

// By command the first match wins. Separators (identifier 0) and popups (identifier -1) are
// skipped, so neither can be taken for a command.
int CMenu::IndexOf(UINT item, UINT flags) const
{
    if (flags & MF_BYPOSITION)
        return item < fItems.size() ? static_cast<int>(item) : -1;
    for (size_t i = 0; i < fItems.size(); ++i)
        if (!fItems[i].separator && !fItems[i].popup && fItems[i].id == item)
            return static_cast<int>(i);
    return -1;
}

UINT CMenu::GetMenuItemID(int position) const
{
    if (position < 0 || static_cast<size_t>(position) >= fItems.size())
        return static_cast<UINT>(-1);
    return fItems[static_cast<size_t>(position)].id;
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    int i = IndexOf(item, flags);
    // The caller's text is overwritten even when nothing is found.
    text = i < 0 ? CString() : fItems[static_cast<size_t>(i)].text;
    return text.GetLength();
}

BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags)
{
    // Looked up before any mark is cleared, so a failed call leaves the marks as they were.
    int target = IndexOf(item, flags);
    if (target < 0)
        return FALSE;
    for (Item& entry : fItems)
        if (!entry.separator && entry.id >= first && entry.id <= last)
            entry.checked = FALSE;
    fItems[static_cast<size_t>(target)].checked = TRUE;
    return TRUE;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const
{
    int i = IndexOf(item, flags);
    if (i < 0)
        return static_cast<UINT>(-1);
    const Item& entry = fItems[static_cast<size_t>(i)];
    if (entry.separator)
        return MF_SEPARATOR;
    // CheckMenuRadioItem is the one place that sets a mark, so a checked item reports both bits,
    // 0x0208.
    return entry.checked ? (MF_CHECKED | MFT_RADIOCHECK) : MF_UNCHECKED;
}

void CMenu::SetMenuItemData(UINT id, DWORD_PTR data)
{
    int i = IndexOf(id, MF_BYCOMMAND);
    if (i >= 0)
        fItems[static_cast<size_t>(i)].data = data;
}

DWORD_PTR CMenu::GetMenuItemData(UINT id) const
{
    int i = IndexOf(id, MF_BYCOMMAND);
    return i < 0 ? 0 : fItems[static_cast<size_t>(i)].data;
}

UINT CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* window) const
{
    // 0 stands for "nothing chosen", so a command with identifier 0 would look like a dismissed
    // menu.
    UINT id = 0;
    if (PopupResponder()) {
        id = PopupResponder()(*this, x, y);
    } else {
        QMenu menu;
        FillQMenu(&menu);
        QAction* chosen = menu.exec(QPoint(x, y));
        id = chosen ? chosen->data().toUInt() : 0;
    }
    if (flags & TPM_RETURNCMD)
        return id;
    if (id && window)
        window->PostMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(id), 0), 0);
    return id != 0;
}

void CMenu::FillQMenu(QMenu* menu) const
{
    for (const Item& item : fItems) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        const QString text = QString::fromLatin1(item.text.GetString(), item.text.GetLength());
        if (item.popup) {
            QMenu* sub = menu->addMenu(text);
            // Recurses into the popup's own items; the Qt submenu belongs to the menu it was added
            // to and is destroyed with it.
            item.popup->FillQMenu(sub);
            sub->setEnabled(!item.grayed);
            continue;
        }
        QAction* action = menu->addAction(text);
        action->setData(item.id);
        action->setEnabled(!item.grayed);
        if (item.checked) {
            // Qt ignores setChecked on an action that is not checkable, so this comes first.
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}
