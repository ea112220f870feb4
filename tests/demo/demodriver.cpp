// The demo's driver. With --prepare it writes what the editor needs to reach the demo's two
// stand-in hosts (the server port in the INI file and the connection templates DEMO and ANN) into
// the user folder of the environment it runs in. With --shots it starts the editor offscreen the
// way the demo starts it on a display, opens the COBOL file, and saves screenshots of the main
// window, the directory browser and the find dialog.
#include "documents/dociter.h"
#include "documents/finddlg.h"
#include "app/tarnvaleapp.h"
#include "documents/remopen.h"
#include "documents/tarnedoc.h"
#include "host/conntmpl.h"
#include "host/drectory.h"
#include "host/hostcmdpanel.h"
#include "host/ksvrconn.h"
#include "platform/core/folders.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/msgbox.h"
#include "resources/dialogs_edit.h"
#include "view/printpreview.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QImage>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: tarnvale-demo --prepare --port N | --shots --out DIR\n");
    return 2;
}

CConnectionTemplate* Template(const char* name, const char* host, long type, const char* logon, const char* passwords)
{
    auto* t = new CConnectionTemplate;
    t->fName = name;
    t->fHostName = host;
    t->fType = type;
    t->fLogon = logon;
    t->fPasswords = passwords;
    return t;
}

int Prepare(int port)
{
    CString folder = GetUserFolder();
    std::error_code error;
    if (folder.IsEmpty() || (std::filesystem::create_directories(static_cast<const char*>(folder), error), error)) {
        std::fprintf(stderr, "demo: cannot make the user folder %s\n", static_cast<const char*>(folder));
        return 1;
    }
    CTarnvaleApp& app = GetTarnvaleApp();
    app.m_strProfileName = folder + "/ZUBO.INI";
    // The INI file is the user's own, as the editor makes it.
    const int fd = ::open(app.m_strProfileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    char text[16];
    std::snprintf(text, sizeof text, "%d", port);
    // The demo opens straight into the editor: no tip of the day over it.
    if (!app.WriteProfileString("TarnvaleDefaults", "ServerPort", text) || !app.WriteProfileInt("Tip", "StartUp", 1)) {
        std::fprintf(stderr, "demo: cannot write %s\n", static_cast<const char*>(app.m_strProfileName));
        return 1;
    }
    CConnTemplateList list;
    list.Append(Template("DEMO", "127.0.0.1", kTemplateTypeMPEDirect, "OPERATOR.DEMO,SRC", "demo;;;"));
    list.Append(Template("ANN", "127.0.0.2", kTemplateTypeHPUX, "ann", "demo"));
    if (!StoreConnTemplateFile(list, folder + "/YRLCONN.DAT", app)) {
        std::fprintf(stderr, "demo: cannot write the connection templates\n");
        return 1;
    }
    return 0;
}


// --- Screenshots --------------------------------------------------------------------------------

// The file the demo opens, as the command line names it, and the word the find dialog looks for.
constexpr const char* kDemoFile = "DEMO:PAYROLL.SRC.DEMO";
constexpr const char* kFindText = "PERFORM";
// The HP-UX file opened for the host command panel, and the command run in the panel.
constexpr const char* kAnnFile = "ANN:src/report.c";
constexpr const char* kHostCommand = "uname -sr; date -u; echo done";

struct TTour {
    std::string out;
    bool ok = true;
    std::vector<std::string> boxes;   // message boxes shown: none is expected
    bool findShot = false;
    bool openHostShot = false;
    enum TStep { kOpening, kFinding, kShowing, kListing, kOpeningAnn, kRunning, kPreview } step = kOpening;
    QElapsedTimer clock;   // since the current step began
    CTarnvaleDoc* document = nullptr;
    CKServerConnection* connection = nullptr;

    void Next(TStep next)
    {
        step = next;
        clock.restart();
    }

    void Fail(const std::string& what)
    {
        std::fprintf(stderr, "demo: FAILED: %s\n", what.c_str());
        ok = false;
    }
    // Saves a picture of a window and checks it shows more than a blank surface.
    bool Save(QWidget* widget, const char* name, const char* what)
    {
        if (!widget) {
            Fail(std::string("no ") + what + " to grab");
            return false;
        }
        const QImage image = widget->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 8; y += 3)
            for (int x = 0; x < image.width() && colours.size() < 8; x += 3)
                colours.insert(image.pixel(x, y));
        const std::string path = out + "/" + name;
        if (image.isNull() || !image.save(QString::fromStdString(path))) {
            Fail(std::string("cannot save ") + path);
            return false;
        }
        if (colours.size() < 4) {
            Fail(std::string("the picture of the ") + what + " is blank");
            return false;
        }
        std::printf("demo: saved %s (%s, %dx%d)\n", path.c_str(), what, image.width(), image.height());
        return true;
    }
};

bool IsOpen(CTarnvaleDoc* document)
{
    return document && GetTarnvaleApp().IsOpenDocument(document);
}

