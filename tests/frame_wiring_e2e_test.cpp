// What the main window does when the desktop speaks to it: switching to another program sends the
// pending changes of live host documents and saves the document database; local files dropped on
// it open, several at once; and File > Open > Local (Ctrl+O) opens every file chosen, or says that
// the dialog failed.
#include "tests/viewtesthelp.h"

#include "app/apptesting.h"

#include "documents/docarch.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "foundation/rorudline.h"
#include "platform/ui/commdlg.h"

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QMdiArea>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <fstream>

using namespace conntest;

namespace {

// A document database that counts its saves.
class TCountingArchive : public CDocArchiveList {
public:
    void Save() override { ++saves; }
    int saves = 0;
};

class FrameWiring : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedLocal = app.fDocTemplates[1];
        app.fDocTemplates[1] = &fLocalTemplate;
        fSavedArchive = app.fDocArchiveList;
        app.fDocArchiveList = &fArchive;
        // Start-up lets the main window take dropped files.
        fFrame->DragAcceptFiles();
    }
    void TearDown() override
    {
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        while (fLocalTemplate.GetDocumentCount() > 0) {
            POSITION pos = fLocalTemplate.GetFirstDocPosition();
            fLocalTemplate.GetNextDoc(pos)->OnCloseDocument();
        }
        GetTarnvaleApp().fDocTemplates[1] = fSavedLocal;
        GetTarnvaleApp().fDocArchiveList = fSavedArchive;
        TDocWindowTest::TearDown();
    }
    std::string Put(const std::string& name, const std::string& text)
    {
        const std::string path = fFolder.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The paths of the open local documents, newest first.
    std::vector<std::string> LocalPaths()
    {
        std::vector<std::string> paths;
        for (POSITION pos = fLocalTemplate.GetFirstDocPosition(); pos;)
            paths.push_back(fLocalTemplate.GetNextDoc(pos)->GetPathName().GetString());
        return paths;
    }
    // Runs the posted commands until the local documents are the ones expected.
    bool LocalDocumentsAre(const std::vector<std::string>& expected)
    {
        return PumpMessagesUntil(
            [&] {
                GetTarnvaleApp().DispatchCommand();
                std::vector<std::string> paths = LocalPaths();
                std::sort(paths.begin(), paths.end());
                std::vector<std::string> sorted = expected;
                std::sort(sorted.begin(), sorted.end());
                return paths == sorted;
            },
            5000);
    }
    // Qt tells the application that it has become active or inactive.
    static void ApplicationBecomes(Qt::ApplicationState state)
    {
        QApplicationStateChangeEvent event(state);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    }
    // A drag of the files entering the main window over its document area, moving and dropped
    // there, as the desktop delivers it to the window; whether the window took it.
    bool DropOnTheFrame(const QList<QUrl>& urls)
    {
        QWidget* frame = fFrame->GetWidget();
        QWindow* window = frame->windowHandle();
        if (!window)
            return false;
        QMdiArea* area = frame->findChild<QMdiArea*>();
        const QPointF at = area ? QPointF(area->mapTo(frame, area->rect().center())) : QPointF(frame->rect().center());
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at.toPoint() + QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &move);
        QDropEvent drop(at + QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        return drop.isAccepted();
    }

    TTempFolder fFolder;
    CLocalDocTemplate fLocalTemplate;
    CTarnvaleDocTemplate* fSavedLocal = nullptr;
    TCountingArchive fArchive;
    CDocArchiveList* fSavedArchive = nullptr;
};

