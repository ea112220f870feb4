// The directory browser's menu bar: the order of the listing (menu 122).
#include "host/drectory.h"

#include "resources/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace {

constexpr UINT kDirectoryMenu = 122;

bool IsSortKindCommand(UINT id)
{
    return id == ID_DIR_SORT_NAME || id == ID_DIR_SORT_DATE || id == ID_DIR_SORT_SIZE || id == ID_DIR_SORT_FILECODE;
}

int SortKindOf(UINT id)
{
    switch (id) {
    case ID_DIR_SORT_DATE: return 2;
    case ID_DIR_SORT_SIZE: return 3;
    case ID_DIR_SORT_FILECODE: return 4;
    default: return 1;
    }
}

} // namespace

void CDirectoryDialog::MakeMenuBar()
{
    QWidget* window = GetWidget();
    if (!window || fMenuBar)
        return;
    fMenuBar = new QMenuBar(window);
    fMenuBar->setNativeMenuBar(false);
    for (const TMenuResourceItem& top : FindMenuResource(kDirectoryMenu)) {
        QMenu* menu = fMenuBar->addMenu(QString::fromLatin1(top.text));
        const std::vector<TMenuResourceItem>* items = &top.popup;
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, items] { FillViewMenu(menu, *items); });
        // Submenus pass their choice up: it is taken once, here.
        QObject::connect(menu, &QMenu::triggered, menu, [this](QAction* action) {
            if (!action->menu() && action->data().isValid())
                SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(action->data().toUInt()), 0), 0);
        });
    }
    // The bar takes the top of the window, as a window's menu does: the controls move down by
    // its height and the window grows by as much.
    const int height = fMenuBar->sizeHint().height();
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != fMenuBar)
            child->move(child->x(), child->y() + height);
    const QSize size = window->size();
    window->setFixedSize(size.width(), size.height() + height);
    fMenuBar->setGeometry(0, 0, size.width(), height);
    fMenuBar->show();
}

void CDirectoryDialog::FillViewMenu(QMenu* menu, const std::vector<TMenuResourceItem>& items)
{
    // The submenus of the last opening go with it.
    for (QMenu* child : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        child->deleteLater();
    menu->clear();
    for (const TMenuResourceItem& item : items) {
        if (!item.popup.empty()) {
            QMenu* sub = menu->addMenu(QString::fromLatin1(item.text));
            FillViewMenu(sub, item.popup);
            continue;
        }
        if (!item.text) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromLatin1(item.text));
        action->setData(item.id);
        // The four kinds are always there and the current one carries the mark; the two
        // directions carry none.
        if (IsSortKindCommand(item.id)) {
            action->setCheckable(true);
            action->setChecked(SortKindOf(item.id) == fSortKind);
        }
    }
}
