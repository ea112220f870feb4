// Start-up loading (AutoLoad scripts in their order, language folders with a bad file shown in
// the start-up box), the tip of the day and the about box driven through the modal responder,
// and the version texts.
#include "app/aboutdlg.h"
#include "app/apptesting.h"
#include "app/splash.h"
#include "app/tipdlg.h"
#include "platform/ui/dlgtesthelp.h"
#include "resources/version.h"
#include "script/scriptmgr.h"
#include "syntax/langmgr.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Runs the start-up steps of an application object against a temporary program folder and checks
// what got loaded and what the user was shown. The fixture puts a recording script manager in the
// global pointer, so script loading leaves a list of paths instead of running anything. Dialogs
// and questions are answered by a responder, which has to be installed before the call that opens
// them. It runs while the box is open, so it copies texts and button states into locals, and the
// test checks most of these after the call returns.
std::string ArtifactPath(const char* name) { return DialogArtifactPath(name); }

// Records the scripts it is asked to load; a name listed in fails gives a script error.
class TRecordingScriptManager : public CScriptManager {
public:
    // The path is recorded before the failure check, so a failing script appears in loaded too. A
    // name in fails matches anywhere in the path, folder names included: "b.ksl" fails
    // ".../System/AutoLoad/b.ksl".
    CScriptError LoadScriptFile(const char* path, CScript** = nullptr) override
    {
        loaded.push_back(path);
        for (const std::string& bad : fails)
            if (loaded.back().find(bad) != std::string::npos)
                return CScriptError(1, 0);
        return CScriptError();
    }
    std::vector<std::string> loaded;
    std::vector<std::string> fails;
};

// Keeps a program folder of its own for each test and points the application object and its INI
// file there. The language manager is not replaced, so tests compare its language count with the
// one taken before loading.
class StartUpLoading : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fSavedManager = gScriptManager;
        // Loading reaches the recorder through this global. TearDown must put the old pointer
        // back, because fScripts is a member and dies with the fixture.
        gScriptManager = &fScripts;
        // The trailing slash matters: Put and the expected messages append relative paths directly
        // to fRun.
        fRun = fTemp.Path() + "/program/";
        fApp.fRunPath = fRun.c_str();
        fApp.m_strProfileName = IniPath().c_str();
        // The compiled language cache is looked for in this folder by the last test.
        std::filesystem::create_directories(UserFolder());
    }
    void TearDown() override
    {
        gScriptManager = fSavedManager;
        AppFixture::TearDown();
    }
    // Creates the parent folders and replaces a file that already exists. The stream is a
    // temporary, so the text is written out and the file closed at the end of that statement. The
    // direct parent is then set to 0755 whatever the umask, because scripts are not loaded from a
    // folder that others may write to.
    void Put(const std::string& relative, const std::string& text = "")
    {
        const std::filesystem::path path = fRun + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
        ::chmod(path.parent_path().c_str(), 0755);
    }
    std::vector<std::string> LoadedNames() const
    {
        std::vector<std::string> names;
        // "/program/" is 9 characters long, so adding 9 cuts just behind its last slash:
        // ".../program/User/AutoLoad/z.ksl" becomes "User/AutoLoad/z.ksl". This relies on the
        // marker being in the path and not occurring earlier in the temporary folder's name.
        for (const std::string& path : fScripts.loaded)
            names.push_back(path.substr(path.find("/program/") + 9));
        return names;
    }

    CTarnvaleApp fApp;
    TRecordingScriptManager fScripts;
    CScriptManager* fSavedManager = nullptr;
    std::string fRun;
};

