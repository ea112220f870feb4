// The main window offscreen: both menu bars opened item by item with the states their handlers
// give for the document's state, a command from the toolbar and from a key, the dynamic popups
// after a login to the stand-in host server with two documents open, the toolbar's
// press-and-hold popup, the window placement on a smaller screen, and a grab of the window.
#include "documents/hostdocfixture.h"

#include "app/apptesting.h"
#include "platform/ui/dlgtesthelp.h"

#include "documents/favorites.h"
#include "app/mainfrm.h"
#include "documents/docarch.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/screens.h"
#include "script/scriptmgr.h"
#include "view/docwindow.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

using namespace conntest;

namespace {

std::string ArtifactPath(const char* name) { return DialogArtifactPath(name); }

// One item of an opened menu as the user sees it.
struct TItem {
    std::string text;
    bool enabled;
    bool checked;
    bool popup;
};

std::string Text(const QAction* action)
{
    return action->isSeparator() ? "-" : action->text().toStdString();
}

// Opens a menu the way the menu bar does and lists its items.
std::vector<TItem> Open(QMenu* menu)
{
    if (!menu) {
        ADD_FAILURE() << "no such menu";
        return {};
    }
    Q_EMIT menu->aboutToShow();
    std::vector<TItem> items;
    for (QAction* action : menu->actions())
        items.push_back({Text(action), action->isEnabled() && (!action->menu() || action->menu()->isEnabled()),
                         action->isChecked(), action->menu() != nullptr});
    return items;
}

QMenu* TopMenu(CMainFrame* frame, const char* title)
{
    for (QAction* action : frame->GetQMenuBar()->actions())
        if (action->text() == QLatin1String(title))
            return action->menu();
    return nullptr;
}

std::vector<std::string> Titles(CMainFrame* frame)
{
    std::vector<std::string> titles;
    for (QAction* action : frame->GetQMenuBar()->actions())
        titles.push_back(action->text().toStdString());
    return titles;
}

const TItem* Find(const std::vector<TItem>& items, const char* text)
{
    for (const TItem& item : items)
        if (item.text == text)
            return &item;
    static const TItem kMissing{"(missing)", false, false, false};
    ADD_FAILURE() << "no item " << text;
    return &kMissing;
}

QMenu* SubMenu(QMenu* menu, const char* text)
{
    for (QAction* action : menu->actions())
        if (action->text() == QLatin1String(text))
            return action->menu();
    return nullptr;
}


// One command item of a menu bar model, with the path of texts that leads to it.
struct TCommandItem {
    std::string path;
    UINT id;
};

void CollectCommands(CMenu* menu, const std::string& path, std::vector<TCommandItem>& out)
{
    for (int i = 0; menu && i < menu->GetMenuItemCount(); ++i) {
        CString text;
        menu->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        const std::string here = path + " > " + text.GetString();
        if (CMenu* popup = menu->GetSubMenu(i)) {
            CollectCommands(popup, here, out);
            continue;
        }
        const UINT id = menu->GetMenuItemID(i);
        // Separators; the dynamic popups' and the Window list's numbers are routed by range.
        if (id != 0 && id < 0xA000)
            out.push_back({here, id});
    }
}

// Every command item of the menu bar in place: its update handler answers it; when enabled, the
// command reaches a handler (carried out with every box and dialog cancelled). Items answered by
// nobody, and enabled items whose command nobody takes, are listed as "dead".
std::vector<std::string> DeadItems(CMainFrame* frame, const std::vector<UINT>& notCarriedOut)
{
    frame->OnInitMenu(frame->GetMenuBar());
    std::vector<TCommandItem> items;
    CollectCommands(frame->GetMenuBar(), "", items);
    frame->EndMenuSelection();
    std::vector<std::string> dead;
    for (const TCommandItem& item : items) {
        CCmdUI update;
        update.m_nID = item.id;
        if (!frame->OnCmdMsg(item.id, CN_UPDATE_COMMAND_UI, &update, nullptr)) {
            dead.push_back(item.path + " (no update)");
            continue;
        }
        if (!update.fEnabled || std::find(notCarriedOut.begin(), notCarriedOut.end(), item.id) != notCarriedOut.end())
            continue;
        if (!frame->OnCmdMsg(item.id, CN_COMMAND, nullptr, nullptr))
            dead.push_back(item.path + " (no command)");
        GetTarnvaleApp().FlushPendingCommands(nullptr);
    }
    return dead;
}

// Places images side by side on white, top-aligned.
QImage SideBySide(const std::vector<QImage>& images)
{
    int width = 0, height = 0;
    for (const QImage& image : images) {
        width += image.width() + 4;
        height = std::max(height, image.height());
    }
    QImage sheet(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = 0;
    for (const QImage& image : images) {
        painter.drawImage(x, 0, image);
        x += image.width() + 4;
    }
    return sheet;
}

// Opens a menu of the bar with a click on its title, grabs it and closes it with Escape.
QImage OpenWithMouseAndGrab(QMenuBar* bar, QAction* title)
{
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    QMenu* menu = title->menu();
    if (!menu || !PumpMessagesUntil([&] { return menu->isVisible(); }, 2000)) {
        ADD_FAILURE() << "menu " << title->text().toStdString() << " did not open";
        return {};
    }
    QImage shot = menu->grab().toImage();
    QTest::keyClick(menu, Qt::Key_Escape);
    PumpMessagesUntil([&] { return !menu->isVisible(); }, 2000);
    return shot;
}

// The menu bar above every one of its menus opened in turn.
QImage GrabMenuBar(CMainFrame* frame)
{
    QMenuBar* bar = frame->GetQMenuBar();
    QApplication::setActiveWindow(frame->GetWidget());
    std::vector<QImage> menus;
    for (QAction* title : bar->actions())
        menus.push_back(OpenWithMouseAndGrab(bar, title));
    const QImage below = SideBySide(menus);
    const QImage top = bar->grab().toImage();
    QImage sheet(std::max(top.width(), below.width()), top.height() + 4 + below.height(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, top);
    painter.drawImage(0, top.height() + 4, below);
    return sheet;
}

class MainFrameLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fHostDocs.Install();
        fSavedProfile = GetTarnvaleApp().m_strProfileName;
        GetTarnvaleApp().m_strProfileName = (fFolder.Path() + "/ZUBO.INI").c_str();
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedLocal = app.fDocTemplates[1];
        app.fDocTemplates[1] = &fLocalTemplate;
        // The idle passes do the application's work (the command queue, the toolbar's update);
        // a ticking timer brings them.
        fSavedStarted = app.fInstanceStarted;
        app.fInstanceStarted = TRUE;
        QObject::connect(&fTicker, &QTimer::timeout, [] {});
        fTicker.start(20);
        fFrame = new CMainFrame;
        ASSERT_TRUE(fFrame->LoadFrame(2, WS_OVERLAPPEDWINDOW));
        fSavedMain = GetTarnvaleApp().m_pMainWnd;
        GetTarnvaleApp().m_pMainWnd = fFrame;
        fFrame->GetWidget()->resize(900, 600);
        fFrame->ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        SetShellOpenRecorderForTesting(nullptr);
        SetPopupMenuResponderForTesting(nullptr);
        SetScreensForTesting({});
        fTicker.stop();
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        fHostDocs.Restore();
        while (fLocalTemplate.GetDocumentCount() > 0) {
            POSITION pos = fLocalTemplate.GetFirstDocPosition();
            fLocalTemplate.GetNextDoc(pos)->OnCloseDocument();
        }
        GetTarnvaleApp().fDocTemplates[1] = fSavedLocal;
        GetTarnvaleApp().fInstanceStarted = fSavedStarted;
        GetTarnvaleApp().m_pMainWnd = fSavedMain;
        GetTarnvaleApp().fExiting = TRUE;   // the frame closes without asking
        if (fFrame)
            fFrame->DestroyWindow();
        ResetQuitRequestForTesting();
        ResetApplication();
        WSACleanup();
        GetTarnvaleApp().m_strProfileName = fSavedProfile;
    }

    TTempFolder fFolder;
    CLocalDocTemplate fLocalTemplate;
    CTarnvaleDocTemplate* fSavedLocal = nullptr;
    BOOL fSavedStarted = FALSE;
    QTimer fTicker;
    CString fSavedProfile;
    TRemoteTemplateSwap fHostDocs;
    TBoxRecorder fBoxes;
    CMainFrame* fFrame = nullptr;
    CWnd* fSavedMain = nullptr;
    std::unique_ptr<THostd> fServer;
};

TEST_F(MainFrameLive, MenuBarWithoutDocumentsHasItsItemsAndStates)
{
    ASSERT_EQ(fFrame->GetMenuBarId(), 2u);
    EXPECT_EQ(Titles(fFrame), (std::vector<std::string>{"&File", "&View", "&Options", "&Script", "&Help"}));

    const std::vector<TItem> file = Open(TopMenu(fFrame, "&File"));
    std::vector<std::string> texts;
    for (const TItem& item : file)
        texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"&New", "&Open", "-", "Recent &Files", "Fa&vorites", "-", "&Disconnect",
                                               "-", "E&xit"}));
    // An empty document database grays Recent Files and Favorites; with no live connection the
    // Disconnect placeholder stays a plain item, disabled.
    EXPECT_FALSE(Find(file, "Recent &Files")->enabled);
    EXPECT_FALSE(Find(file, "Fa&vorites")->enabled);
    EXPECT_FALSE(Find(file, "&Disconnect")->popup);
    EXPECT_FALSE(Find(file, "&Disconnect")->enabled);
    EXPECT_TRUE(Find(file, "E&xit")->enabled);
    const std::vector<TItem> fileNew = Open(SubMenu(TopMenu(fFrame, "&File"), "&New"));
    EXPECT_TRUE(Find(fileNew, "&Local\tCtrl+N")->enabled);
    EXPECT_TRUE(Find(fileNew, "&Host...\tCtrl+Shift+N")->enabled);
    const std::vector<TItem> fileOpen = Open(SubMenu(TopMenu(fFrame, "&File"), "&Open"));
    EXPECT_EQ(fileOpen.size(), 2u);   // no Open selection or Go to URL without documents

    const std::vector<TItem> view = Open(TopMenu(fFrame, "&View"));
    EXPECT_TRUE(Find(view, "&Toolbar")->checked);
    EXPECT_TRUE(Find(view, "&Status Bar")->checked);

    const std::vector<TItem> options = Open(TopMenu(fFrame, "&Options"));
    EXPECT_TRUE(Find(options, "&Connections...")->enabled);

    const std::vector<TItem> script = Open(TopMenu(fFrame, "&Script"));
    EXPECT_FALSE(Find(script, "Hos&t command")->popup);
    EXPECT_TRUE(Find(script, "&Control panel")->enabled);

    const std::vector<TItem> help = Open(TopMenu(fFrame, "&Help"));
    EXPECT_TRUE(Find(help, "&Contents\tF1")->enabled);
    EXPECT_TRUE(Find(help, "&Tip of the Day...")->enabled);
    EXPECT_TRUE(Find(Open(SubMenu(TopMenu(fFrame, "&Help"), "&Falbrin Web")), "&Web Site")->enabled);
}

