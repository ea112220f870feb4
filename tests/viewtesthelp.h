// Helpers of the end-to-end tests that show host files from the stand-in host server in document
// windows of an offscreen main frame: the fixture, the cells of a view as widget points, the
// pixels of a grab, artifact paths, and the server's log of requests.
#pragma once

#include "documents/hostdocfixture.h"

#include "app/mainfrm.h"
#include "view/docwindow.h"
#include "syntax/langmgr.h"
#include "view/tarnevw.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace conntest {

// A file kept in the build folder's artifacts (the folder above the test program's).
inline std::string ArtifactPath(const char* name)
{
    const char* dir = std::getenv("TARNVALE_BINARY_DIR");
    const std::string build = dir ? dir : QCoreApplication::applicationDirPath().toStdString() + "/..";
    QDir().mkpath(QString::fromStdString(build + "/artifacts"));
    return build + "/artifacts/" + name;
}

inline COLORREF PixelOf(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}

// A document shown in its window: the document, its first view and the window.
struct TShownDocument {
    CTarnvaleDoc* document = nullptr;
    CTarnvaleView* view = nullptr;
    CTarnvaleDocWindow* window = nullptr;
};

// The main frame (900 x 600, offscreen) with its document area, a host document template and the
// COBOL language definition loaded as start-up loads it.
class TDocWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fHostDocs.Install();
        const char* source = std::getenv("TARNVALE_SOURCE_DIR");
        const std::string definition = std::string(source ? source : ".") + "/resources/System/Language/cobol.xml";
        ASSERT_EQ(gLanguageManager.LoadLanguageFile(definition.c_str(), nullptr, nullptr).fType, yeNoError);
        fFrame = new CMainFrame;
        ASSERT_TRUE(fFrame->LoadFrame(0, WS_OVERLAPPEDWINDOW));
        fSavedMain = GetEditorApp().m_pMainWnd;
        GetEditorApp().m_pMainWnd = fFrame;
        fFrame->GetWidget()->resize(900, 600);
        fFrame->ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        GetEditorApp().FlushPendingCommands(nullptr);
        fHostDocs.Restore();
        GetEditorApp().m_pMainWnd = fSavedMain;
        GetEditorApp().fExiting = TRUE;   // the frame closes without asking
        fFrame->DestroyWindow();
        ResetApplication();
        WSACleanup();
        if (!fServerLog.empty())
            ::unlink(fServerLog.c_str());
    }

    // Starts the server for ann with the files; with logRequests its log of every request goes
    // to a file that ServerRequests reads. Logs in as "hostd".
    bool StartServer(const char* prefix, bool mpe, const std::vector<TServedFile>& files, bool logRequests = false,
                     const std::vector<std::string>& options = {})
    {
        auto server = std::make_unique<THostd>(prefix);
        server->ServeAnn(mpe);
        for (const TServedFile& f : files)
            server->AddFile(f.path, f.content, f.attributes);
        return LaunchServer(std::move(server), mpe, logRequests, options);
    }
    // Starts a server whose folder the test has filled (ServeAnn done) and logs in.
    bool LaunchServer(std::unique_ptr<THostd> server, bool mpe, bool logRequests, std::vector<std::string> options = {})
    {
        options.insert(options.begin(), mpe ? "--mpe" : "--hpux");
        int savedError = -1;
        if (logRequests) {
            options.push_back("--verbose");
            char name[] = "/tmp/viewtest-log-XXXXXX";
            const int fd = ::mkstemp(name);
            if (fd < 0)
                return false;
            fServerLog = name;
            // The server inherits this process's standard error: point it at the log meanwhile.
            savedError = ::dup(2);
            ::dup2(fd, 2);
            ::close(fd);
        }
        server->Launch(options);
        if (savedError >= 0) {
            ::dup2(savedError, 2);
            ::close(savedError);
        }
        fServer = std::move(server);
        return fServer->port > 0 && LogInAndWait(fServer->port, mpe) != nullptr;
    }
    // How many requests of the transaction code the server has logged so far.
    long ServerRequests(int code) const
    {
        const std::string log = ReadFile(fServerLog);
        const std::string needle = "request code " + std::to_string(code) + ",";
        long count = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
            ++count;
        return count;
    }

    // Opens the host file into a window and waits until the rows the view shows are cached and
    // drawn; the view gets the keyboard focus.
    TShownDocument OpenShown(const std::string& path, int openMilliseconds = 5000)
    {
        TShownDocument shown;
        shown.document = fHostDocs.Open(path);
        CTarnvaleDoc* document = shown.document;
        if (!document ||
            !PumpMessagesUntil(
                [&] { return !fHostDocs.Alive(document) || document->GetDocState() == kdsOpenOnRemote; }, openMilliseconds) ||
            !fHostDocs.Alive(document))
            return TShownDocument{};
        POSITION pos = shown.document->GetFirstViewPosition();
        shown.view = dynamic_cast<CTarnvaleView*>(shown.document->GetNextView(pos));
        shown.window = shown.view ? dynamic_cast<CTarnvaleDocWindow*>(shown.view->GetParentFrame()) : nullptr;
        if (!shown.window)
            return TShownDocument{};
        fFrame->GetWidget()->activateWindow();
        QApplication::setActiveWindow(fFrame->GetWidget());
        shown.view->GetWidget()->setFocus();
        QApplication::processEvents();
        if (!WaitForScreen(shown))
            return TShownDocument{};
        return shown;
    }
    // Paints until every row the view shows is cached (or the document ends).
    static bool WaitForScreen(const TShownDocument& shown)
    {
        QWidget* frameWidget = shown.window->GetWidget();
        return PumpMessagesUntil(
            [&] {
                frameWidget->grab();
                const long end = std::min(shown.view->fCurrentStartingLine + shown.view->fScreenLineCount,
                                          shown.document->GetLineCount());
                for (long line = shown.view->fCurrentStartingLine; line < end; ++line)
                    if (!shown.document->GetLineReference(line))
                        return false;
                return shown.view->fScreenLineCount > 0;
            },
            5000);
    }
    // The widget point in the middle of the top half of a cell of the view (line, display column).
    static QPoint CellPoint(const CTarnvaleView* view, long line, long column)
    {
        return QPoint(static_cast<int>(view->fTextLeft + (column - view->fCurrentStartingChar) * view->fHMI + view->fHMI / 4),
                      static_cast<int>(view->fTextTop + (line - view->fCurrentStartingLine) * view->fLineHeight +
                                       view->fLineHeight / 3));
    }

    TRemoteTemplateSwap fHostDocs;
    TBoxRecorder fBoxes;
    CMainFrame* fFrame = nullptr;
    CWnd* fSavedMain = nullptr;
    std::unique_ptr<THostd> fServer;
    std::string fServerLog;
};

} // namespace conntest
