// The script manager in a started application: loading scripts (files, AutoLoad folders, the
// Scripts dialog), the Script-menu commands, running in idle passes with the control panel's
// Start, Pause, Step and Stop, the message log, and the prompt dialog of DIALOG.
#include "app/apptesting.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "platform/ui/dlgtesthelp.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/screens.h"
#include "script/scriptdlgs.h"
#include "script/scriptmgr.h"
#include "script/scriptpanel.h"
#include "script/script.h"
#include "script/scriptvm.h"
#include "script/linesource.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <QWheelEvent>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

class ScriptManager : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fPrevious = gScriptManager;
        gScriptManager = nullptr;   // start-up makes the real one
        ResetQuitRequestForTesting();
        ASSERT_TRUE(fApp.InitInstance());
        fManager = gScriptManager;
        ASSERT_NE(fManager, nullptr);
        std::filesystem::create_directories(Folder());
    }
    void TearDown() override
    {
        fApp.ExitInstance();
        gScriptManager = fPrevious;
        ResetQuitRequestForTesting();
        AppFixture::TearDown();
    }

    std::string Folder() const { return fTemp.Path() + "/scripts"; }
    std::string Write(const std::string& name, const std::string& text, const std::string& folder = "")
    {
        const std::string dir = folder.empty() ? Folder() : folder;
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    }
    // The script's name and each loaded script's name, newest first.
    std::vector<std::string> Loaded()
    {
        std::vector<std::string> names;
        std::unique_ptr<CScriptIterator> it(fManager->GetScriptIterator());
        while (auto* script = static_cast<CScript*>(it->Next()))
            names.push_back(script->GetName());
        return names;
    }
    CScript* Load(const std::string& name, const std::string& text)
    {
        CScript* script = nullptr;
        const CScriptError error = fManager->LoadScriptFile(Write(name, text).c_str(), &script);
        EXPECT_FALSE(error.Error()) << error.fNumber << " at " << error.fLine;
        return script;
    }
    std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        CLogger& log = fManager->GetControlPanel()->GetLogger();
        for (long i = 0; i < log.GetLineCount(); ++i)
            lines.push_back(log.GetLine(i).str());
        return lines;
    }
    // Idle passes until the script ends (at most count).
    void RunIdle(int count)
    {
        for (int i = 0; i < count && fManager->Running(); ++i)
            fApp.OnIdle(i);
    }

    CScriptManager* fPrevious = nullptr;
    CScriptManager* fManager = nullptr;
    CTarnvaleApp fApp;
};

} // namespace

TEST_F(ScriptManager, ALoadOfTheSameNameReplacesTheScriptInItsPlace)
{
    Load("a.ksl", "NAME \"Alpha\"\nWRITELOG \"a\";\n");
    Load("b.ksl", "NAME \"Beta\"\nWRITELOG \"b\";\n");
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"Beta", "Alpha"}));
    CScript* again = Load("c.ksl", "NAME \"ALPHA\"\nWRITELOG \"c\";\n");
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"Beta", "ALPHA"}));
    EXPECT_EQ(fManager->FindScript("alpha"), again);
}

TEST_F(ScriptManager, MenuCommandsAreNumberedOuterBlockFirstAndHandlersListedInReverse)
{
    Load("menu.ksl", "NAME \"Menu\"\nPROPERTY count = 0;\nON COMMAND \"First\"\n  WRITELOG \"first\";\nENDON\n"
                     "ON COMMAND \"Second\"\n  count = count + 1;\n  WRITELOG \"second \", count;\nENDON\n"
                     "WRITELOG \"outer\";\n");
    std::unique_ptr<CLLIterator> hooks(fManager->GetScriptHookInfoIterator());
    auto* hook = static_cast<CScriptHookInfo*>(hooks->Next());
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->GetOuterBlockCommand(), 0xA500u);
    ASSERT_NE(hook->GetCommandMenu(), nullptr);
    CMenu* menu = hook->GetCommandMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 2);
    CString text;
    menu->GetMenuString(0, text, MF_BYPOSITION);
    EXPECT_EQ(text, CString("Second"));
    EXPECT_EQ(menu->GetMenuItemID(0), 0xA502u);
    EXPECT_EQ(menu->GetMenuItemID(1), 0xA501u);

    // A handler run twice sees the script-level variable the first run left.
    for (int run = 1; run <= 2; ++run) {
        fApp.HandleScriptMenu(0xA502);
        RunIdle(100);
    }
    EXPECT_EQ(LogLines(), std::vector<std::string>{"second 2"});   // each start clears the log
    fApp.HandleScriptMenu(0xA500);
    RunIdle(100);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"outer"});
    // A number no script holds does nothing.
    EXPECT_FALSE(fManager->DoScriptedCommand(0xA5F0).Error());
    EXPECT_FALSE(fManager->Running());
}

