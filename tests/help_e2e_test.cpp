// Help as a person reaches it: F1 and the Help menu open the two help sets, a dialog's Help
// button opens its page, every topic the program opens has a page installed beside the program,
// a page that is missing is reported, and Tip of the Day reads the installed tips file.
#include "tests/menutesthelp.h"
#include "tests/viewtesthelp.h"

#include "app/apptesting.h"
#include "app/tarnvaleapp.h"
#include "app/tipdlg.h"
#include "platform/ui/screens.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fstream>
#include <set>

using namespace conntest;

namespace {

// The program folder of the built program, where the build installs the help.
std::string ProgramFolder()
{
    // The path ends in a slash because callers append names such as "zubo/index.htm" directly.
    // Without the variable it is relative to the working directory.
    const char* dir = std::getenv("TARNVALE_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/core/";
}

std::string SourceFolder()
{
    // Unlike ProgramFolder(), this has no trailing slash; the caller adds one before each source
    // directory.
    const char* dir = std::getenv("TARNVALE_SOURCE_DIR");
    return dir ? dir : ".";
}

bool IsFile(const std::string& path) { return QFileInfo(QString::fromStdString(path)).isFile(); }

// Each test starts with the application's run path set to the built program's folder and a
// recorder that collects every target handed to the shell, in order, in fOpened. Tests then
// compare these targets with paths under ProgramFolder().
class HelpLive : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedRunPath = app.fRunPath;
        app.fRunPath = ProgramFolder().c_str();
        // The recorder captures this fixture, so TearDown has to put the previous one back before
        // the fixture is destroyed.
        fSavedRecorder = SetShellOpenRecorderForTesting([this](const CString& target) { fOpened.push_back(target.GetString()); });
        fFrame->OnIdleUpdateCmdUI();
    }
    void TearDown() override
    {
        // Both application-wide settings are restored here, so a test may change fRunPath freely
        // without affecting the next one.
        SetShellOpenRecorderForTesting(fSavedRecorder);
        GetTarnvaleApp().fRunPath = fSavedRunPath;
        TDocWindowTest::TearDown();
    }

    std::vector<std::string> fOpened;
    CString fSavedRunPath;
    TShellOpenRecorder fSavedRecorder;
};

TEST_F(HelpLive, F1AndTheHelpMenuOpenBothHelpSetsInTheBrowser)
{
    // F1 on the main window: the program's help.
    QApplication::setActiveWindow(fFrame->GetWidget());
    QTest::keyClick(fFrame->GetWidget(), Qt::Key_F1);
    ChooseMenuItem(fFrame, "&Help", "&Contents\tF1");
    ChooseMenuItem(fFrame, "&Help", "&Scripting");
    // Fatal, because the lines below index three entries.
    ASSERT_EQ(fOpened.size(), 3u);
    EXPECT_EQ(fOpened[0], ProgramFolder() + "zubo/index.htm");
    EXPECT_EQ(fOpened[1], fOpened[0]);
    EXPECT_EQ(fOpened[2], ProgramFolder() + "ksldoc/index.htm");
    for (const std::string& page : fOpened)
        EXPECT_TRUE(IsFile(page)) << page;
    // The streamed front() is evaluated only when the check fails, which is when the list has an
    // entry, so it is never called on an empty list.
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(HelpLive, EachDialogsHelpButtonOpensItsPage)
{
    // The title and item choose the menu command, dialog is the resource id the responder waits
    // for, help is the id of its Help button, and page is relative to ProgramFolder().
    struct Case {
        const char* title;
        const char* item;
        UINT dialog;
        int help;
        const char* page;
    };
    // The two dots in the last page are intended: the topic itself ends in a dot, and ".htm" is
    // added to it.
    const Case cases[] = {
        {"&Options", "&Server...", 115, 1173, "zubo/htm/customizingtheserver.htm"},
        {"&Options", "&Debug...", 104, 1173, "zubo/htm/gettingatrace.htm"},
        {"&Options", "&Connections...", 109, 1173, "zubo/htm/creatingaconnection.htm"},
        {"&Help", "&About Yarlo...", 100, 1173, "zubo/htm/whattodoincaseofproblems..htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        fOpened.clear();
        bool shown = false;
        // The responder answers while the menu command is still running its modal dialog. It
        // refers to locals of this pass, so the previous responder is restored before they go out
        // of scope.
        const TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
            // Any other request is cancelled and leaves shown false, so a wrong dialog fails the
            // check after the menu call.
            if (r.kind != TModalRequest::Dialog || r.id != c.dialog || !r.dialog)
                return IDCANCEL;
            shown = true;
            CWnd* help = r.dialog->GetDlgItem(c.help);
            // A fatal assertion cannot be used in a lambda that returns a value, hence the
            // separate null test before the click.
            EXPECT_NE(help, nullptr);
            if (help && help->GetWidget())
                QTest::mouseClick(help->GetWidget(), Qt::LeftButton);
            return IDCANCEL;
        });
        ChooseMenuItem(fFrame, c.title, c.item);
        SetModalResponder(previous);
        EXPECT_TRUE(shown);
        ASSERT_EQ(fOpened.size(), 1u);
        EXPECT_EQ(fOpened[0], ProgramFolder() + c.page);
        EXPECT_TRUE(IsFile(fOpened[0])) << fOpened[0];
    }
}

