#include "platform/ui/cwinapp.h"

#include "platform/ui/screens.h"

#include "platform/core/profile.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/msgbox.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <set>
#include <string>
#include <vector>

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {

CWinApp* gApp = nullptr;

// Objects whose events are bookkeeping of the loop itself, not activity (the deadline timer of
// PumpMessagesUntil).
std::set<const QObject*>& QuietObjects()
{
    static std::set<const QObject*> objects;
    return objects;
}

int IdleEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

// Activity that restarts the idle count: posted messages, timers, socket notifications, input.
bool IsActivity(const QObject* receiver, const QEvent* event)
{
    if (event->type() == PostedMessageEventType())
        return true;
    switch (event->type()) {
    case QEvent::Timer:
        return !QuietObjects().count(receiver);
    case QEvent::SockAct:
    case QEvent::SockClose:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::Close:
    case QEvent::ApplicationStateChange:
        return true;
    default:
        return false;
    }
}

} // namespace

// Drives the idle passes. When the dispatcher is about to wait for events, it posts itself a
// low-priority event (delivered after every message already queued); that event runs one pass
// and, while OnIdle asks for more, posts the next. Activity seen by the application-wide event
// filter restarts the count and wakes the passes again. (With Qt's glib dispatcher the signal
// comes before every pass that may wait, not only when the queue is empty; the pass event's low
// priority still keeps it behind every message already posted.)
class CIdleDriver : public QObject {
public:
    explicit CIdleDriver(CWinApp* app) : QObject(QCoreApplication::instance()), fApp(app)
    {
        QCoreApplication::instance()->installEventFilter(this);
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { AboutToBlock(); });
    }

    ~CIdleDriver() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
        if (fApp && fApp->fIdle == this)
            fApp->fIdle = nullptr;
    }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // Events sent from inside an idle pass are its own doing; inside a modal loop that the
        // pass opened they are the user's again.
        if (fInIdle && GetModalDepth() <= fIdleModalDepth)
            return false;
        if (IsActivity(receiver, event)) {
            fCount = 0;
            fWanted = true;
        }
        return false;
    }

    bool event(QEvent* e) override
    {
        if (e->type() != IdleEventType())
            return QObject::event(e);
        fPending = false;
        if (!fApp || !fWanted || fInIdle || GetModalDepth() > 0)
            return true;   // a modal loop is up: the next wait after it ends brings the pass
        fInIdle = true;
        fIdleModalDepth = GetModalDepth();
        QPointer<CIdleDriver> self(this);
        BOOL more = fApp->OnIdle(fCount++);
        if (!self)
            return true;
        fInIdle = false;
        if (more)
            Post();
        else
            fWanted = false;
        return true;
    }

    void AboutToBlock()
    {
        if (fApp && fWanted && !fPending && !fInIdle && GetModalDepth() == 0)
            Post();
    }

    void Post()
    {
        fPending = true;
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(IdleEventType())), Qt::LowEventPriority);
    }

    CWinApp* fApp;
    LONG fCount = 0;          // count for the next pass
    bool fWanted = true;      // passes run when the queue empties (false after OnIdle said no)
    bool fPending = false;    // the pass event is queued
    bool fInIdle = false;     // OnIdle is running
    int fIdleModalDepth = 0;  // modal depth when the running pass began
};

CWinApp::CWinApp(LPCTSTR appName) : m_strAppName(appName ? appName : ""), fPrevious(gApp)
{
    gApp = this;
}

CWinApp::~CWinApp()
{
    if (fIdle) {
        CIdleDriver* idle = fIdle;
        fIdle = nullptr;
        idle->fApp = nullptr;
        if (idle->fInIdle)
            idle->deleteLater();   // the pass running now belongs to it
        else
            delete idle;
    }
    if (gApp == this)
        gApp = fPrevious;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    int code = 0;
    AfxQuitRequested(&code);
    return code;
}

int CWinApp::Run()
{
    EnableIdleProcessing();
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        gui->setQuitOnLastWindowClosed(false);   // the loop ends with WM_QUIT only
    int quitCode = 0;
    if (!AfxQuitRequested(&quitCode))
        QCoreApplication::exec();
    return ExitInstance();
}