TEST_F(ScriptManager, CommandsPastTheLastNumberAreNotOffered)
{
    std::string text = "NAME \"Many\"\n";
    for (int i = 0; i < 300; ++i)
        text += "ON COMMAND \"C" + std::to_string(i) + "\"\n  x = 1;\nENDON\n";
    Load("many.ksl", text);
    Load("later.ksl", "NAME \"Later\"\nON COMMAND \"L\"\n  x = 1;\nENDON\nWRITELOG 1;\n");
    std::unique_ptr<CLLIterator> hooks(fManager->GetScriptHookInfoIterator());
    auto* later = static_cast<CScriptHookInfo*>(hooks->Next());
    auto* many = static_cast<CScriptHookInfo*>(hooks->Next());
    ASSERT_TRUE(later && many);
    EXPECT_EQ(later->GetOuterBlockCommand(), 0xA500u);
    ASSERT_NE(many->GetCommandMenu(), nullptr);
    EXPECT_EQ(many->GetCommandMenu()->GetMenuItemCount(), 256 - 2);
    EXPECT_EQ(many->GetCommandMenu()->GetMenuItemID(0), 0xA5FFu);
}

TEST_F(ScriptManager, ARunningScriptCannotBeRemovedReplacedOrJoinedByAMenuCommand)
{
    CScript* looping = Load("loop.ksl", "NAME \"Loop\"\nREPEAT FOREVER\n  x = 1;\nENDREPEAT\n");
    Load("other.ksl", "NAME \"Other\"\nWRITELOG \"other\";\n");
    fApp.HandleScriptMenu(0xA501);   // Loop (loaded first, listed second)
    ASSERT_TRUE(fManager->Running());
    RunIdle(50);
    ASSERT_TRUE(fManager->Running());   // it loops and the passes go on

    EXPECT_FALSE(fManager->RemoveScript(looping));
    const CScriptError refused = fManager->LoadScriptFile(Write("loop2.ksl", "NAME \"loop\"\nx = 2;\n").c_str());
    EXPECT_EQ(refused.fNumber, 137);
    EXPECT_EQ(fManager->FindScript("Loop"), looping);
    // Another script's command while this one runs starts nothing.
    EXPECT_FALSE(fManager->DoScriptedCommand(0xA500).Error());
    EXPECT_EQ(fManager->GetVM()->CurrentScript(), looping);
    EXPECT_TRUE(LogLines().empty());

    fApp.AbortScript();
    EXPECT_FALSE(fManager->Running());
    EXPECT_TRUE(fManager->RemoveScript(looping));
    delete looping;
    EXPECT_TRUE(fManager->RemoveScript(looping));   // not loaded any more: nothing happens
}

TEST_F(ScriptManager, ScriptFilesAreMadeFromSourceCompiledFilesAndColonNames)
{
    // A compiled copy, named with capitals, is read as a compiled script.
    auto source = std::make_unique<CScript>();
    CMemoryScriptLineSource lines("NAME \"Saved\"\nWRITELOG \"saved\";\n");
    ASSERT_FALSE(source->CompileFromLineSource(nullptr, &lines).Error());
    const std::string compiled = Folder() + "/SAVED.KSC";
    ASSERT_FALSE(source->Save(compiled.c_str()).Error());

    struct {
        std::string path;
        long error;
    } cases[] = {
        {compiled, 0},
        {Write("plain.ksl", "WRITELOG 1;\n"), 0},
        {Folder() + "/missing.ksl", 138},
        {Write("empty.ksc", ""), 153},
        {Write("bad.ksl", "x = ;\n"), -1},
        // No template named "nohost": the whole name is a local file.
        {Write("nohost:x.ksl", "WRITELOG 2;\n"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CScriptError error;
        std::unique_ptr<CScript> script(fManager->MakeScriptFromFile(c.path.c_str(), error));
        const long number = error.fNumber == 154 ? 153 : error.fNumber;
        if (c.error < 0)
            EXPECT_TRUE(number > 0 && number < 100) << number;
        else
            EXPECT_EQ(number, c.error);
        EXPECT_EQ(script != nullptr, c.error == 0);
    }
}

TEST_F(ScriptManager, AutoLoadFoldersLoadZBeforeAAndANoAfterAFailureStopsEverything)
{
    const std::string system = fTemp.Path() + "/prog/System/AutoLoad";
    const std::string user = fTemp.Path() + "/prog/User/AutoLoad";
    Write("b.ksl", "NAME \"B\"\nWRITELOG 1;\n", system);
    Write("A.KSL", "NAME \"A\"\nWRITELOG 1;\n", system);
    Write("c.txt", "not a script", system);
    Write("u.ksl", "NAME \"U\"\nWRITELOG 1;\n", user);
    fApp.fRunPath = (fTemp.Path() + "/prog/").c_str();
    EXPECT_TRUE(fApp.LoadStandardScripts());
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"U", "A", "B"}));   // b first, then A, then User

    // A bad script answered with No: nothing after it, in this folder or the next.
    Write("m.ksl", "x = ;\n", system);
    Write("v.ksl", "NAME \"V\"\nWRITELOG 1;\n", user);
    SetModalResponder([this](const TModalRequest& r) {
        fShown.push_back(r.text.GetString());
        return IDNO;
    });
    EXPECT_FALSE(fApp.LoadStandardScripts());
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_NE(fShown[0].find("An error occurred while loading " + system + "/m.ksl"), std::string::npos) << fShown[0];
    EXPECT_EQ(fManager->FindScript("V"), nullptr);
}

