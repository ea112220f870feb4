#include "app/mainfrm.h"
#include "app/mainfrm_selwin.h"

#include "documents/favorites.h"
#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/connlist.h"
#include "host/ksvrconn.h"
#include "platform/ui/cdc.h"
#include "platform/ui/cdocument.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/screens.h"
#include "platform/ui/winactivation.h"
#include "resources/bitmaps.h"
#include "resources/menus.h"
#include "resources/strings.h"
#include "script/script.h"
#include "script/scriptmgr.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QIconEngine>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QKeyEvent>
#include <QSessionManager>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>

namespace {

constexpr UINT kFirstDynamic = 0xA000;
constexpr UINT kLastDynamic = 0xAFFF;
constexpr UINT kFirstFavorites = 0xA700;
constexpr UINT kLastFavorites = 0xA7FF;
constexpr const char* kPlacement = "Window Position";
// The Window popup lists this many document windows, then "More Windows..." for all of them.
constexpr size_t kListedWindows = 9;
constexpr UINT kMoreWindows = ID_FIRST_MDICHILD + kListedWindows;
constexpr UINT kStrMoreWindows = 1411;   // "&More Windows..."
constexpr UINT kStrNoHostCommands = 1412;   // "The server of %1 does not allow host commands..."
constexpr int kMenuTextLimit = 31;

// Addresses of the maker's web pages and support mail (settings of the build).
#ifndef TARNVALE_WEB_SITE
#define TARNVALE_WEB_SITE "https://www.falbrin.example/"
#endif
#ifndef TARNVALE_WEB_NEWS
#define TARNVALE_WEB_NEWS "https://www.falbrin.example/news.html"
#endif
#ifndef TARNVALE_WEB_SCRIPTING
#define TARNVALE_WEB_SCRIPTING "https://www.falbrin.example/scripting.html"
#endif
#ifndef TARNVALE_SUPPORT_MAIL
#define TARNVALE_SUPPORT_MAIL "mailto:support@falbrin.example"
#endif

// The text of a menu item as the frame compares it: at most 31 characters.
CString ItemText(const CMenu* menu, int position)
{
    CString text;
    menu->GetMenuString(static_cast<UINT>(position), text, MF_BYPOSITION);
    return text.Left(kMenuTextLimit);
}

// The position of the top-level item with that text, -1 when none.
int FindByText(const CMenu* menu, const CString& text)
{
    for (int i = 0; i < menu->GetMenuItemCount(); ++i)
        if (ItemText(menu, i) == text.Left(kMenuTextLimit))
            return i;
    return -1;
}

// The position of the item with that command or that text, -1 when none.
int FindByCommandOrText(const CMenu* menu, UINT command, const CString& text)
{
    for (int i = 0; i < menu->GetMenuItemCount(); ++i)
        if ((command && menu->GetMenuItemID(i) == command) || ItemText(menu, i) == text.Left(kMenuTextLimit))
            return i;
    return -1;
}

CMenu* BuildMenu(const std::vector<TMenuResourceItem>& items)
{
    auto* menu = new CMenu;
    menu->CreatePopupMenu();
    for (const TMenuResourceItem& item : items) {
        if (!item.popup.empty())
            menu->AppendPopup(BuildMenu(item.popup), item.text);
        else if (!item.text)
            menu->AppendMenu(MF_SEPARATOR);
        else
            menu->AppendMenu(MF_STRING, item.id, item.text);
    }
    return menu;
}

// The icon of a toolbar button: the style's standard icon, made when it is first drawn. At the
// toolbar's own size (16 pixels on a screen of normal density) it is the style's small picture
// alone, which is cheap to make; any other size loads the style's full icon with all its sizes.
class TToolbarIconEngine : public QIconEngine {
public:
    explicit TToolbarIconEngine(QStyle::StandardPixmap which) : fWhich(which) {}

    QIconEngine* clone() const override { return new TToolbarIconEngine(fWhich); }
    bool isNull() override { return false; }
    // Sizes here are in the device's pixels.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return IconFor(size).pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return IconFor(size).actualSize(size, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        IconFor(rect.size() * ratio).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return IconFor(QSize(kLarge, kLarge)).availableSizes(mode, state);
    }

private:
    static constexpr int kSmall = 16;
    static constexpr int kLarge = 128;

    const QIcon& IconFor(const QSize& size)
    {
        QStyle* style = QApplication::style();
        if (size.width() <= kSmall && size.height() <= kSmall) {
            if (fSmall.isNull() && style)
                fSmall = QIcon(style->standardPixmap(fWhich));
            return fSmall;
        }
        if (fFull.isNull() && style)
            fFull = style->standardIcon(fWhich);
        return fFull;
    }

    QStyle::StandardPixmap fWhich;
    QIcon fSmall;
    QIcon fFull;
};

// A small picture for a toolbar button: the style's icon where one fits, else none (the button
// then shows the item's number).
QIcon ButtonIcon(UINT id)
{
    QStyle::StandardPixmap which;
    switch (id) {
    case 57600: which = QStyle::SP_FileIcon; break;
    case 32774: which = QStyle::SP_DialogOpenButton; break;
    case 57603: which = QStyle::SP_DialogSaveButton; break;
    case 32785: which = QStyle::SP_DriveNetIcon; break;
    case 32775: which = QStyle::SP_FileDialogNewFolder; break;
    case 32773: which = QStyle::SP_DirOpenIcon; break;
    case 57643: which = QStyle::SP_ArrowBack; break;
    case 32783: which = QStyle::SP_ArrowForward; break;
    case 32810: which = QStyle::SP_ArrowUp; break;
    case 32779: which = QStyle::SP_FileDialogContentsView; break;
    case 32817: which = QStyle::SP_ArrowDown; break;
    case 32845: which = QStyle::SP_DialogApplyButton; break;
    case 32804: which = QStyle::SP_ComputerIcon; break;
    case 57635: which = QStyle::SP_DialogDiscardButton; break;
    case 57634: which = QStyle::SP_FileLinkIcon; break;
    case 57637: which = QStyle::SP_DialogYesButton; break;
    default: return QIcon();
    }
    return QIcon(new TToolbarIconEngine(which));
}

// The prompt of a command: the first line of its string, else nothing.
CString PromptOf(UINT id)
{
    CString text = LoadResourceText(id);
    const int newline = text.Find('\n');
    return newline >= 0 ? text.Left(newline) : text;
}

} // namespace