TEST_F(FrameWiring, SwitchingToAnotherProgramSendsPendingChangesAndSavesTheDatabase)
{
    const std::string path = "/home/ann/work.txt";
    ASSERT_TRUE(StartServer("wiring-deactivate-", false, {{path, "alpha\nbeta\n", "work=1"}}));
    TShownDocument shown = OpenShown(path);
    ASSERT_NE(shown.view, nullptr);
    ApplicationBecomes(Qt::ApplicationActive);
    QTest::keyClicks(shown.view->GetWidget(), "Xy");
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            return shown.document->IsModified() != FALSE;
        },
        3000));
    ASSERT_EQ(ReadFile(fServer->root + path), "alpha\nbeta\n") << "nothing sent yet";
    PumpMessagesUntil([] { return false; }, 100);
    const int before = fArchive.saves;

    // The user switches to another program.
    ApplicationBecomes(Qt::ApplicationInactive);
    EXPECT_GT(fArchive.saves, before) << "the document database is saved for the other copies";
    EXPECT_TRUE(PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            return ReadFile(fServer->root + path) == "Xyalpha\nbeta\n";
        },
        5000))
        << ReadFile(fServer->root + path);
    EXPECT_TRUE(PumpMessagesUntil([&] { return !shown.document->IsBusy(); }, 5000));
    EXPECT_TRUE(fHostDocs.Alive(shown.document)) << "the document stays open";
    EXPECT_EQ(LinesOf(shown.document), (std::vector<std::string>{"Xyalpha", "beta"}));

    // Hidden after inactive is no second loss, and coming back does nothing; leaving again saves
    // again.
    const int after = fArchive.saves;
    ApplicationBecomes(Qt::ApplicationHidden);
    EXPECT_EQ(fArchive.saves, after);
    ApplicationBecomes(Qt::ApplicationActive);
    EXPECT_EQ(fArchive.saves, after);
    ApplicationBecomes(Qt::ApplicationInactive);
    EXPECT_GT(fArchive.saves, after);
    ApplicationBecomes(Qt::ApplicationActive);
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(FrameWiring, LocalFilesDroppedOnTheMainWindowOpenEachOne)
{
    const std::string first = Put("first.txt", "one\n");
    const std::string second = Put("second.cbl", "       IDENTIFICATION DIVISION.\n");
    const std::string tooLong = fFolder.Path() + "/" + std::string(260, 'n') + ".txt";   // skipped, not opened
    ASSERT_TRUE(DropOnTheFrame({QUrl::fromLocalFile(QString::fromStdString(first)),
                                QUrl::fromLocalFile(QString::fromStdString(second)),
                                QUrl::fromLocalFile(QString::fromStdString(tooLong))}));
    ASSERT_TRUE(LocalDocumentsAre({first, second})) << LocalPaths().size();
    EXPECT_EQ(fFrame->GetDocWindows().size(), 2u);
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();

    // A drag that carries anything but local files is not taken.
    EXPECT_FALSE(DropOnTheFrame({QUrl("https://example.invalid/a.txt")}));
    EXPECT_FALSE(DropOnTheFrame({QUrl::fromLocalFile(QString::fromStdString(first)), QUrl("ftp://host/b.txt")}));
    QApplication::processEvents();
    GetTarnvaleApp().DispatchCommand();
    EXPECT_EQ(LocalPaths().size(), 2u);
    // A window that takes no files takes no drop.
    fFrame->DragAcceptFiles(FALSE);
    EXPECT_FALSE(DropOnTheFrame({QUrl::fromLocalFile(QString::fromStdString(first))}));
}