TEST_F(MainFrameLive, ViewCommandsHelpAndWebGoThroughTheRouter)
{
    std::vector<std::string> opened;
    SetShellOpenRecorderForTesting([&](const CString& target) { opened.push_back(target.GetString()); });
    QMenu* view = TopMenu(fFrame, "&View");
    Open(view);
    for (QAction* action : view->actions())
        if (action->text() == QLatin1String("&Toolbar"))
            action->trigger();
    EXPECT_TRUE(fFrame->GetToolBar().GetBar()->isHidden());
    EXPECT_EQ(GetTarnvaleApp().GetProfileInt("Window Position", "showtoolbar", 5), 0u);
    EXPECT_FALSE(Find(Open(view), "&Toolbar")->checked);

    // F1 through the accelerator opens the help file (installed beside the program) with the
    // desktop's program.
    const char* binary = std::getenv("TARNVALE_BINARY_DIR");
    const CString savedRunPath = GetTarnvaleApp().fRunPath;
    GetTarnvaleApp().fRunPath = (std::string(binary ? binary : ".") + "/core/").c_str();
    QApplication::setActiveWindow(fFrame->GetWidget());
    QTest::keyClick(fFrame->GetWidget(), Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("zubo/index.htm"), std::string::npos);
    GetTarnvaleApp().fRunPath = savedRunPath;
}