QKeySequence AcceleratorKey(const char* text)
{
    // Modifiers, then one letter or digit, F1 to F35 or one of the named keys below; anything
    // else is left to QKeySequence to read.
    std::string_view rest(text ? text : "");
    Qt::KeyboardModifiers modifiers;
    for (;;) {
        if (rest.starts_with("Ctrl+"))
            modifiers |= Qt::ControlModifier, rest.remove_prefix(5);
        else if (rest.starts_with("Shift+"))
            modifiers |= Qt::ShiftModifier, rest.remove_prefix(6);
        else if (rest.starts_with("Alt+"))
            modifiers |= Qt::AltModifier, rest.remove_prefix(4);
        else
            break;
    }
    int key = 0;
    if (rest.size() == 1 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= '0' && rest[0] <= '9'))) {
        key = rest[0];   // Qt::Key_A.. and Qt::Key_0.. are the characters' codes
    } else if (rest.size() >= 2 && rest.size() <= 3 && rest[0] == 'F') {
        int n = 0;
        for (char c : rest.substr(1))
            n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : -1000;
        if (n >= 1 && n <= 35 && rest[1] != '0')
            key = Qt::Key_F1 + n - 1;
    } else if (rest == "Backspace") {
        key = Qt::Key_Backspace;
    } else if (rest == "Del") {
        key = Qt::Key_Delete;
    } else if (rest == "Ins") {
        key = Qt::Key_Insert;
    }
    if (!key)
        return QKeySequence::fromString(QString::fromLatin1(text ? text : ""));
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

// --- CKToolBar ------------------------------------------------------------------------------------

CKToolBar::~CKToolBar() = default;

namespace {

// Sees the mouse on the toolbar's buttons for the press-and-hold timer.
class TToolbarMouseFilter : public QObject {
public:
    explicit TToolbarMouseFilter(CKToolBar* bar) : fBar(bar) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            fBar->OnLButtonDown();
        else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave)
            fBar->OnLButtonUp();
        return QObject::eventFilter(watched, event);
    }

private:
    CKToolBar* fBar;
};

// Esc in a menu of the menu bar closes the menu and gives the keys back to the window that had
// them: the menu bar would otherwise keep them, with its title hardly marked, and swallow the
// typing that follows.
class TMenuEscapeFilter : public QObject {
public:
    TMenuEscapeFilter(QMenuBar* bar, QMenu* menu) : QObject(menu), fBar(bar) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            // The menu closes first and leaves the bar in its keyboard mode; Esc there ends it.
            QPointer<QMenuBar> bar = fBar;
            QTimer::singleShot(0, fBar, [bar] {
                if (!bar || QApplication::activePopupWidget() || !bar->hasFocus())
                    return;
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(bar, &escape);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMenuBar* fBar;
};

// A menu item's text without its mnemonic mark, its key and its dots ("&Save\tCtrl+S" reads
// "Save").
QString PlainItemText(const char* text)
{
    QString plain = QString::fromLatin1(text).section(QLatin1Char('\t'), 0, 0);
    plain.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
    plain.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    if (plain.endsWith(QStringLiteral("...")))
        plain.chop(3);
    return plain;
}

// The name of the command's item in the menus of the main window: its text, after the name of
// the submenu that holds it ("New Local"); empty when no menu holds the command.
QString FindMenuItemName(const std::vector<TMenuResourceItem>& items, UINT id, const QString& submenu)
{
    for (const TMenuResourceItem& item : items) {
        if (item.id == id && item.text)
            return submenu.isEmpty() ? PlainItemText(item.text) : submenu + QLatin1Char(' ') + PlainItemText(item.text);
        if (item.popup.empty())
            continue;
        // The popups of the menu bar itself (File, Edit...) are not named.
        const QString found = FindMenuItemName(item.popup, id, &items == &FindMenuResource(3) ||
                                                                   &items == &FindMenuResource(2)
                                                               ? QString()
                                                               : PlainItemText(item.text));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString MenuItemName(UINT id)
{
    QString name = FindMenuItemName(FindMenuResource(3), id, {});
    if (name.isEmpty())
        name = FindMenuItemName(FindMenuResource(2), id, {});
    return name;
}

} // namespace

BOOL CKToolBar::Create(QMainWindow* window)
{
    fBar = new QToolBar(QString::fromLatin1(LoadResourceText(150).GetString()), window);
    fBar->setObjectName(QStringLiteral("toolbar"));
    fBar->setIconSize(QSize(16, 15));
    fBar->setAllowedAreas(Qt::AllToolBarAreas);
    window->addToolBar(Qt::TopToolBarArea, fBar);
    auto* filter = new TToolbarMouseFilter(this);
    filter->setParent(fBar);
    for (UINT id : FindToolbarResource(2)) {
        if (id == 0) {
            fBar->addSeparator();
            continue;
        }
        CString tip = LoadResourceText(id);
        const int newline = tip.Find('\n');
        tip = newline >= 0 ? tip.Mid(newline + 1) : tip;
        // A command without a tip of its own is named as its menu item names it.
        const QString name = tip.IsEmpty() ? MenuItemName(id) : QString::fromLatin1(tip.GetString());
        const QIcon icon = ButtonIcon(id);
        // The action is complete before it joins the bar, so its button is made once and not
        // told of each change.
        auto* action = new QAction(icon, name, fBar);
        action->setToolTip(name);
        action->setData(id);
        fBar->addAction(action);
        QObject::connect(action, &QAction::triggered, fBar, [this, id] {
            fFrame->SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(id), 0), reinterpret_cast<LPARAM>(fBar));
        });
        if (QWidget* button = fBar->widgetForAction(action))
            button->installEventFilter(filter);
        fActions.emplace_back(id, action);
    }
    fTimer = new QTimer(fBar);
    fTimer->setSingleShot(true);
    QObject::connect(fTimer, &QTimer::timeout, fBar, [this] { OnHoldTimer(fBar->mapFromGlobal(QCursor::pos())); });
    return TRUE;
}

QAction* CKToolBar::ActionFor(UINT id) const
{
    for (const auto& entry : fActions)
        if (entry.first == id)
            return entry.second;
    return nullptr;
}

void CKToolBar::OnLButtonDown()
{
    if (!fTimer)
        return;
    fTimer->start(500);
    fHoldTimer = kToolbarHoldTimer;
}

void CKToolBar::OnLButtonUp()
{
    if (fTimer && fHoldTimer)
        fTimer->stop();
    fHoldTimer = 0;
}

void CKToolBar::OnHoldTimer(QPoint cursor)
{
    if (fTimer)
        fTimer->stop();
    fHoldTimer = 0;
    struct {
        UINT button;
        std::function<CMenu*()> make;
    } const popups[] = {
        {32775, [] { return CreateConnectionTemplateMenu(0xA200, 207); }},
        {32785, [] { return CreateConnectionTemplateMenu(0xA000, 0); }},
        {32773, [] { return CreateConnectionTemplateMenu(0xA100, 208); }},
        {32804, [] { return CreatePrintPopupMenu(); }},
    };
    for (const auto& entry : popups) {
        QAction* action = ActionFor(entry.button);
        QWidget* button = action ? fBar->widgetForAction(action) : nullptr;
        if (!button || !button->geometry().contains(cursor))
            continue;
        std::unique_ptr<CMenu> popup(entry.make());
        if (!popup)
            continue;
        if (auto* tool = qobject_cast<QToolButton*>(button))
            tool->setDown(false);
        const QPoint global = fBar->mapToGlobal(cursor);
        const UINT chosen = popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, global.x(), global.y(), fFrame);
        if (chosen && !fFrame->RouteDynamicCommand(chosen, popup.get()))
            fFrame->SendMessage(WM_COMMAND, chosen, 0);
        return;
    }
}

