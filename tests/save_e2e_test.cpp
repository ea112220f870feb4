// Saving and closing host documents against the stand-in host server: Save, Save As, the close
// question with each answer, a client killed in the middle of a save, the settings a file gets
// back when it is opened again, and a connection lost while a document holds unsaved typing.
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include "app/mainfrm.h"
#include "documents/cmdtyping.h"
#include "documents/commands.h"
#include "host/conntmpl.h"
#include "documents/docarch.h"
#include "foundation/msgformat.h"
#include "host/drectory.h"
#include "host/hostsaveas.h"
#include "platform/ui/cmdui.h"
#include "view/docwindow.h"
#include "syntax/langmgr.h"
#include "documents/language.h"
#include "view/tarnevw.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace conntest;

namespace {

std::string ArtifactPath(const char* name)
{
    const char* dir = std::getenv("TARNVALE_BINARY_DIR");
    const std::string build = dir ? dir : QCoreApplication::applicationDirPath().toStdString() + "/..";
    std::filesystem::create_directories(build + "/artifacts");
    return build + "/artifacts/" + name;
}

// Shows the real message box of the request, saves a picture of it and presses the button with
// that text.
int ShowGrabAndPress(const TModalRequest& request, const char* picture, const QString& button)
{
    const TModalResponder previous = SetModalResponder({});
    QTimer::singleShot(50, [picture, button] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        box->grab().save(QString::fromStdString(ArtifactPath(picture)));
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
            if (b->text().remove('&') == button)
                b->click();
    });
    const int answer = RunModal(request);
    SetModalResponder(previous);
    return answer;
}

class SaveLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fTemplate = fHostDocs.Install();
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedList = app.fDocArchiveList;
        fSavedDataFolder = app.fDataFolder;
        char folder[] = "/tmp/save-e2e-dataXXXXXX";
        fData = ::mkdtemp(folder);
        app.fDataFolder = fData.c_str();
        app.fDocArchiveList = new CDocArchiveList((fData + "/DADEDUV.DAT").c_str(), (fData + "/DADEDUV.BKP").c_str());
        fFrame = new CMainFrame;
        ASSERT_TRUE(fFrame->LoadFrame(0, WS_OVERLAPPEDWINDOW));
        fSavedMain = app.m_pMainWnd;
        app.m_pMainWnd = fFrame;
        fFrame->GetWidget()->resize(700, 420);
        fFrame->ShowWindow(SW_SHOW);
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            fShown.push_back(r.text.GetString());
            return fAnswer ? fAnswer(r) : IDOK;
        });
    }
    void TearDown() override
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        app.FlushPendingCommands(nullptr);
        fAnswer = nullptr;
        fHostDocs.Restore();
        app.m_pMainWnd = fSavedMain;
        app.fExiting = TRUE;
        fFrame->DestroyWindow();
        app.fExiting = FALSE;
        delete app.fDocArchiveList;
        app.fDocArchiveList = fSavedList;
        app.fDataFolder = fSavedDataFolder;
        SetModalResponder(fPrevious);
        ResetApplication();
        WSACleanup();
        std::error_code ignored;
        std::filesystem::remove_all(fData, ignored);
    }

    CKServerConnection* Start(const std::vector<TServedFile>& files, const std::vector<std::string>& options = {})
    {
        fServer = StartAnnServer("save-e2e-", false, files, options);
        if (fServer->port <= 0)
            return nullptr;
        return LogInAndWait(fServer->port, false);
    }
    // Opens the file and waits until the host has answered everything and the first lines are in.
    CTarnvaleDoc* OpenAndRead(const std::string& path)
    {
        CTarnvaleDoc* document = fHostDocs.Open(path);
        if (!fHostDocs.WaitUntilOpen(document))
            return nullptr;
        PumpMessagesUntil([&] { return !document->IsBusy() && document->GetLineReference(0); }, 5000);
        return document;
    }
    // Types the text at the position as keystrokes of one typing sequence, then ends it.
    static void TypeAt(CTarnvaleDoc* document, int32_t line, int32_t column, const std::string& text)
    {
        const CSelectionDescriptor caret(line, column, line, column, 0, -1);
        TEditorTypingCommand* typing = document->BeginTyping(caret, caret.fStart, nullptr);
        ASSERT_NE(typing, nullptr);
        for (char c : text)
            typing->AddCharacter(c == '\n' ? 13 : c, 1);
        document->EndTyping();
    }
    // Waits until nothing is outstanding: the document is gone or idle on the host.
    bool Settled(CTarnvaleDoc* document)
    {
        return PumpMessagesUntil(
            [&] {
                GetTarnvaleApp().DispatchCommand();
                return !fHostDocs.Alive(document) ||
                       (document->GetDocState() == kdsOpenOnRemote && !document->IsBusy() && document->Quiescent());
            },
            5000);
    }
    std::string HostFile(const std::string& path) const { return ReadFile(fServer->root + path); }

    TRemoteTemplateSwap fHostDocs;
    CRemoteDocTemplate* fTemplate = nullptr;
    std::unique_ptr<THostd> fServer;
    CDocArchiveList* fSavedList = nullptr;
    CString fSavedDataFolder;
    std::string fData;
    CMainFrame* fFrame = nullptr;
    CWnd* fSavedMain = nullptr;
    TModalResponder fPrevious;
    std::vector<std::string> fShown;
    std::function<int(const TModalRequest&)> fAnswer;
};