// The folder order comes before the name order: z.ksl has the highest name but loads after both
// System scripts. Extensions match in any case (KSC, Ksl), and c.txt is passed over although it
// would come first in descending order.
TEST_F(StartUpLoading, ScriptsLoadFolderByFolderInDescendingNameOrder)
{
    Put("System/AutoLoad/b.ksl");
    Put("System/AutoLoad/A.KSC");
    Put("System/AutoLoad/c.txt");
    Put("User/AutoLoad/z.ksl");
    Put("mine/AutoLoad/m.Ksl");
    fApp.fUserScriptDirectory = (fRun + "mine").c_str();   // no trailing slash
    CSplashBox box;
    ASSERT_TRUE(box.Create());
    EXPECT_TRUE(fApp.LoadStandardScripts(&box));
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"System/AutoLoad/b.ksl", "System/AutoLoad/A.KSC",
                                                       "User/AutoLoad/z.ksl", "mine/AutoLoad/m.Ksl"}));
    // Read after loading has ended: the box object still holds the last progress text.
    EXPECT_NE(std::string(box.GetProgressMessage()).find("Loading script file "), std::string::npos);
    box.DestroyWindow();
}

TEST_F(StartUpLoading, ScriptErrorAnsweredNoStopsEveryLaterFolder)
{
    Put("System/AutoLoad/b.ksl");
    Put("System/AutoLoad/a.ksl");
    Put("User/AutoLoad/z.ksl");
    // In descending order b.ksl is the first script, so answering No must keep out both a.ksl in
    // the same folder and z.ksl in the next one.
    fScripts.fails = {"b.ksl"};
    SetModalResponder([this](const TModalRequest& request) {
        fShown.push_back(request.text.GetString());
        return IDNO;
    });
    EXPECT_FALSE(fApp.LoadStandardScripts(nullptr));
    EXPECT_EQ(LoadedNames(), std::vector<std::string>{"System/AutoLoad/b.ksl"});
    ASSERT_EQ(fShown.size(), 1u);
    // rfind with position 0 finds a match only at the very start, so this is a "starts with" test.
    // The error description behind the colon is left open.
    EXPECT_EQ(fShown[0].rfind("An error occurred while loading " + fRun + "System/AutoLoad/b.ksl: ", 0), 0u);
    EXPECT_NE(fShown[0].find("Continue loading additional scripts?"), std::string::npos);
}

// A start that loads smoothly builds no start-up box; a script that fails is asked about over
// the box, made then, that names the file.
TEST_F(StartUpLoading, TheQuestionAboutAFailedScriptIsAskedOverTheBoxThatNamesIt)
{
    Put("System/AutoLoad/b.ksl");
    Put("System/AutoLoad/a.ksl");
    CSplashBox box;
    // The delay is in milliseconds, so this is one hour. The box cannot come up merely because
    // loading took long, and a widget seen below must have been made for the question.
    box.SetShowAfterForTesting(3600 * 1000);
    ASSERT_TRUE(box.Create());
    EXPECT_TRUE(fApp.LoadStandardScripts(&box));
    // Create succeeded above without building a widget, so code using the box has to expect a null
    // GetWidget().
    EXPECT_EQ(box.GetWidget(), nullptr);

    fScripts.loaded.clear();
    fScripts.fails = {"b.ksl"};
    std::string boxText;
    bool boxShown = false;
    SetModalResponder([&](const TModalRequest& request) {
        fShown.push_back(request.text.GetString());
        // Taken inside the responder, since the box has to be visible at the moment the question
        // is asked. The null checks here and in the loop let a missing box fail the expectations
        // below instead of crashing.
        boxShown = box.GetWidget() && box.GetWidget()->isVisible();
        for (QLabel* label : box.GetWidget() ? box.GetWidget()->findChildren<QLabel*>() : QList<QLabel*>())
            if (!label->text().isEmpty())
                boxText = label->text().toStdString();
        return IDNO;
    });
    EXPECT_FALSE(fApp.LoadStandardScripts(&box));
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0].rfind("An error occurred while loading " + fRun + "System/AutoLoad/b.ksl: ", 0), 0u);
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(boxText, "Loading script file " + fRun + "System/AutoLoad/b.ksl.");
    EXPECT_TRUE(box.DestroyWindow());
}

