#include "platform/ui/winactivation.h"

#include "platform/ui/cdocument.h"
#include "platform/ui/cwnd.h"

#include <QApplication>
#include <QDropEvent>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

// The local files a drag carries; empty when it carries anything else as well.
std::vector<CString> LocalFilesOf(const QMimeData* data)
{
    std::vector<CString> names;
    if (!data || !data->hasUrls())
        return names;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        const QByteArray path = url.toLocalFile().toLocal8Bit();
        names.emplace_back(path.constData(), static_cast<int>(path.size()));
    }
    return names;
}

// Watches the application object: Qt sends it ApplicationStateChange when the application becomes
// active or stops being active.
class TActivationRelay : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::ApplicationStateChange)
            return false;
        const bool active = static_cast<QApplicationStateChangeEvent*>(event)->applicationState() == Qt::ApplicationActive;
        if (active == fActive)
            return false;   // inactive, then hidden: still not active
        fActive = active;
        // A window may close another while being told: each is looked up again by its handle.
        std::vector<HWND> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (CWnd* wnd = CWnd::FromWidget(widget))
                windows.push_back(wnd->m_hWnd);
        for (HWND hwnd : windows)
            if (CWnd* wnd = CWnd::FromHandle(hwnd))
                wnd->SendMessage(WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
        return false;
    }
    // Taken as active until told otherwise: a first "inactive" is always passed on.
    bool fActive = true;
};

// Takes drags of local files on one widget.
class TFileDrops : public QObject {
public:
    TFileDrops(QWidget* widget, std::function<void(const std::vector<CString>&)> onDrop)
        : QObject(widget), fOnDrop(std::move(onDrop))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove && event->type() != QEvent::Drop)
            return false;
        auto* drag = static_cast<QDropEvent*>(event);   // enter and move events are drop events too
        const std::vector<CString> names = LocalFilesOf(drag->mimeData());
        if (names.empty()) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        if (event->type() == QEvent::Drop && fOnDrop)
            fOnDrop(names);
        return true;
    }
    std::function<void(const std::vector<CString>&)> fOnDrop;
};

} // namespace

void InstallActivationRelay()
{
    static QPointer<TActivationRelay> relay;
    QCoreApplication* application = QCoreApplication::instance();
    if (relay || !application)
        return;
    relay = new TActivationRelay;
    relay->setParent(application);
    application->installEventFilter(relay);
}

void AcceptFileDrops(CWnd* window, BOOL accept, std::function<void(const std::vector<CString>&)> onDrop)
{
    QWidget* widget = window ? window->GetWidget() : nullptr;
    if (!widget)
        return;
    // One taker a window: an earlier one goes.
    for (QObject* child : widget->children())
        if (auto* earlier = dynamic_cast<TFileDrops*>(child)) {
            delete earlier;
            break;
        }
    widget->setAcceptDrops(accept != FALSE);
    if (accept)
        widget->installEventFilter(new TFileDrops(widget, std::move(onDrop)));
}

BOOL IsCurrentFrame(const CFrameWnd* frame)
{
    QWidget* widget = frame ? frame->GetWidget() : nullptr;
    if (!widget)
        return FALSE;
    if (widget->isWindow())
        return TRUE;
    auto* sub = qobject_cast<QMdiSubWindow*>(widget->parentWidget());
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    // While the main window is not active the work area has no active sub-window, but still a
    // current one.
    return area && area->currentSubWindow() == sub ? TRUE : FALSE;
}

BOOL FocusActiveView(CFrameWnd* frame)
{
    QWidget* widget = frame ? frame->GetWidget() : nullptr;
    CView* active = frame ? frame->GetActiveView() : nullptr;
    QWidget* view = active ? active->GetWidget() : nullptr;
    if (!widget || !view || !widget->isAncestorOf(view) || !view->isEnabled())
        return FALSE;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(widget->parentWidget()); sub && sub->isMinimized())
        return FALSE;
    // Focus given to a widget of a window that is not active is kept as that window's focus.
    if (!view->hasFocus())
        view->setFocus(Qt::OtherFocusReason);
    return TRUE;
}

void FocusViewsOfActivatedFrames(QMdiArea* area)
{
    if (!area)
        return;
    QObject::connect(area, &QMdiArea::subWindowActivated, area, [](QMdiSubWindow* activated) {
        if (!activated)
            return;
        // The sub-window hands the focus back to the widget that had it when the window was left
        // (once it is through with its activation); without one it keeps the focus itself, where
        // no key reaches a view.
        QTimer::singleShot(0, activated, [sub = QPointer<QMdiSubWindow>(activated)] {
            auto* frame = sub ? dynamic_cast<CFrameWnd*>(CWnd::FromWidget(sub->widget())) : nullptr;
            if (!frame || !IsCurrentFrame(frame))
                return;
            QWidget* kept = sub->focusWidget();
            if (!kept || kept == sub || kept == sub->widget() || !kept->isVisible())
                FocusActiveView(frame);
        });
    });
}