TEST_F(SaveLive, SaveWritesTheHostFileAndKeepsTheDocumentOpen)
{
    ASSERT_NE(Start({{"/home/ann/notes.txt", Lines(5), ""}}), nullptr);
    CTarnvaleDoc* document = OpenAndRead("/home/ann/notes.txt");
    ASSERT_NE(document, nullptr);
    document->FileSave();   // not modified: nothing is sent
    EXPECT_FALSE(document->IsBusy());
    TypeAt(document, 1, 0, "new ");
    ASSERT_TRUE(document->IsModified());
    CCmdUI ui;
    document->OnUpdateFileSave(&ui);
    EXPECT_TRUE(ui.fEnabled);
    document->FileSave();
    EXPECT_EQ(document->GetActivityString(), "Saving...");
    ASSERT_TRUE(Settled(document));
    EXPECT_EQ(HostFile("/home/ann/notes.txt"), "line 0\nnew line 1\nline 2\nline 3\nline 4\n");
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
    document->OnUpdateFileSave(&ui);
    EXPECT_FALSE(ui.fEnabled);
    EXPECT_TRUE(fShown.empty());
}

// Save As through the Host Save As dialog: to another name in the same folder, into another
// folder, and over an existing file after the overwrite question.
TEST_F(SaveLive, SaveAsWritesTheNewFileAndTheDocumentTakesItsName)
{
    ASSERT_NE(Start({{"/home/ann/a.c", Lines(3), ""}}), nullptr);
    std::filesystem::create_directories(fServer->root + "/home/ann/sub");
    WriteFile(fServer->root + "/home/ann/sub/taken.pas", "old\n");
    struct Case {
        const char* name;
        const char* path;
        bool exists;
    } cases[] = {
        {"b.c", "/home/ann/b.c", false},
        {"sub/moved.txt", "/home/ann/sub/moved.txt", false},
        {"sub/taken.pas", "/home/ann/sub/taken.pas", true},
    };
    std::string expected = Lines(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fShown.clear();
        CTarnvaleDoc* document = OpenAndRead("/home/ann/a.c");
        ASSERT_NE(document, nullptr);
        TypeAt(document, 0, 0, "x");
        fAnswer = [&](const TModalRequest& r) {
            if (r.kind != TModalRequest::Dialog || !r.dialog)
                return IDOK;   // the overwrite question: yes
            EXPECT_EQ(r.dialog->GetDlgItemText(IDC_HSA_CONNECTION), "hostd");
            r.dialog->TypeDlgItemText(IDC_HSA_FILENAME, c.name);
            QTimer::singleShot(0, [&r] { r.dialog->ClickDlgItem(IDOK); });
            return r.run();
        };
        document->OnFileSaveAs();
        ASSERT_TRUE(Settled(document));
        if (c.exists) {
            ASSERT_EQ(fShown.size(), 2u);
            EXPECT_EQ(fShown[1], std::string("File ") + c.name + " on hostd already exists. Overwrite?");
            ASSERT_TRUE(Settled(document));
        }
        EXPECT_EQ(HostFile(c.path), "x" + expected);
        EXPECT_EQ(HostFile("/home/ann/a.c"), expected) << "the original stays as it was";
        EXPECT_EQ(document->GetActualFilename(), c.path);
        EXPECT_EQ(document->GetTitle(), CString("hostd: ") + c.path);
        EXPECT_FALSE(document->IsModified());
        // The new name heads the recent files, with the document's record.
        CDocArchive* head = GetTarnvaleApp().GetDocArchiveList()->FindByIndex(0);
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->GetFileName(), c.path);
        EXPECT_EQ(head, document->fDocArchive);
        fAnswer = nullptr;
        document->DoFileClose(1, 0);
        ASSERT_TRUE(Settled(document));
        ASSERT_FALSE(fHostDocs.Alive(document));
    }
}