BOOL CWinApp::OnIdle(LONG)
{
    return FALSE;
}

BOOL CWinApp::PreTranslateMessage(MSG*)
{
    return FALSE;
}

void CWinApp::WinHelp(DWORD_PTR, UINT)
{
    if (!m_strHelpFilePath.IsEmpty())
        ShellOpen(m_strHelpFilePath);
}

UINT CWinApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue)
{
    if (m_strProfileName.IsEmpty())
        return static_cast<UINT>(defaultValue);
    return GetPrivateProfileInt(section, entry, defaultValue, m_strProfileName);
}

CString CWinApp::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue)
{
    if (m_strProfileName.IsEmpty())
        return CString(defaultValue);
    // Grows the buffer until the value fits (a cut value fills it to size - 1).
    for (DWORD size = 256;; size *= 4) {
        CString value;
        char* buffer = value.GetBufferSetLength(static_cast<int>(size));
        DWORD n = GetPrivateProfileString(section, entry, defaultValue, buffer, size, m_strProfileName);
        if (n < size - 1 || size >= (1u << 24)) {
            value.ReleaseBuffer(static_cast<int>(n));
            return value;
        }
    }
}

BOOL CWinApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value)
{
    return WriteProfileString(section, entry, CString(std::to_string(value)));
}

BOOL CWinApp::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value)
{
    if (m_strProfileName.IsEmpty())
        return FALSE;
    return WritePrivateProfileString(section, entry, value, m_strProfileName);
}

BOOL CWinApp::WriteProfileInts(LPCTSTR section, std::initializer_list<std::pair<LPCTSTR, int>> values)
{
    if (m_strProfileName.IsEmpty())
        return FALSE;
    std::vector<std::string> texts;
    texts.reserve(values.size());
    std::vector<TProfileValue> entries;
    entries.reserve(values.size());
    for (const auto& [key, value] : values) {
        texts.push_back(std::to_string(value));
        entries.push_back({key, texts.back().c_str()});
    }
    return WritePrivateProfileStrings(section, entries.data(), entries.size(), m_strProfileName);
}

void CWinApp::SetCommandLine(int argc, char** argv)
{
    m_strCmdLine.Empty();
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            m_strCmdLine += ' ';
        CString arg(argv[i]);
        bool quote = arg.IsEmpty() || arg.FindOneOf(" \t") >= 0;
        if (quote)
            m_strCmdLine += '"';
        m_strCmdLine += arg;
        if (quote)
            m_strCmdLine += '"';
    }
    m_lpCmdLine = m_strCmdLine.GetString();
}

void CWinApp::EnableIdleProcessing()
{
    if (!fIdle && QCoreApplication::instance())
        fIdle = new CIdleDriver(this);
}

LONG CWinApp::GetIdleCount() const
{
    return fIdle ? fIdle->fCount : 0;
}

CWinApp* AfxGetApp()
{
    return gApp;
}

CWnd* AfxGetMainWnd()
{
    return gApp ? gApp->m_pMainWnd : nullptr;
}

LPCTSTR AfxGetAppName()
{
    return gApp ? gApp->m_strAppName.GetString() : "";
}

BOOL AfxPreTranslateMessage(MSG* msg)
{
    return gApp ? gApp->PreTranslateMessage(msg) : FALSE;
}

int AfxWinMain(int argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    if (!app || !QCoreApplication::instance())
        return 1;
    app->SetCommandLine(argc, argv);
    if (!app->InitInstance()) {
        if (app->m_pMainWnd)
            app->m_pMainWnd->DestroyWindow();
        app->ExitInstance();
        return 1;
    }
    return app->Run();
}

bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    if (!QCoreApplication::instance())
        return false;
    if (CWinApp* app = AfxGetApp())
        app->EnableIdleProcessing();
    QElapsedTimer clock;
    clock.start();
    QTimer deadline;   // wakes the wait when nothing else happens
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QuietObjects().insert(&deadline);
    deadline.start(timeoutMs);
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        if (clock.elapsed() >= timeoutMs || !deadline.isActive())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QuietObjects().erase(&deadline);
    return result;
}

void CWinApp::BeginWaitCursor()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CWinApp::EndWaitCursor()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}