TEST_F(StartUpLoading, AFolderOthersMayWriteIsNotLoadedFrom)
{
    // The chmod has to follow Put, which sets the folder back to 0755.
    Put("System/AutoLoad/a.ksl");
    ::chmod((fRun + "System/AutoLoad").c_str(), 0777);
    // Skipping the folder does not count as a failure: the result stays true and later folders may
    // go on.
    EXPECT_TRUE(fApp.LoadStandardScripts(nullptr));
    EXPECT_TRUE(fScripts.loaded.empty());
}

TEST_F(StartUpLoading, ABadLanguageFileIsShownInTheBoxAndStopsTheLaterFolders)
{
    // Without the environment variable the path is relative to the working directory, which then
    // has to be the source folder.
    const char* source = std::getenv("TARNVALE_SOURCE_DIR");
    const std::string cobol = std::string(source ? source : ".") + "/resources/System/Language/cobol.xml";
    std::ifstream in(cobol);
    Put("System/Language/a_cobol.xml", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // The element is never closed, so this is not well-formed XML. The upper-case extension still
    // makes it a language file.
    Put("System/Language/b_bad.XML", "<language><unclosed>\n");
    Put("User/Language/never.xml", "<language/>");
    // The manager is global and may already hold languages from earlier tests, so only the
    // difference counts.
    const int before = gLanguageManager.GetLanguageCount();
    CSplashBox box;
    ASSERT_TRUE(box.Create());
    std::string shownInBox;
    bool continueVisible = false;
    SetModalResponder([&](const TModalRequest& request) {
        // The start-up box itself becomes the modal dialog here, not a separate message box.
        // EXPECT is used because ASSERT returns without a value, which a lambda returning a result
        // cannot do.
        EXPECT_EQ(request.id, IDD_SPLASH);
        shownInBox = box.GetProgressMessage().GetString();
        // Continue is there only while the box waits; after loading it must be hidden again, as
        // checked below.
        continueVisible = box.IsDlgItemVisible(IDC_SPLASH_CONTINUE) && box.IsDlgItemEnabled(IDC_SPLASH_CONTINUE);
        QImage image = box.GetWidget()->grab().toImage();
        image.save(QString::fromStdString(ArtifactPath("startup_box_language_error.png")));
        box.ClickDlgItem(IDC_SPLASH_CONTINUE);
        return IDOK;
    });
    // One bad file makes the result false, yet the good definition read from the same folder is
    // kept.
    EXPECT_FALSE(fApp.LoadStandardLanguages(&box));
    EXPECT_EQ(gLanguageManager.GetLanguageCount(), before + 1);   // the good one only
    EXPECT_TRUE(continueVisible);
    EXPECT_NE(shownInBox.find("Processing language file " + fRun + "System/Language/b_bad.XML."), std::string::npos)
        << shownInBox;
    EXPECT_NE(shownInBox.find("The language will not be loaded."), std::string::npos) << shownInBox;
    EXPECT_FALSE(box.IsDlgItemVisible(IDC_SPLASH_CONTINUE));
    box.DestroyWindow();
}

// Every problem of one start's language files is shown in the box at once: the user presses
// Continue once, and each file's problems follow its name.
TEST_F(StartUpLoading, TheLanguageFileProblemsOfOneStartAreShownTogetherOnce)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    // Has a quote element but no stringdelimiter, so it is well formed and still refused. The next
    // file repeats comments, and d_broken.XML cannot be parsed at all; only c_good.xml adds a
    // language.
    Put("System/Language/a_noquote.xml", header + "<language name=\"A\"><continuation/><comments/><quote/></language>\n");
    Put("System/Language/b_twice.xml",
        header + "<language name=\"B\"><continuation/><comments/><comments/></language>\n");
    Put("System/Language/c_good.xml", header + "<language name=\"C\"><continuation/><comments/></language>\n");
    Put("System/Language/d_broken.XML", "<language><unclosed>\n");
    const int before = gLanguageManager.GetLanguageCount();
    CSplashBox box;
    ASSERT_TRUE(box.Create());
    std::vector<std::string> shown;
    // Stays false if no label contains the last file's name, so a missing text fails the test as
    // well as a clipped one.
    bool wholeTextShown = false;
    SetModalResponder([&](const TModalRequest& request) {
        // The prefix tells a message box from the start-up box. The same responder serves the
        // second half of the test, where no box is passed.
        shown.push_back(request.kind == TModalRequest::Dialog && request.id == IDD_SPLASH
                            ? std::string(box.GetProgressMessage().GetString())
                            : "message box: " + std::string(request.text.GetString()));
        if (request.id == IDD_SPLASH) {
            // The whole text is in sight: its label is as tall as its lines need.
            for (QLabel* label : box.GetWidget()->findChildren<QLabel*>())
                if (label->text().contains("d_broken"))
                    wholeTextShown = label->height() >= label->heightForWidth(label->width()) &&
                                     label->geometry().bottom() < box.GetDlgItemRect(IDC_SPLASH_CONTINUE).top;
            QImage image = box.GetWidget()->grab().toImage();
            image.save(QString::fromStdString(ArtifactPath("startup_box_language_reports.png")));
            box.ClickDlgItem(IDC_SPLASH_CONTINUE);
        }
        return IDOK;
    });
    EXPECT_FALSE(fApp.LoadStandardLanguages(&box));
    EXPECT_EQ(gLanguageManager.GetLanguageCount(), before + 1);   // the good one only
    ASSERT_EQ(shown.size(), 1u) << "the start waits once, for every problem";
    const std::string& text = shown[0];
    // Each search begins behind the previous match, so the parts must appear in this order:
    // a_noquote, b_twice, d_broken, each followed by its own problem. A part that is not found
    // leaves the position alone, and the later ones are still checked.
    size_t at = 0;
    for (const std::string& part :
         {"Processing language file " + fRun + "System/Language/a_noquote.xml.",
          std::string("The <stringdelimiter> element is missing, repeated or not written as a language definition requires."),
          "Processing language file " + fRun + "System/Language/b_twice.xml.",
          std::string("The <comments> element is missing, repeated or not written as a language definition requires."),
          "Processing language file " + fRun + "System/Language/d_broken.XML.",
          std::string("The language will not be loaded.")}) {
        const size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << part << "\nin:\n" << text;
        if (found != std::string::npos)
            at = found + part.size();
    }
    EXPECT_EQ(text.find("c_good.xml"), std::string::npos) << text;
    EXPECT_TRUE(wholeTextShown) << "the box grows to show every problem";
    EXPECT_FALSE(box.IsDlgItemVisible(IDC_SPLASH_CONTINUE));
    box.DestroyWindow();

    // Without the box (a folder loaded later), the problems come in one message box.
    shown.clear();
    // Reads the same folder again with a null box, so the problems have to find another way to the
    // user.
    EXPECT_FALSE(fApp.LoadLanguagesFromDirectory((fRun + "System/Language").c_str(), nullptr));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("message box: Processing language file"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("d_broken.XML"), std::string::npos) << shown[0];
}

