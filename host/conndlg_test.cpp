// The connection list dialog and the password prompt, driven through the modal responder the way
// a user would: typing, choosing, ticking and pressing buttons.
#include "host/conndlg.h"

#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/hostservicestest.h"
#include "host/logindia.h"
#include "platform/ui/cwinapp.h"
#include "resources/dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kName = 1032, kHost = 1035, kType = 1279, kFirewall = 1224, kLogon = 1034, kRemove = 1043,
              kTemporary = 1121;
constexpr int kSession = 1055, kUser = 1033, kAccount = 1039, kGroup = 1041;
constexpr int kPromptSession = 1146, kPromptUser = 1148;

// Keeps each test's state apart: the profile and template file names point into a fresh directory,
// and the template list, which is reached through a global accessor and outlives a test, is
// emptied both before and after. A test either calls RunList with a script or installs its own
// responder and then calls DoConnections or FillPromptedPasswords.
class ConnectionDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/conndlgXXXXXX";
        fDir = ::mkdtemp(dir);
        CWinApp& app = *GetHostServices().Application();
        // The application object is not owned by the fixture, so its profile name is put back in
        // TearDown.
        fSavedProfile = app.m_strProfileName;
        app.m_strProfileName = (fDir + "/tarnvale.ini").c_str();
        // DoConnections writes to this path and FileExists checks the same one; keep the two names
        // equal.
        fServices.fConnTemplateFile = (fDir + "/YRLCONN.DAT").c_str();
        GetConnTemplateList().DeleteAll();
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        GetConnTemplateList().DeleteAll();
        GetHostServices().Application()->m_strProfileName = fSavedProfile;
        std::system(("rm -rf '" + fDir + "'").c_str());
    }
    // Passwords are given in stored form: for MPE that is user;group;account;session, for Unix the
    // session password alone. The returned pointer stays useful after a dialog run, because
    // updating a template edits the listed object in place.
    CConnectionTemplate* Add(const char* name, long type, const char* passwords)
    {
        auto* t = new CConnectionTemplate;
        t->fName = name;
        t->fHostName = "hp3k";
        t->fLogon = "ann.dev";
        t->fType = type;
        t->fPasswords = passwords;
        GetConnTemplateList().Append(t);
        return t;
    }
    // Runs the connection list with the script acting on the dialog; message boxes are recorded
    // and answered OK. The script's return is the button pressed last.
    int RunList(int option, std::function<int(CDialog&)> script)
    {
        // The script runs inside DoModal, while the dialog is open. A message box raised by one of
        // its clicks enters this responder again, nested, and takes the other branch.
        fPrevious = SetModalResponder([this, script](const TModalRequest& r) {
            if (r.kind == TModalRequest::Dialog && r.id == IDD_CONNECTION_LIST)
                return script(*r.dialog);
            // Whatever is not the connection list lands here. The vector is not cleared between
            // runs, so a test that counts boxes over several runs has to clear it first.
            fBoxes.push_back(r.text);
            return IDOK;
        });
        CConnListDialog dialog(option);
        // The result is not simply the button the script returns: it is 0 if nothing was saved,
        // and IDOK after a save even when the script ends with IDCANCEL.
        int result = dialog.DoModal();
        fTemporaryMode = dialog.IsTemporaryMode();
        return result;
    }
    // Goes through the exact text of the entry, so "prod" does not match a longer name that begins
    // with it.
    static int Select(CDialog& d, const char* name)
    {
        int index = d.ComboFindStringExact(kName, name);
        d.ChooseDlgItem(kName, index);
        return index;
    }
    bool FileExists() const
    {
        struct stat st {};
        return ::stat((fDir + "/YRLCONN.DAT").c_str(), &st) == 0;
    }

    std::string fDir;
    // As a member it is constructed before SetUp, which already sets its template file, and it is
    // destroyed only after TearDown.
    THostServicesStandIn fServices;
    CString fSavedProfile;
    std::vector<CString> fBoxes;
    TModalResponder fPrevious;
    BOOL fTemporaryMode = FALSE;
};

