// Where the keys go when a document's window arrives: a host answers late, so the window comes
// after the dialog that asked for it has closed, while the main window is active again (or while
// another window still is). The person types on the keyboard: the keys go to whatever widget has
// the keyboard focus, and what counts is the text they land in.
#include "tests/framelivetest.h"

#include "documents/commands.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace conntest;

namespace {

class DocumentFocus : public TMainFrameLiveTest {
protected:
    void SetUp() override
    {
        TMainFrameLiveTest::SetUp();
        fServer = StartAnnServer("doc-focus-", false,
                                 {{"/home/ann/one.c", "int one;\n", ""}, {"/home/ann/two.c", "int two;\n", ""}});
        ASSERT_TRUE(fServer->port > 0 && LogInAndWait(fServer->port, false));
    }
    void BeforeFrame(CTarnvaleApp& app) override
    {
        CTarnvaleDocTemplate*& local = app.fDocTemplates[1];
        if (!local) {
            fLocalTemplate = std::make_unique<CLocalDocTemplate>();
            local = fLocalTemplate.get();
        }
    }
    void AfterFrame(CTarnvaleApp& app) override
    {
        if (fLocalTemplate)
            app.fDocTemplates[1] = nullptr;
    }
    void ActivateMainWindow()
    {
        fFrame->GetWidget()->activateWindow();
        QApplication::setActiveWindow(fFrame->GetWidget());
        QApplication::processEvents();
    }
    // Opens the host file; its window comes when the host has answered, its lines after that.
    CTarnvaleDoc* OpenHost(const char* name)
    {
        CTarnvaleDoc* document = fHostDocs.Open(std::string("/home/ann/") + name);
        if (!fHostDocs.WaitUntilOpen(document) || !AllLinesCached(document))
            return nullptr;
        QApplication::processEvents();
        return document;
    }
    // The person types: the keys go to the widget with the keyboard focus (none: they are lost).
    static void Type(const char* text)
    {
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClicks(focus, QString::fromLatin1(text));
        QApplication::processEvents();
    }
    static QWidget* ViewWidgetOf(CTarnvaleDoc* document)
    {
        POSITION pos = document->GetFirstViewPosition();
        CView* view = pos ? document->GetNextView(pos) : nullptr;
        return view ? view->GetWidget() : nullptr;
    }
    static std::string FocusName()
    {
        QWidget* focus = QApplication::focusWidget();
        CWnd* window = focus ? CWnd::FromWidget(focus) : nullptr;
        return !focus ? "nothing" : window ? "a window of the program" : focus->metaObject()->className();
    }

    std::unique_ptr<CLocalDocTemplate> fLocalTemplate;
};

// The window arrives while the main window is active again, or while another window (a dialog
// that is still closing) is, and the main window is activated afterwards: either way the first
// keys land in the new document's text.
TEST_F(DocumentFocus, TheFirstKeysAfterALateOpenLandInTheNewDocument)
{
    for (const bool mainActive : {true, false}) {
        SCOPED_TRACE(mainActive ? "the main window active when the window arrives" : "another window active");
        QWidget other;
        if (mainActive) {
            ActivateMainWindow();
        } else {
            other.resize(200, 100);
            other.show();
            other.activateWindow();
            QApplication::setActiveWindow(&other);
            QApplication::processEvents();
        }
        CTarnvaleDoc* document = OpenHost(mainActive ? "one.c" : "two.c");
        ASSERT_NE(document, nullptr);
        if (!mainActive) {
            other.hide();
            ActivateMainWindow();
        }
        EXPECT_EQ(QApplication::focusWidget(), ViewWidgetOf(document)) << FocusName() << " has the keys";
        Type("AB");
        EXPECT_EQ(LineOf(document, 0), mainActive ? "ABint one;" : "ABint two;");
    }
}

// A second document arrives while the person works in the first: the keys typed before stay in
// the first, the keys after go to the new window; activating the first again gives them back.
TEST_F(DocumentFocus, ASecondDocumentTakesTheKeysAndTheFirstGetsThemBackWhenActivated)
{
    ActivateMainWindow();
    CTarnvaleDoc* first = OpenHost("one.c");
    ASSERT_NE(first, nullptr);
    Type("X");
    ASSERT_EQ(LineOf(first, 0), "Xint one;");
    CTarnvaleDoc* second = OpenHost("two.c");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), ViewWidgetOf(second)) << FocusName() << " has the keys";
    Type("AB");
    EXPECT_EQ(LineOf(second, 0), "ABint two;");
    EXPECT_EQ(LineOf(first, 0), "Xint one;");

    // The first document's entry of the Window menu.
    QAction* entry = nullptr;
    for (QAction* top : fFrame->GetQMenuBar()->actions())
        if (top->text() == QLatin1String("&Window") && top->menu()) {
            Q_EMIT top->menu()->aboutToShow();
            for (QAction* item : top->menu()->actions())
                if (item->text().contains(QLatin1String("one.c")))
                    entry = item;
        }
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    QApplication::processEvents();
    Type("Y");
    EXPECT_EQ(LineOf(first, 0), "XYint one;");
    EXPECT_EQ(LineOf(second, 0), "ABint two;");
}

// A local file opens at once, from the command queue, while the main window is active.
TEST_F(DocumentFocus, ALocalFileOpenedWhileTheMainWindowIsActiveTakesTheKeys)
{
    const std::string path = fFolder.Path() + "/notes.txt";
    std::ofstream(path) << "first\nsecond\n";
    ActivateMainWindow();
    CTarnvaleApp& app = GetTarnvaleApp();
    app.PostCommand(new TEditorOpenLocalCommand(path.c_str(), 0, 0, 0, 0, 0));
    for (int i = 0; i < 10 && app.DispatchCommand(); ++i) {
    }
    QApplication::processEvents();
    CTarnvaleDocTemplate* local = app.fDocTemplates[1];
    ASSERT_EQ(local->GetDocumentCount(), 1);
    POSITION at = local->GetFirstDocPosition();
    CTarnvaleDoc* document = local->GetNextDoc(at);
    EXPECT_EQ(QApplication::focusWidget(), ViewWidgetOf(document)) << FocusName() << " has the keys";
    Type("AB");
    EXPECT_EQ(LineOf(document, 0), "ABfirst");
}

} // namespace