TEST_F(ScriptManager, TheControlPanelPausesStepsAndStopsALoopingScript)
{
    const std::string text = "NAME \"Counter\"\nn = 0;\nREPEAT FOREVER\n  n = n + 1;\n  IF n < 4 THEN\n"
                             "    WRITELOG \"tick \", n;\n  ENDIF\nENDREPEAT\n";
    Load("counter.ksl", text);
    fManager->ShowControlPanel();
    ASSERT_TRUE(fManager->IsControlPanelVisible());
    CScriptControlPanel* panel = fManager->GetControlPanel();
    panel->UpdateUI();
    EXPECT_FALSE(panel->GetControl(IDC_SCP_STOP)->IsWindowEnabled());   // nothing runs
    EXPECT_TRUE(panel->GetControl(IDC_SCP_STEP)->IsWindowEnabled());

    fApp.HandleScriptMenu(0xA500);
    ASSERT_TRUE(fManager->Running());
    panel->UpdateUI();   // as every idle pass does
    panel->ClickControl(IDC_SCP_PAUSE);
    EXPECT_TRUE(fApp.IsScriptPaused());
    const long line = fManager->CurrentLine();
    RunIdle(20);
    EXPECT_EQ(fManager->CurrentLine(), line);   // paused: no line runs
    EXPECT_FALSE(panel->GetControl(IDC_SCP_PAUSE)->IsWindowEnabled());
    // The source view shows the paused script with its current line.
    EXPECT_EQ(panel->GetSourceWindow().GetScript(), fManager->GetVM()->CurrentScript());
    EXPECT_EQ(panel->GetSourceWindow().GetCurrentLine(), line);
    EXPECT_EQ(panel->GetLabel().GetText(), CString("Counter"));

    // Each Step runs one line and pauses again.
    panel->ClickControl(IDC_SCP_STEP);
    fApp.OnIdle(0);
    EXPECT_TRUE(fApp.IsScriptPaused());
    EXPECT_NE(fManager->CurrentLine(), line);
    const long stepped = fManager->CurrentLine();
    fApp.OnIdle(1);
    EXPECT_EQ(fManager->CurrentLine(), stepped);

    // Start lets it run on; it loops forever and every pass returns.
    panel->ClickControl(IDC_SCP_START);
    RunIdle(200);
    ASSERT_TRUE(fManager->Running());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"tick 1", "tick 2", "tick 3"}));

    // The panel with its full log and source view, as the user sees it while paused.
    panel->ClickControl(IDC_SCP_PAUSE);
    fApp.OnIdle(0);
    panel->ClickControl(IDC_SCP_LOG_TRIANGLE);
    panel->ClickControl(IDC_SCP_SOURCE_TRIANGLE);
    EXPECT_TRUE(panel->IsSourceShown());
    QApplication::processEvents();
    const QImage image = panel->GetWidget()->grab().toImage();
    EXPECT_TRUE(image.save(QString::fromStdString(DialogArtifactPath("script-control-panel.png"))));
    // The current-line marker is drawn in its red beside the current line.
    bool marker = false;
    const QImage source = panel->GetSourceWindow().GetWidget()->grab().toImage();
    for (int y = 0; y < source.height() && !marker; ++y)
        for (int x = 6; x < 18 && !marker; ++x)
            marker = source.pixelColor(x, y) == QColor(0xC0, 0, 0);
    EXPECT_TRUE(marker);

    panel->ClickControl(IDC_SCP_STOP);
    EXPECT_FALSE(fManager->Running());
    EXPECT_FALSE(fApp.IsScriptPaused());
    panel->UpdateUI();
    EXPECT_FALSE(panel->GetControl(IDC_SCP_STOP)->IsWindowEnabled());

    // Closing hides the panel and keeps its place and states in the INI file.
    panel->SendMessage(WM_CLOSE);
    EXPECT_FALSE(fManager->IsControlPanelVisible());
    EXPECT_EQ(fApp.GetProfileLong("SCP Window Position", "logger", -1), 2);
    EXPECT_EQ(fApp.GetProfileLong("SCP Window Position", "srcwin", -1), 1);
}

// A pass runs the script's lines back to back: a loop of a thousand rounds ends in one pass when
// nothing else waits and the pass has time.
TEST_F(ScriptManager, OnePassRunsLineAfterLine)
{
    Load("rounds.ksl", "NAME \"Rounds\"\nn = 0;\nREPEAT FOR i FROM 1 TO 1000\n  n = n + i;\nENDREPEAT\n"
                       "WRITELOG \"sum \", n;\n");
    CTarnvaleApp::SetScriptSliceForTesting(600000);
    fApp.HandleScriptMenu(0xA500);
    fApp.OnIdle(0);
    CTarnvaleApp::SetScriptSliceForTesting(-1);
    EXPECT_FALSE(fManager->Running());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"sum 500500"}));
}

