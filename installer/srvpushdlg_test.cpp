// The installer's dialog: the MPE logon and job line it builds, the job file it writes, the
// logon fields it refuses, and a whole run driven through the modal responder the way a user
// would, grabbed to a PNG.
#include "installer/srvpushdlg.h"

#include "installer/ftptestserver.h"
#include "installer/srvpushres.h"
#include "platform/ui/cmenu.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace ftptest;

// One row of the table: the fields typed into the dialog, then the two strings expected from them.
// The user, account and group names are not in the row because OnInitDialog sets them to MANAGER,
// SYS and PUB. The session name and password may change only the logon; the job line leaves them
// out.
struct TLogonCase {
    const char* session;
    const char* sessionPassword;
    const char* userPassword;
    const char* accountPassword;
    const char* groupPassword;
    const char* logon;
    const char* jobLine;
};

TEST(SrvpushLogon, BuildsTheFtpLogonAndTheJobLineFromTheFields)
{
    // An empty password drops its slash as well, so the fifth row, with only APW, gives
    // MANAGER.SYS/APW,PUB and not MANAGER/.SYS/APW,PUB/.
    const TLogonCase cases[] = {
        {"", "", "", "", "", "MANAGER.SYS,PUB", "!job kwminst,MANAGER.SYS,PUB\n"},
        {"INST", "", "", "", "", "INST,MANAGER.SYS,PUB", "!job kwminst,MANAGER.SYS,PUB\n"},
        // A session password without a session name still goes in front of the user.
        {"", "SPW", "", "", "", "/SPWMANAGER.SYS,PUB", "!job kwminst,MANAGER.SYS,PUB\n"},
        {"INST", "SPW", "UPW", "APW", "GPW", "INST/SPW,MANAGER/UPW.SYS/APW,PUB/GPW",
         "!job kwminst,MANAGER/UPW.SYS/APW,PUB/GPW\n"},
        {"", "", "", "APW", "", "MANAGER.SYS/APW,PUB", "!job kwminst,MANAGER.SYS/APW,PUB\n"},
    };
    for (const TLogonCase& c : cases) {
        SCOPED_TRACE(c.logon);
        CSrvpushDlg d;
        // Called directly, since no window is opened here. It must come before the assignments, as
        // it fills in the fixed names that both strings are built from.
        ASSERT_TRUE(d.OnInitDialog());
        d.fMpeSessionName = c.session;
        d.fMpeSessionPassword = c.sessionPassword;
        d.fMpeUserPassword = c.userPassword;
        d.fMpeAccountPassword = c.accountPassword;
        d.fMpeGroupPassword = c.groupPassword;
        EXPECT_EQ(d.GetMpeLogon(), c.logon);
        EXPECT_EQ(d.GetMpeJobLine(), c.jobLine);
    }
}

TEST(SrvpushJobFile, HoldsTheJobLineAndTheWholeTemplateReadableByItsOwnerOnly)
{
    TTempFolder folder;
    std::string source = folder.Path() + "/src/";
    ASSERT_EQ(std::system(("mkdir -p '" + source + "server/mpe'").c_str()), 0);
    // 200 bytes: two whole 80-byte blocks and a shorter tail.
    std::string job;
    // A line feed falls at 39, 79, 119, 159 and 199, so two of them are the last byte of an
    // 80-byte block and the last one ends the file. The letters repeat every 26 bytes, out of step
    // with the 40-byte lines, so a lost or repeated block shows in the comparison.
    for (int i = 0; i < 200; ++i)
        job += i % 40 == 39 ? '\n' : static_cast<char>('a' + i % 26);
    WriteFile(source + "server/mpe/kwminst", job);
    CSrvpushDlg d;
    ASSERT_TRUE(d.OnInitDialog());
    d.fMpeUserPassword = "UPW";
    std::string work = folder.Path() + "/";
    ASSERT_TRUE(d.WriteMpeJobFile(source.c_str(), work.c_str()));
    EXPECT_EQ(ReadFile(work + "mpejob"), "!job kwminst,MANAGER/UPW.SYS,PUB\n" + job);
    // The job line carries the passwords in plain text, UPW here, so nobody but the owner may read
    // the file.
    EXPECT_EQ(Mode(work + "mpejob"), 0600);

    // Without a template there is no job file.
    ::unlink((work + "mpejob").c_str());
    // The work folder is given as the source folder because it has no server/mpe/kwminst below it.
    // The file of the first call had to be removed first, or the check after this one would find
    // it.
    EXPECT_FALSE(d.WriteMpeJobFile(work.c_str(), work.c_str()));
    EXPECT_FALSE(Exists(work + "mpejob"));
}