// Chooses an item of the main window's File menu as the user does: a click on the menu's
// title, the item made current, Return.
void ChooseFromFileMenu(CMainFrame* frame, const QString& item)
{
    frame->OnIdleUpdateCmdUI();
    QMenuBar* bar = frame->GetQMenuBar();
    QApplication::setActiveWindow(frame->GetWidget());
    QAction* title = bar->actions().value(0);
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    QMenu* file = title->menu();
    ASSERT_TRUE(PumpMessagesUntil([&] { return file->isVisible(); }, 2000));
    for (QAction* action : file->actions())
        if (action->text().section('\t', 0, 0) == item) {
            file->setActiveAction(action);
            QTest::keyClick(file, Qt::Key_Return);
            return;
        }
    QTest::keyClick(file, Qt::Key_Escape);
    ADD_FAILURE() << "no item " << item.toStdString();
}

// The text and state of a File menu item as the user sees it when the menu opens.
std::pair<std::string, bool> FileMenuItem(CMainFrame* frame, const QString& startsWith)
{
    frame->OnIdleUpdateCmdUI();
    QMenuBar* bar = frame->GetQMenuBar();
    QApplication::setActiveWindow(frame->GetWidget());
    QAction* title = bar->actions().value(0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    QMenu* file = title->menu();
    std::pair<std::string, bool> seen{"<none>", false};
    if (PumpMessagesUntil([&] { return file->isVisible(); }, 2000)) {
        for (QAction* action : file->actions())
            if (action->text().startsWith(startsWith)) {
                seen = {action->text().section('\t', 0, 0).toStdString(), action->isEnabled()};
                break;
            }
        QTest::keyClick(file, Qt::Key_Escape);
        PumpMessagesUntil([&] { return !file->isVisible(); }, 2000);
    }
    return seen;
}

// The Host Save As dialog filled in with the mouse and the keys: the name typed, the boxes
// clicked, then the button pressed.
std::function<int(const TModalRequest&)> FillSaveAs(const char* name, std::vector<int> boxes, int button)
{
    return [name, boxes, button](const TModalRequest& r) {
        if (r.kind != TModalRequest::Dialog || !r.dialog || r.id != IDD_HOST_SAVE_AS)
            return IDYES;   // the save question
        CDialog* dialog = r.dialog;
        QTimer::singleShot(0, [dialog, name, boxes, button] {
            auto* edit = qobject_cast<QLineEdit*>(dialog->GetDlgItem(IDC_HSA_FILENAME)->GetWidget());
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, name);
            // A box is clicked on its square, at its left end.
            for (int id : boxes) {
                QWidget* box = dialog->GetDlgItem(id)->GetWidget();
                EXPECT_TRUE(box->isVisible()) << id;
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            }
            QTest::mouseClick(dialog->GetDlgItem(button)->GetWidget(), Qt::LeftButton);
        });
        return r.run();
    };
}