// A run-time error is shown in a box and also left in the Script Control log, with the script's
// name and line, whether it comes in the command's first line, in a later idle pass or in a
// script run once; the log already holds it while the box is up.
TEST_F(ScriptManager, ARunTimeErrorIsWrittenToTheLogWithItsScriptAndLine)
{
    struct Case {
        const char* what;
        const char* text;
        bool transient;
        std::vector<std::string> logged;
    } cases[] = {
        {"first line", "NAME \"Bad\"\nERROR \"boom\";\n", false,
         {"Line 2 of script Bad: The script reported an error: boom."}},
        {"later pass", "NAME \"Late\"\nWRITELOG \"before\";\nREPEAT FOR i FROM 1 TO 3000\n  n = i;\nENDREPEAT\nERROR \"late\";\n",
         false, {"before", "Line 6 of script Late: The script reported an error: late."}},
        {"run once", "NAME \"Once\"\nWRITELOG \"once\";\nERROR \"gone\";\n", true,
         {"once", "Line 3 of script Once: The script reported an error: gone."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fShown.clear();
        std::vector<std::string> loggedWhileShown;
        fOnMessage = [&] { loggedWhileShown = LogLines(); };
        CScript script;
        if (c.transient) {
            CMemoryScriptLineSource lines(c.text);
            ASSERT_FALSE(script.CompileFromLineSource(fManager, &lines).Error());
            fApp.RunTransientScript(&script);
        } else {
            ASSERT_NE(Load(std::string(c.what) + ".ksl", c.text), nullptr);
            fApp.HandleScriptMenu(0xA500);   // the newest script's outer block
        }
        RunIdle(1000);
        fOnMessage = nullptr;
        EXPECT_FALSE(fManager->Running());
        ASSERT_EQ(fShown.size(), 1u);
        EXPECT_EQ(fShown[0], c.logged.back());
        EXPECT_EQ(LogLines(), c.logged);
        EXPECT_EQ(loggedWhileShown, c.logged);
    }
}

// The window a document shows in, as it stands in the main window's work area.
QMdiSubWindow* DocumentSubWindow(CTarnvaleDoc* document)
{
    POSITION pos = document->GetFirstViewPosition();
    CView* view = pos ? document->GetNextView(pos) : nullptr;
    for (QWidget* up = view && view->GetParentFrame() ? view->GetParentFrame()->GetWidget() : nullptr; up; up = up->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(up))
            return sub;
    return nullptr;
}

// A document run as a script that fails while the user works in another document: the real error
// box stands centred over the window of the script's document, not over the one in front.
TEST_F(ScriptManager, AScriptErrorBoxStandsOverTheWindowOfTheScriptsDocument)
{
    auto* local = dynamic_cast<CLocalDocTemplate*>(fApp.GetLocalDocTemplate());
    ASSERT_NE(local, nullptr);
    CTarnvaleDoc* first = local->OpenDocumentFile(Write("first.txt", "plain text\n").c_str(), 0, 0, FALSE, TRUE, FALSE);
    CTarnvaleDoc* second = local->OpenDocumentFile(
        Write("second.ksl", "n = 0;\nREPEAT FOR i FROM 1 TO 3000\n  n = n + i;\nENDREPEAT\nERROR \"boom\";\n").c_str(), 0, 0,
        FALSE, TRUE, FALSE);
    ASSERT_TRUE(first && second);
    QApplication::processEvents();
    QMdiSubWindow* firstWindow = DocumentSubWindow(first);
    QMdiSubWindow* secondWindow = DocumentSubWindow(second);
    ASSERT_TRUE(firstWindow && secondWindow);
    ASSERT_TRUE(firstWindow->isVisible() && secondWindow->isVisible());
    // Apart enough that the box cannot stand centred over both.
    firstWindow->setGeometry(0, 0, 300, 200);
    secondWindow->setGeometry(300, 150, 300, 200);

    // The second document runs as a script; the user goes back to the first while it runs.
    ASSERT_TRUE(second->CompileAsScript(0));
    second->RunScript();
    ASSERT_TRUE(fManager->Running());
    firstWindow->mdiArea()->setActiveSubWindow(firstWindow);
    ASSERT_EQ(firstWindow->mdiArea()->activeSubWindow(), firstWindow);

    // The real box this time: looked at and answered with a click on its button.
    TModalResponder previous = SetModalResponder(nullptr);
    QRect box;
    QString text;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown || !shown->isVisible() || !box.isNull())
            return;
        box = shown->geometry();
        text = shown->text();
        QWidget* ok = shown->button(QMessageBox::Ok);
        const QPointF at(ok->width() / 2.0, ok->height() / 2.0);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(ok, new QMouseEvent(type, at, ok->mapToGlobal(at), Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                            Qt::NoModifier));
    });
    answer.start(5);
    RunIdle(100000);
    answer.stop();
    SetModalResponder(previous);
    EXPECT_FALSE(fManager->Running());
    ASSERT_FALSE(box.isNull()) << "no box came";
    EXPECT_TRUE(text.contains(QLatin1String("boom"))) << text.toStdString();
    const QRect over(secondWindow->mapToGlobal(QPoint(0, 0)), secondWindow->size());
    EXPECT_TRUE(std::abs(box.center().x() - over.center().x()) <= 2 && std::abs(box.center().y() - over.center().y()) <= 2)
        << "the box stands at " << box.center().x() << "," << box.center().y() << ", the script's document at "
        << over.center().x() << "," << over.center().y();
}