TEST(Version, NumbersAndNamesAreFormatted)
{
    // The last two digits form the third part of the text. It is dropped when zero (5600 gives
    // "5.6") and otherwise keeps its leading zero (5601 gives "5.6.01").
    const struct {
        int number;
        const char* text;
    } cases[] = {{5600, "5.6"}, {5612, "5.6.12"}, {5601, "5.6.01"}};
    for (const auto& c : cases) {
        CString text;
        CVersion(c.number).FmtVersionNumber(text);
        EXPECT_STREQ(text, c.text);
    }
    CString name, full;
    CVersion().FmtName(name);
    EXPECT_STREQ(name, "Yarlo 32-bit Edition With Scripting");
    CVersion().FmtNameVersion(full);
    // Only the beginning is compared; what follows the two blanks is left open.
    EXPECT_EQ(std::string(full).rfind("Yarlo 32-bit Edition With Scripting Version 5.6  ", 0), 0u);
}

TEST_F(StartUpLoading, TipsGoRoundTheFileAndTheStartUpBoxIsRemembered)
{
    // Comment lines, empty lines and lines starting with a blank are no tips, which leaves two.
    // The third tip read below is therefore the first one again.
    Put("zubotips.txt", "; comment line\n\nFirst tip.\n   indented, skipped\nSecond tip.\n");
    std::vector<std::string> tips;
    SetModalResponder([&](const TModalRequest& request) {
        CDialog* dialog = request.dialog;
        EXPECT_EQ(request.id, IDD_TIP);
        tips.push_back(dialog->GetDlgItemText(IDC_TIP_TEXT).GetString());
        dialog->ClickDlgItem(IDC_TIP_NEXT);
        tips.push_back(dialog->GetDlgItemText(IDC_TIP_TEXT).GetString());
        dialog->ClickDlgItem(IDC_TIP_NEXT);
        tips.push_back(dialog->GetDlgItemText(IDC_TIP_TEXT).GetString());
        QImage image = dialog->GetWidget()->grab().toImage();
        image.save(QString::fromStdString(ArtifactPath("tip_of_the_day.png")));
        dialog->ClickDlgItem(IDC_TIP_STARTUP);   // untick "Show Tips on StartUp"
        dialog->ClickDlgItem(IDOK);
        return IDOK;
    });
    fApp.ShowTipDialog();
    EXPECT_EQ(tips, (std::vector<std::string>{"First tip.", "Second tip.", "First tip."}));
    // The stored value is the reverse of the tick: 1 means that no tip is shown at start, and a
    // missing key reads as 0.
    EXPECT_EQ(fApp.GetProfileInt("Tip", "StartUp", 0), 1u);

    // The next start shows none (its dialog still takes the next tip); the Help menu still shows
    // one, going on from there.
    tips.clear();
    // The dialog before ended on "First tip.", so this start silently uses up "Second tip." and
    // the Help menu comes round to "First tip." again. The old responder is still installed and
    // would fill tips if a dialog opened.
    fApp.ShowTipAtStartup();
    EXPECT_TRUE(tips.empty());
    SetModalResponder([&](const TModalRequest& request) {
        tips.push_back(request.dialog->GetDlgItemText(IDC_TIP_TEXT).GetString());
        return IDOK;
    });
    fApp.ShowTipDialog();
    EXPECT_EQ(tips, std::vector<std::string>{"First tip."});
}