// Window > Cascade: the document windows overlap from the work area's top left corner, each one
// title bar lower and further right than the one behind it, and each as large as the work area
// leaves room for (never below its own minimum); the active window ends on top.
static void CascadeDocumentWindows(QMdiArea* area)
{
    if (!area)
        return;
    QMdiSubWindow* active = area->activeSubWindow();
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::StackingOrder))
        if (sub->isVisible() && !sub->isMinimized())
            windows.push_back(sub);
    if (windows.empty())
        return;
    const int step = std::max(area->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.front()), 16);
    const QSize room = area->viewport()->size();
    const int count = static_cast<int>(windows.size());
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow* sub = windows[static_cast<size_t>(i)];
        if (sub->isMaximized())
            sub->showNormal();
        const QSize size(std::max(room.width() - (count - 1) * step, sub->minimumWidth()),
                         std::max(room.height() - (count - 1) * step, sub->minimumHeight()));
        sub->setGeometry(i * step, i * step, size.width(), size.height());
        sub->raise();
    }
    if (active && std::find(windows.begin(), windows.end(), active) != windows.end())
        area->setActiveSubWindow(active);
}

// --- CMainFrame -----------------------------------------------------------------------------------

CMainFrame::CMainFrame() : fToolBar(this) {}

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::LoadFrame(UINT /*resourceId*/, DWORD style)
{
    // Until the user's own placement is saved, the window takes three quarters of the primary
    // screen each way (at least 800 x 600 where the screen has room), centred on it.
    const RECT screen = GetScreenRects().front();
    const LONG screenWidth = screen.right - screen.left, screenHeight = screen.bottom - screen.top;
    const LONG width = std::min(screenWidth, std::max<LONG>(screenWidth * 3 / 4, 800));
    const LONG height = std::min(screenHeight, std::max<LONG>(screenHeight * 3 / 4, 600));
    RECT rect;
    rect.left = screen.left + (screenWidth - width) / 2;
    rect.top = screen.top + (screenHeight - height) / 2;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return CreateEx(0, "FALBRIN:KWC32", "Tarnvale", style & ~WS_VISIBLE & ~WS_CHILD, rect, nullptr, 0);
}

QWidget* CMainFrame::CreateWidget(QWidget* parentWidget, DWORD /*style*/)
{
    // The program's icon stands in the frame's title bar and task list entry, and in those of
    // its document windows and dialogs (which would otherwise show the toolkit's own).
    QIcon icon;
    for (int size : {16, 32, 48})
        if (const char* const* xpm = FindProgramIcon(size))
            icon.addPixmap(QPixmap::fromImage(ImageFromXpm(xpm)));
    QApplication::setWindowIcon(icon);
    fWindow = new QMainWindow(parentWidget);
    fArea = new QMdiArea(fWindow);
    // Documents that reach past the work area (a small main window) are scrolled into view.
    fArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fWindow->setCentralWidget(fArea);
    // A document window that becomes active gives its text the keys.
    FocusViewsOfActivatedFrames(fArea);
    return fWindow;
}

int CMainFrame::OnCreate(LPCREATESTRUCT createStruct)
{
    if (CWnd::OnCreate(createStruct) == -1)
        return -1;
    if (!fToolBar.Create(fWindow))
        return -1;
    fStatusBar = fWindow->statusBar();
    fMessage = new QLabel(fStatusBar);
    fStatusBar->addWidget(fMessage, 1);
    const char* const indicators[4] = {"CAP", "NUM", "SCRL", "OVR"};
    for (int i = 0; i < 4; ++i) {
        fIndicators[i] = new QLabel(QString::fromLatin1(indicators[i]), fStatusBar);
        fIndicators[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        fIndicators[i]->setMinimumWidth(fIndicators[i]->sizeHint().width() + 6);
        fStatusBar->addPermanentWidget(fIndicators[i]);
    }
    CTarnvaleApp& app = GetTarnvaleApp();
    fStatusBar->setVisible(app.GetProfileInt(kPlacement, "showstatusbar", 5) != 0);
    const DWORD defaultStyle = 0x34;
    fToolBar.SetBarStyle(static_cast<DWORD>(app.GetProfileInt(kPlacement, "styletoolbar", defaultStyle)) & 0x40FFFF);
    fToolBar.GetBar()->setMovable(true);
    fToolBar.GetBar()->setVisible(app.GetProfileInt(kPlacement, "showtoolbar", 5) != 0);
    LoadMenuBar(2);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, fWindow, [this](QSessionManager&) { OnEndSession(); });
    // The application's deactivation comes as WM_ACTIVATEAPP.
    InstallActivationRelay();
    return 0;
}

QMenuBar* CMainFrame::GetQMenuBar() const
{
    return fWindow ? fWindow->menuBar() : nullptr;
}

void CMainFrame::LoadMenuBar(UINT id)
{
    if (fMenuBarId == id && fMenuBar)
        return;
    EndMenuSelection();
    if (fMenuBar)
        TearDownScriptMenu(fMenuBar.get());
    for (TScriptSlot& slot : fAppendedScripts)
        if (slot.menuBar == fMenuBar.get())
            slot = TScriptSlot{};
    fFilePopup = nullptr;
    fScriptPopup = nullptr;
    fMenuBarId = id;
    fMenuBar.reset(BuildMenu(FindMenuResource(id)));
    for (QAction* action : fAccelerators) {
        fWindow->removeAction(action);
        delete action;
    }
    fAccelerators.clear();
    for (const TAcceleratorResource& key : FindAcceleratorResource(id)) {
        auto* action = new QAction(fWindow);
        action->setShortcut(AcceleratorKey(key.key));
        action->setShortcutContext(Qt::WindowShortcut);
        const UINT command = key.id;
        QObject::connect(action, &QAction::triggered, fWindow, [this, command] {
            // A key whose command is disabled does nothing, as its menu item would.
            CCmdUI cmdUI;
            UpdateCommand(command, cmdUI);
            if (cmdUI.fEnabled)
                SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(command), 1), 0);
        });
        fWindow->addAction(action);
        fAccelerators.push_back(action);
    }
    RebuildQMenuBar();
}

void CMainFrame::RebuildQMenuBar()
{
    QMenuBar* bar = GetQMenuBar();
    // Taking the items off the bar leaves their menus alive as its children, with their filters,
    // connections and items: they go too. Not at once: the bar may be rebuilt by the very command
    // one of them is choosing, while it is still open.
    std::vector<QMenu*> previous;
    for (QAction* action : bar->actions())
        if (QMenu* menu = action->menu(); menu && menu->parent() == bar)
            previous.push_back(menu);
    bar->clear();
    for (QMenu* menu : previous)
        menu->deleteLater();
    for (int i = 0; i < fMenuBar->GetMenuItemCount(); ++i) {
        CMenu* popup = fMenuBar->GetSubMenu(i);
        if (!popup)
            continue;
        CString text;
        fMenuBar->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        QMenu* menu = bar->addMenu(QString::fromLatin1(text.GetString()));
        AttachToQMenu(menu, popup, true, i);
    }
}