// Every toolbar button shows the style's picture for its command: the small one at the bar's
// size, enabled and grayed, and the style's larger ones where a bigger picture is asked for.
TEST_F(MainFrameLive, ToolbarButtonsShowTheStylesPictures)
{
    const struct {
        UINT id;
        QStyle::StandardPixmap picture;
    } buttons[] = {
        {57600, QStyle::SP_FileIcon},           {32774, QStyle::SP_DialogOpenButton},
        {57603, QStyle::SP_DialogSaveButton},   {32845, QStyle::SP_DialogApplyButton},
        {32804, QStyle::SP_ComputerIcon},       {32785, QStyle::SP_DriveNetIcon},
        {32775, QStyle::SP_FileDialogNewFolder}, {32773, QStyle::SP_DirOpenIcon},
        {57635, QStyle::SP_DialogDiscardButton}, {57634, QStyle::SP_FileLinkIcon},
        {57637, QStyle::SP_DialogYesButton},    {57643, QStyle::SP_ArrowBack},
        {32783, QStyle::SP_ArrowForward},       {32810, QStyle::SP_ArrowUp},
        {32779, QStyle::SP_FileDialogContentsView}, {32817, QStyle::SP_ArrowDown},
    };
    QToolBar* bar = fFrame->GetToolBar().GetBar();
    ASSERT_TRUE(PumpMessagesUntil([&] { return bar->isVisible(); }, 2000));
    const QImage shot = bar->grab().toImage();
    QStyle* style = QApplication::style();
    const QSize barSize = bar->iconSize();
    for (const auto& button : buttons) {
        SCOPED_TRACE(button.id);
        QAction* action = fFrame->GetToolBar().ActionFor(button.id);
        ASSERT_NE(action, nullptr);
        ASSERT_FALSE(action->icon().isNull());
        const QIcon small(style->standardPixmap(button.picture));
        const QIcon full = style->standardIcon(button.picture);
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
            EXPECT_EQ(action->icon().pixmap(barSize, 1.0, mode).toImage(), small.pixmap(barSize, 1.0, mode).toImage());
            EXPECT_EQ(action->icon().pixmap(QSize(32, 32), 1.0, mode).toImage(),
                      full.pixmap(QSize(32, 32), 1.0, mode).toImage());
        }
        // The button on the bar shows it: its middle is not all one colour.
        QWidget* widget = bar->widgetForAction(action);
        ASSERT_NE(widget, nullptr);
        const QImage face = shot.copy(widget->geometry());
        const QRgb corner = face.pixel(0, 0);
        bool drawn = false;
        for (int y = face.height() / 4; y < face.height() * 3 / 4 && !drawn; ++y)
            for (int x = face.width() / 4; x < face.width() * 3 / 4 && !drawn; ++x)
                drawn = face.pixel(x, y) != corner;
        EXPECT_TRUE(drawn);
    }
}

