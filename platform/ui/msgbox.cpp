#include "platform/ui/msgbox.h"

#include "platform/ui/cwnd.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

TModalResponder& Responder()
{
    static TModalResponder responder;
    return responder;
}

TUnattendedAnswers& Unattended()
{
    static TUnattendedAnswers answers;
    return answers;
}

int gModalDepth = 0;
CString gCaption("Tarnvale");

// Keeps a message box centred over a place of the screen, inside the screen's free room, each
// time its size changes: the box takes its final size only as it shows (a long text widens it),
// and centring it on the size it had before would leave it off to one side.
class TCentreOver : public QObject {
public:
    TCentreOver(QWidget* box, const QRect& over, const QRect& room) : QObject(box), fOver(over), fRoom(room) {}
    void Place(QWidget* box) const
    {
        QRect place(QPoint(0, 0), box->size());
        place.moveCenter(fOver.center());
        if (!fRoom.isEmpty()) {
            place.moveLeft(std::max(fRoom.left(), std::min(place.left(), fRoom.right() - place.width())));
            place.moveTop(std::max(fRoom.top(), std::min(place.top(), fRoom.bottom() - place.height())));
        }
        box->move(place.topLeft());
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == parent())
            Place(static_cast<QWidget*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    QRect fOver;
    QRect fRoom;
};

// The shown widget a message box of the window owner stands over: the document window it is in
// (its frame in the main window's work area) or the window itself; null when it has none shown.
QWidget* OwnerAnchor(CWnd* owner)
{
    QWidget* widget = owner ? owner->GetWidget() : nullptr;
    for (QWidget* up = widget; up; up = up->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(up)) {
            widget = sub;
            break;
        }
    return widget && widget->isVisible() ? widget : nullptr;
}

// Where a message box stands: over its owner's window when it has one, else over the document
// the user works in (the active window of the main window's work area), else over the active
// window, inside the screen.
void PlaceOverTheWork(QWidget* box, QWidget* owner)
{
    QWidget* window = owner ? owner->window() : QApplication::activeWindow();
    if (!window || window == box)
        return;
    QWidget* anchor = owner ? owner : window;
    if (!owner)
        if (auto* main = qobject_cast<QMainWindow*>(window))
            if (auto* area = qobject_cast<QMdiArea*>(main->centralWidget()))
                if (QMdiSubWindow* sub = area->activeSubWindow(); sub && sub->isVisible())
                    anchor = sub;
    box->adjustSize();
    const QRect over(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    auto* centre = new TCentreOver(box, over, window->screen() ? window->screen()->availableGeometry() : QRect());
    box->installEventFilter(centre);
    centre->Place(box);
}

// Shows the box; when bound is not 0, a box left unanswered that long is answered with the
// answer that changes nothing.
int ShowMessageBox(const TModalRequest& r, DWORD bound = 0)
{
    if (!qApp)
        return IDCANCEL;
    QWidget* owner = OwnerAnchor(r.owner);
    QWidget* parent = owner ? owner->window() : QApplication::activeWindow();
    if (!parent)
        parent = CWnd::OwnerOfTopLevel(nullptr);   // over the main window, never behind it
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromLatin1(r.caption.GetString(), r.caption.GetLength()));
    box.setText(QString::fromLatin1(r.text.GetString(), r.text.GetLength()));
    switch (r.type & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct B { QMessageBox::StandardButton q; int id; };
    std::vector<B> buttons;
    switch (r.type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const B& b : buttons)
        set |= b.q;
    box.setStandardButtons(set);
    size_t def = (r.type & MB_DEFBUTTON3) ? 2 : (r.type & MB_DEFBUTTON2) ? 1 : 0;
    if (def < buttons.size())
        box.setDefaultButton(buttons[def].q);
    PlaceOverTheWork(&box, owner);
    QTimer expiry;
    if (bound > 0) {
        const int unchanged = AnswerThatChangesNothing(r.type);
        for (const B& b : buttons)
            if (b.id == unchanged)
                if (QAbstractButton* button = box.button(b.q))
                    QObject::connect(&expiry, &QTimer::timeout, button, [button] { button->click(); });
        expiry.setSingleShot(true);
        expiry.start(static_cast<int>(bound));
    }
    int answer = box.exec();
    for (const B& b : buttons)
        if (answer == b.q)
            return b.id;
    return (r.type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
}

// Runs a dialog's own loop; left unanswered for bound milliseconds, the dialog is cancelled.
int RunWithBound(const TModalRequest& request, DWORD bound)
{
    // The dialog is the modal window once its loop runs.
    QPointer<QWidget> shown;
    QTimer look;
    look.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, &look, [&shown] { shown = QApplication::activeModalWidget(); });
    QTimer expiry;
    expiry.setSingleShot(true);
    QObject::connect(&expiry, &QTimer::timeout, &expiry, [&shown] {
        if (!shown)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(shown.data()))
            dialog->reject();
        else
            shown->close();
    });
    look.start(0);
    expiry.start(static_cast<int>(bound));
    return request.run();
}

} // namespace

TUnattendedAnswers SetUnattendedAnswers(TUnattendedAnswers answers)
{
    TUnattendedAnswers previous = std::move(Unattended());
    Unattended() = std::move(answers);
    return previous;
}

bool HasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

TModalResponder SetModalResponder(TModalResponder responder)
{
    TModalResponder previous = std::move(Responder());
    Responder() = std::move(responder);
    return previous;
}

int GetModalDepth() { return gModalDepth; }

int AnswerThatChangesNothing(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDNO;
    case MB_OKCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

TModalWait::TModalWait() { ++gModalDepth; }

TModalWait::~TModalWait() { --gModalDepth; }

int RunModal(const TModalRequest& request)
{
    struct DepthGuard {
        DepthGuard() { ++gModalDepth; }
        ~DepthGuard() { --gModalDepth; }
    } guard;
    if (Responder())
        return Responder()(request);
    // Nobody may be there to answer: the text is told, and a question is answered without a
    // person, at once or after a while on a screen.
    const TUnattendedAnswers unattended = Unattended();
    if (unattended.tell && unattended.tell(request)) {
        if (!unattended.screen || unattended.bound == 0)
            return request.kind == TModalRequest::MessageBox ? AnswerThatChangesNothing(request.type) : IDCANCEL;
        if (request.kind == TModalRequest::MessageBox)
            return ShowMessageBox(request, unattended.bound);
        return request.run ? RunWithBound(request, unattended.bound) : IDCANCEL;
    }
    if (request.kind == TModalRequest::MessageBox)
        return ShowMessageBox(request);
    if (request.run)
        return request.run();
    return IDCANCEL;
}

int AfxMessageBox(const char* text, UINT type, UINT helpId)
{
    TModalRequest r;
    r.kind = TModalRequest::MessageBox;
    r.text = text;
    r.caption = gCaption;
    r.type = type;
    r.id = helpId;
    return RunModal(r);
}

int AfxMessageBoxOver(CWnd* owner, const char* text, UINT type)
{
    TModalRequest r;
    r.kind = TModalRequest::MessageBox;
    r.text = text;
    r.caption = gCaption;
    r.type = type;
    r.owner = owner;
    return RunModal(r);
}

void SetMessageBoxCaption(const char* caption) { gCaption = caption; }