TEST(SrvpushCommandLine, GivesTheSourceAndWorkFoldersEndingInASlash)
{
    // Each row holds the command line, the source folder and the work folder. A run of separators
    // counts as one, a missing folder stays empty and gets no slash, and a third token is ignored.
    const char* const cases[][3] = {
        {"", "", ""},
        {"/src/ /work/", "/src/", "/work/"},
        {"/src,/work", "/src/", "/work/"},
        {"\t /src \n\n /work ,", "/src/", "/work/"},
        {"/src", "/src/", ""},
        {"a b c", "a/", "b/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        CString source, work;
        SplitSrvpushCommandLine(c[0], source, work);
        EXPECT_EQ(source, c[1]);
        EXPECT_EQ(work, c[2]);
    }
}

// Runs the dialog without a user. Answer installs a modal responder, DoModal then calls the test's
// script with the open dialog, and the script types, clicks and copies out what the test checks
// after the dialog has closed. Message boxes raised by a click reach the same responder while the
// script is still running.
class SrvpushDialog : public ::testing::Test {
protected:
    void TearDown() override { SetModalResponder(fPrevious); }
    // Message boxes are recorded, with whether Exit could be pressed meanwhile, and answered OK;
    // the dialog is handled by script.
    void Answer(std::function<int(CDialog&)> script)
    {
        fPrevious = SetModalResponder([this, script](const TModalRequest& r) {
            if (r.kind == TModalRequest::Dialog && r.id == IDD_SRVPUSH_DIALOG) {
                // Kept because a message box arrives as a request of its own, and the responder
                // then has to ask this dialog whether Exit is enabled.
                fDialog = r.dialog;
                return script(*r.dialog);
            }
            fBoxes.push_back(r.text.GetString());
            fExitEnabledDuringBox = fDialog && fDialog->IsDlgItemEnabled(IDC_EXIT);
            return IDOK;
        });
    }
    // Copies the texts out of the list control, so that a test can compare them after DoModal has
    // returned.
    static std::vector<std::string> Lines(CDialog& d)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < d.ListGetCount(IDC_STEP_LIST); ++i)
            lines.push_back(d.ListGetText(IDC_STEP_LIST, i).GetString());
        return lines;
    }
    static void Grab(CDialog& d, const char* name)
    {
        // Beside the build's binaries, never in the source tree.
        const char* binary = std::getenv("TARNVALE_BINARY_DIR");
        QString folder = (binary ? QString::fromLocal8Bit(binary) : QCoreApplication::applicationDirPath()) +
                         "/test-artifacts";
        QDir().mkpath(folder);
        // Gives the widget the size its layout asks for before the picture is taken.
        d.GetWidget()->adjustSize();
        EXPECT_TRUE(d.GetWidget()->grab().save(folder + "/" + name));
    }
    TModalResponder fPrevious;
    std::vector<std::string> fBoxes;
    CDialog* fDialog = nullptr;
    // Starts true so that a test expecting false fails when no message box came up at all.
    bool fExitEnabledDuringBox = true;
};

// Both hosts are filled in, so the missing ticks are the only reason to do nothing. An attempt to
// connect would show up as a line in the list, a message box or an error state.
TEST_F(SrvpushDialog, WithNoHostTickedInstallDoesNothing)
{
    std::vector<std::string> lines;
    Answer([&](CDialog& d) {
        d.TypeDlgItemText(IDC_HPUX_HOST, "127.0.0.1:1");
        d.TypeDlgItemText(IDC_MPE_HOST, "127.0.0.1:1");
        d.ClickDlgItem(IDC_INSTALL_SERVER);
        lines = Lines(d);
        return IDC_EXIT;
    });
    CSrvpushDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(fBoxes.empty());
    EXPECT_EQ(dialog.fErrorState, kInstallOK);
}