// The open host document of the demo's COBOL file, once its first lines are in.
CTarnvaleDoc* DemoDocument()
{
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument())
        if (document->IsServerDocument() && document->GetTitle().Find("PAYROLL") >= 0 && !document->IsBusy() &&
            document->GetLineCount() > 0 && document->GetFrontmostView())
            return document;
    return nullptr;
}

// The tour, one step at a time: each tick of a timer looks at the editor's state and takes the
// next step when the last one is done. It never waits inside a tick, so the editor's own loops
// (the login dialog's, the idle passes) run as they do for a user. Returns false once it is over.
bool TourStep(TTour& tour)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    if (GetModalDepth() > 0 || !app.fInstanceStarted)
        return true;
    const qint64 waited = tour.clock.elapsed();
    auto late = [&](qint64 ms, const std::string& what) {
        if (waited < ms)
            return false;
        tour.Fail(what);
        return true;
    };
    long sr = 0, sc = 0, er = 0, ec = 0;
    switch (tour.step) {
    case TTour::kOpening:
        tour.document = DemoDocument();
        if (!tour.document) {
            if (late(60000, std::string("the editor did not log in and open ") + kDemoFile)) {
                CDocumentIterator documents;
                while (CTarnvaleDoc* d = documents.GetNextDocument())
                    std::fprintf(stderr, "demo: open: %s, %ld lines%s\n", static_cast<const char*>(d->GetTitle()),
                                 d->GetLineCount(), d->IsBusy() ? ", busy" : "");
                return false;
            }
            return true;
        }
        std::printf("demo: logged in as OPERATOR.DEMO and opened %s: %ld lines\n",
                    static_cast<const char*>(tour.document->GetTitle()), tour.document->GetLineCount());
        // Find: the dialog is filled in as the user would, pictured, and its Find button pressed.
        tour.document->OnFind();
        if (!tour.findShot) {
            tour.Fail("the find dialog did not come up");
            return false;
        }
        tour.Next(TTour::kFinding);
        return true;
    case TTour::kFinding:
        if (!IsOpen(tour.document)) {
            tour.Fail("the document closed");
            return false;
        }
        if (tour.document->IsBusy() || !tour.document->GetSelection(sr, sc, er, ec))
            return !late(20000, std::string("the find did not select ") + kFindText);
        std::printf("demo: found %s on line %ld, column %ld\n", kFindText, sr + 1, sc + 1);
        tour.Next(TTour::kShowing);
        return true;
    case TTour::kShowing:
        if (waited < 300)   // the window's idle updates
            return true;
        if (!tour.Save(app.m_pMainWnd ? app.m_pMainWnd->GetWidget() : nullptr, "main-window.png", "main window"))
            return false;
        // The directory browser of the connection, with the account's files listed.
        tour.connection = IsOpen(tour.document) ? tour.document->GetConnection() : nullptr;
        if (!tour.connection) {
            tour.Fail("the connection is gone");
            return false;
        }
        tour.connection->OpenDirectoryWindow("", "");
        tour.Next(TTour::kListing);
        return true;
    case TTour::kListing: {
        auto* browser = dynamic_cast<CDirectoryDialog*>(tour.connection->GetDirectoryBrowser());
        if (!browser || browser->IsTalking() || waited < 200)
            return !late(20000, "the directory browser did not list the host's files");
        const int rows = browser->ListGetCount(IDC_DIR_LIST);
        if (rows <= 0) {
            tour.Fail("the directory browser lists nothing");
            return false;
        }
        std::printf("demo: the directory browser lists %d entries\n", rows);
        if (!tour.Save(browser->GetWidget(), "directory-browser.png", "directory browser"))
            return false;
        // File > Open > Host...: the dialog is pictured and cancelled (see the modal responder).
        app.OnOpenRemote();
        if (!tour.openHostShot) {
            tour.Fail("the Open Host File dialog did not come up");
            return false;
        }
        // The HP-UX file, for the host command panel of its connection.
        if (!app.TryToOpenFullyQualifiedFilename(kAnnFile)) {
            tour.Fail(std::string("cannot open ") + kAnnFile);
            return false;
        }
        tour.Next(TTour::kOpeningAnn);
        return true;
    }
    case TTour::kOpeningAnn: {
        tour.connection = app.FindConnection("ANN");
        if (!tour.connection || tour.connection->fOpenFileCount <= 0)
            return !late(60000, std::string("the editor did not log in and open ") + kAnnFile);
        tour.connection->ShowHostCommandPanel();
        CHostCommandControlPanel* panel = tour.connection->GetHostCommandPanel();
        CWnd* box = panel ? panel->GetDlgItem(IDC_HCP_COMMAND) : nullptr;
        auto* combo = box ? qobject_cast<QComboBox*>(box->GetWidget()) : nullptr;
        if (!combo || !combo->lineEdit()) {
            tour.Fail("the host command panel did not come up");
            return false;
        }
        // The command typed into the command box and Enter pressed, as the user does.
        combo->setFocus();
        combo->lineEdit()->setText(QString::fromLatin1(kHostCommand));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(combo->lineEdit(), &press);
        QApplication::sendEvent(combo->lineEdit(), &release);
        tour.Next(TTour::kRunning);
        return true;
    }
    case TTour::kRunning: {
        CHostCommandControlPanel* panel = tour.connection ? tour.connection->GetHostCommandPanel() : nullptr;
        if (!panel) {
            tour.Fail("the host command panel is gone");
            return false;
        }
        if (panel->IsCommandInProgress() || panel->GetLogLineCount() < 3 || waited < 300)
            return !late(20000, std::string("the command \"") + kHostCommand + "\" did not run in the panel");
        std::printf("demo: the host command panel ran \"%s\": %d lines\n", kHostCommand, panel->GetLogLineCount());
        // The whole log shown, as its disclosure triangle shows it.
        if (panel->GetLogDisplayState() != 2)
            panel->ClickDlgItem(IDC_HCP_DISCLOSURE);
        QApplication::processEvents();
        if (!tour.Save(panel->GetWidget(), "host-command-panel.png", "host command panel"))
            return false;
        // File > Print Preview of the first document.
        if (!IsOpen(tour.document)) {
            tour.Fail("the document closed");
            return false;
        }
        tour.document->OnFilePrintPreview();
        tour.Next(TTour::kPreview);
        return true;
    }
    case TTour::kPreview: {
        CPrintPreviewWnd* preview = IsOpen(tour.document) ? tour.document->GetPrintPreview() : nullptr;
        if (!preview || !preview->IsComplete() || waited < 300)
            return !late(20000, "the print preview did not draw its pages");
        std::printf("demo: the print preview shows %s\n", static_cast<const char*>(tour.document->GetTitle()));
        tour.Save(preview->GetWidget(), "print-preview.png", "print preview");
        return false;
    }
    }
    return false;
}