// Save As from the File menu keeps the file open: with "Overwrite" and "Fixed-length records"
// ticked it asks the host for 0x87. From the question of closing a new file it does not keep
// it open: 0x83. The Directory button sends nothing and opens the directory browser to save in;
// a document saved as a Yarlo workfile is live and its Save item reads "Always saved".
TEST_F(SaveLive, SaveAsFromTheMenuAndFromTheSaveQuestionAskForTheirFlags)
{
    // The COBOL definition as the program ships it: only COBOL files may be saved with records of
    // fixed length.
    const char* source = std::getenv("TARNVALE_SOURCE_DIR");
    const std::string cobol = std::string(source ? source : ".") + "/resources/System/Language/cobol.xml";
    if (!gLanguageManager.LanguageByName("COBOL")) {
        ASSERT_EQ(gLanguageManager.LoadLanguageFile(cobol.c_str(), nullptr, nullptr).fType, yeNoError) << cobol;
    }
    CKServerConnection* c = Start({{"/home/ann/prog.cob", Lines(3), ""}});
    ASSERT_NE(c, nullptr);

    // From the menu.
    CTarnvaleDoc* document = OpenAndRead("/home/ann/prog.cob");
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->GetLanguage(), nullptr);
    ASSERT_EQ(document->GetLanguage()->GetLanguageName(), CString("COBOL"));
    TypeAt(document, 0, 0, "x");
    document->Activate();
    fAnswer = FillSaveAs("copy.cob", {IDC_HSA_OVERWRITE, IDC_HSA_FIXED_LENGTH}, IDOK);
    ChooseFromFileMenu(fFrame, "Save &As...");
    EXPECT_EQ(document->GetCloseFlags(), 0x87);
    ASSERT_TRUE(Settled(document));
    ASSERT_TRUE(fHostDocs.Alive(document)) << "saved from the menu, the document stays";
    EXPECT_EQ(document->GetActualFilename(), CString("/home/ann/copy.cob"));
    EXPECT_NE(HostFile("/home/ann/copy.cob").find("xline 0"), std::string::npos);

    // The Directory button: nothing goes to the host; the browser opens to save in.
    TypeAt(document, 0, 0, "y");
    const long before = document->GetCloseFlags();
    fAnswer = FillSaveAs("unused.cob", {}, IDC_HSA_DIRECTORY);
    ChooseFromFileMenu(fFrame, "Save &As...");
    EXPECT_FALSE(document->IsBusy());
    EXPECT_EQ(document->GetCloseFlags(), before);
    PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            return c->GetDirectoryBrowser() && c->GetDirectoryBrowser()->IsWindowVisible();
        },
        5000);
    ASSERT_NE(c->GetDirectoryBrowser(), nullptr);
    EXPECT_TRUE(c->GetDirectoryBrowser()->IsWindowVisible());
    EXPECT_EQ(c->GetDirectoryBrowser()->GetDlgItemText(IDC_DIR_OPEN), CString("&Save"));
    EXPECT_FALSE(std::filesystem::exists(fServer->root + "/home/ann/unused.cob"));

    // Saved as a workfile, the file is live: its changes are always on the host.
    EXPECT_EQ(FileMenuItem(fFrame, "&Save"), (std::pair<std::string, bool>{"&Save", true}));
    fAnswer = FillSaveAs("work.cob", {IDC_HSA_WORKFILE}, IDOK);
    ChooseFromFileMenu(fFrame, "Save &As...");
    EXPECT_EQ(document->GetCloseFlags(), kCloseSaveAs | kCloseStayOpen | kCloseSaveAsWorkfile);
    ASSERT_TRUE(Settled(document));
    EXPECT_EQ(FileMenuItem(fFrame, "Always"), (std::pair<std::string, bool>{"Always saved", false}));
    fAnswer = nullptr;
    document->DoFileClose(1, 0);
    ASSERT_TRUE(Settled(document));

    // From the question of closing a new file.
    // A new COBOL file on the connection, as File > New > Host makes one.
    ASSERT_NE(c->GetOriginalTemplate(), nullptr);
    GetTarnvaleApp().PostCommand(
        new TEditorOpenCommand(new CConnectionTemplate(*c->GetOriginalTemplate()), "", 0, 0, 0, 2, 80, 0, 0, 0));
    CTarnvaleDoc* fresh = nullptr;
    PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            fresh = fHostDocs.OnlyDocument();
            return fresh && fresh->GetDocState() == kdsOpenOnRemote && !fresh->IsBusy();
        },
        5000);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->IsNewFile());
    TypeAt(fresh, 0, 0, "new");
    fresh->Activate();
    fAnswer = FillSaveAs("fresh.cob", {IDC_HSA_OVERWRITE, IDC_HSA_FIXED_LENGTH}, IDOK);
    ChooseFromFileMenu(fFrame, "&Close");
    EXPECT_EQ(fresh->GetCloseFlags(), 0x83);
    ASSERT_TRUE(Settled(fresh));
    EXPECT_FALSE(fHostDocs.Alive(fresh)) << "saved on closing, the document goes";
    EXPECT_NE(HostFile("/home/ann/fresh.cob").find("new"), std::string::npos);
}