void CMainFrame::AttachToQMenu(QMenu* menu, CMenu* /*popup*/, bool topLevel, int index)
{
    if (topLevel)
        menu->installEventFilter(new TMenuEscapeFilter(GetQMenuBar(), menu));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, topLevel, index] {
        if (!topLevel)
            return;
        // The model may have changed since: take the popup of this position now.
        OnInitMenu(fMenuBar.get());
        CMenu* current = fMenuBar->GetSubMenu(index);
        if (!current)
            return;
        OnInitMenuPopup(current);
        FillQMenu(menu, current);
    });
    QObject::connect(menu, &QMenu::triggered, menu, [this, menu](QAction* action) {
        // Submenus pass their choice up: handle it once, at the top.
        if (action->menu() || !action->data().isValid() || menu->parent() != GetQMenuBar())
            return;
        SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(action->data().toUInt()), 0), 0);
    });
    QObject::connect(menu, &QMenu::hovered, menu, [this](QAction* action) {
        if (action->data().isValid())
            OnMenuSelect(action->data().toUInt());
    });
}

void CMainFrame::FillQMenu(QMenu* menu, CMenu* popup)
{
    menu->clear();
    // The submenus of the last opening go with their actions.
    for (QMenu* child : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        child->deleteLater();
    popup->FillQMenu(menu);
    // Submenus get their update when they open; dynamic ones (first item 0xA000 to 0xAFFF) none.
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            QObject::connect(sub, &QMenu::hovered, sub, [this](QAction* a) {
                if (a->data().isValid())
                    OnMenuSelect(a->data().toUInt());
            });
            continue;
        }
        if (action->isSeparator() || !action->data().isValid())
            continue;
    }
    std::function<void(QMenu*, CMenu*)> apply = [&](QMenu* qmenu, CMenu* model) {
        const UINT first = model->GetMenuItemCount() > 0 ? model->GetMenuItemID(0) : 0;
        const bool dynamic = first >= kFirstDynamic && first <= kLastDynamic;
        const QList<QAction*> actions = qmenu->actions();
        for (int i = 0; i < actions.size() && i < model->GetMenuItemCount(); ++i) {
            QAction* action = actions[i];
            if (QMenu* sub = action->menu()) {
                if (CMenu* subModel = model->GetSubMenu(i))
                    apply(sub, subModel);
                continue;
            }
            if (action->isSeparator() || dynamic || model->IsItemGrayed(i))
                continue;
            CCmdUI cmdUI;
            UpdateCommand(action->data().toUInt(), cmdUI);
            action->setEnabled(cmdUI.fEnabled != FALSE);
            if (cmdUI.fCheckChanged) {
                action->setCheckable(true);
                action->setChecked(cmdUI.fChecked != 0);
            }
            if (cmdUI.fTextChanged)
                action->setText(QString::fromLatin1(cmdUI.fText.GetString()));
        }
    };
    apply(menu, popup);
}

void CMainFrame::UpdateCommand(UINT id, CCmdUI& cmdUI)
{
    cmdUI.m_nID = id;
    if (!OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &cmdUI, nullptr)) {
        cmdUI.fEnabled = FALSE;
        cmdUI.fEnableChanged = TRUE;
    }
}

void CMainFrame::OnInitMenu(CMenu* menuBar)
{
    if (!menuBar || menuBar != fMenuBar.get())
        return;
    // Popups left from the last opening go back to their placeholders first.
    fRetiredPopups.clear();
    EndMenuSelection();
    fDisconnectPosition = -1;
    fRecentFilesPosition = -1;
    const int file = FindByText(menuBar, LoadResourceText(222));
    const int script = FindByText(menuBar, LoadResourceText(372));
    if (file < 0 || script < 0 || !menuBar->GetSubMenu(file) || !menuBar->GetSubMenu(script))
        return;
    CMenu* filePopup = menuBar->GetSubMenu(file);
    const int open = FindByText(filePopup, LoadResourceText(317));
    if (open >= 0)
        if (CMenu* openPopup = filePopup->GetSubMenu(open)) {
            openPopup->DeleteMenu(32837, MF_BYCOMMAND);
            openPopup->DeleteMenu(32838, MF_BYCOMMAND);
        }
    fFilePopup = filePopup;
    fScriptPopup = menuBar->GetSubMenu(script);
    InitRecentFilesMenu();
    InitDisconnectMenu();
    InitFavoritesMenu();
    InitHostCommandMenu();
    InitScriptMenu(menuBar);
    InitWindowList(menuBar);
}

void CMainFrame::OnInitMenuPopup(CMenu* /*popup*/) {}

void CMainFrame::InitRecentFilesMenu()
{
    CDocArchiveList* database = GetTarnvaleApp().GetDocArchiveList();
    CMenu* popup = database ? database->CreateRecentFilesMenu(0xA400) : nullptr;
    const int at = FindByCommandOrText(fFilePopup, ID_RECENT_FILES, LoadResourceText(318));
    if (at < 0) {
        delete popup;
        return;
    }
    fRecentFilesPosition = at;
    if (!popup)
        fFilePopup->EnableMenuItem(static_cast<UINT>(at), MF_BYPOSITION | MF_GRAYED);
    else
        fFilePopup->ModifyToPopup(static_cast<UINT>(at), popup);
}

void CMainFrame::InitDisconnectMenu()
{
    CMenu* popup = CreateOpenConnectionMenu(0xA300, 0);
    if (!popup)
        return;
    const int at = FindByCommandOrText(fFilePopup, ID_DISCONNECT, LoadResourceText(217));
    if (at < 0) {
        delete popup;
        return;
    }
    fFilePopup->ModifyToPopup(static_cast<UINT>(at), popup, LoadResourceText(217));
    fDisconnectPosition = at;
}

void CMainFrame::InitFavoritesMenu()
{
    CDocArchiveList* database = GetTarnvaleApp().GetDocArchiveList();
    CMenu* popup = database ? database->CreateFavoritesMenu(kFirstFavorites) : nullptr;
    const int at = FindByCommandOrText(fFilePopup, ID_FAVORITES, LoadResourceText(446));
    if (at < 0) {
        delete popup;
        return;
    }
    fFavoritesPosition = at;
    if (!popup)
        fFilePopup->EnableMenuItem(static_cast<UINT>(at), MF_BYPOSITION | MF_GRAYED);
    else
        fFilePopup->ModifyToPopup(static_cast<UINT>(at), popup);
}

void CMainFrame::InitHostCommandMenu()
{
    CMenu* popup = CreateOpenConnectionMenu(0xA600, 0);
    if (!popup)
        return;
    const int at = FindByCommandOrText(fScriptPopup, 0, LoadResourceText(421));
    if (at < 0) {
        delete popup;
        return;
    }
    fScriptPopup->ModifyToPopup(static_cast<UINT>(at), popup, LoadResourceText(421));
}