// A name may have up to 30 characters: 30 pass and 31 do not. A colon, parentheses, a tab or an
// empty name also keep the button disabled, while trailing blanks are accepted.
TEST_F(ConnectionDialogs, NameRulesDecideWhetherSaveIsOffered)
{
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"prod", true},
        {std::string(30, 'n'), true},
        {std::string(31, 'n'), false},
        {"a:b", false},
        {"dev (old)", false},
        {"trailing   ", true},
        {"", false},
        {"tab\there", false},
    };
    for (const Case& c : cases) {
        RunList(0, [&](CDialog& d) {
            // Host and logon are filled in as well, so that the name alone decides whether the
            // button is enabled.
            d.TypeDlgItemText(kName, c.name.c_str());
            d.TypeDlgItemText(kHost, "hp3k");
            d.TypeDlgItemText(kLogon, "ann");
            EXPECT_EQ(d.IsDlgItemEnabled(IDOK), c.ok) << "'" << c.name << "'";
            // The caption is "&Add" because the typed name matches no listed template; selecting
            // an existing one gives "&Update".
            EXPECT_EQ(d.GetDlgItemText(IDOK), "&Add");
            return IDCANCEL;
        });
    }
}

TEST_F(ConnectionDialogs, UnchangedSelectionOffersRemoveButNotSave)
{
    // The trailing semicolon leaves the fourth field, the session password, empty. That is why its
    // edit shows blank below while the user edit shows the mask.
    Add("prod", kTemplateTypeMPERemote, "upw;gpw;apw;");
    int result = RunList(0, [&](CDialog& d) {
        Select(d, "prod");
        EXPECT_FALSE(d.IsDlgItemEnabled(IDOK));
        EXPECT_TRUE(d.IsDlgItemEnabled(kRemove));
        EXPECT_EQ(d.GetDlgItemText(IDOK), "&Update");
        EXPECT_EQ(d.GetDlgItemText(kUser), "!!!!!!!!");   // stored passwords are never shown
        EXPECT_EQ(d.GetDlgItemText(kSession), "");
        // One edit swaps the two buttons: there is now something to save, and Remove is offered
        // only while the selection is unchanged.
        d.TypeDlgItemText(kHost, "hp3k-b");
        EXPECT_TRUE(d.IsDlgItemEnabled(IDOK));
        EXPECT_FALSE(d.IsDlgItemEnabled(kRemove));
        return IDCANCEL;
    });
    EXPECT_EQ(result, 0);   // nothing saved
    // Typing changes only the controls; the listed template is written when the save button is
    // pressed.
    EXPECT_EQ(GetConnTemplateList().GetAt(0)->fHostName, "hp3k");
}