TEST_F(MainFrameLive, ToolbarButtonAndKeyReachTheirHandlers)
{
    std::vector<UINT> dialogs;
    TModalResponder previous = SetModalResponder([&](const TModalRequest& request) {
        if (request.kind == TModalRequest::Dialog)
            dialogs.push_back(request.id);
        return IDCANCEL;
    });
    QApplication::setActiveWindow(fFrame->GetWidget());
    // Options > Connections from its toolbar button.
    QAction* connections = fFrame->GetToolBar().ActionFor(32785);
    ASSERT_NE(connections, nullptr);
    fFrame->OnIdleUpdateCmdUI();
    EXPECT_TRUE(connections->isEnabled());
    connections->trigger();
    ASSERT_EQ(dialogs.size(), 1u);
    // File > Open > Host from Ctrl+Shift+O.
    QTest::keyClick(fFrame->GetWidget(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    PumpMessagesUntil([&] { return dialogs.size() > 1; }, 3000);
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_NE(dialogs[1], dialogs[0]);
    SetModalResponder(previous);
}

TEST_F(MainFrameLive, DynamicPopupsAfterALoginWithTwoDocuments)
{
    fServer = StartAnnServer("frame-e2e-", false,
                             {{"/home/ann/one.c", "int one;\n", ""}, {"/home/ann/two.c", "int two;\n", ""}});
    ASSERT_GT(fServer->port, 0);
    ASSERT_NE(LogInAndWait(fServer->port, false), nullptr);
    CTarnvaleDoc* one = fHostDocs.Open("/home/ann/one.c");
    ASSERT_TRUE(fHostDocs.WaitUntilOpen(one));
    CTarnvaleDoc* two = fHostDocs.Open("/home/ann/two.c");
    ASSERT_TRUE(fHostDocs.WaitUntilOpen(two));
    fFrame->OnIdleUpdateCmdUI();
    ASSERT_EQ(fFrame->GetMenuBarId(), 3u);

    // File > Disconnect and Script > Host command become popups of the live connection.
    QMenu* file = TopMenu(fFrame, "&File");
    const std::vector<TItem> items = Open(file);
    ASSERT_TRUE(Find(items, "&Disconnect"));
    EXPECT_TRUE(Find(items, "&Disconnect")->popup);
    const std::vector<TItem> disconnect = Open(SubMenu(file, "&Disconnect"));
    ASSERT_EQ(disconnect.size(), 1u);
    EXPECT_EQ(disconnect[0].text, "hostd");
    EXPECT_NE(fFrame->GetDisconnectPosition(), -1);
    QMenu* script = TopMenu(fFrame, "&Script");
    EXPECT_TRUE(Find(Open(script), "Hos&t command")->popup);
    const std::vector<TItem> hostCommand = Open(SubMenu(script, "Hos&t command"));
    ASSERT_EQ(hostCommand.size(), 1u);
    EXPECT_EQ(hostCommand[0].text, "hostd");

    // The Window popup names both documents.
    const std::vector<TItem> window = Open(TopMenu(fFrame, "&Window"));
    int named = 0;
    for (const TItem& item : window)
        if (item.text.find("one.c") != std::string::npos || item.text.find("two.c") != std::string::npos)
            ++named;
    EXPECT_EQ(named, 2);

    EXPECT_EQ(Titles(fFrame), (std::vector<std::string>{"&File", "&Edit", "&Text", "&Mark", "&View", "&Script",
                                                        "&Options", "&Window", "&Help"}));
    QMenu* open = SubMenu(TopMenu(fFrame, "&File"), "&Open");
    ASSERT_NE(open, nullptr);
    const std::vector<TItem> fileOpen = Open(open);
    EXPECT_EQ(fileOpen.size(), 3u);   // Host, Local, Open selection: Go to URL is removed
    EXPECT_EQ(fileOpen.back().text, "&Open selection\tCtrl+D");   // removed while the menu bar opens
    // The active window is checked in the Window list; Cascade is there to use.
    int checked = 0;
    for (const TItem& item : window)
        checked += item.checked ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(Find(window, "&Cascade")->enabled);
    // Save All follows whether a document has changes.
    EXPECT_FALSE(Find(Open(TopMenu(fFrame, "&File")), "Save A&ll")->enabled);
    one->SetModifiedFlag(TRUE);
    EXPECT_TRUE(Find(Open(TopMenu(fFrame, "&File")), "Save A&ll")->enabled);
    one->SetModifiedFlag(FALSE);
    EXPECT_FALSE(Find(Open(TopMenu(fFrame, "&File")), "Save A&ll")->enabled);
    // Every top menu opens; what nothing handles is grayed.
    for (const std::string& title : Titles(fFrame)) {
        SCOPED_TRACE(title);
        EXPECT_FALSE(Open(TopMenu(fFrame, title.c_str())).empty());
    }
    EXPECT_FALSE(Find(Open(TopMenu(fFrame, "&Help")), "&Using Help")->enabled);
    for (const char* item : {"&Preferences...", "&Debug...", "&Server..."})
        EXPECT_TRUE(Find(Open(TopMenu(fFrame, "&Options")), item)->enabled) << item;

    // A command ends the menu selection: the placeholders come back.
    fFrame->SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR, 0);
    EXPECT_EQ(fFrame->GetKeptFilePopup(), nullptr);
    EXPECT_EQ(fFrame->GetDisconnectPosition(), -1);
    EXPECT_TRUE(fFrame->GetStatusBar()->isHidden());

    // Holding the mouse on Print opens the print popup; its choice reaches the router.
    std::vector<UINT> offered;
    SetPopupMenuResponderForTesting([&](const CMenu& menu, int, int) {
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            offered.push_back(menu.GetMenuItemID(i));
        return 0u;
    });
    QToolBar* bar = fFrame->GetToolBar().GetBar();
    QWidget* print = bar->widgetForAction(fFrame->GetToolBar().ActionFor(32804));
    ASSERT_NE(print, nullptr);
    fFrame->GetToolBar().OnHoldTimer(print->geometry().center());
    EXPECT_EQ(offered, (std::vector<UINT>{32804, 32803, 32809}));
    // Over Connections the template popup: without templates there is none to show.
    offered.clear();
    QWidget* connections = bar->widgetForAction(fFrame->GetToolBar().ActionFor(32785));
    fFrame->GetToolBar().OnHoldTimer(connections->geometry().center());
    if (GetConnTemplateList().GetCount() == 0) {
        EXPECT_TRUE(offered.empty());
    }

    fFrame->SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR, 0);
    QImage image = fFrame->GetWidget()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    image.save(QString::fromStdString(ArtifactPath("main_frame_two_documents.png")));
}