namespace {

// One item of the Script menu made from a loaded script: its text, its group name (empty: none),
// and either a command number or a submenu (the script's).
struct TScriptHookInfo {
    CString text;
    CString group;
    UINT command = 0;
    CMenu* submenu = nullptr;
};

} // namespace

void CMainFrame::InitScriptMenu(CMenu* menuBar)
{
    if (!fScriptPopup || !gScriptManager)
        return;
    if (GetAppendedScriptItemPositionForMenu(menuBar) >= 0)
        TearDownScriptMenu(menuBar);
    std::unique_ptr<CLLIterator> hooks(gScriptManager->GetScriptHookInfoIterator());
    if (!hooks)
        return;
    const int firstAppended = fScriptPopup->GetMenuItemCount();
    // Each loaded script gives its outer-block command (under the script's command name) and the
    // popup of its command handlers, under its group name when it has one.
    std::vector<TScriptHookInfo> grouped;
    while (auto* info = static_cast<CScriptHookInfo*>(hooks->Next())) {
        CScript* script = info->GetScript();
        if (!script)
            continue;
        TDynString name, group;
        script->GetCommandName(name);
        script->GetGroupName(group);
        TScriptHookInfo hook;
        hook.text = name.StringRef() && *name.StringRef() ? name.StringRef() : script->GetName();
        hook.group = group.StringRef() ? group.StringRef() : "";
        for (int part = 0; part < 2; ++part) {
            hook.command = part == 0 ? info->GetOuterBlockCommand() : 0;
            hook.submenu = part == 1 ? info->GetCommandMenu() : nullptr;
            if (!hook.command && !hook.submenu)
                continue;
            if (!hook.group.IsEmpty())
                grouped.push_back(hook);
            else if (hook.command)
                fScriptPopup->AppendMenu(MF_STRING, hook.command, hook.text);
            else
                fScriptPopup->AppendPopup(hook.submenu, hook.text);
        }
    }
    while (!grouped.empty()) {
        const CString group = grouped.front().group;
        auto* popup = new CMenu;
        if (!popup->CreatePopupMenu()) {
            delete popup;
            ICC_Check(2, "Create group menu failed.");
            break;
        }
        for (auto it = grouped.begin(); it != grouped.end();) {
            if (ustrcmp(it->group, group) != 0) {
                ++it;
                continue;
            }
            if (it->command)
                popup->AppendMenu(MF_STRING, it->command, it->text);
            else if (it->submenu)
                popup->AppendPopup(it->submenu, it->text);
            it = grouped.erase(it);
        }
        fScriptPopup->AppendPopup(popup, group);
        fGroupPopups.push_back(popup);
    }
    SetAppendedScriptItemPositionForMenu(menuBar,
                                         fScriptPopup->GetMenuItemCount() > firstAppended ? firstAppended : -1);
}

void CMainFrame::TearDownScriptMenu(CMenu* menuBar)
{
    const int first = GetAppendedScriptItemPositionForMenu(menuBar);
    // -1 means none; an item appended at position 0 is removed too.
    if (first < 0)
        return;
    CMenu* script = nullptr;
    const int at = menuBar ? FindByText(menuBar, LoadResourceText(372)) : -1;
    if (at >= 0)
        script = menuBar->GetSubMenu(at);
    if (script) {
        for (int i = script->GetMenuItemCount() - 1; i >= first; --i) {
            CMenu* sub = script->GetSubMenu(i);
            script->RemoveMenu(static_cast<UINT>(i), MF_BYPOSITION);
            // Script submenus belong to their scripts and survive; a group popup is the frame's:
            // its script submenus are taken out before it goes.
            auto group = std::find(fGroupPopups.begin(), fGroupPopups.end(), sub);
            if (sub && group != fGroupPopups.end()) {
                for (int k = sub->GetMenuItemCount() - 1; k >= 0; --k)
                    if (sub->GetSubMenu(k))
                        sub->RemoveMenu(static_cast<UINT>(k), MF_BYPOSITION);
                fGroupPopups.erase(group);
                delete sub;
            }
        }
    }
    SetAppendedScriptItemPositionForMenu(menuBar, -1);
    // The script submenus were only taken out: their scripts still own them, and making them
    // again frees the old ones.
    if (gScriptManager)
        gScriptManager->PrepareCommandMenus();
}

void CMainFrame::SelectScriptMenu(CMenu* menuBar)
{
    TearDownScriptMenu(menuBar);
}

int CMainFrame::GetAppendedScriptItemPositionForMenu(CMenu* menuBar) const
{
    if (!menuBar)
        return -1;
    for (const TScriptSlot& slot : fAppendedScripts)
        if (slot.menuBar == menuBar)
            return slot.position;
    return -1;
}

void CMainFrame::SetAppendedScriptItemPositionForMenu(CMenu* menuBar, int position)
{
    for (TScriptSlot& slot : fAppendedScripts)
        if (slot.menuBar == menuBar) {
            slot.position = position;
            return;
        }
    for (TScriptSlot& slot : fAppendedScripts)
        if (!slot.menuBar) {
            slot = TScriptSlot{menuBar, position};
            return;
        }
}

void CMainFrame::InitWindowList(CMenu* menuBar)
{
    const int at = FindByText(menuBar, "&Window");
    CMenu* window = at >= 0 ? menuBar->GetSubMenu(at) : nullptr;
    if (!window)
        return;
    // The list of the last opening goes first.
    for (int i = window->GetMenuItemCount() - 1; i >= 0; --i) {
        const UINT id = window->GetMenuItemID(i);
        if ((id >= ID_FIRST_MDICHILD && id < ID_FIRST_MDICHILD + 0x100) ||
            (window->IsSeparator(i) && i == window->GetMenuItemCount() - 1))
            window->DeleteMenu(static_cast<UINT>(i), MF_BYPOSITION);
    }
    fWindowList = GetDocWindows();
    if (fWindowList.empty())
        return;
    window->AppendMenu(MF_SEPARATOR);
    CFrameWnd* active = GetActiveDocWindow();
    // The window the user works in is always listed, and marked: when it comes after the ninth
    // it takes the ninth place.
    const auto activeAt = std::find(fWindowList.begin(), fWindowList.end(), active);
    if (fWindowList.size() > kListedWindows && activeAt != fWindowList.end() &&
        activeAt >= fWindowList.begin() + static_cast<std::ptrdiff_t>(kListedWindows))
        std::iter_swap(fWindowList.begin() + static_cast<std::ptrdiff_t>(kListedWindows - 1), activeAt);
    for (size_t i = 0; i < fWindowList.size() && i < kListedWindows; ++i) {
        CString title;
        fWindowList[i]->GetWindowText(title);
        char label[16];
        std::snprintf(label, sizeof label, "&%d ", static_cast<int>(i + 1));
        const UINT id = ID_FIRST_MDICHILD + static_cast<UINT>(i);
        window->AppendMenu(MF_STRING, id, CString(label) + title);
        if (fWindowList[i] == active)
            window->CheckMenuRadioItem(id, id, id, MF_BYCOMMAND);
    }
    // The windows beyond the ninth are picked from a list.
    if (fWindowList.size() > kListedWindows)
        window->AppendMenu(MF_STRING, kMoreWindows, CString(LoadResourceText(kStrMoreWindows)));
}

