// The document windows of the main window as a person sees them: where a new one opens, what
// Window > Cascade makes of them, what File > Close leaves, where a message box stands, and where
// the main window itself first opens. The menu commands are given through the menu bar's items.
#include "tests/framelivetest.h"

#include "platform/ui/dlgtesthelp.h"
#include "documents/tarnedoc.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/screens.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace conntest;

namespace {

QAction* MenuItem(CMainFrame* frame, const char* top, const char* item)
{
    for (QAction* t : frame->GetQMenuBar()->actions())
        if (t->text() == QLatin1String(top) && t->menu()) {
            Q_EMIT t->menu()->aboutToShow();
            for (QAction* a : t->menu()->actions())
                if (a->text() == QLatin1String(item))
                    return a;
        }
    return nullptr;
}

class FrameWindows : public TMainFrameLiveTest {
protected:
    void TearDown() override
    {
        SetScreensForTesting({});
        TMainFrameLiveTest::TearDown();
    }
    // Documents of these files on the stand-in HP-UX host, each open in its window.
    std::vector<CTarnvaleDoc*> OpenFiles(const std::vector<std::string>& names)
    {
        std::vector<TServedFile> files;
        for (const std::string& name : names)
            files.push_back({"/home/ann/" + name, "int " + name.substr(0, name.find('.')) + ";\n", ""});
        fServer = StartAnnServer("frame-windows-", false, files);
        std::vector<CTarnvaleDoc*> documents;
        if (fServer->port <= 0 || !LogInAndWait(fServer->port, false))
            return documents;
        for (const std::string& name : names) {
            CTarnvaleDoc* document = fHostDocs.Open("/home/ann/" + name);
            if (!fHostDocs.WaitUntilOpen(document))
                return {};
            documents.push_back(document);
        }
        return documents;
    }
    std::vector<QMdiSubWindow*> Shown() const
    {
        std::vector<QMdiSubWindow*> shown;
        for (QMdiSubWindow* sub : Area()->subWindowList())
            if (sub->isVisible())
                shown.push_back(sub);
        return shown;
    }