int Shots(const std::string& out)
{
    TTour tour;
    tour.out = out;
    // Dialogs run as they would on a display; the find dialog is filled in and pictured; a
    // message box means something went wrong (it is answered and reported).
    SetModalResponder([&tour](const TModalRequest& r) {
        if (r.kind == TModalRequest::Dialog && dynamic_cast<CSearchDialog*>(r.dialog)) {
            r.dialog->TypeDlgItemText(IDC_SEARCH_TEXT, kFindText);
            tour.findShot = tour.Save(r.dialog->GetWidget(), "find-dialog.png", "find dialog");
            return IDC_SEARCH_FORWARD;
        }
        if (r.kind == TModalRequest::Dialog && dynamic_cast<RemoteOpenDialog*>(r.dialog)) {
            tour.openHostShot = tour.Save(r.dialog->GetWidget(), "open-host-file.png", "Open Host File dialog");
            return IDCANCEL;
        }
        if (r.kind == TModalRequest::Dialog && r.run) {
            // A dialog left waiting for the user (a login that failed shows why in its own
            // window) is reported and cancelled.
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [&] {
                CString text;
                if (r.dialog)
                    r.dialog->GetWindowText(text);
                tour.Fail(std::string("a dialog waited for the user: ") + text.GetString());
                if (r.dialog)
                    r.dialog->EndDialog(IDCANCEL);
            });
            guard.start(60000);
            return r.run();
        }
        tour.boxes.push_back(r.text.GetString());
        std::fprintf(stderr, "demo: message box: %s\n", r.text.GetString());
        return IDOK;
    });
    // When the tour is over the main window is closed the way the user closes it.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (TourStep(tour))
            return;
        ticker.stop();
        if (CWnd* frame = AfxGetMainWnd())
            frame->PostMessage(WM_CLOSE);
        else
            PostQuitMessage(0);
    });
    ticker.start(50);
    tour.clock.start();
    // A stuck step never hangs the demo.
    QTimer::singleShot(180000, [] {
        std::fprintf(stderr, "demo: FAILED: the editor did not finish in three minutes\n");
        std::_Exit(1);
    });
    char program[] = "tarnvale";
    std::string file = kDemoFile;
    char* argv[] = {program, file.data(), nullptr};
    AfxWinMain(2, argv);
    if (!tour.boxes.empty())
        tour.Fail("the editor showed a message: " + tour.boxes.front());
    if (tour.ok)
        std::printf("demo: every step worked\n");
    return tour.ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--prepare") == 0 && std::strcmp(argv[2], "--port") == 0) {
        const int port = std::atoi(argv[3]);
        if (port < 1 || port > 65535)
            return Usage();
        return Prepare(port);
    }
    if (argc >= 4 && std::strcmp(argv[1], "--shots") == 0 && std::strcmp(argv[2], "--out") == 0)
        return Shots(argv[3]);
    return Usage();
}
