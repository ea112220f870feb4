// Local files with the real start-up: a new file typed into and saved through the keys ends its
// lines as this system's files do and raises no internal-check alarm.
#include "app/apptesting.h"
#include "app/mainfrm.h"
#include "documents/doctmpl.h"
#include "documents/tarnldoc.h"
#include "foundation/icc.h"
#include "view/tarnevw.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <fstream>
#include <sstream>

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LocalFiles : public AppFixture {
protected:
    void TearDown() override
    {
        if (fStarted)
            fApp.ExitInstance();
        AppFixture::TearDown();
    }
    BOOL Start()
    {
        const char* args[] = {"tarnvale", "-n"};
        fApp.SetCommandLine(2, const_cast<char**>(args));
        fStarted = fApp.InitInstance();
        return fStarted;
    }
    CWKLocalDoc* FirstLocalDocument()
    {
        CTarnvaleDocTemplate* local = fApp.GetLocalDocTemplate();
        POSITION pos = local ? local->GetFirstDocPosition() : nullptr;
        return pos ? dynamic_cast<CWKLocalDoc*>(local->GetNextDoc(pos)) : nullptr;
    }

    CTarnvaleApp fApp;
    bool fStarted = false;
};

} // namespace

TEST_F(LocalFiles, ANewFileTypedAndSavedThroughTheKeysEndsItsLinesInLFWithoutAnAlarm)
{
    const std::string path = fTemp.Path() + "/hello.txt";
    std::vector<std::string> fileDialogs;
    TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::FileDialog) {
            fileDialogs.push_back(r.path ? r.path->GetString() : "");
            *r.path = path.c_str();
            return IDOK;
        }
        if (r.kind == TModalRequest::MessageBox)
            fShown.push_back(r.text.GetString());
        return r.kind == TModalRequest::Dialog ? IDCANCEL : IDOK;   // the tip of the day is closed
    });
    ASSERT_TRUE(Start());
    auto* frame = dynamic_cast<CMainFrame*>(fApp.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    frame->ShowWindow(SW_SHOW);
    frame->GetWidget()->activateWindow();
    QApplication::setActiveWindow(frame->GetWidget());
    QApplication::processEvents();
    frame->OnIdleUpdateCmdUI();

    // Ctrl+N: a new local file in a window of its own.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : frame->GetWidget(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(PumpMessagesUntil([&] {
        fApp.DispatchCommand();
        return FirstLocalDocument() != nullptr;
    }, 5000));
    CWKLocalDoc* document = FirstLocalDocument();
    ASSERT_TRUE(document->IsNewFile());
    POSITION pos = document->GetFirstViewPosition();
    auto* view = dynamic_cast<CTarnvaleView*>(document->GetNextView(pos));
    ASSERT_NE(view, nullptr);
    view->GetWidget()->setFocus();
    QApplication::processEvents();

    // Typed, then a second line, then Ctrl+S, which asks for the name.
    QTest::keyClicks(view->GetWidget(), "hello world");
    QTest::keyClick(view->GetWidget(), Qt::Key_Return);
    QTest::keyClicks(view->GetWidget(), "second");
    frame->OnIdleUpdateCmdUI();
    QTest::keyClick(view->GetWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(PumpMessagesUntil([&] {
        fApp.DispatchCommand();
        return !fileDialogs.empty() && !document->IsModified();
    }, 5000));
    EXPECT_EQ(ReadBytes(path), "hello world\nsecond\n");
    EXPECT_TRUE(fShown.empty()) << fShown.front();
    // The internal checks log nothing: the file and the document agreed all along.
    const std::string log = ReadBytes(ICC_GetLogFilename());
    EXPECT_EQ(log.find("out of sync"), std::string::npos) << log;
    SetModalResponder(previous);
}