// The close question: Yes saves and closes, No drops the changes and closes, Cancel keeps the
// document as it is. The real box is shown once and kept as a picture.
TEST_F(SaveLive, CloseAsksAndEachAnswerDoesWhatItSays)
{
    ASSERT_NE(Start({{"/home/ann/notes.txt", Lines(4), ""}}), nullptr);
    struct Case {
        int answer;
        const char* button;
        bool saved;
        bool closed;
    } cases[] = {
        {IDYES, "Yes", true, true},
        {IDNO, "No", false, true},
        {IDCANCEL, "Cancel", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        fShown.clear();
        WriteFile(fServer->root + "/home/ann/notes.txt", Lines(4));
        CTarnvaleDoc* document = OpenAndRead("/home/ann/notes.txt");
        ASSERT_NE(document, nullptr);
        TypeAt(document, 2, 0, "typed ");
        fAnswer = [&](const TModalRequest& r) {
            if (c.answer == IDYES)
                return ShowGrabAndPress(r, "close_question.png", c.button);
            return c.answer;
        };
        document->DoFileClose();
        ASSERT_TRUE(Settled(document));
        ASSERT_EQ(fShown.size(), 1u);
        EXPECT_EQ(fShown[0], "Save changes to hostd: /home/ann/notes.txt?");
        EXPECT_EQ(fHostDocs.Alive(document), !c.closed);
        EXPECT_EQ(HostFile("/home/ann/notes.txt"), c.saved ? "line 0\nline 1\ntyped line 2\nline 3\n" : Lines(4));
        if (!c.closed) {
            EXPECT_TRUE(document->IsModified());
            fAnswer = nullptr;
            document->DoFileClose(1, 0);   // drop it for the next case
            ASSERT_TRUE(Settled(document));
        }
    }
    const QImage shot(QString::fromStdString(ArtifactPath("close_question.png")));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 100);
}

// Scripts close with two flags; save and discard together never reach the host together.
TEST_F(SaveLive, CloseWithBothFlagsDiscards)
{
    ASSERT_NE(Start({{"/home/ann/notes.txt", Lines(2), ""}}), nullptr);
    CTarnvaleDoc* document = OpenAndRead("/home/ann/notes.txt");
    ASSERT_NE(document, nullptr);
    TypeAt(document, 0, 0, "gone ");
    EXPECT_EQ(document->DoFileClose(1, 1), 0);
    EXPECT_EQ(document->GetCloseFlags() & (kCloseSaveFirst | kCloseDiscard), kCloseDiscard);
    ASSERT_TRUE(Settled(document));
    EXPECT_FALSE(fHostDocs.Alive(document));
    EXPECT_EQ(HostFile("/home/ann/notes.txt"), Lines(2));
}