// A compile error names its script and is left in the Script Control log, as a run-time error
// is: a document compiled as a script (Script > Compile), a file added with the Scripts dialog,
// an AutoLoad script at start-up (whose question names the file already).
TEST_F(ScriptManager, ACompileErrorNamesItsScriptAndIsWrittenToTheLog)
{
    auto* local = dynamic_cast<CLocalDocTemplate*>(fApp.GetLocalDocTemplate());
    ASSERT_NE(local, nullptr);
    fApp.fRunPath = (fTemp.Path() + "/prog/").c_str();
    const std::string added = Write("added.ksl", "WRITELOG 1;\nx = ;\n");
    struct TSeen {
        std::string box, log;   // how the box and the log line begin
    };
    const struct {
        const char* how;
        std::function<TSeen()> compile;
    } cases[] = {
        {"Script > Compile of a document",
         [&] {
             CTarnvaleDoc* document = local->OpenDocumentFile(Write("doc.ksl", "x = ;\n").c_str(), 0, 0, FALSE, TRUE, FALSE);
             if (!document)
                 return TSeen{"(no document)", ""};
             EXPECT_FALSE(document->CompileAsScript(1));
             const std::string named = "Line 1 of script " + std::string(document->GetUIName().GetString()) + ": ";
             document->OnCloseDocument();
             return TSeen{named, named};
         }},
        {"the Scripts dialog's Add",
         [&] {
             CScriptManagementDialog dialog;
             TModalResponder before = SetModalResponder([&](const TModalRequest& r) {
                 if (auto* files = dynamic_cast<CScriptFileDialog*>(r.dialog)) {
                     files->SetPaths({added.c_str()});
                     return IDOK;
                 }
                 if (r.dialog == &dialog) {
                     dialog.ClickDlgItem(IDC_SCRIPT_ADD);
                     return IDOK;
                 }
                 fShown.push_back(r.text.GetString());
                 return IDOK;
             });
             dialog.DoModal();
             SetModalResponder(before);
             const std::string named = "Line 2 of script " + added + ": ";
             return TSeen{named, named};
         }},
        {"an AutoLoad script at start-up",
         [&] {
             const std::string file = Write("late.ksl", "n = 1;\nREPEAT\n", fTemp.Path() + "/prog/System/AutoLoad");
             fApp.LoadStandardScripts();
             return TSeen{"An error occurred while loading " + file + ": ", "Line 2 of script " + file + ": "};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fShown.clear();
        fManager->GetControlPanel()->ClearLog();
        const TSeen expected = c.compile();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(fShown.size(), 1u);
        EXPECT_EQ(fShown[0].rfind(expected.box, 0), 0u) << fShown[0];
        const std::vector<std::string> logged = LogLines();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].rfind(expected.log, 0), 0u) << logged[0];
        // The log holds the error's own text, as the box gives it.
        EXPECT_NE(fShown[0].find(logged[0].substr(expected.log.size())), std::string::npos) << fShown[0];
    }
}

// While a script loops for ever, the message loop still gets its turn: a click on the control
// panel's Stop button, queued as the window system queues it, stops the script.
TEST_F(ScriptManager, AClickOnStopEndsAScriptThatLoopsForEver)
{
    Load("forever.ksl", "NAME \"Forever\"\nn = 0;\nREPEAT FOREVER\n  n = n + 1;\nENDREPEAT\n");
    fManager->ShowControlPanel();
    CScriptControlPanel* panel = fManager->GetControlPanel();
    fApp.HandleScriptMenu(0xA500);
    ASSERT_TRUE(fManager->Running());
    EXPECT_TRUE(PumpMessagesUntil([&] { return panel->GetControl(IDC_SCP_STOP)->IsWindowEnabled() != FALSE; }, 10000));
    QWidget* stop = panel->GetControl(IDC_SCP_STOP)->GetWidget();
    ASSERT_TRUE(stop->isVisible());
    const QPointF at(stop->width() / 2.0, stop->height() / 2.0);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(stop, new QMouseEvent(type, at, stop->mapToGlobal(at), Qt::LeftButton,
                                                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                          Qt::NoModifier));
    EXPECT_TRUE(PumpMessagesUntil([&] { return !fManager->Running(); }, 20000));
    if (fManager->Running())
        fApp.AbortScript();
}