// Names or passwords that would reshape the logon or the job line are refused before any
// connection is tried.
TEST_F(SrvpushDialog, RefusesMpeFieldsWithCharactersOutsideMpeNames)
{
    // Each row breaks one rule: a separator of the logon inside a field, a blank, or nine
    // characters where eight are allowed. 1ST is short and holds only letters and digits, so its
    // refusal shows that a name may not begin with a digit.
    const std::pair<int, const char*> cases[] = {
        {IDC_MPE_SESSION, "A,B"},          {IDC_MPE_SESSION, "1ST"},
        {IDC_MPE_SESSION_PASSWORD, "a/b"}, {IDC_MPE_USER_PASSWORD, "x.y"},
        {IDC_MPE_ACCOUNT_PASSWORD, "p;q"}, {IDC_MPE_GROUP_PASSWORD, "NINECHARS"},
        {IDC_MPE_GROUP_PASSWORD, "a b"},
    };
    for (const auto& [id, text] : cases) {
        SCOPED_TRACE(text);
        // The fixture lives through all rows, so the boxes of the row before must go for the count
        // of one to hold.
        fBoxes.clear();
        std::vector<std::string> lines;
        // The names of a structured binding cannot be captured directly in C++17, so they are
        // copied into captures of their own.
        Answer([&, id = id, text = text](CDialog& d) {
            d.ClickDlgItem(IDC_INSTALL_MPE);
            d.TypeDlgItemText(IDC_MPE_HOST, "127.0.0.1:1");
            d.TypeDlgItemText(id, text);
            d.ClickDlgItem(IDC_INSTALL_SERVER);
            lines = Lines(d);
            return IDC_EXIT;
        });
        CSrvpushDlg dialog;
        dialog.DoModal();
        // A refused field gives the same first line and the same error state as a failed
        // connection. Only the reason in the second line proves that the field was refused.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Error Connecting to : 127.0.0.1:1");
        EXPECT_EQ(lines[1].rfind("Error reported as : The MPE ", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find("may hold only letters and digits, at most 8"), std::string::npos) << lines[1];
        EXPECT_EQ(dialog.fErrorState, kConnectFailed);
        ASSERT_EQ(fBoxes.size(), 1u);
    }
}

TEST_F(SrvpushDialog, InstallsOnHpuxThenReportsAWrongPasswordOnTheNextPress)
{
    TFtpServer server({});
    TTempFolder work;
    bool disabledFieldsShown = false, exitEnabledAfter = false;
    std::vector<std::string> first, second;
    // A value the run cannot produce, so that the check for 0 fails if the script never got this
    // far.
    size_t boxesAfterFirst = 99;
    Answer([&](CDialog& d) {
        disabledFieldsShown = d.GetDlgItemText(IDC_HPUX_USER) == "root" && !d.IsDlgItemEnabled(IDC_HPUX_USER) &&
                              d.GetDlgItemText(IDC_MPE_USER) == "MANAGER" && d.GetDlgItemText(IDC_MPE_ACCOUNT) == "SYS" &&
                              d.GetDlgItemText(IDC_MPE_GROUP) == "PUB" && !d.IsDlgItemVisible(IDC_FTP_CONTROL);
        d.ClickDlgItem(IDC_INSTALL_HPUX);
        d.TypeDlgItemText(IDC_HPUX_HOST, server.Address().c_str());
        d.TypeDlgItemText(IDC_HPUX_PASSWORD, "secret");
        d.ClickDlgItem(IDC_INSTALL_SERVER);
        first = Lines(d);
        boxesAfterFirst = fBoxes.size();
        d.TypeDlgItemText(IDC_HPUX_PASSWORD, "wrong");
        d.ClickDlgItem(IDC_INSTALL_SERVER);
        second = Lines(d);
        exitEnabledAfter = d.IsDlgItemEnabled(IDC_EXIT);
        Grab(d, "srvpush_dialog.png");
        return IDC_EXIT;
    });
    CSrvpushDlg dialog;
    // The blank separates the two folders, so neither path may contain one. The work folder is
    // passed without its slash, which the splitting adds.
    dialog.fCommandLine = (FixtureFolder() + " " + work.Path()).c_str();
    EXPECT_EQ(dialog.DoModal(), IDOK);
    server.Stop();

    EXPECT_TRUE(disabledFieldsShown);
    EXPECT_EQ(boxesAfterFirst, 0u);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "Connected to: " + server.Address());
    EXPECT_EQ(first.back(), "Completed installing HPUX Server");
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the contents of both
    // files.
    EXPECT_TRUE(ReadFile(server.Home() + "/opt/falbrin/bin/yarlo") == ReadFile(FixtureFolder() + "server/hpux/bin/yarlo")) << "differs: " << server.Home() + "/opt/falbrin/bin/yarlo";

    // The list keeps the first run's lines; the second adds the two connection error lines.
    ASSERT_EQ(second.size(), first.size() + 2);
    EXPECT_EQ(second[first.size()], "Error Connecting to : " + server.Address());
    EXPECT_EQ(second[first.size() + 1], "Error reported as : Login failed: 530 Authentication failed.");
    ASSERT_EQ(fBoxes.size(), 1u);
    EXPECT_EQ(fBoxes[0].rfind("A connection error occurred", 0), 0u);
    // Exit has to be disabled while the error box is up, or the dialog could be closed in the
    // middle of an installation, and enabled again once the run is over.
    EXPECT_FALSE(fExitEnabledDuringBox);
    EXPECT_TRUE(exitEnabledAfter);
}