// The child of the next test: logs in, types, saves and dies by SIGKILL as soon as the save
// request is on its way (the server holds every reply, so the save is not answered yet).
TEST_F(SaveLive, ChildSavesAndIsKilled)
{
    const char* port = std::getenv("SAVE_E2E_CHILD_PORT");
    if (!port)
        GTEST_SKIP() << "run by KilledInTheMiddleOfASave";
    ASSERT_NE(LogInAndWait(std::atoi(port), false), nullptr);
    CTarnvaleDoc* document = fHostDocs.Open("/home/ann/big.txt");
    ASSERT_TRUE(fHostDocs.WaitUntilOpen(document));
    PumpMessagesUntil([&] { return document->GetLineReference(0) != nullptr; }, 10000);
    TypeAt(document, 0, 0, "changed ");
    document->FileSave();
    PumpMessagesUntil([] { return false; }, 100);
    ::raise(SIGKILL);
}

TEST_F(SaveLive, KilledInTheMiddleOfASaveLeavesTheHostFileWhole)
{
    const std::string before = Lines(20000, "a line of some length to make the file big %d");
    fServer = StartAnnServer("save-e2e-", false, {{"/home/ann/big.txt", before, ""}}, {"--delay-ms", "300"});
    ASSERT_GT(fServer->port, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        setenv("SAVE_E2E_CHILD_PORT", std::to_string(fServer->port).c_str(), 1);
        ::execl("/proc/self/exe", "save_child", "--gtest_filter=SaveLive.ChildSavesAndIsKilled", nullptr);
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    // Whenever it is looked at, the host file is the old one or the saved one, never a part.
    const std::string after = "changed " + before;
    bool saved = false;
    PumpMessagesUntil(
        [&] {
            const std::string now = HostFile("/home/ann/big.txt");
            EXPECT_TRUE(now == before || now == after) << now.size();
            saved = now == after;
            return saved;
        },
        5000);
    EXPECT_TRUE(saved) << "the save the client sent before it died is carried out";
    for (const auto& entry : std::filesystem::directory_iterator(fServer->root + "/home/ann"))
        EXPECT_EQ(entry.path().filename().string().find(".yarlo-tmp"), std::string::npos) << entry.path();
}

// A file opened again gets its place and settings back from the document database, also after
// the database went through its file.
TEST_F(SaveLive, ReopenedFileGetsItsSettingsBack)
{
    ASSERT_NE(Start({{"/home/ann/prog.c", Lines(60), ""}}), nullptr);
    CTarnvaleDoc* document = OpenAndRead("/home/ann/prog.c");
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->fDocArchive, nullptr);
    document->SetSelectionTo(CSelectionDescriptor(TRCAddress{40, 2}, TRCAddress{41, 5}, 0), nullptr);
    document->SetKShowInvisibles(TRUE);
    unsigned char tabs[kTabBitmapBytes] = {};
    tabs[1] = 0x08;   // column 12
    document->SetTabBitmap(tabs);
    ASSERT_TRUE(Settled(document));
    unsigned char guides[kTabBitmapBytes] = {};
    guides[9] = 0x80;   // column 72
    document->SetGuidesBitmap(guides);
    EXPECT_EQ(document->GetSelection().fStart, (TRCAddress{40, 2}));
    EXPECT_EQ(document->fDocArchive->GetCurrentLine(), 40);
    document->DoFileClose();
    ASSERT_TRUE(Settled(document));
    ASSERT_FALSE(fHostDocs.Alive(document));
    // A fresh database read from the file, as the next start of the program has it.
    CTarnvaleApp& app = GetTarnvaleApp();
    delete app.fDocArchiveList;
    app.fDocArchiveList = new CDocArchiveList((fData + "/DADEDUV.DAT").c_str(), (fData + "/DADEDUV.BKP").c_str());
    app.fDocArchiveList->Load();
    ASSERT_EQ(app.fDocArchiveList->GetCount(), 1);
    CSelectionDescriptor kept;
    app.fDocArchiveList->FindByIndex(0)->GetSelection(kept);
    EXPECT_EQ(kept.fStart, (TRCAddress{40, 2}));

    document = OpenAndRead("/home/ann/prog.c");
    ASSERT_NE(document, nullptr);
    // The selection comes back through a command that waits for its lines.
    PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            return document->GetSelection().fEnd.line == 41;
        },
        5000);
    EXPECT_EQ(document->GetSelection().fStart, (TRCAddress{40, 2}));
    EXPECT_EQ(document->GetSelection().fEnd, (TRCAddress{41, 5}));
    EXPECT_TRUE(document->KShowInvisibles());
    EXPECT_EQ(document->GetTabBitmap()[1], 0x08);
    EXPECT_EQ(document->GetGuideBitmap()[9], 0x80);
    EXPECT_EQ(app.fDocArchiveList->GetCount(), 1);
}