TEST_F(ScriptManager, TheLogKeepsTheLatestLinesCutToTheDocumentWidth)
{
    CScriptControlPanel* panel = fManager->GetControlPanel();
    CLogger& log = panel->GetLogger();
    for (int i = 1; i <= 501; ++i)
        panel->WriteLog(CString(("line " + std::to_string(i)).c_str()));
    ASSERT_EQ(log.GetLineCount(), 500);
    EXPECT_EQ(log.GetLine(0), CString("line 2"));
    EXPECT_EQ(log.GetLine(499), CString("line 501"));
    const std::string wide(70000, 'w');
    panel->WriteLog(wide.c_str(), static_cast<int>(wide.size()));
    EXPECT_LT(log.GetLine(499).GetLength(), static_cast<int>(wide.size()));
    panel->ClearLog();
    EXPECT_EQ(log.GetLineCount(), 0);
}

TEST_F(ScriptManager, DialogPromptsAreAnsweredThroughTheModalResponder)
{
    struct {
        const char* call;
        const char* typed;   // null: no edit box expected
        int button;
        bool cancelShown;
        const char* logged;
    } cases[] = {
        {"DIALOG(\"Name?\", 1, \"default\")", "Rosa", IDOK, true, "1 Rosa"},
        {"DIALOG(\"Name?\", 1, \"default\")", "Rosa", IDCANCEL, true, "2 default"},
        {"DIALOG(\"Go\")", nullptr, IDOK, false, "{button: 1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        bool editShown = false, cancelShown = false;
        int okLeft = -1, width = 0, okWidth = 0;
        SetModalResponder([&](const TModalRequest& r) {
            auto* dialog = dynamic_cast<CGenericDialog*>(r.dialog);
            if (!dialog) {
                ADD_FAILURE() << r.text.GetString();
                return IDOK;
            }
            EXPECT_EQ(dialog->GetDlgItemText(IDC_PROMPT_MESSAGE).str().substr(0, 2), std::string(c.call + 8, 2));
            editShown = dialog->IsDlgItemVisible(IDC_PROMPT_EDIT);
            cancelShown = dialog->IsDlgItemVisible(IDCANCEL);
            const RECT ok = dialog->GetDlgItemRect(IDOK);
            okLeft = ok.left;
            okWidth = ok.right - ok.left;
            width = dialog->GetDialogSize().cx;
            if (c.typed)
                dialog->TypeDlgItemText(IDC_PROMPT_EDIT, c.typed);
            return c.button;
        });
        const std::string text = std::string("r = ") + c.call +
                                 (c.typed ? ";\nWRITELOG r.button, \" \", r.enteredText;\n" : ";\nWRITELOG STRING(r);\n");
        CMemoryScriptLineSource lines(text.c_str());
        CScript script;
        ASSERT_FALSE(script.CompileFromLineSource(fManager, &lines).Error());
        fApp.RunTransientScript(&script);
        RunIdle(100);
        EXPECT_EQ(LogLines(), std::vector<std::string>{c.logged});
        EXPECT_EQ(editShown, c.typed != nullptr);
        EXPECT_EQ(cancelShown, c.cancelShown);
        if (!c.cancelShown) {
            EXPECT_EQ(okLeft, (width - okWidth) / 2);   // OK alone is centred
        }
    }
}

TEST_F(ScriptManager, TheScriptsDialogAddsEveryGoodFileReportsEachBadOneAndRemoves)
{
    const std::string one = Write("one.ksl", "NAME \"One\"\nSUB Helper\n  RETURN 1\nENDSUB\n"
                                             "ON COMMAND \"Do it\"\n  x = 1;\nENDON\n");
    const std::string bad = Write("two.ksl", "x = ;\n");
    const std::string three = Write("three.ksl", "NAME \"Three\"\nWRITELOG 3;\n");
    const std::string worse = Write("four.ksl", "REPEAT\n");
    std::vector<std::string> boxes;
    CScriptManagementDialog dialog;
    SetModalResponder([&](const TModalRequest& r) {
        if (auto* files = dynamic_cast<CScriptFileDialog*>(r.dialog)) {
            files->SetPaths({one.c_str(), bad.c_str(), three.c_str(), worse.c_str()});
            return IDOK;
        }
        if (r.dialog == &dialog) {
            CScriptListTree& tree = dialog.GetTree();
            EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_SCRIPT_REMOVE));
            dialog.ClickDlgItem(IDC_SCRIPT_ADD);
            EXPECT_EQ(tree.GetScriptCount(), 2);
            EXPECT_EQ(tree.GetItemText(0), CString("Three"));
            EXPECT_EQ(tree.GetItemText(1), CString("One"));
            // Expanding lists the subroutines; a command handler by its command text.
            EXPECT_EQ(tree.GetChildCount(1), 1);
            tree.Expand(1);
            tree.Expand(1);
            EXPECT_EQ(tree.GetChildCount(1), 2);
            std::vector<std::string> children = {tree.GetItemText(1, 0).str(), tree.GetItemText(1, 1).str()};
            std::sort(children.begin(), children.end());
            EXPECT_EQ(children, (std::vector<std::string>{"(Command: Do it)", "Helper"}));
            // Only a script can be removed.
            tree.Select(1, 0);
            EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_SCRIPT_REMOVE));
            tree.Select(0);
            EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_SCRIPT_REMOVE));
            GrabDialog(dialog, "scripts-dialog.png");
            dialog.ClickDlgItem(IDC_SCRIPT_REMOVE);
            EXPECT_EQ(tree.GetScriptCount(), 1);
            return IDOK;
        }
        boxes.push_back(r.text.GetString());
        return IDOK;
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(boxes.size(), 2u);   // both bad files reported, the good ones after them loaded
    EXPECT_NE(boxes[0].find("missing an operator"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("REPEAT"), std::string::npos) << boxes[1];
    EXPECT_EQ(Loaded(), std::vector<std::string>{"One"});
}