// Every help topic named in the program's sources: GetContextHelp("topic"), the HelpTopic()
// answers of the dialogs, and the topics handed to the host dialogs.
std::set<std::string> TopicsInTheSources()
{
    std::set<std::string> topics;
    // The patterns match source text literally, spacing included, so a topic written in another
    // form is not collected. Each captures the topic in group 1; the last one captures both arms
    // of the conditional, in groups 1 and 2.
    const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("GetContextHelp\\(\"([^\"]+)\"\\)")),
        QRegularExpression(QStringLiteral("HelpTopic\\(\\) const(?: override)? \\{ return \"([^\"]+)\"; \\}")),
        QRegularExpression(QStringLiteral("CHostHelpDialog\\([A-Z_0-9]+, \"([^\"]+)\"")),
        QRegularExpression(QStringLiteral("srReplace \\? \"([^\"]+)\" : \"([^\"]+)\"")),
    };
    // The search does not descend into subdirectories, so a nested source folder has to be listed
    // by itself, as platform/ui is.
    for (const char* dir : {"app", "documents", "host", "view", "script", "platform/ui"}) {
        QDirIterator files(QString::fromStdString(SourceFolder() + "/" + dir), {"*.cpp", "*.h"}, QDir::Files);
        while (files.hasNext()) {
            const QString path = files.next();
            // Topics that appear only in unit tests are not ones the program opens.
            if (path.endsWith(QLatin1String("_test.cpp")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpression& pattern : patterns) {
                auto it = pattern.globalMatch(text);
                while (it.hasNext()) {
                    const QRegularExpressionMatch m = it.next();
                    // Group 0 is the whole match, so counting starts at 1. For srReplace ? "a" :
                    // "b" this inserts both a and b.
                    for (int i = 1; i <= m.lastCapturedIndex(); ++i)
                        topics.insert(m.captured(i).toStdString());
                }
            }
        }
    }
    return topics;
}