// Alt+Space on the dialog opens its system menu; its last item, after a separator, opens the
// about box, whose OK button closes it and leaves the dialog open.
TEST_F(SrvpushDialog, TheSystemMenuOpensTheAboutBox)
{
    std::vector<std::string> items;
    std::vector<UINT> aboutOpened;
    bool aboutShown = false, dialogStillOpen = false;
    CString aboutCaption;
    // Plays the user at the popup menu: it notes every item, with a dash for a separator, and
    // returns the id of the about item. If that item is missing it returns 0 and the about box is
    // not asked for.
    const TPopupMenuResponder previousPopup = SetPopupMenuResponderForTesting([&](const CMenu& menu, int, int) {
        UINT chosen = 0;
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            CString text;
            menu.GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
            items.push_back(menu.IsSeparator(i) ? "-" : text.GetString());
            if (text == "&About Deplara...")
                chosen = menu.GetMenuItemID(i);
        }
        return chosen;
    });
    // Answer is not used here because it would take the about box for a message box. The previous
    // responder still goes into fPrevious, so TearDown puts it back.
    fPrevious = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::Dialog && r.id == IDD_SRVPUSH_ABOUT) {
            aboutOpened.push_back(r.id);
            aboutCaption = r.caption;
            CDialog& about = *r.dialog;
            about.GetWidget()->adjustSize();
            const QImage image = about.GetWidget()->grab().toImage();
            aboutShown = !image.isNull() && image.width() > 200;
            Grab(about, "srvpush_about.png");
            // The click goes to the real button widget, so the check that follows covers the way
            // from the button to the end of the box, which the returned IDOK alone would not.
            auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(IDOK)->GetWidget());
            EXPECT_NE(ok, nullptr);
            if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
            EXPECT_TRUE(about.IsEnded());
            return IDOK;
        }
        if (r.kind == TModalRequest::Dialog && r.id == IDD_SRVPUSH_DIALOG) {
            QTest::keyClick(r.dialog->GetWidget(), Qt::Key_Space, Qt::AltModifier);
            // Asked of the main dialog, since ending the about box must not end the dialog below
            // it.
            dialogStillOpen = !r.dialog->IsEnded();
            return IDC_EXIT;
        }
        fBoxes.push_back(r.text.GetString());
        return IDOK;
    });
    CSrvpushDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // TearDown restores only the modal responder. This one refers to locals of the test and has to
    // be taken out before they go.
    SetPopupMenuResponderForTesting(previousPopup);
    EXPECT_EQ(items, (std::vector<std::string>{"&Close", "-", "&About Deplara..."}));
    EXPECT_EQ(aboutOpened, std::vector<UINT>{IDD_SRVPUSH_ABOUT});
    EXPECT_EQ(aboutCaption, "About srvpush");
    EXPECT_TRUE(aboutShown);
    EXPECT_TRUE(dialogStillOpen);
    EXPECT_TRUE(fBoxes.empty());
}

} // namespace