// Change-tag settings and a language the user chose for a file live in its record of the
// document database; opening the file (after a fresh start of the program) takes them from
// there, whatever the host remembers, and tells the host the tag settings.
TEST_F(SaveLive, AReopenedFileTakesItsTagSettingsAndLanguageFromTheDatabase)
{
    const char* source = std::getenv("TARNVALE_SOURCE_DIR");
    const std::string definition = std::string(source ? source : ".") + "/resources/System/Language/c.xml";
    ASSERT_EQ(gLanguageManager.LoadLanguageFile(definition.c_str(), nullptr, nullptr).fType, yeNoError);
    ASSERT_NE(Start({{"/home/ann/pay.cbl", "       MOVE A TO B.\n", "language=4;showtags=0;datefmt=2"},
                     {"/home/ann/calc.cbl", "       ADD 1 TO N.\n", "language=2"}}),
              nullptr);
    // What the options of the two files left in the database the last time.
    CTarnvaleApp& app = GetTarnvaleApp();
    CDocArchive* tags = app.fDocArchiveList->Add("hostd", "/home/ann/pay.cbl", nullptr, kShuffleToHead);
    tags->SetCOBXDisplayTagsChanged(TRUE);
    tags->SetCOBXDisplayTags(TRUE);
    tags->SetCOBXTagsChanged(TRUE);
    tags->SetCOBXTagDateFormat(0);
    tags->SetCOBXTagPrefix("AB");
    tags->SetCOBXTagSuffix("XYZ");
    app.fDocArchiveList->Add("hostd", "/home/ann/calc.cbl", nullptr, kShuffleToHead)->SetLanguageName("C");
    app.fDocArchiveList->Save();
    delete app.fDocArchiveList;
    app.fDocArchiveList = new CDocArchiveList((fData + "/DADEDUV.DAT").c_str(), (fData + "/DADEDUV.BKP").c_str());
    app.fDocArchiveList->Load();
    ASSERT_EQ(app.fDocArchiveList->GetCount(), 2);

    CTarnvaleDoc* document = OpenAndRead("/home/ann/pay.cbl");
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(Settled(document));
    EXPECT_EQ(document->GetLanguageCode(), 4);
    EXPECT_TRUE(document->fDisplayCOBXTags);
    EXPECT_EQ(document->fCOBXDateFormat, 0);
    EXPECT_EQ(std::string(document->fCOBXTagPrefix), "AB");
    EXPECT_EQ(std::string(document->fCOBXTagSuffix), "XYZ");
    EXPECT_EQ(std::string(document->fCOBXTagText), std::string(FormatCOBXTag(0, "AB", "XYZ")));
    EXPECT_FALSE(document->IsModified());
    // The host was told: it keeps the settings of the file.
    const std::string attributes = fServer->root + "/.yarlo-hostd/attributes";
    auto stored = [&] {
        const std::string text = ReadFile(attributes);
        return text.find("showtags=1;datefmt=0;prefix=AB;suffix=XYZ") != std::string::npos;
    };
    EXPECT_TRUE(PumpMessagesUntil(stored, 5000)) << ReadFile(attributes);

    // A language chosen for a file of any code comes back.
    CTarnvaleDoc* calc = OpenAndRead("/home/ann/calc.cbl");
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->GetLanguageCode(), 2);
    ASSERT_NE(calc->GetLanguage(), nullptr);
    EXPECT_EQ(std::string(calc->GetLanguage()->GetLanguageName()), "C");
    EXPECT_TRUE(fShown.empty()) << fShown.front();
}