TEST_F(MainFrameLive, EveryMenuItemOfBothMenuBarsHasAHandler)
{
    TModalResponder previous = SetModalResponder([](const TModalRequest&) { return IDCANCEL; });
    SetShellOpenRecorderForTesting([](const CString&) {});
    SetPopupMenuResponderForTesting([](const CMenu&, int, int) { return 0u; });
    // Exit ends the frame itself; its handler is exercised by the Exit sequence's own tests.
    const std::vector<UINT> notCarriedOut{57665};
    ASSERT_EQ(fFrame->GetMenuBarId(), 2u);
    const std::vector<std::string> withoutDocuments = DeadItems(fFrame, notCarriedOut);

    const std::string path = fFolder.Path() + "/menus.txt";
    std::ofstream(path) << "alpha\nbeta\n";
    ASSERT_NE(fLocalTemplate.OpenDocumentFile(path.c_str(), 0, 0, FALSE, TRUE, FALSE), nullptr);
    fFrame->OnIdleUpdateCmdUI();
    ASSERT_EQ(fFrame->GetMenuBarId(), 3u);
    const std::vector<std::string> withDocument = DeadItems(fFrame, notCarriedOut);
    EXPECT_EQ(withoutDocuments, std::vector<std::string>{});
    EXPECT_EQ(withDocument, std::vector<std::string>{});
    SetModalResponder(previous);

    // Both menu bars as the user sees them, every top menu opened from the bar with the mouse.
    QImage withDocumentShot = GrabMenuBar(fFrame);
    EXPECT_FALSE(withDocumentShot.isNull());
    EXPECT_TRUE(withDocumentShot.save(QString::fromStdString(ArtifactPath("menubar_with_document.png"))));
    while (fLocalTemplate.GetDocumentCount() > 0) {
        POSITION pos = fLocalTemplate.GetFirstDocPosition();
        fLocalTemplate.GetNextDoc(pos)->OnCloseDocument();
    }
    fFrame->OnIdleUpdateCmdUI();
    ASSERT_EQ(fFrame->GetMenuBarId(), 2u);
    QImage withoutShot = GrabMenuBar(fFrame);
    EXPECT_FALSE(withoutShot.isNull());
    EXPECT_TRUE(withoutShot.save(QString::fromStdString(ArtifactPath("menubar_without_documents.png"))));
    EXPECT_LT(withoutShot.width(), withDocumentShot.width());   // five menus against nine
}