void CMainFrame::ChooseFromAllWindows()
{
    const std::vector<CFrameWnd*> now = GetDocWindows();
    std::vector<CString> titles;
    int current = -1;
    CFrameWnd* active = GetActiveDocWindow();
    for (CFrameWnd* window : now) {
        CString title;
        window->GetWindowText(title);
        if (window == active)
            current = static_cast<int>(titles.size());
        titles.push_back(title);
    }
    const int chosen = ChooseDocumentWindow(titles, current, this);
    if (chosen < 0)
        return;
    // A window closed while the list was open is not brought back.
    const std::vector<CFrameWnd*> after = GetDocWindows();
    if (std::find(after.begin(), after.end(), now[static_cast<size_t>(chosen)]) != after.end())
        ActivateDocWindow(now[static_cast<size_t>(chosen)]);
}

void CMainFrame::RestorePlaceholder(int& position, UINT command)
{
    if (!fFilePopup || position < 0)
        return;
    if (CMenu* popup = fFilePopup->GetSubMenu(position)) {
        CString text;
        fFilePopup->GetMenuString(static_cast<UINT>(position), text, MF_BYPOSITION);
        fFilePopup->RemoveMenu(static_cast<UINT>(position), MF_BYPOSITION);
        fFilePopup->InsertMenu(static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, command, text);
        fRetiredPopups.emplace_back(popup);
    }
    position = -1;
}

void CMainFrame::SelectDisconnectMenu()
{
    RestorePlaceholder(fDisconnectPosition, ID_DISCONNECT);
}

void CMainFrame::SelectRecentFilesMenu()
{
    RestorePlaceholder(fRecentFilesPosition, ID_RECENT_FILES);
}

void CMainFrame::SelectFavoritesMenu()
{
    RestorePlaceholder(fFavoritesPosition, ID_FAVORITES);
}

void CMainFrame::EndMenuSelection()
{
    if (!fFilePopup)
        return;
    SelectDisconnectMenu();
    SelectRecentFilesMenu();
    SelectFavoritesMenu();
    SelectScriptMenu(fMenuBar.get());
    // The Host command popup goes back to its placeholder as well.
    if (fScriptPopup) {
        const int at = FindByCommandOrText(fScriptPopup, 0, LoadResourceText(421));
        if (at >= 0 && fScriptPopup->GetSubMenu(at)) {
            CMenu* popup = fScriptPopup->GetSubMenu(at);
            fScriptPopup->RemoveMenu(static_cast<UINT>(at), MF_BYPOSITION);
            fScriptPopup->InsertMenu(static_cast<UINT>(at), MF_BYPOSITION | MF_STRING, ID_HOST_COMMAND, LoadResourceText(421));
            fRetiredPopups.emplace_back(popup);
        }
    }
    fFilePopup = nullptr;
    fRecentFilesPosition = -1;
    fDisconnectPosition = -1;
}

void CMainFrame::OnMenuSelect(UINT id)
{
    CString prompt = PromptOf(id);
    if (id >= kFirstFavorites && id <= kLastFavorites && gFavoritesListManager) {
        const int index = gFavoritesListManager->LookupCommandNumber(id);
        CString fileName;
        CDocArchiveList* database = GetTarnvaleApp().GetDocArchiveList();
        if (index >= 0 && database && database->FindByIndex(index, fileName))
            WKFormatMessage(prompt, 452, fileName);
    }
    if (fMessage)
        fMessage->setText(QString::fromLatin1(prompt.GetString()));
}

const CMenu* CMainFrame::FindPopupHolding(UINT id) const
{
    for (const auto& popup : fRetiredPopups) {
        std::function<bool(const CMenu*)> holds = [&](const CMenu* menu) {
            for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
                if (menu->GetMenuItemID(i) == id)
                    return true;
                if (const CMenu* sub = menu->GetSubMenu(i); sub && holds(sub))
                    return true;
            }
            return false;
        };
        if (holds(popup.get()))
            return popup.get();
    }
    return nullptr;
}

BOOL CMainFrame::RouteDynamicCommand(UINT id, const CMenu* popup)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    if (id >= 0xA000 && id <= 0xA0FF)
        HandlePopupServerDir(id, popup);
    else if (id >= 0xA100 && id <= 0xA1FF)
        HandlePopupServerOpen(id, popup);
    else if (id >= 0xA200 && id <= 0xA2FF)
        HandlePopupServerNew(id, popup);
    else if (id >= 0xA300 && id <= 0xA3FF)
        HandleDisconnectMenu(id, popup);
    else if (id >= 0xA400 && id <= 0xA4FF)
        HandleMRFMenu(id);
    else if (id >= 0xA500 && id <= 0xA5FF)
        app.HandleScriptMenu(id);
    else if (id >= 0xA600 && id <= 0xA6FF) {
        // A server that allows no host commands opens no panel: the user is told why.
        CKServerConnection* connection = ConnectionOfMenuItem(id, 0xA600, popup);
        if (connection && !connection->ReadyForHostCommand()) {
            CString text;
            WKFormatMessage(text, kStrNoHostCommands, connection->GetConnectionName().GetString());
            AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
        } else {
            HandleHostCommandMenu(id, popup);
        }
    }
    else if (id >= kFirstFavorites && id <= kLastFavorites)
        HandleFavoritesMenu(id);
    else
        return FALSE;
    return TRUE;
}

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    ++fCommandDepth;
    fRetiredPopups.clear();
    if (lParam == 0)
        EndMenuSelection();
    BOOL handled = RouteDynamicCommand(id, FindPopupHolding(id));
    if (!handled)
        handled = OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
    fRetiredPopups.clear();
    // The Exit sequence ended within the command: the window closes from the message loop, once
    // this command and the menu click or key that brought it have returned.
    if (--fCommandDepth == 0 && fCloseAfterCommand) {
        fCloseAfterCommand = FALSE;
        PostMessage(WM_CLOSE);
    }
    return handled;
}

BOOL CMainFrame::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    if (CFrameWnd* child = GetActiveDocWindow())
        if (child->OnCmdMsg(id, code, extra, handlerInfo))
            return TRUE;
    // Print and Page Setup belong to the active document.
    if (id == ID_FILE_PRINT || id == ID_FILE_PAGE_SETUP)
        if (CTarnvaleDoc* document = GetActiveDocument()) {
            if (code == CN_UPDATE_COMMAND_UI && extra && id == ID_FILE_PRINT)
                document->OnUpdateFilePrint(static_cast<CCmdUI*>(extra));
            else if (code == CN_UPDATE_COMMAND_UI && extra)
                static_cast<CCmdUI*>(extra)->Enable(TRUE);
            else if (code == CN_COMMAND && id == ID_FILE_PRINT)
                document->OnFilePrint();
            else if (code == CN_COMMAND)
                document->OnFilePrintSetup();
            return TRUE;
        }
    if (code == CN_UPDATE_COMMAND_UI && extra) {
        if (UpdateOwnCommand(id, *static_cast<CCmdUI*>(extra)))
            return TRUE;
    } else if (code == CN_COMMAND && HandleOwnCommand(id)) {
        return TRUE;
    }
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return GetTarnvaleApp().OnCmdMsg(id, code, extra, handlerInfo);
}

