// The desktop's messages to top-level windows: the application's activation changes as
// WM_ACTIVATEAPP, files dropped on a window that takes them; and the file dialog's several
// choices and its failures.
#include "platform/ui/winactivation.h"

#include "platform/ui/cdocument.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/cwnd.h"

#include <QApplication>
#include <QDropEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TTopLevel : public CWnd {
public:
    std::vector<BOOL> activations;
    std::vector<std::vector<std::string>> drops;
    void TakeFiles(BOOL accept)
    {
        AcceptFileDrops(this, accept, [this](const std::vector<CString>& names) {
            drops.emplace_back();
            for (const CString& name : names)
                drops.back().push_back(name.GetString());
        });
    }

protected:
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (message == WM_ACTIVATEAPP)
            activations.push_back(static_cast<BOOL>(wParam));
        return CWnd::OnMessage(message, wParam, lParam, result);
    }
};

void ApplicationBecomes(Qt::ApplicationState state)
{
    QApplicationStateChangeEvent event(state);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
}

TEST(WindowActivation, EveryTopLevelWindowHearsWhenTheApplicationIsLeftAndEntered)
{
    InstallActivationRelay();
    InstallActivationRelay();   // once only: each change is told once
    TTopLevel first, second;
    ASSERT_TRUE(first.CreateEx(0, nullptr, "first", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
    ASSERT_TRUE(second.CreateEx(0, nullptr, "second", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
    ApplicationBecomes(Qt::ApplicationActive);
    first.activations.clear();
    second.activations.clear();
    ApplicationBecomes(Qt::ApplicationInactive);
    ApplicationBecomes(Qt::ApplicationHidden);   // still not active: no second message
    ApplicationBecomes(Qt::ApplicationActive);
    EXPECT_EQ(first.activations, (std::vector<BOOL>{FALSE, TRUE}));
    EXPECT_EQ(second.activations, (std::vector<BOOL>{FALSE, TRUE}));
    first.DestroyWindow();
    ApplicationBecomes(Qt::ApplicationSuspended);
    EXPECT_EQ(second.activations, (std::vector<BOOL>{FALSE, TRUE, FALSE}));
    second.DestroyWindow();
    ApplicationBecomes(Qt::ApplicationActive);
}

// A drag entering the window, moving and dropped, as the desktop hands it to the window; true
// when the drop was taken.
bool Drop(CWnd& window, const QList<QUrl>& urls)
{
    QWindow* handle = window.GetWidget()->windowHandle();
    if (!handle)
        return false;
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(50, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drop);
    return drop.isAccepted();
}

TEST(WindowActivation, LocalFilesDroppedOnAWindowThatTakesThemReachItInOrder)
{
    TTopLevel window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "drop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    // A child without drops of its own lies under the point: the drop goes to the window.
    auto* child = new QWidget(window.GetWidget());
    child->setGeometry(0, 0, 300, 200);
    child->show();
    QApplication::processEvents();
    EXPECT_FALSE(Drop(window, {QUrl::fromLocalFile("/tmp/a.txt")})) << "not taking files yet";
    window.TakeFiles(TRUE);
    EXPECT_TRUE(Drop(window, {QUrl::fromLocalFile("/tmp/b.txt"), QUrl::fromLocalFile("/tmp/a b.txt")}));
    EXPECT_FALSE(Drop(window, {QUrl("https://example.invalid/c.txt")}));
    EXPECT_FALSE(Drop(window, {}));
    ASSERT_EQ(window.drops.size(), 1u);
    EXPECT_EQ(window.drops[0], (std::vector<std::string>{"/tmp/b.txt", "/tmp/a b.txt"}));
    window.TakeFiles(FALSE);
    EXPECT_FALSE(Drop(window, {QUrl::fromLocalFile("/tmp/b.txt")}));
    EXPECT_EQ(window.drops.size(), 1u);
    window.DestroyWindow();
}

TEST(FileDialog, SeveralChoicesComeBackInOrderAndAFailureKeepsItsNumber)
{
    struct Case {
        DWORD flags;
        int answer;
        std::vector<std::string> chosen;   // left in the request's list of paths
        DWORD error;
        int result;
        std::vector<std::string> paths;
        DWORD reported;
    } cases[] = {
        {OFN_ALLOWMULTISELECT, IDOK, {"/x/b", "/x/a", "/x/c"}, 0, IDOK, {"/x/b", "/x/a", "/x/c"}, 0},
        {OFN_ALLOWMULTISELECT, IDOK, {}, 0, IDOK, {"/x/single"}, 0},   // one choice left in path
        {0, IDOK, {}, 0, IDOK, {"/x/single"}, 0},
        {OFN_ALLOWMULTISELECT, IDCANCEL, {}, 0, IDCANCEL, {}, 0},
        {OFN_ALLOWMULTISELECT, IDCANCEL, {}, 0x3003, IDCANCEL, {}, 0x3003},
    };
    for (const Case& c : cases) {
        bool listOffered = false;
        TModalResponder previous = SetModalResponder([&](const TModalRequest& request) {
            const TFileDialogExtras* extras = FileDialogExtrasOf(request);
            EXPECT_NE(extras, nullptr);
            if (!extras)
                return IDCANCEL;
            listOffered = extras->paths != nullptr;
            if (extras->paths)
                for (const std::string& name : c.chosen)
                    extras->paths->emplace_back(name.c_str());
            if (c.chosen.empty() && c.answer == IDOK)
                *request.path = "/x/single";
            *extras->error = c.error;
            return c.answer;
        });
        CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | c.flags, "All files|*||");
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(listOffered, (c.flags & OFN_ALLOWMULTISELECT) != 0);
        std::vector<std::string> paths;
        if (c.result == IDOK)
            for (const CString& path : dialog.GetPathNames())
                paths.push_back(path.GetString());
        EXPECT_EQ(paths, c.paths);
        if (c.result == IDOK) {
            EXPECT_STREQ(dialog.GetPathName(), c.paths.front().c_str());
        }
        EXPECT_EQ(CommDlgExtendedError(), c.reported);
        SetModalResponder(previous);
    }
    TModalRequest other;
    EXPECT_EQ(FileDialogExtrasOf(other), nullptr);
}

// A frame of the work area with two panes, each a view with a window.
struct TTwoPaneFrame {
    CFrameWnd* frame = new CFrameWnd;   // the sub-window owns its widget, the test the frame
    CView* panes[2] = {new CView, new CView};
    QMdiSubWindow* sub = nullptr;
    explicit TTwoPaneFrame(QMdiArea& area)
    {
        EXPECT_TRUE(frame->CreateEx(0, nullptr, "frame", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}, nullptr, 0));
        sub = area.addSubWindow(frame->GetWidget());
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(panes[i]->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, RECT{i * 150, 0, i * 150 + 150, 200},
                                           frame, 0));
            panes[i]->GetWidget()->setFocusPolicy(Qt::StrongFocus);
            frame->AddView(panes[i], nullptr);
        }
        frame->SetActiveView(panes[0]);
        sub->show();
    }
    ~TTwoPaneFrame()
    {
        for (CView* pane : panes)
            pane->DestroyWindow();
        frame->DestroyWindow();
        delete frame;
    }
};

TEST(WindowActivation, AnActivatedDocumentWindowGivesTheKeysToItsActiveView)
{
    QWidget window;
    auto* area = new QMdiArea(&window);
    window.resize(700, 500);
    area->resize(700, 500);
    FocusViewsOfActivatedFrames(area);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    TTwoPaneFrame first(*area);
    QApplication::processEvents();
    ASSERT_TRUE(IsCurrentFrame(first.frame));
    // What a document window does once its first view is made.
    EXPECT_TRUE(FocusActiveView(first.frame));
    EXPECT_EQ(QApplication::focusWidget(), first.panes[0]->GetWidget());

    // The sub-window took the keys itself (as it does when activated without a view) and is left.
    first.sub->setFocus();
    TTwoPaneFrame second(*area);
    QApplication::processEvents();
    EXPECT_FALSE(IsCurrentFrame(first.frame));
    // Activated again (the Window menu): the keys go to its view, not to the sub-window.
    area->setActiveSubWindow(first.sub);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), first.panes[0]->GetWidget()) << "the activated window's view has no keys";

    // A minimised window gives no keys to a view nobody sees.
    first.sub->showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(FocusActiveView(first.frame));
}

} // namespace