TEST_F(ConnectionDialogs, UpdatingKeepsUntouchedPasswordsAndTakesFirewallAsDirect)
{
    CConnectionTemplate* t = Add("prod", kTemplateTypeMPERemote, "upw;gpw;apw;spw");
    int result = RunList(0, [&](CDialog& d) {
        Select(d, "prod");
        // The text equals the mask, so comparing texts could not tell the two apart. Typing is
        // what ends the edit's "unchanged" state, and the eight marks are then saved literally.
        d.TypeDlgItemText(kAccount, "!!!!!!!!");   // typed by the user: a real password now
        d.ClickDlgItem(kFirewall);
        d.ClickDlgItem(IDOK);
        EXPECT_EQ(d.GetDlgItemText(IDCANCEL), "&Done");
        EXPECT_EQ(d.GetDefID(), IDCANCEL);
        return IDCANCEL;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(t->fType, kTemplateTypeMPEDirect);
    // Only the third field, the account, changed from "apw" to the typed marks. The other three
    // edits still held the mask, so their stored values were kept instead of the mask text.
    EXPECT_EQ(t->fPasswords, "upw;gpw;!!!!!!!!;spw");
    EXPECT_EQ(GetHostServices().Application()->GetProfileString("Settings", "LastConnTemplate", ""), "prod");
    EXPECT_TRUE(fBoxes.empty());
}

// Limits are 8 characters for the user, group and account passwords and 16 for the session, so the
// cases use 9 and 17. The session password is tested for a semicolon but not for a comma, since it
// is not part of the comma-joined logon.
TEST_F(ConnectionDialogs, OverlongPasswordsAreRefusedAndChangeNothing)
{
    struct Case {
        int edit;
        const char* typed;
        const char* message;
    } cases[] = {
        {kUser, "123456789", "User password may not be longer than 8 characters."},
        {kGroup, "123456789", "Group password may not be longer than 8 characters."},
        {kAccount, "123456789", "Account password may not be longer than 8 characters."},
        {kSession, "12345678901234567", "Session password may not be longer than 16 characters"},
        // The logon joins these three with commas.
        {kUser, "ab,c", "User, account and group passwords may not contain a comma."},
        {kGroup, ",", "User, account and group passwords may not contain a comma."},
        {kAccount, "abc,", "User, account and group passwords may not contain a comma."},
        // The template keeps the four joined with semicolons.
        {kUser, "a;b", "Passwords may not contain a semicolon."},
        {kGroup, ";", "Passwords may not contain a semicolon."},
        {kAccount, "ab;", "Passwords may not contain a semicolon."},
        {kSession, "se;ssion", "Passwords may not contain a semicolon."},
    };
    // One template serves all the cases, which works only because each refusal leaves it exactly
    // as it was.
    CConnectionTemplate* t = Add("prod", kTemplateTypeMPERemote, "u;g;a;s");
    for (const Case& c : cases) {
        fBoxes.clear();
        int result = RunList(0, [&](CDialog& d) {
            Select(d, "prod");
            // A valid change goes along with the bad password, to show that a refusal holds back
            // the whole update and not just the password.
            d.TypeDlgItemText(kHost, "other");
            d.TypeDlgItemText(c.edit, c.typed);
            d.ClickDlgItem(IDOK);
            EXPECT_EQ(d.GetDlgItemText(IDCANCEL), "Cancel");   // still open, nothing saved
            return IDCANCEL;
        });
        EXPECT_EQ(result, 0);
        ASSERT_EQ(fBoxes.size(), 1u);
        EXPECT_EQ(fBoxes[0], c.message);
        EXPECT_EQ(t->fPasswords, "u;g;a;s");
        EXPECT_EQ(t->fHostName, "hp3k");
    }
}

TEST_F(ConnectionDialogs, AddingAndRemovingRewriteTheFileOnlyWhenSomethingChanged)
{
    // Cancelling at once makes the dialog return 0, and DoConnections then leaves the file alone.
    fPrevious = SetModalResponder([](const TModalRequest&) { return IDCANCEL; });
    DoConnections(0);
    EXPECT_FALSE(FileExists());   // closed without a change: not rewritten

    SetModalResponder([](const TModalRequest& r) {
        CDialog& d = *r.dialog;
        d.TypeDlgItemText(kName, "newhost");
        d.ChooseDlgItem(kType, d.ComboFindStringExact(kType, "Unix"));
        d.TypeDlgItemText(kHost, "box");
        d.TypeDlgItemText(kLogon, "ann");
        d.TypeDlgItemText(kSession, "secret");
        d.ClickDlgItem(IDOK);
        // The combo box is refilled while the dialog stays open, so the new name can be selected
        // without reopening it.
        EXPECT_EQ(d.ComboFindStringExact(kName, "newhost") >= 0, true);
        return IDCANCEL;
    });
    DoConnections(0);
    ASSERT_EQ(GetConnTemplateList().GetCount(), 1);
    CConnectionTemplate* made = GetConnTemplateList().GetAt(0);
    EXPECT_EQ(made->fType, kTemplateTypeHPUX);
    // A Unix template stores its single password bare, without separators.
    EXPECT_EQ(made->fPasswords, "secret");
    EXPECT_TRUE(FileExists());

    ::unlink((fDir + "/YRLCONN.DAT").c_str());
    // The file from the previous step has just been deleted, so finding it again at the end proves
    // that the removal wrote it, even though the list is then empty.
    SetModalResponder([](const TModalRequest& r) {
        CDialog& d = *r.dialog;
        Select(d, "newhost");
        d.ClickDlgItem(kRemove);
        EXPECT_EQ(d.ComboFindStringExact(kName, "newhost"), CB_ERR);
        EXPECT_EQ(d.GetDlgItemText(IDCANCEL), "&Done");
        return IDCANCEL;
    });
    DoConnections(0);
    EXPECT_EQ(GetConnTemplateList().GetCount(), 0);
    EXPECT_TRUE(FileExists());
}

// For each password, ticking its prompt box disables the edit, and text in the edit disables the
// box, so a password is either stored or asked for. Clearing one side frees the other. The type
// also decides which rows are visible and whether the logon label reads "Login:" or "Hello:".
TEST_F(ConnectionDialogs, PromptBoxesAndPasswordEditsLockEachOther)
{
    Add("unix", kTemplateTypeHPUX, "");
    RunList(0, [&](CDialog& d) {
        Select(d, "unix");
        EXPECT_FALSE(d.IsDlgItemVisible(kUser));
        EXPECT_EQ(d.GetDlgItemText(1065), "Login:");
        d.ClickDlgItem(kPromptSession);
        EXPECT_FALSE(d.IsDlgItemEnabled(kSession));
        d.ClickDlgItem(kPromptSession);
        EXPECT_TRUE(d.IsDlgItemEnabled(kSession));
        d.TypeDlgItemText(kSession, "x");
        EXPECT_FALSE(d.IsDlgItemEnabled(kPromptSession));
        d.TypeDlgItemText(kSession, "");
        EXPECT_TRUE(d.IsDlgItemEnabled(kPromptSession));
        d.ChooseDlgItem(kType, d.ComboFindStringExact(kType, "MPE"));
        EXPECT_TRUE(d.IsDlgItemVisible(kUser));
        EXPECT_EQ(d.GetDlgItemText(1065), "Hello:");
        EXPECT_TRUE(d.IsDlgItemEnabled(IDOK));   // the type changed
        return IDCANCEL;
    });
}

TEST_F(ConnectionDialogs, TemporaryTemplatesAreNumberedAndNeverSaved)
{
    std::vector<CString> names;
    // Two runs are needed to see the number advance; the first template stays in the list, so the
    // second is found at index 1.
    for (int run = 0; run < 2; ++run) {
        int result = RunList(1, [&](CDialog& d) {
            EXPECT_TRUE(d.IsDlgItemVisible(kTemporary));
            d.ClickDlgItem(kTemporary);
            // The name cannot be typed because it is generated from the counter, the logon and the
            // host.
            EXPECT_FALSE(d.IsDlgItemEnabled(kName));
            EXPECT_EQ(d.GetDlgItemText(IDOK), "&Save");
            d.TypeDlgItemText(kHost, "hp3k");
            d.TypeDlgItemText(kLogon, "ann.dev");
            d.ClickDlgItem(IDOK);
            return IDCANCEL;
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_TRUE(fTemporaryMode);
        CConnTemplateList& list = GetConnTemplateList();
        ASSERT_EQ(list.GetCount(), run + 1);
        EXPECT_TRUE(list.GetAt(run)->fTemporary);
        names.push_back(list.GetAt(run)->fName);
    }
    // "(Temporary " is 11 characters long, so Mid(11) starts at the number and atol stops at the
    // closing parenthesis. The start value is read and not assumed, because the counter is static
    // and lasts for the program run: if the first name holds 3, the second must hold 4.
    long first = std::atol(names[0].Mid(11));
    EXPECT_EQ(names[0], CString("(Temporary " + std::to_string(first) + ") ann.dev on hp3k"));
    EXPECT_EQ(names[1], CString("(Temporary " + std::to_string(first + 1) + ") ann.dev on hp3k"));
    RunList(0, [](CDialog& d) {
        EXPECT_EQ(d.ComboGetCount(kName), 0);   // temporary templates are not listed
        return IDCANCEL;
    });
}

TEST_F(ConnectionDialogs, PasswordPromptAsksOnlyForPromptedPasswords)
{
    CConnectionTemplate t;
    t.fHostName = "hp3k";
    t.fLogon = "ann.dev";
    t.fType = kTemplateTypeMPERemote;
    t.fPasswords = "old;oldg;olda;olds";
    // PU and PG ask for the user and group passwords only, so the account and session rows are
    // missing from the prompt and their stored values must survive.
    t.SetFlag("PU", TRUE);
    t.SetFlag("PG", TRUE);
    fPrevious = SetModalResponder([](const TModalRequest& r) {
        CDialog& d = *r.dialog;
        EXPECT_EQ(r.id, IDD_PASSWORD_PROMPT);
        EXPECT_EQ(d.GetDlgItemText(1056), "ann.dev on hp3k");
        EXPECT_FALSE(d.HasDlgItem(1152));   // session row removed
        EXPECT_FALSE(d.HasDlgItem(1154));   // account row removed
        EXPECT_TRUE(d.HasDlgItem(1153));
        EXPECT_TRUE(d.HasDlgItem(1147));
        // The two rows left move up, the buttons follow, the dialog shrinks.
        EXPECT_LT(d.GetDlgItemRect(1153).top, d.GetDlgItemRect(1147).top);
        EXPECT_LT(d.GetDlgItemRect(1147).bottom, d.GetDlgItemRect(IDOK).top);
        // Integer division makes this bound 157 and the next one 191. The buttons must lie above
        // the first and the dialog must be shorter than the second, yet still reach below the
        // buttons.
        EXPECT_LT(d.GetDlgItemRect(IDOK).top, 97 * 13 / 8);
        EXPECT_LT(d.GetDialogSize().cy, 118 * 13 / 8);
        EXPECT_GT(d.GetDialogSize().cy, d.GetDlgItemRect(IDOK).bottom);
        d.TypeDlgItemText(1153, "newu");
        d.TypeDlgItemText(1147, "newg");
        return IDOK;
    });
    EXPECT_TRUE(t.FillPromptedPasswords());
    // The typed values replace fields one and two, and the fields that were not prompted are
    // carried over.
    EXPECT_EQ(t.fPasswords, "newu;newg;olda;olds");

    SetModalResponder([](const TModalRequest&) { return IDCANCEL; });
    // Cancelling returns false and keeps the passwords from the last successful prompt.
    EXPECT_FALSE(t.FillPromptedPasswords());
    EXPECT_EQ(t.fPasswords, "newu;newg;olda;olds");

    // A comma in a prompted MPE password is refused and the dialog stays open.
    std::vector<CString> boxes;
    // Clicking OK below raises the message box from inside this same responder, so the kind is
    // tested before the dialog is touched.
    SetModalResponder([&boxes](const TModalRequest& r) {
        if (r.kind != TModalRequest::Dialog) {
            boxes.push_back(r.text);
            return IDOK;
        }
        r.dialog->TypeDlgItemText(1153, "new,u");
        r.dialog->TypeDlgItemText(1147, "g");
        r.dialog->ClickDlgItem(IDOK);
        EXPECT_TRUE(r.dialog->HasDlgItem(1153));   // still open
        return IDCANCEL;
    });
    EXPECT_FALSE(t.FillPromptedPasswords());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "User, account and group passwords may not contain a comma.");
    EXPECT_EQ(t.fPasswords, "newu;newg;olda;olds");

    // So is a semicolon: the stored form joins the four passwords with them.
    boxes.clear();
    SetModalResponder([&boxes](const TModalRequest& r) {
        if (r.kind != TModalRequest::Dialog) {
            boxes.push_back(r.text);
            return IDOK;
        }
        r.dialog->TypeDlgItemText(1153, "u");
        r.dialog->TypeDlgItemText(1147, "a;b");
        r.dialog->ClickDlgItem(IDOK);
        EXPECT_TRUE(r.dialog->HasDlgItem(1153));   // still open
        return IDCANCEL;
    });
    EXPECT_FALSE(t.FillPromptedPasswords());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Passwords may not contain a semicolon.");
    EXPECT_EQ(t.fPasswords, "newu;newg;olda;olds");

    // No type is set here, and the prompt treats the template like a Unix one: a single password,
    // stored whole.
    CConnectionTemplate unix;
    unix.fPasswords = "keep";
    EXPECT_TRUE(unix.FillPromptedPasswords());   // nothing prompted: no dialog at all
    unix.SetFlag("PS", TRUE);
    SetModalResponder([](const TModalRequest& r) {
        EXPECT_EQ(r.dialog->GetDlgItemText(1148), "Password:");
        r.dialog->TypeDlgItemText(1152, "ty,ped");   // an HP-UX password may hold a comma
        return IDOK;
    });
    EXPECT_TRUE(unix.FillPromptedPasswords());
    EXPECT_EQ(unix.fPasswords, "ty,ped");
    // The prompt flag stays set after a successful fill, so the next call asks again and replaces
    // the earlier answer.
    SetModalResponder([](const TModalRequest& r) {
        r.dialog->TypeDlgItemText(1152, "ty;ped");   // and a semicolon: it is stored alone
        return IDOK;
    });
    EXPECT_TRUE(unix.FillPromptedPasswords());
    EXPECT_EQ(unix.fPasswords, "ty;ped");
}

} // namespace

namespace {

// Uses no fixture, so it has to restore the previous responder itself at the end. The two root
// edits, 1194 and 1014, come back as fPublicRoot and fUserRoot.
TEST(ConnectionDetails, WebSettingsComeBackOnlyAfterAChange)
{
    TModalResponder previous = SetModalResponder([](const TModalRequest& r) {
        CDialog& d = *r.dialog;
        EXPECT_EQ(r.caption, "prod");
        EXPECT_FALSE(d.IsDlgItemEnabled(1194));
        // Ticking the web server box is what enables the root edit, so this click has to come
        // before the typing.
        d.ClickDlgItem(1193);
        EXPECT_TRUE(d.IsDlgItemEnabled(1194));
        d.TypeDlgItemText(1194, "/var/www");
        d.TypeDlgItemText(1014, "~/public_html");
        return IDOK;
    });
    CConnectionDetailsDialog details("prod");
    EXPECT_EQ(details.DoModal(), IDOK);
    EXPECT_TRUE(details.fChanged);
    EXPECT_TRUE(details.fWebServer);
    EXPECT_EQ(details.fPublicRoot, "/var/www");
    EXPECT_EQ(details.fUserRoot, "~/public_html");

    SetModalResponder([](const TModalRequest&) { return IDOK; });
    CConnectionDetailsDialog untouched("prod");
    // The fields are input as well as output and must be set before DoModal. Pressing OK without
    // touching anything leaves fChanged false and the root as it was given.
    untouched.fPublicRoot = "/keep";
    EXPECT_EQ(untouched.DoModal(), IDOK);
    EXPECT_FALSE(untouched.fChanged);
    EXPECT_EQ(untouched.fPublicRoot, "/keep");
    SetModalResponder(previous);
}

} // namespace