// File > Exit with the mouse and no document open: the main window closes and the message loop
// is asked to end. The frame goes only once the command and the menu's click have returned
// (nothing of it may be touched after it is deleted).
TEST_F(MainFrameLive, FileExitFromTheMenuClosesTheMainWindow)
{
    QMenuBar* bar = fFrame->GetQMenuBar();
    QApplication::setActiveWindow(fFrame->GetWidget());
    QMenu* file = TopMenu(fFrame, "&File");
    ASSERT_NE(file, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(PumpMessagesUntil([&] { return file->isVisible(); }, 2000));
    QAction* exit = nullptr;
    for (QAction* action : file->actions())
        if (action->text() == QLatin1String("E&xit"))
            exit = action;
    ASSERT_NE(exit, nullptr);
    ASSERT_TRUE(exit->isEnabled());
    const QPointer<QWidget> window = fFrame->GetWidget();
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(exit).center());
    EXPECT_TRUE(PumpMessagesUntil([&] { return window.isNull(); }, 5000));
    EXPECT_EQ(GetTarnvaleApp().m_pMainWnd, nullptr);
    EXPECT_TRUE(AfxQuitRequested());
    if (window.isNull())
        fFrame = nullptr;
}

// The user files a document under Work with the view's context menu, closes it, finds it in
// File > Favorites > Work (the status bar names the file while the item is highlighted) and opens
// it again from there.
TEST_F(MainFrameLive, ADocumentFiledInAFolderOpensAgainFromTheFavoritesPopup)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    // The documents close while the test's own database still exists.
    struct TRestore {
        CDocArchiveList* list;
        CHierarchicalList* favorites;
        CLocalDocTemplate* documents;
        ~TRestore()
        {
            while (documents->GetDocumentCount() > 0) {
                POSITION pos = documents->GetFirstDocPosition();
                documents->GetNextDoc(pos)->OnCloseDocument();
            }
            delete GetTarnvaleApp().fDocArchiveList;
            GetTarnvaleApp().fDocArchiveList = list;
            gFavoritesListManager = favorites;
        }
    } restore{app.fDocArchiveList, gFavoritesListManager, &fLocalTemplate};
    app.fDocArchiveList =
        new CDocArchiveList((fFolder.Path() + "/DADEDUV.DAT").c_str(), (fFolder.Path() + "/DADEDUV.BKP").c_str());
    CHierarchicalList favorites;
    gFavoritesListManager = &favorites;
    favorites.AddCategory("Work:Scripts");
    favorites.AddCategory("Work");

    const std::string path = fFolder.Path() + "/plan.txt";
    std::ofstream(path) << "alpha\nbeta\n";
    CTarnvaleDoc* document = fLocalTemplate.OpenDocumentFile(path.c_str(), 0, 0, FALSE, TRUE, FALSE);
    ASSERT_NE(document, nullptr);
    CView* view = document->GetFrontmostView();
    ASSERT_NE(view, nullptr);

    // The context menu: Add to favorites > Work > (Insert here). The three menus are grabbed as
    // the user sees them.
    std::vector<std::string> rootOfInsert;
    QImage contextShot;
    SetPopupMenuResponderForTesting([&](const CMenu& menu, int, int) -> UINT {
        QMenu shown;
        menu.FillQMenu(&shown);
        shown.popup(QPoint(10, 10));
        QMenu* insert = SubMenu(&shown, "Add to fa&vorites");
        if (!insert) {
            ADD_FAILURE() << "no Add to favorites popup";
            return 0;
        }
        for (QAction* action : insert->actions())
            rootOfInsert.push_back(Text(action));
        insert->popup(QPoint(10 + shown.width(), 10));
        QMenu* work = SubMenu(insert, "Work");
        if (!work)
            return 0;
        work->popup(QPoint(10 + shown.width() + insert->width(), 10));
        contextShot = SideBySide({shown.grab().toImage(), insert->grab().toImage(), work->grab().toImage()});
        return work->actions().value(0)->data().toUInt();
    });
    QTest::mouseClick(view->GetWidget(), Qt::RightButton, {}, QPoint(60, 8));
    EXPECT_EQ(rootOfInsert, (std::vector<std::string>{"(Insert here)", "(New folder)", "Work"}));
    ASSERT_TRUE(PumpMessagesUntil([&] { return document->GetFavoriteLocation() == "Work"; }, 3000))
        << document->GetFavoriteLocation().GetString();
    ASSERT_FALSE(contextShot.isNull());
    EXPECT_TRUE(contextShot.save(QString::fromStdString(ArtifactPath("favorites_add_popup.png"))));

    // Closed, then found again in File > Favorites > Work.
    document->OnCloseDocument();
    fFrame->OnIdleUpdateCmdUI();
    QMenuBar* bar = fFrame->GetQMenuBar();
    QApplication::setActiveWindow(fFrame->GetWidget());
    QAction* fileTitle = bar->actions().value(0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fileTitle).center());
    QMenu* file = fileTitle->menu();
    ASSERT_TRUE(PumpMessagesUntil([&] { return file->isVisible(); }, 2000));
    // Down the menus with the keys, as the user goes: each submenu opens from its parent.
    const auto openSubmenu = [](QMenu* parent, const char* text) -> QMenu* {
        for (QAction* action : parent->actions())
            if (action->text() == QLatin1String(text) && action->menu()) {
                parent->setActiveAction(action);
                QTest::keyClick(parent, Qt::Key_Right);
                QMenu* sub = action->menu();
                return PumpMessagesUntil([&] { return sub->isVisible(); }, 2000) ? sub : nullptr;
            }
        return nullptr;
    };
    QMenu* popup = openSubmenu(file, "Fa&vorites");
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 1);
    EXPECT_EQ(Text(popup->actions()[0]), "Work");
    QMenu* work = openSubmenu(popup, "Work");
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(work->actions().size(), 2);   // Scripts, then the filed document
    EXPECT_EQ(Text(work->actions()[0]), "Scripts");
    QAction* item = work->actions()[1];
    EXPECT_EQ(Text(item).rfind("&1 ", 0), 0u) << Text(item);
    EXPECT_NE(Text(item).find("plan.txt"), std::string::npos) << Text(item);
    work->setActiveAction(item);
    EXPECT_EQ(fFrame->GetMessagePane()->text().toStdString(), "Open \"" + path + "\"");
    const QImage fileShot =
        SideBySide({file->grab().toImage(), popup->grab().toImage(), work->grab().toImage()});
    EXPECT_TRUE(fileShot.save(QString::fromStdString(ArtifactPath("favorites_file_popup.png"))));
    QTest::keyClick(work, Qt::Key_Return);
    ASSERT_TRUE(PumpMessagesUntil([&] { return fLocalTemplate.GetDocumentCount() == 1; }, 3000));
    POSITION pos = fLocalTemplate.GetFirstDocPosition();
    EXPECT_EQ(std::string(fLocalTemplate.GetNextDoc(pos)->GetPathName().GetString()), path);
}