TEST_F(HelpLive, EveryTopicTheProgramOpensHasAnInstalledPageAndEveryLinkLeadsToAPage)
{
    const std::set<std::string> topics = TopicsInTheSources();
    // The dialogs the person can reach: at least these are among them.
    for (const char* known : {"openingahostfile", "coboltags", "whattodoincaseofproblems.", "hostdirectories",
                              "commonreplaceoperations", "definingthetermsofasearch", "printingonahostprinter1",
                              "printoptionsonalocalprinter", "tabstops", "guidelines"})
        EXPECT_TRUE(topics.count(known)) << known << " was not found in the sources";
    // Together with the known names above, this floor keeps the loop below from passing on an
    // empty or badly shortened set, for instance when the sources are not found.
    EXPECT_GE(topics.size(), 30u);
    for (const std::string& topic : topics) {
        fOpened.clear();
        GetTarnvaleApp().GetContextHelp(topic.c_str());
        // On failure the message carries the last box the program showed, which may say why no
        // page was opened.
        ASSERT_EQ(fOpened.size(), 1u) << topic << ": " << (fBoxes.texts.empty() ? "" : fBoxes.texts.back());
        EXPECT_EQ(fOpened[0], ProgramFolder() + "zubo/htm/" + topic + ".htm");
        EXPECT_TRUE(IsFile(fOpened[0])) << fOpened[0];
    }
    // The pages hold together: a title, and every local link names an installed page.
    const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)\""));
    int pages = 0;
    for (const char* set : {"zubo", "ksldoc"}) {
        QDirIterator files(QString::fromStdString(ProgramFolder() + set), {"*.htm"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            ++pages;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            EXPECT_TRUE(text.contains(QLatin1String("<title>"))) << path.toStdString();
            // The link pattern excludes # and : up to the closing quote, so href="tabs.htm" is
            // checked, while web addresses and links with an anchor, such as href="tabs.htm#top",
            // are passed over entirely.
            auto it = link.globalMatch(text);
            while (it.hasNext()) {
                // Links are resolved against the folder of the page that holds them, not the root
                // of the help set.
                const QString target = QFileInfo(path).absolutePath() + "/" + it.next().captured(1);
                EXPECT_TRUE(QFileInfo(target).isFile()) << path.toStdString() << " links to " << target.toStdString();
            }
        }
    }
    // Each topic has its own page and the index pages come on top, so the count must exceed the
    // topics. It also fails if the folders were empty and the loop checked nothing.
    EXPECT_GT(pages, static_cast<int>(topics.size()));
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(HelpLive, APageThatIsNotInstalledIsReportedAndNothingIsOpened)
{
    TTempFolder empty;
    // The slash is needed here too, as the expected message joins the folder and "zubo/index.htm"
    // with just one.
    GetTarnvaleApp().fRunPath = (empty.Path() + "/").c_str();
    QApplication::setActiveWindow(fFrame->GetWidget());
    QTest::keyClick(fFrame->GetWidget(), Qt::Key_F1);
    EXPECT_TRUE(fOpened.empty());
    ASSERT_EQ(fBoxes.texts.size(), 1u);
    EXPECT_EQ(fBoxes.texts[0],
              "The help page " + empty.Path() + "/zubo/index.htm is not installed, so it cannot be shown.");
}

TEST_F(HelpLive, TipOfTheDayShowsATipOfTheInstalledTipsFile)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    TTempFolder folder;
    const CString savedProfile = app.m_strProfileName;
    // A profile in a new folder holds no earlier settings, so the test can expect the tips from
    // the start of the file. The fixture does not restore this name; the test does so itself.
    app.m_strProfileName = (folder.Path() + "/ZUBO.INI").c_str();
    std::ifstream in(ProgramFolder() + "zubotips.txt");
    ASSERT_TRUE(in.good()) << "no tips file beside the program";
    std::vector<std::string> tips;
    // Blank lines, lines starting with a semicolon and lines starting with a space or tab are not
    // counted as tips, so tips[0] is the first line that starts with other text.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != ';' && line[0] != ' ' && line[0] != '\t')
            tips.push_back(line);
    // The test compares the first tip and the one after it, so two are needed.
    ASSERT_GE(tips.size(), 2u);

    std::vector<std::string> shown;
    // The text is read once as the dialog opens and again after a click on the next-tip button, so
    // one showing adds exactly two entries to shown.
    const TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind != TModalRequest::Dialog || r.id != IDD_TIP || !r.dialog)
            return IDOK;
        shown.push_back(r.dialog->GetDlgItemText(IDC_TIP_TEXT).GetString());
        CWnd* next = r.dialog->GetDlgItem(IDC_TIP_NEXT);
        EXPECT_TRUE(next && next->IsWindowEnabled());
        if (next && next->GetWidget())
            QTest::mouseClick(next->GetWidget(), Qt::LeftButton);
        shown.push_back(r.dialog->GetDlgItemText(IDC_TIP_TEXT).GetString());
        return IDOK;
    });
    ChooseMenuItem(fFrame, "&Help", "&Tip of the Day...");
    SetModalResponder(previous);
    app.m_strProfileName = savedProfile;
    ASSERT_EQ(shown.size(), 2u);
    // Line ends at the end of the displayed text are dropped before comparing, since std::getline
    // has already removed the newline from the expected tips.
    auto trimmed = [](std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    };
    EXPECT_EQ(trimmed(shown[0]), tips[0]);
    EXPECT_EQ(trimmed(shown[1]), tips[1]);
}

} // namespace