// The source view shows a script it does not own. Once the script is gone (here removed with
// the Scripts dialog after the run was stopped; a document's script goes the same way when the
// document recompiles or closes) the view paints "(No source)" and scrolls nothing, and the next
// paused script is listed even when it took the old one's place in memory.
TEST_F(ScriptManager, TheSourceViewLetsGoOfAScriptThatIsDeleted)
{
    Load("counter.ksl", "NAME \"Counter\"\nn = 0;\nREPEAT FOREVER\n  n = n + 1;\nENDREPEAT\n");
    fManager->ShowControlPanel();
    CScriptControlPanel* panel = fManager->GetControlPanel();
    fApp.HandleScriptMenu(0xA500);
    ASSERT_TRUE(fManager->Running());
    panel->UpdateUI();
    panel->ClickControl(IDC_SCP_PAUSE);
    fApp.OnIdle(0);
    panel->ClickControl(IDC_SCP_SOURCE_TRIANGLE);
    CSourceWindow& view = panel->GetSourceWindow();
    ASSERT_NE(view.GetScript(), nullptr);
    EXPECT_EQ(view.GetListedCount(), 5);
    panel->ClickControl(IDC_SCP_STOP);
    ASSERT_FALSE(fManager->Running());

    CScriptManagementDialog dialog;
    SetModalResponder([&](const TModalRequest& r) {
        if (r.dialog == &dialog) {
            dialog.GetTree().Select(0);
            dialog.ClickDlgItem(IDC_SCRIPT_REMOVE);
            return IDOK;
        }
        return IDOK;
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_TRUE(Loaded().empty());

    // Paint and wheel, as the window system sends them; the picture is "(No source)".
    QWidget* widget = view.GetWidget();
    ASSERT_NE(widget, nullptr);
    widget->grab();
    QWheelEvent wheel(QPointF(10, 10), widget->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    const QImage picture = widget->grab().toImage();
    EXPECT_TRUE(picture.save(QString::fromStdString(DialogArtifactPath("script-source-no-source.png"))));
    EXPECT_EQ(view.GetScript(), nullptr);
    EXPECT_EQ(view.GetListedCount(), 0);
    EXPECT_EQ(view.GetTopIndex(), 0);

    // A script the view showed, deleted and followed by another: the new one's lines are listed.
    fApp.SetPauseFlag(TRUE);
    auto first = std::make_unique<CScript>();
    CMemoryScriptLineSource one("a = 1;\n", 7);
    ASSERT_FALSE(first->CompileFromLineSource(fManager, &one).Error());
    view.SetScriptAndLine(first.get(), 0);
    EXPECT_EQ(view.GetListedCount(), 1);
    first.reset();
    widget->grab();
    QApplication::sendEvent(widget, &wheel);
    EXPECT_EQ(view.GetListedCount(), 0);
    auto second = std::make_unique<CScript>();
    CMemoryScriptLineSource two("b = 1;\nc = 2;\n", 14);
    ASSERT_FALSE(second->CompileFromLineSource(fManager, &two).Error());
    view.SetScriptAndLine(second.get(), 1);
    EXPECT_EQ(view.GetListedCount(), 2);
    widget->grab();
    fApp.SetPauseFlag(FALSE);
}

namespace {

// Counts the paints a widget gets.
class TPaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

} // namespace

// However small the user drags the panel, it keeps room for the log at its own smallest beside the
// triangle and for the buttons above it; a smaller placement from the INI file is raised to that.
TEST_F(ScriptManager, TheControlPanelIsNeverSmallerThanItsLogAllows)
{
    fManager->ShowControlPanel();
    CScriptControlPanel* panel = fManager->GetControlPanel();
    QWidget* window = panel->GetWidget();
    ASSERT_NE(window, nullptr);
    const SIZE log = panel->GetLogger().CalculateMinSize();
    const QSize smallest(std::max<int>(log.cx + 60, 138), log.cy + 48);
    window->resize(10, 10);
    QApplication::processEvents();
    EXPECT_EQ(window->size(), smallest);
    window->resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(400, 300));

    panel->SendMessage(WM_CLOSE);
    for (const auto& [key, value] : std::map<const char*, long>{{"left", 40}, {"top", 50}, {"right", 60}, {"bottom", 70}, {"show", 1}})
        fApp.WriteProfileLong("SCP Window Position", key, value);
    SetScreensForTesting({RECT{0, 0, 1024, 768}});
    fApp.WriteProfileLong("SCP Window Position", "lastx", 1024);
    fApp.WriteProfileLong("SCP Window Position", "lasty", 768);
    fManager->ShowControlPanel();
    EXPECT_EQ(window->geometry().topLeft(), QPoint(40, 50));
    EXPECT_GE(window->width(), smallest.width());
    EXPECT_GE(window->height(), smallest.height());
    SetScreensForTesting({});
}

// A placement saved on one screen comes back scaled to the screen of the next show: each
// coordinate by the ratio of the sizes in tenths, rounded down; on the same screen as it was.
TEST_F(ScriptManager, TheControlPanelsPlacementIsScaledToTheScreenItShowsOn)
{
    const struct {
        RECT savedOn;
        RECT shownOn;
        QPoint place;
        int width;
    } cases[] = {
        {{0, 0, 1024, 768}, {0, 0, 1280, 1024}, {120, 130}, 480},   // 12/10 across, 13/10 down
        {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}, {100, 100}, 400},
        {{0, 0, 1600, 1200}, {0, 0, 800, 600}, {50, 50}, 200},
    };
    CScriptControlPanel* panel = fManager->GetControlPanel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownOn.right);
        fManager->HideControlPanel();
        const std::map<const char*, long> saved{{"left", 100}, {"top", 100}, {"right", 500}, {"bottom", 400}, {"show", 1},
                                                {"lastx", c.savedOn.right}, {"lasty", c.savedOn.bottom}};
        for (const auto& [key, value] : saved)
            fApp.WriteProfileLong("SCP Window Position", key, value);
        SetScreensForTesting({c.shownOn});
        fManager->ShowControlPanel();
        ASSERT_TRUE(fManager->IsControlPanelVisible());
        const QWidget* window = panel->GetWidget();
        EXPECT_EQ(window->geometry().topLeft(), c.place);
        EXPECT_EQ(window->width(), c.width);
        // The placement is kept with the screen it is on now.
        EXPECT_EQ(fApp.GetProfileLong("SCP Window Position", "lastx", 0), c.shownOn.right);
        EXPECT_EQ(fApp.GetProfileLong("SCP Window Position", "lasty", 0), c.shownOn.bottom);
    }
    SetScreensForTesting({});
}