BOOL CMainFrame::UpdateOwnCommand(UINT id, CCmdUI& cmdUI)
{
    switch (id) {
    case ID_VIEW_TOOLBAR:
        cmdUI.SetCheck(fToolBar.GetBar() && !fToolBar.GetBar()->isHidden());
        return TRUE;
    case ID_VIEW_STATUS_BAR:
        cmdUI.SetCheck(fStatusBar && !fStatusBar->isHidden());
        return TRUE;
    case ID_TIP_OF_THE_DAY:
    case ID_HELP_INDEX:
    case ID_HELP_SCRIPTING:
    case ID_WEB_SITE:
    case ID_WEB_NEWS:
    case ID_WEB_SCRIPTING:
    case ID_WEB_SUPPORT_MAIL:
        cmdUI.Enable(TRUE);
        return TRUE;
    case ID_WINDOW_ARRANGE:
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE:
        cmdUI.Enable(!GetDocWindows().empty());
        return TRUE;
    case ID_INDICATOR_CAPS:
    case ID_INDICATOR_NUM:
    case ID_INDICATOR_SCRL:
        // The keyboard's lock states are not known to the program here.
        cmdUI.Enable(FALSE);
        return TRUE;
    case ID_DISCONNECT:
    case ID_RECENT_FILES:
    case ID_FAVORITES:
    case ID_HOST_COMMAND:
        // A placeholder still in place has nothing to show (no live connection, no entry in the
        // document database): the popup that would replace it could not be built.
        cmdUI.Enable(FALSE);
        return TRUE;
    default:
        if (id >= ID_FIRST_MDICHILD && id < ID_FIRST_MDICHILD + 0x100) {
            cmdUI.Enable(TRUE);
            return TRUE;
        }
        return FALSE;
    }
}

BOOL CMainFrame::HandleOwnCommand(UINT id)
{
    switch (id) {
    case ID_VIEW_TOOLBAR:
        ToggleBar(fToolBar.GetBar(), "showtoolbar");
        return TRUE;
    case ID_VIEW_STATUS_BAR:
        ToggleBar(fStatusBar, "showstatusbar");
        return TRUE;
    case ID_TIP_OF_THE_DAY:
        OnTipOfTheDay();
        return TRUE;
    case ID_HELP_INDEX:
        OnHelpIndex();
        return TRUE;
    case ID_HELP_SCRIPTING:
        OnHelpScripting();
        return TRUE;
    case ID_WEB_SITE:
        ShellOpen(TARNVALE_WEB_SITE);
        return TRUE;
    case ID_WEB_NEWS:
        ShellOpen(TARNVALE_WEB_NEWS);
        return TRUE;
    case ID_WEB_SCRIPTING:
        ShellOpen(TARNVALE_WEB_SCRIPTING);
        return TRUE;
    case ID_WEB_SUPPORT_MAIL:
        ShellOpen(TARNVALE_SUPPORT_MAIL);
        return TRUE;
    case ID_WINDOW_ARRANGE:
    case ID_WINDOW_TILE:
        fArea->tileSubWindows();
        return TRUE;
    case ID_WINDOW_CASCADE:
        CascadeDocumentWindows(fArea);
        return TRUE;
    default:
        if (id == kMoreWindows) {
            ChooseFromAllWindows();
            return TRUE;
        }
        if (id >= ID_FIRST_MDICHILD && id < ID_FIRST_MDICHILD + 0x100) {
            const size_t index = id - ID_FIRST_MDICHILD;
            const std::vector<CFrameWnd*> now = GetDocWindows();
            if (index < fWindowList.size() && std::find(now.begin(), now.end(), fWindowList[index]) != now.end())
                ActivateDocWindow(fWindowList[index]);
            return TRUE;
        }
        return FALSE;
    }
}

BOOL CMainFrame::ActivateDocWindow(CFrameWnd* window)
{
    if (!fArea || !window)
        return FALSE;
    for (QMdiSubWindow* sub : fArea->subWindowList())
        if (sub->widget() == window->GetWidget()) {
            fArea->setActiveSubWindow(sub);
            return TRUE;
        }
    return FALSE;
}

void CMainFrame::ToggleBar(QWidget* bar, const char* key)
{
    if (!bar)
        return;
    const bool visible = !bar->isHidden();
    GetTarnvaleApp().WriteProfileInt(kPlacement, key, visible ? 0 : 5);
    bar->setVisible(!visible);
}

void CMainFrame::OnTipOfTheDay()
{
    GetTarnvaleApp().ShowTipDialog();
}

void CMainFrame::OnHelpIndex()
{
    GetTarnvaleApp().OpenHelpFile("zubo.chm");
}

void CMainFrame::OnHelpScripting()
{
    GetTarnvaleApp().OpenHelpFile("ksldoc.chm");
}

std::vector<CFrameWnd*> CMainFrame::GetDocWindows() const
{
    std::vector<CFrameWnd*> windows;
    if (!fArea)
        return windows;
    for (QMdiSubWindow* sub : fArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromWidget(sub->widget())))
            windows.push_back(frame);
    return windows;
}

CFrameWnd* CMainFrame::GetActiveDocWindow() const
{
    if (!fArea)
        return nullptr;
    QMdiSubWindow* sub = fArea->activeSubWindow();
    if (!sub) {
        const QList<QMdiSubWindow*> history = fArea->subWindowList(QMdiArea::ActivationHistoryOrder);
        sub = history.isEmpty() ? nullptr : history.back();
    }
    return sub ? dynamic_cast<CFrameWnd*>(CWnd::FromWidget(sub->widget())) : nullptr;
}

CTarnvaleDoc* CMainFrame::GetActiveDocument() const
{
    CFrameWnd* child = GetActiveDocWindow();
    return child ? dynamic_cast<CTarnvaleDoc*>(child->GetActiveDocument()) : nullptr;
}

void CMainFrame::OnIdleUpdateCmdUI()
{
    if (!fWindow)
        return;
    LoadMenuBar(GetDocWindows().empty() ? 2 : 3);
    for (UINT id : FindToolbarResource(2)) {
        QAction* action = id ? fToolBar.ActionFor(id) : nullptr;
        if (!action)
            continue;
        CCmdUI cmdUI;
        UpdateCommand(id, cmdUI);
        action->setEnabled(cmdUI.fEnabled != FALSE);
    }
    const UINT indicators[4] = {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL, ID_INDICATOR_OVR};
    const char* const texts[4] = {"CAP", "NUM", "SCRL", "OVR"};
    for (int i = 0; i < 4; ++i) {
        CCmdUI cmdUI;
        UpdateCommand(indicators[i], cmdUI);
        fIndicators[i]->setText(cmdUI.fEnabled ? QString::fromLatin1(texts[i]) : QString());
    }
}