TEST_F(StartUpLoading, AMissingOrEmptyTipsFileShowsNoTip)
{
    // Starts as true so that the false expected below can only come from the responder.
    bool nextEnabled = true;
    std::string text;
    SetModalResponder([&](const TModalRequest& request) {
        text = request.dialog->GetDlgItemText(IDC_TIP_TEXT).GetString();
        nextEnabled = request.dialog->IsDlgItemEnabled(IDC_TIP_NEXT);
        return IDOK;
    });
    fApp.ShowTipDialog();
    EXPECT_EQ(text, "Tips file does not exist in the prescribed directory");
    EXPECT_FALSE(nextEnabled);

    // The file exists but holds no tip, so the search must end after going round it instead of
    // starting over for ever. Unlike with a missing file, the text is empty and Next stays
    // enabled.
    Put("zubotips.txt", "; only a comment\n\n");
    fApp.ShowTipDialog();   // must come back
    EXPECT_EQ(text, "");
    EXPECT_TRUE(nextEnabled);
}

TEST_F(StartUpLoading, AboutBoxShowsNameVersionAndFactsAndCopiesThem)
{
    std::vector<std::string> facts;
    std::string name, version;
    SetModalResponder([&](const TModalRequest& request) {
        auto* about = dynamic_cast<CAboutDlg*>(request.dialog);
        EXPECT_NE(about, nullptr);
        // The expectation above does not leave the lambda, so this return keeps the null pointer
        // from being used.
        if (!about)
            return IDCANCEL;
        name = about->GetDlgItemText(IDC_ABOUT_NAME).GetString();
        version = about->GetDlgItemText(IDC_ABOUT_VERSION).GetString();
        for (int i = 0; i < about->ListGetCount(IDC_ABOUT_FACTS); ++i)
            facts.push_back(about->ListGetText(IDC_ABOUT_FACTS, i).GetString());
        // Copy is pressed while the box is open; the clipboard is read after it has closed.
        about->ClickDlgItem(IDC_ABOUT_COPY);
        QImage image = about->GetWidget()->grab().toImage();
        image.save(QString::fromStdString(ArtifactPath("about_box.png")));
        return IDOK;
    });
    fApp.OnAppAbout();
    EXPECT_EQ(name, "Yarlo 32-bit Edition With Scripting");
    EXPECT_EQ(version.rfind("5.6  ", 0), 0u);
    ASSERT_FALSE(facts.empty());
    EXPECT_EQ(facts.back().rfind("Display Resolution\t", 0), 0u);
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copied.rfind("Yarlo 32-bit Edition With Scripting Version 5.6", 0), 0u);
    // The copied facts stand on lines separated by CR LF and keep the tab between name and value.
    EXPECT_NE(copied.find("\r\nDisplay Resolution\t"), std::string::npos);
}