// File > Recent Files on a host file that is open already brings its window to the front: the
// host is not asked to open the file a second time (the server's log of the messages it took
// counts the opens).
TEST_F(MainFrameLive, RecentFilesOnAnOpenHostFileBringsItsWindowForwardWithoutAnotherOpen)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    auto* hostd = new CConnectionTemplate;
    hostd->fName = "hostd";
    hostd->fType = kTemplateTypeHPUX;
    hostd->fLogon = "ann";
    GetConnTemplateList().Append(hostd);
    struct TRestore {
        CDocArchiveList* list;
        CConnectionTemplate* added;
        TRemoteTemplateSwap* documents;
        ~TRestore()
        {
            documents->Restore();
            delete GetTarnvaleApp().fDocArchiveList;
            GetTarnvaleApp().fDocArchiveList = list;
            GetConnTemplateList().Remove(added);
            delete added;
        }
    } restore{app.fDocArchiveList, hostd, &fHostDocs};
    app.fDocArchiveList =
        new CDocArchiveList((fFolder.Path() + "/DADEDUV.DAT").c_str(), (fFolder.Path() + "/DADEDUV.BKP").c_str());

    fServer = std::make_unique<THostd>("frame-recent-");
    fServer->ServeAnn(false);
    for (const char* name : {"one", "two", "three"})
        fServer->AddFile(std::string("/home/ann/") + name + ".c", std::string("int ") + name + ";\n");
    const std::string log = fFolder.Path() + "/hostd.log";
    fServer->errorLog = log;
    ASSERT_TRUE(fServer->Launch({"--hpux", "--verbose"}));
    ASSERT_NE(LogInAndWait(fServer->port, false), nullptr);
    const auto opensOnHost = [&] {
        std::ifstream in(log);
        std::string line;
        int count = 0;
        const std::string open = "request code " + std::to_string(txOpenFile) + ",";
        while (std::getline(in, line))
            count += line.find(open) != std::string::npos ? 1 : 0;
        return count;
    };
    CTarnvaleDoc* one = fHostDocs.Open("/home/ann/one.c");
    ASSERT_TRUE(fHostDocs.WaitUntilOpen(one));
    CTarnvaleDoc* two = fHostDocs.Open("/home/ann/two.c");
    ASSERT_TRUE(fHostDocs.WaitUntilOpen(two));
    ASSERT_TRUE(PumpMessagesUntil([&] { return app.GetActiveDocument() == two; }, 3000));
    ASSERT_EQ(opensOnHost(), 2);

    // File > Recent Files > one.c, with the keys.
    fFrame->OnIdleUpdateCmdUI();
    QMenuBar* bar = fFrame->GetQMenuBar();
    QApplication::setActiveWindow(fFrame->GetWidget());
    QAction* fileTitle = bar->actions().value(0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fileTitle).center());
    QMenu* file = fileTitle->menu();
    ASSERT_TRUE(PumpMessagesUntil([&] { return file->isVisible(); }, 2000));
    QMenu* recent = nullptr;
    for (QAction* action : file->actions())
        if (action->text() == QLatin1String("Recent &Files") && action->menu()) {
            file->setActiveAction(action);
            QTest::keyClick(file, Qt::Key_Right);
            recent = action->menu();
        }
    ASSERT_NE(recent, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return recent->isVisible(); }, 2000));
    QAction* entry = nullptr;
    for (QAction* action : recent->actions())
        if (Text(action).find("one.c") != std::string::npos)
            entry = action;
    ASSERT_NE(entry, nullptr);
    recent->setActiveAction(entry);
    QTest::keyClick(recent, Qt::Key_Return);
    ASSERT_TRUE(PumpMessagesUntil([&] { return app.GetActiveDocument() == one; }, 3000));

    // A later open on the same connection has been answered: any open the menu sent came before it.
    CTarnvaleDoc* three = fHostDocs.Open("/home/ann/three.c");
    ASSERT_TRUE(fHostDocs.WaitUntilOpen(three));
    EXPECT_EQ(opensOnHost(), 3);
    EXPECT_EQ(app.fDocTemplates[0]->GetDocumentCount(), 3);
}