    TBoxRecorder fBoxes;
};

TEST_F(FrameWindows, NewWindowsOpenInsideTheWorkAreaAndCascadeKeepsThemLarge)
{
    const std::vector<CTarnvaleDoc*> documents = OpenFiles({"one.c", "two.c", "three.c", "four.c"});
    ASSERT_EQ(documents.size(), 4u);
    QApplication::processEvents();
    const QRect area(QPoint(0, 0), Area()->viewport()->size());
    ASSERT_EQ(Shown().size(), 4u);
    for (QMdiSubWindow* sub : Shown())
        EXPECT_TRUE(area.contains(sub->geometry()))
            << sub->windowTitle().toStdString() << " opens outside the work area";

    QAction* cascade = MenuItem(fFrame, "&Window", "&Cascade");
    ASSERT_NE(cascade, nullptr);
    cascade->trigger();
    QApplication::processEvents();
    const std::vector<QMdiSubWindow*> shown = Shown();
    for (QMdiSubWindow* sub : shown) {
        SCOPED_TRACE(sub->windowTitle().toStdString());
        EXPECT_TRUE(area.contains(sub->geometry()));
        EXPECT_GE(sub->width(), area.width() / 2);
        EXPECT_GE(sub->height(), area.height() / 2);
    }
    // Each one a step further from the corner; the active window in front.
    std::vector<int> lefts;
    for (QMdiSubWindow* sub : Area()->subWindowList(QMdiArea::StackingOrder))
        lefts.push_back(sub->x());
    for (size_t i = 1; i < lefts.size(); ++i)
        EXPECT_GT(lefts[i], lefts[i - 1]);
    EXPECT_EQ(Area()->subWindowList(QMdiArea::StackingOrder).back(), Area()->activeSubWindow());
    ASSERT_TRUE(fFrame->GetWidget()->grab().save(QString::fromStdString(DialogArtifactPath("frame-cascade.png"))));
}

TEST_F(FrameWindows, FileCloseTakesTheWindowAwayAndTheNextComesForward)
{
    const std::vector<CTarnvaleDoc*> documents = OpenFiles({"one.c", "two.c", "three.c"});
    ASSERT_EQ(documents.size(), 3u);
    QApplication::processEvents();
    ASSERT_EQ(Shown().size(), 3u);
    auto closeActive = [&](size_t left) {
        const QString closing = Area()->activeSubWindow()->windowTitle();
        QAction* close = MenuItem(fFrame, "&File", "&Close");
        ASSERT_NE(close, nullptr);
        close->trigger();
        ASSERT_TRUE(PumpMessagesUntil([&] { return static_cast<size_t>(Area()->subWindowList().size()) == left; }, 5000))
            << "the window of " << closing.toStdString() << " stayed";
        QApplication::processEvents();
        const std::vector<QMdiSubWindow*> shown = Shown();
        ASSERT_EQ(shown.size(), left);
        for (QMdiSubWindow* sub : shown) {
            EXPECT_NE(sub->windowTitle(), closing);
            EXPECT_NE(sub->widget(), nullptr);
        }
        if (left > 0) {
            EXPECT_NE(std::find(shown.begin(), shown.end(), Area()->activeSubWindow()), shown.end())
                << "no document came forward";
        }
    };
    closeActive(2);
    // With the windows maximised, the next one comes forward maximised: the area is never blank.
    Area()->activeSubWindow()->showMaximized();
    QApplication::processEvents();
    closeActive(1);
    ASSERT_NE(Area()->activeSubWindow(), nullptr);
    EXPECT_TRUE(Area()->activeSubWindow()->isMaximized());
    ASSERT_TRUE(fFrame->GetWidget()->grab().save(QString::fromStdString(DialogArtifactPath("frame-after-close.png"))));
    closeActive(0);
}

// The Window menu lists nine windows: the one in front is always among them and marked, the
// tenth in the ninth place when it is in front; the others are reached through "More Windows...".
TEST_F(FrameWindows, TheWindowMenuListsAndMarksTheWindowInFront)
{
    std::vector<std::string> names;
    for (int i = 1; i <= 10; ++i)
        names.push_back("f" + std::to_string(i) + ".c");
    const std::vector<CTarnvaleDoc*> documents = OpenFiles(names);
    ASSERT_EQ(documents.size(), 10u);
    QApplication::processEvents();
    // The listed windows (the numbered items after the separator) and the marked ones.
    struct TListed {
        std::vector<std::string> items, marked;
    };
    auto listed = [&] {
        TListed seen;
        for (QAction* t : fFrame->GetQMenuBar()->actions())
            if (t->text() == QLatin1String("&Window") && t->menu()) {
                Q_EMIT t->menu()->aboutToShow();
                bool after = false;
                for (QAction* a : t->menu()->actions()) {
                    if (a->isSeparator()) {
                        after = true;
                        continue;
                    }
                    if (!after)
                        continue;
                    seen.items.push_back(a->text().toStdString());
                    if (a->isChecked())
                        seen.marked.push_back(a->text().toStdString());
                }
            }
        return seen;
    };
    auto title = [&](size_t i) {
        CString text;
        POSITION pos = documents[i]->GetFirstViewPosition();
        CView* view = pos ? documents[i]->GetNextView(pos) : nullptr;
        if (view && view->GetParentFrame())
            view->GetParentFrame()->GetWindowText(text);
        return std::string(text.GetString());
    };
    // The last one opened is in front: it is the tenth window.
    TListed seen = listed();
    ASSERT_EQ(seen.items.size(), 10u);
    EXPECT_EQ(seen.items[8], "&9 " + title(9));
    EXPECT_EQ(seen.items[9], "&More Windows...");
    EXPECT_EQ(seen.marked, std::vector<std::string>{"&9 " + title(9)});
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(seen.items[i], "&" + std::to_string(i + 1) + " " + title(i));

    // The first one brought forward from its item: the list is in its own order again.
    QAction* first = MenuItem(fFrame, "&Window", ("&1 " + title(0)).c_str());
    ASSERT_NE(first, nullptr);
    first->trigger();
    QApplication::processEvents();
    seen = listed();
    ASSERT_EQ(seen.items.size(), 10u);
    EXPECT_EQ(seen.items[8], "&9 " + title(8));
    EXPECT_EQ(seen.marked, std::vector<std::string>{"&1 " + title(0)});

    // Each item brings forward the window it names: the ninth now.
    QAction* ninth = MenuItem(fFrame, "&Window", ("&9 " + title(8)).c_str());
    ASSERT_NE(ninth, nullptr);
    ninth->trigger();
    QApplication::processEvents();
    EXPECT_EQ(listed().marked, std::vector<std::string>{"&9 " + title(8)});
    ASSERT_TRUE(fFrame->GetWidget()->grab().save(QString::fromStdString(DialogArtifactPath("frame-window-menu.png"))));
}

TEST_F(FrameWindows, AMessageBoxStandsOverTheDocument)
{
    const std::vector<CTarnvaleDoc*> documents = OpenFiles({"one.c"});
    ASSERT_EQ(documents.size(), 1u);
    QApplication::processEvents();
    QMdiSubWindow* sub = Area()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    fFrame->GetWidget()->activateWindow();
    QApplication::setActiveWindow(fFrame->GetWidget());
    // The real box this time, answered by a click on its button.
    TModalResponder previous = SetModalResponder(nullptr);
    QRect box;
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown)
            return;
        box = shown->frameGeometry();
        if (QAbstractButton* ok = shown->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            shown->done(QMessageBox::Ok);
    });
    EXPECT_EQ(AfxMessageBox("Where am I?", MB_OK), IDOK);
    SetModalResponder(previous);
    ASSERT_FALSE(box.isNull());
    const QRect document(sub->mapToGlobal(QPoint(0, 0)), sub->size());
    EXPECT_TRUE(document.contains(box.center())) << "the box stands at " << box.center().x() << "," << box.center().y()
                                                 << ", the document at " << document.x() << "," << document.y();
}

TEST_F(FrameWindows, TheMainWindowFirstOpensCentredOnALargeScreen)
{
    SetScreensForTesting({RECT{0, 0, 2560, 1440}});
    auto* frame = new CMainFrame;   // destroying its window deletes it
    ASSERT_TRUE(frame->LoadFrame(2, WS_OVERLAPPEDWINDOW));
    const QRect g = frame->GetWidget()->geometry();
    EXPECT_EQ(g.width(), 2560 * 3 / 4);
    EXPECT_EQ(g.height(), 1440 * 3 / 4);
    EXPECT_LE(std::abs(g.x() + g.width() / 2 - 1280), 1);
    EXPECT_LE(std::abs(g.y() + g.height() / 2 - 720), 1);
    frame->DestroyWindow();
}

} // namespace