void CMainFrame::DragAcceptFiles(BOOL accept)
{
    fAcceptFiles = accept;
    AcceptFileDrops(this, accept, [this](const std::vector<CString>& names) { OnDropFiles(names); });
}

void CMainFrame::OnDropFiles(const std::vector<CString>& names)
{
    for (const CString& name : names)
        if (name.GetLength() < 260)
            GetTarnvaleApp().PostCommand(new TEditorOpenLocalCommand(name, 0, 0, 0, 0, 0));
}

// --- Placement ------------------------------------------------------------------------------------

namespace {

int ShowCommandOf(const QWidget* window)
{
    if (window->isMinimized())
        return SW_SHOWMINIMIZED;
    if (window->isMaximized())
        return SW_SHOWMAXIMIZED;
    return SW_SHOWNORMAL;
}

// Moves the rectangle, without resizing it, inside the bounds (left and top edges win when it
// does not fit).
void FitInto(RECT& rect, const RECT& bounds)
{
    auto fit = [](LONG& low, LONG& high, LONG boundLow, LONG boundHigh) {
        const LONG size = high - low;
        if (low < boundLow || size > boundHigh - boundLow) {
            low = boundLow;
        } else if (high > boundHigh) {
            low = boundHigh - size;
        }
        high = low + size;
    };
    fit(rect.top, rect.bottom, bounds.top, bounds.bottom);
    fit(rect.left, rect.right, bounds.left, bounds.right);
}

} // namespace

void CMainFrame::SaveWindowPlacement()
{
    if (!fWindow)
        return;
    CTarnvaleApp& app = GetTarnvaleApp();
    const QRect normal = fWindow->isMaximized() || fWindow->isMinimized() ? fWindow->normalGeometry() : fWindow->geometry();
    const SIZE screen = GetPrimaryScreenSize();
    app.WriteProfileInts(kPlacement, {{"left", normal.left()},
                                      {"top", normal.top()},
                                      {"right", normal.left() + normal.width()},
                                      {"bottom", normal.top() + normal.height()},
                                      {"lastx", static_cast<int>(screen.cx)},
                                      {"lasty", static_cast<int>(screen.cy)},
                                      {"show", ShowCommandOf(fWindow)},
                                      {"styletoolbar", static_cast<int>(fToolBar.GetBarStyle())}});
}

void CMainFrame::AdjustScreenSize(RECT& rect)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    const long lastx = static_cast<int>(app.GetProfileInt(kPlacement, "lastx", 600));
    const long lasty = static_cast<int>(app.GetProfileInt(kPlacement, "lasty", 400));
    if (lastx <= 0 || lasty <= 0)
        return;
    const SIZE screen = GetPrimaryScreenSize();
    const long fx = screen.cx * 10 / lastx;
    const long fy = screen.cy * 10 / lasty;
    rect.left = rect.left * fx / 10;
    rect.right = rect.right * fx / 10;
    rect.top = rect.top * fy / 10;
    rect.bottom = rect.bottom * fy / 10;
}

BOOL CMainFrame::RestoreWindowState()
{
    if (!fWindow)
        return FALSE;
    CTarnvaleApp& app = GetTarnvaleApp();
    RECT rect;
    rect.left = static_cast<int>(app.GetProfileInt(kPlacement, "left", -1));
    rect.top = static_cast<int>(app.GetProfileInt(kPlacement, "top", -1));
    rect.right = static_cast<int>(app.GetProfileInt(kPlacement, "right", -1));
    rect.bottom = static_cast<int>(app.GetProfileInt(kPlacement, "bottom", -1));
    const int show = static_cast<int>(app.GetProfileInt(kPlacement, "show", -1));
    const long lastx = static_cast<int>(app.GetProfileInt(kPlacement, "lastx", 600));
    const long lasty = static_cast<int>(app.GetProfileInt(kPlacement, "lasty", 400));
    if (rect.left < 0 || rect.top < 0 || rect.right < 0 || rect.bottom < 0 || show < 0)
        return FALSE;
    const SIZE screen = GetPrimaryScreenSize();
    if (lastx > 0 && lasty > 0 && (lastx != screen.cx || lasty != screen.cy))
        AdjustScreenSize(rect);
    // A placement from a screen layout that is gone lands on a screen there is now.
    RECT bounds = MonitorFromRect(rect);
    if (bounds.right <= bounds.left)
        bounds = GetScreenRects().front();
    FitInto(rect, bounds);
    fWindow->setGeometry(rect.left, rect.top, std::max<LONG>(rect.right - rect.left, 1),
                         std::max<LONG>(rect.bottom - rect.top, 1));
    if (show == SW_SHOWMAXIMIZED)
        fWindow->showMaximized();
    else if (show == SW_SHOWMINIMIZED || show == SW_MINIMIZE || show == SW_SHOWMINNOACTIVE)
        fWindow->showMinimized();
    else
        fWindow->showNormal();
    SaveWindowPlacement();
    return TRUE;
}

void CMainFrame::NotMinimized()
{
    if (!fWindow || !fWindow->isMinimized())
        return;
    GetTarnvaleApp().WriteProfileInt(kPlacement, "show", SW_RESTORE);
    RestoreWindowState();
    if (fWindow->isMinimized())
        fWindow->showNormal();
}

void CMainFrame::OpenMaximized()
{
    GetTarnvaleApp().WriteProfileInt(kPlacement, "show", SW_SHOWMAXIMIZED);
    RestoreWindowState();
}

// --- Closing --------------------------------------------------------------------------------------

void CMainFrame::OnClose()
{
    SaveWindowPlacement();
    if (!GetTarnvaleApp().IsExiting())
        GetTarnvaleApp().OnAppExit();
    else if (fCommandDepth > 0)
        fCloseAfterCommand = TRUE;   // a command of this frame is still running (File > Exit)
    else
        DestroyWindow();
}

void CMainFrame::OnEndSession()
{
    // The end of the desktop session takes the normal way out: each document with changes is
    // asked about, none is dropped.
    SaveWindowPlacement();
    if (!GetTarnvaleApp().IsExiting())
        GetTarnvaleApp().OnAppExit();
}

void CMainFrame::OnDestroy()
{
    EndMenuSelection();
    fRetiredPopups.clear();
    if (fMenuBar)
        TearDownScriptMenu(fMenuBar.get());
    fToolBar.OnLButtonUp();
    fToolBar.Forget();
    CWnd::OnDestroy();
}

void CMainFrame::PostNcDestroy()
{
    delete this;
}

BOOL CMainFrame::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == 0x1401) {
        // Print step relay: to the window named, never back to the frame.
        CWnd* target = CWnd::FromHandle(reinterpret_cast<HWND>(wParam));
        if (target && target != this)
            target->PostMessage(message, 0, lParam);
        *result = 0;
        return TRUE;
    }
    if (message == WM_ACTIVATEAPP && !wParam) {
        // Another program takes over: pending changes go to the hosts and the document database
        // is saved (another running copy reads it). Then the default handling.
        GetTarnvaleApp().LosingControl();
    }
    return CWnd::OnMessage(message, wParam, lParam, result);
}