// The connection dies while a document holds typing the host never saved: the window stays,
// read-only and marked disconnected, the message names it, and its text can be saved locally
// (the lines the editor did not hold are named as missing).
TEST_F(SaveLive, ALostConnectionKeepsUnsavedTypingAndSavesItLocally)
{
    ASSERT_NE(Start({{"/home/ann/notes.txt", Lines(300), ""}, {"/home/ann/clean.txt", Lines(3), ""}}), nullptr);
    CTarnvaleDoc* clean = OpenAndRead("/home/ann/clean.txt");
    CTarnvaleDoc* document = OpenAndRead("/home/ann/notes.txt");
    ASSERT_NE(clean, nullptr);
    ASSERT_NE(document, nullptr);
    POSITION pos = document->GetFirstViewPosition();
    auto* view = dynamic_cast<CTarnvaleView*>(document->GetNextView(pos));
    ASSERT_NE(view, nullptr);
    auto* window = dynamic_cast<CTarnvaleDocWindow*>(view->GetParentFrame());
    ASSERT_NE(window, nullptr);
    QWidget* frameWidget = window->GetWidget();
    frameWidget->grab();
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            frameWidget->grab();
            return document->GetLineReference(view->fScreenLineCount - 1) != nullptr;
        },
        5000));
    TypeAt(document, 1, 0, "unsaved ");
    ::kill(fServer->pid, SIGKILL);
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().AttendToConnections();
            return GetTarnvaleApp().FindConnection("hostd") == nullptr && !fHostDocs.Alive(clean);
        },
        5000));
    ASSERT_TRUE(fHostDocs.Alive(document));
    EXPECT_TRUE(document->IsDisconnected());
    EXPECT_TRUE(document->IsReadOnly());
    EXPECT_FALSE(document->CommandsAllowed());
    EXPECT_EQ(document->GetTitle(), "hostd: /home/ann/notes.txt (disconnected)");
    EXPECT_EQ(LineOf(document, 1), "unsaved line 1");
    const std::vector<std::string> posted = PostedMessages();
    ASSERT_FALSE(posted.empty());
    EXPECT_NE(posted.back().find("hostd: /home/ann/notes.txt"), std::string::npos) << posted.back();
    EXPECT_EQ(posted.back().find("clean.txt"), std::string::npos);
    GetTarnvaleApp().FlushPendingCommands(nullptr);

    // The window as the user sees it now.
    window->UpdateStatusBar();
    EXPECT_EQ(std::string(window->GetStatusBar().fActivityText.GetText()), "Disconnected");
    const QImage shot = frameWidget->grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(ArtifactPath("disconnected_document.png"))));

    // Closing it offers the local copy; Yes writes the lines the editor holds.
    fShown.clear();
    fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK; };
    EXPECT_TRUE(document->CanCloseFrame(nullptr));
    ASSERT_EQ(fShown.size(), 2u);
    EXPECT_EQ(fShown[0], "The connection was lost. Save the text of hostd: /home/ann/notes.txt as a local file?");
    const std::string copy = fData + "/Recovered/notes.txt";
    EXPECT_NE(fShown[1].find(copy), std::string::npos) << fShown[1];
    const long held = view->fScreenLineCount;
    EXPECT_NE(fShown[1].find("missing from the local file"), std::string::npos) << fShown[1];
    const std::string text = ReadFile(copy);
    EXPECT_EQ(text.rfind("line 0\nunsaved line 1\nline 2\n", 0), 0u);
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), held);
    EXPECT_FALSE(document->IsModified());
    document->OnCloseDocument(-1);
    EXPECT_FALSE(fHostDocs.Alive(document));
}

} // namespace