// The Script menu of a document, chosen through the frame: Compile reports "No errors." or the
// error with its line; Run compiles and runs; Load script stays unavailable, and Save compiled
// script needs a document with lines.
TEST_F(MainFrameLive, TheDocumentsScriptMenuCompilesAndRunsItsText)
{
    std::vector<std::string> shown;
    TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        shown.push_back(r.text.GetString());
        return IDOK;
    });
    const std::string good = fFolder.Path() + "/good.ksl";
    std::ofstream(good) << "x = 1;\nWRITELOG x;\n";
    const std::string bad = fFolder.Path() + "/bad.ksl";
    std::ofstream(bad) << "x = 1;\nx = DIALOG(1, 2, 3, 4, 5);\ny = 2;\n";
    // A compile error names the script and its line.
    const std::string named = "Line 2 of script " + bad + ":";
    struct TCase {
        const std::string* path;
        UINT command;
        const char* box;   // null: none
    } cases[] = {
        {&good, 32843, "No errors."},
        {&good, 32844, nullptr},
        {&bad, 32843, named.c_str()},
        {&bad, 32844, named.c_str()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(*c.path + " " + std::to_string(c.command));
        shown.clear();
        CTarnvaleDoc* document = fLocalTemplate.OpenDocumentFile(c.path->c_str(), 0, 0, FALSE, TRUE, FALSE);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(fFrame->GetActiveDocument(), document);
        CCmdUI load, save;
        fFrame->UpdateCommand(32875, load);
        fFrame->UpdateCommand(32876, save);
        EXPECT_FALSE(load.fEnabled);
        EXPECT_TRUE(save.fEnabled);
        fFrame->SendMessage(WM_COMMAND, c.command, 0);
        PumpMessagesUntil([&] { return !GetTarnvaleApp().CommandsPending() && !(gScriptManager && gScriptManager->Running()); }, 3000);
        if (c.box) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find(c.box), std::string::npos) << shown[0];
        } else {
            EXPECT_TRUE(shown.empty()) << shown.front();
        }
        EXPECT_EQ(document->GetCompiledScript() != nullptr, c.path == &good);
        document->OnCloseDocument();
    }
    SetModalResponder(previous);
}

TEST_F(MainFrameLive, PlacementFromALargerScreenLandsOnTheSmallerOne)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    // Saved on a 1600 x 1200 screen.
    const std::map<const char*, int> saved{{"left", 800}, {"top", 400}, {"right", 1400}, {"bottom", 1000},
                                           {"lastx", 1600}, {"lasty", 1200}, {"show", 1}};
    for (const auto& [key, value] : saved)
        app.WriteProfileInt("Window Position", key, value);
    SetScreensForTesting({RECT{0, 0, 800, 600}});
    ASSERT_TRUE(fFrame->RestoreWindowState());
    const QRect g = fFrame->GetWidget()->geometry();
    EXPECT_EQ(g, QRect(400, 200, 300, 300));   // every coordinate halved
    EXPECT_EQ(app.GetProfileInt("Window Position", "lastx", 0), 800u);

    // Saved on a second screen that is gone: moved onto the one there is.
    app.WriteProfileInt("Window Position", "left", 1700);
    app.WriteProfileInt("Window Position", "right", 2300);
    app.WriteProfileInt("Window Position", "top", 100);
    app.WriteProfileInt("Window Position", "bottom", 500);
    ASSERT_TRUE(fFrame->RestoreWindowState());
    const QRect moved = fFrame->GetWidget()->geometry();
    EXPECT_GE(moved.left(), 0);
    EXPECT_LE(moved.left() + moved.width(), 800);
    EXPECT_EQ(moved.width(), 600);

    // No placement at all: nothing restored.
    for (const char* key : {"left", "top", "right", "bottom", "show"})
        app.WriteProfileInt("Window Position", key, -1);
    EXPECT_FALSE(fFrame->RestoreWindowState());
}

} // namespace