// Esc in the panel hides it as closing does, and keeps its place in the INI file.
TEST_F(ScriptManager, EscHidesTheControlPanelAndKeepsItsPlace)
{
    fManager->ShowControlPanel();
    CScriptControlPanel* panel = fManager->GetControlPanel();
    QWidget* window = panel->GetWidget();
    window->setGeometry(QRect(QPoint(210, 160), window->size()));
    QApplication::setActiveWindow(window);
    // The key as the window system delivers it to the focused window.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    EXPECT_FALSE(fManager->IsControlPanelVisible());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(fApp.GetProfileLong("SCP Window Position", "left", -1), 210);
    EXPECT_EQ(fApp.GetProfileLong("SCP Window Position", "top", -1), 160);
}

// When the stepped script ends, the idle pass redraws the source view once, and the current-line
// marker is gone from it; later passes leave the view alone.
TEST_F(ScriptManager, TheSourceViewIsRedrawnOnceWhenTheScriptEnds)
{
    Load("counter.ksl", "NAME \"Counter\"\nn = 0;\nREPEAT FOREVER\n  n = n + 1;\nENDREPEAT\n");
    fManager->ShowControlPanel();
    CScriptControlPanel* panel = fManager->GetControlPanel();
    fApp.HandleScriptMenu(0xA500);
    ASSERT_TRUE(fManager->Running());
    panel->UpdateUI();
    panel->ClickControl(IDC_SCP_PAUSE);
    fApp.OnIdle(0);
    panel->ClickControl(IDC_SCP_SOURCE_TRIANGLE);
    QWidget* source = panel->GetSourceWindow().GetWidget();
    ASSERT_NE(source, nullptr);
    // The panel is on the screen: what it draws is shown.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return source->window()->windowHandle() && source->window()->windowHandle()->isExposed(); }, 5000));
    const auto markerShown = [&] {
        const QImage picture = source->grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 6; x < 18; ++x)
                if (picture.pixelColor(x, y) == QColor(0xC0, 0, 0))
                    return true;
        return false;
    };
    ASSERT_TRUE(markerShown());
    panel->UpdateUI();
    TPaintCounter counter;
    source->installEventFilter(&counter);
    panel->ClickControl(IDC_SCP_STOP);
    ASSERT_FALSE(fManager->Running());
    const int before = counter.paints;
    panel->UpdateUI();
    EXPECT_EQ(counter.paints, before + 1);
    panel->UpdateUI();
    EXPECT_EQ(counter.paints, before + 1);
    source->removeEventFilter(&counter);
    EXPECT_FALSE(markerShown());
}