TEST_F(FrameWiring, OpenLocalOpensEveryFileChosenAndSaysWhenTheDialogFailed)
{
    const std::string first = Put("a.txt", "a\n");
    const std::string second = Put("b.log", "b\n");
    const std::string third = Put("c.c", "c\n");
    struct Answer {
        int button;
        std::vector<std::string> chosen;
        DWORD error;
    } answer{IDOK, {second, first, third}, 0};
    std::vector<std::string> shown;
    bool severalAllowed = false;
    TModalResponder previous = SetModalResponder([&](const TModalRequest& request) {
        if (request.kind != TModalRequest::FileDialog) {
            shown.push_back(request.text.GetString());
            return IDOK;
        }
        const TFileDialogExtras* extras = FileDialogExtrasOf(request);
        severalAllowed = extras && extras->paths != nullptr && request.type == 0;
        if (answer.button == IDOK && severalAllowed)
            for (const std::string& name : answer.chosen)
                extras->paths->emplace_back(name.c_str());
        if (extras && extras->error)
            *extras->error = answer.error;
        return answer.button;
    });
    QApplication::setActiveWindow(fFrame->GetWidget());
    auto pressCtrlO = [&] {
        QTest::keyClick(fFrame->GetWidget(), Qt::Key_O, Qt::ControlModifier);
        QApplication::processEvents();
    };

    pressCtrlO();
    EXPECT_TRUE(severalAllowed);
    EXPECT_TRUE(LocalDocumentsAre({second, first, third}));
    std::vector<std::string> opened = LocalPaths();   // newest first
    std::reverse(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{second, first, third})) << "in the order chosen";
    EXPECT_TRUE(shown.empty()) << shown.front();

    // A plain Cancel says nothing.
    answer = Answer{IDCANCEL, {}, 0};
    pressCtrlO();
    PumpMessagesUntil([&] { GetTarnvaleApp().DispatchCommand(); return false; }, 200);
    EXPECT_TRUE(shown.empty()) << shown.front();

    // A dialog that failed says so, with the system's error number, once the command runs.
    answer = Answer{IDCANCEL, {}, 0x3003};
    pressCtrlO();
    EXPECT_TRUE(PumpMessagesUntil([&] { GetTarnvaleApp().DispatchCommand(); return !shown.empty(); }, 3000));
    EXPECT_EQ(shown, std::vector<std::string>{"The open dialog failed with error number 12291."});
    EXPECT_EQ(LocalPaths().size(), 3u);
    SetModalResponder(previous);
}

// The Open dialog offers "Open as read-only": ticked, the file opens read-only (keys typed into it
// change neither the window's text nor the file); left alone, it opens for editing. The dialog is
// the real one, driven with the mouse and the keys.
TEST_F(FrameWiring, OpenLocalOpensTheFileReadOnlyWhenTheDialogsBoxIsTicked)
{
    const std::string path = Put("kept.txt", "alpha\nbeta\n");
    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick ? "ticked" : "left alone");
        bool boxShown = false;
        std::vector<std::string> shown;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            QFileDialog* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    dialog = d;
            if (!dialog)
                return;
            user.stop();
            QCheckBox* box = nullptr;
            for (QCheckBox* b : dialog->findChildren<QCheckBox*>())
                if (b->text() == QLatin1String("Open as &read-only"))
                    box = b;
            boxShown = box && box->isVisible();
            if (box && tick)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                dialog->reject();
                return;
            }
            // The dialog shows the working folder, which holds the file: its name, then Return.
            QTest::keyClicks(name, QStringLiteral("kept.txt"));
            QTest::keyClick(name, Qt::Key_Return);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog did not take " << path << " (" << name->text().toStdString() << ")";
                dialog->reject();
            }
        });
        TModalResponder previous = SetModalResponder([&](const TModalRequest& request) {
            if (request.kind == TModalRequest::FileDialog && request.run) {
                user.start(20);
                return request.run();
            }
            shown.push_back(request.text.GetString());
            return IDOK;
        });
        const QString working = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(fFolder.Path()));
        QApplication::setActiveWindow(fFrame->GetWidget());
        QTest::keyClick(fFrame->GetWidget(), Qt::Key_O, Qt::ControlModifier);
        QApplication::processEvents();
        QDir::setCurrent(working);
        SetModalResponder(previous);
        EXPECT_TRUE(boxShown);
        ASSERT_TRUE(LocalDocumentsAre({path}));
        POSITION pos = fLocalTemplate.GetFirstDocPosition();
        CTarnvaleDoc* document = fLocalTemplate.GetNextDoc(pos);
        EXPECT_EQ(document->IsReadOnly() != FALSE, tick);
        CView* view = document->GetFrontmostView();
        ASSERT_NE(view, nullptr);
        QTest::keyClicks(view->GetWidget(), "xyz");
        document->EndTyping();
        PumpMessagesUntil([&] { return GetTarnvaleApp().DispatchCommand() == FALSE; }, 2000);
        const TCoreRorudLine* first = document->GetLineReference(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first->GetBytes(), first->GetLength()) == "alpha", tick);
        EXPECT_EQ(document->IsModified() == FALSE, tick);
        EXPECT_EQ(ReadFile(path), "alpha\nbeta\n");
        document->OnCloseDocument();
        GetTarnvaleApp().FlushPendingCommands(nullptr);
    }
}

} // namespace