// The next start takes the definitions whose files did not change from the compiled cache in the
// user folder, and shows the same problems in the box as the first.
TEST_F(StartUpLoading, TheNextStartTakesUnchangedDefinitionsFromTheCacheAndShowsTheSameProblems)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    Put("System/Language/a_good.xml", header + "<language name=\"Kept\"><continuation/><comments/></language>\n");
    Put("System/Language/b_broken.XML", "<language><unclosed>\n");
    const std::string good = fRun + "System/Language/a_good.xml";
    // Access and modification time, fixed so that the rewritten file can be given exactly the same
    // ones.
    const timespec when[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, good.c_str(), when, 0), 0);
    std::vector<std::string> shown;
    auto start = [&] {
        CSplashBox box;
        EXPECT_TRUE(box.Create());
        // The responder refers to the box of this start, so every start installs its own.
        SetModalResponder([&](const TModalRequest& request) {
            EXPECT_EQ(request.id, IDD_SPLASH);
            shown.push_back(box.GetProgressMessage().GetString());
            box.ClickDlgItem(IDC_SPLASH_CONTINUE);
            return IDOK;
        });
        const int before = gLanguageManager.GetLanguageCount();
        EXPECT_FALSE(fApp.LoadStandardLanguages(&box));
        // Holds for both starts: the definition taken from the cache adds one language just as the
        // parsed one did.
        EXPECT_EQ(gLanguageManager.GetLanguageCount(), before + 1);
        box.DestroyWindow();
    };
    start();
    ASSERT_TRUE(std::filesystem::is_regular_file(UserFolder() + "/LanguageDefinitions.cache"));

    // Other rules of the same size and time: only the cache still says "Kept".
    Put("System/Language/a_good.xml", header + "<language name=\"Gone\"><continuation/><comments/></language>\n");
    ASSERT_EQ(utimensat(AT_FDCWD, good.c_str(), when, 0), 0);
    start();
    // Finding "Gone" would mean that the file had been parsed again.
    EXPECT_EQ(gLanguageManager.LanguageByName("Gone"), nullptr);
    ASSERT_EQ(shown.size(), 2u) << "each start waits once";
    // The broken file's report must come back word for word, although the good file beside it is
    // now taken from the cache.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_NE(shown[1].find("b_broken.XML"), std::string::npos) << shown[1];
}

} // namespace
