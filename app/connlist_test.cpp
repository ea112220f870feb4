// The template list members, the live connection list and the menus built from both.
#include "host/connlist.h"

#include "app/tarnvaleapp.h"
#include "host/conntmpl.h"
#include "documents/commands.h"
#include "host/ksvrconn.h"
#include "platform/ui/cdialog.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A live connection over one end of a socket pair; the test keeps the other end.
struct TLiveConnection {
    // fds[0] goes to the connection and fds[1] stays here as the peer, so a test can watch from
    // outside what happens to the socket.
    explicit TLiveConnection(const char* name)
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peer = fds[1];
        connection = new CKServerConnection(static_cast<SOCKET>(fds[0]));
        CConnectionTemplate t;
        t.fName = name;
        EXPECT_TRUE(connection->Commence(name, &t));
    }
    // The application has to drop the connection before it is freed, or its list would keep a
    // pointer to deleted memory.
    ~TLiveConnection()
    {
        if (connection) {
            GetTarnvaleApp().DeleteConnection(connection);
            delete connection;
        }
        ::close(peer);
    }
    CKServerConnection* connection = nullptr;
    int peer = -1;
};

// Reads by position, because a test checks the order of the items as well as their identifiers.
CString Text(const CMenu& menu, int position)
{
    CString text;
    menu.GetMenuString(static_cast<UINT>(position), text, MF_BYPOSITION);
    return text;
}

// Gives each test started sockets and an empty template list. The list is shared by the whole
// process, so it is cleared before and after.
class LiveConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        GetConnTemplateList().DeleteAll();
    }
    void TearDown() override
    {
        GetConnTemplateList().DeleteAll();
        WSACleanup();
    }
    // The order of the names matters: an item's identifier comes from its template's place in the
    // list, counted from 1.
    void AddTemplates(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            auto* t = new CConnectionTemplate;
            t->fName = name;
            GetConnTemplateList().Append(t);
        }
    }
};

// Shows that sorting moves only the items, not their identifiers. In byte order "A" (65) comes
// before "a" (97) and "b" (98), so "beta", appended first, is shown last but keeps 0xA200 + 1.
TEST_F(LiveConnections, TemplateMenusSortByBytesButKeepListIdentifiers)
{
    EXPECT_EQ(CreateConnectionTemplateMenu(0xA200, 207), nullptr);   // no templates, no menu

    AddTemplates({"beta", "Alpha", "alpha"});
    // A live connection of the same name puts the check mark on "beta".
    TLiveConnection live("beta");
    std::unique_ptr<CMenu> menu(CreateConnectionTemplateMenu(0xA200, 207));
    ASSERT_TRUE(menu);
    // The item for a new file, a separator and three templates.
    ASSERT_EQ(menu->GetMenuItemCount(), 5);
    EXPECT_EQ(Text(*menu, 0), "New remote file...");
    EXPECT_EQ(menu->GetMenuItemID(0), 0xA200u);
    EXPECT_EQ(menu->GetMenuState(1, MF_BYPOSITION), MF_SEPARATOR);
    struct Expected {
        const char* text;
        UINT id;
        BOOL checked;
    } expected[] = {{"Alpha", 0xA202, FALSE}, {"alpha", 0xA203, FALSE}, {"beta", 0xA201, TRUE}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Text(*menu, i + 2), expected[i].text);
        EXPECT_EQ(menu->GetMenuItemID(i + 2), expected[i].id);
        // Looked up by identifier this time, so the check mark is tied to the command and not to
        // the row.
        EXPECT_EQ((menu->GetMenuState(expected[i].id, MF_BYCOMMAND) & MF_CHECKED) != 0, expected[i].checked != 0)
            << expected[i].text;
    }

    // With 0 in place of 207 the leading item and the separator are left out, and the templates
    // start at position 0.
    std::unique_ptr<CMenu> plain(CreateConnectionTemplateMenu(0xA000, 0));
    ASSERT_EQ(plain->GetMenuItemCount(), 3);
    EXPECT_EQ(Text(*plain, 0), "Alpha");
}

// Sorting starts at position 1, so "first" stays on top. The identifiers grow as 1 2, then 1 3 2,
// then 1 3 2 4, and "B" goes before both lower-case letters: 1 5 3 2 4.
TEST_F(LiveConnections, SortedInsertionKeepsEqualTextsInArrivalOrder)
{
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 1, "first");
    InsertToSortedMenu(&menu, 1, "b", 2);
    InsertToSortedMenu(&menu, 1, "a", 3);
    InsertToSortedMenu(&menu, 1, "b", 4);
    InsertToSortedMenu(&menu, 1, "B", 5);
    std::vector<UINT> ids;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i)
        ids.push_back(menu.GetMenuItemID(i));
    EXPECT_EQ(ids, (std::vector<UINT>{1, 5, 3, 2, 4}));
}

// Covers the order of the live list, the menu made from it, and closing through a menu that is
// older than the list.
TEST_F(LiveConnections, ListIteratorAndDisconnect)
{
    EXPECT_EQ(CreateOpenConnectionMenu(0xA300, 0), nullptr);
    TLiveConnection older("older");
    TLiveConnection newer("newer");
    CConnectionIterator it;
    EXPECT_EQ(it.GetNextConnection(), newer.connection);   // newest first
    EXPECT_EQ(it.GetNextConnection(), older.connection);
    EXPECT_EQ(it.GetNextConnection(), nullptr);
    EXPECT_EQ(GetTarnvaleApp().FindConnection("NEWER"), newer.connection);   // case-blind

    std::unique_ptr<CMenu> menu(CreateOpenConnectionMenu(0xA300, 0));
    ASSERT_EQ(menu->GetMenuItemCount(), 2);
    EXPECT_EQ(Text(*menu, 0), "newer");
    // Items count from 1 above the base, so "newer" has 0xA301.
    EXPECT_EQ(menu->GetMenuItemID(0), 0xA301u);

    // A login after the menu was built does not shift what its items close.
    TLiveConnection latest("latest");
    // "latest" now heads the list, yet 0xA301 must still close "newer", the connection it was
    // built for. No document uses that connection, so it is closed at once.
    HandleDisconnectMenu(0xA301, menu.get());
    EXPECT_TRUE(newer.connection->IsErrorTerminated());
    EXPECT_FALSE(latest.connection->IsErrorTerminated());
    char c;
    // A result of 0 from recv means that the other end has closed.
    EXPECT_EQ(::recv(newer.peer, &c, 1, 0), 0);   // its socket is closed

    HandleDisconnectMenu(0xA300, menu.get());   // the base and unknown items do nothing
    HandleDisconnectMenu(0xA3FF, nullptr);
    // Neither call above found a connection to close.
    EXPECT_FALSE(older.connection->IsErrorTerminated());
}

// Finds, deletes and reloads templates, with the template file and the profile moved to a
// temporary folder.
TEST_F(LiveConnections, TemplateLookupAndDeletion)
{
    char dir[] = "/tmp/connlistXXXXXX";
    std::string folder = ::mkdtemp(dir);
    CTarnvaleApp& app = GetTarnvaleApp();
    // The application is shared with other tests, so both paths are kept here and restored at the
    // end.
    CString savedFile = app.fConnTemplateFilename, savedProfile = app.m_strProfileName;
    app.fConnTemplateFilename = (folder + "/YRLCONN.DAT").c_str();
    app.m_strProfileName = (folder + "/tarnvale.ini").c_str();

    AddTemplates({"Prod", "test"});
    EXPECT_EQ(FindConnectionByName("prod"), GetConnTemplateList().GetAt(0));
    EXPECT_EQ(FindConnectionByName("missing"), nullptr);
    // Never appended to the list, so deleting it must be refused.
    CConnectionTemplate stranger;
    EXPECT_FALSE(DeleteConnectionTemplate(&stranger));
    EXPECT_TRUE(DeleteConnectionTemplate(FindConnectionByName("test")));
    EXPECT_EQ(GetConnTemplateList().GetCount(), 1);

    // Clears memory without calling the delete function, so the reload shows what the file holds:
    // "Prod" alone, because "test" was deleted from it too.
    GetConnTemplateList().DeleteAll();
    LoadConnectionTemplates();
    ASSERT_EQ(GetConnTemplateList().GetCount(), 1);
    EXPECT_EQ(GetConnTemplateList().GetAt(0)->fName, "Prod");

    // The fresh profile names no current connection yet.
    EXPECT_EQ(GetCurrentConnectionName(), "");
    WriteCurrentConnectionName("Prod");
    EXPECT_EQ(GetCurrentConnectionName(), "Prod");

    std::unique_ptr<CMenu> print(CreatePrintPopupMenu());
    ASSERT_EQ(print->GetMenuItemCount(), 3);
    EXPECT_EQ(Text(*print, 2), "Print on &Host...");
    EXPECT_EQ(print->GetMenuItemID(2), 32809u);

    app.fConnTemplateFilename = savedFile;
    app.m_strProfileName = savedProfile;
    std::system(("rm -rf '" + folder + "'").c_str());
}

} // namespace

namespace {

// The application with a record of what is posted.
class TPostingApp : public CTarnvaleApp {
public:
    // Takes ownership of the command and keeps it without running it, so a test can inspect what a
    // menu handler asked for.
    void PostCommand(TEditorCommand* command) override { fPosted.emplace_back(command); }
    std::vector<std::unique_ptr<TEditorCommand>> fPosted;
};

// Sets up two templates for the menu handlers: "prod", first in the list, has an empty password
// field that makes it prompt, and "live", second, has nothing to ask for. The posting application
// records the results.
class TemplatePopups : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/popupsXXXXXX";
        // mkdtemp replaces the X's in the local array, and the string keeps a copy of the finished
        // path.
        fDir = ::mkdtemp(dir);
        fApp.m_strProfileName = (fDir + "/tarnvale.ini").c_str();
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        GetConnTemplateList().DeleteAll();
        auto* prod = new CConnectionTemplate;
        prod->fName = "prod";
        prod->fType = kTemplateTypeMPERemote;
        prod->fPasswords = "u;;a;";
        prod->SetFlag("PG", TRUE);
        GetConnTemplateList().Append(prod);
        auto* live = new CConnectionTemplate;
        live->fName = "live";
        GetConnTemplateList().Append(live);
    }
    void TearDown() override
    {
        // Puts back the responder that a test saved in fPrevious, so its lambda is not used by
        // later tests.
        SetModalResponder(fPrevious);
        GetConnTemplateList().DeleteAll();
        WSACleanup();
        std::system(("rm -rf '" + fDir + "'").c_str());
    }
    TPostingApp fApp;
    std::string fDir;
    TModalResponder fPrevious;
};

// Takes one handler through a cancelled prompt, a filled prompt and a connection that is already
// live, then tries identifiers that match no template.
TEST_F(TemplatePopups, NewAndDirectoryLogInFirstUnlessTheConnectionIsLive)
{
    // The handlers reach the application through this function, so it must return the recording
    // one, or fPosted would stay empty.
    ASSERT_EQ(&GetTarnvaleApp(), &fApp);
    TLiveConnection connection("live");

    // Cancelling the password prompt posts nothing and keeps the current connection.
    fPrevious = SetModalResponder([](const TModalRequest&) { return IDCANCEL; });
    // 0xA200 + 1 is the first template, "prod", which has no live connection and must log in
    // first.
    HandlePopupServerNew(0xA201);
    EXPECT_TRUE(fApp.fPosted.empty());
    EXPECT_EQ(GetCurrentConnectionName(), "");

    SetModalResponder([](const TModalRequest& r) {
        r.dialog->TypeDlgItemText(1147, "g");
        return IDOK;
    });
    HandlePopupServerNew(0xA201);
    // One command is posted, not two: the request to open a file travels inside the login as its
    // follow-up.
    ASSERT_EQ(fApp.fPosted.size(), 1u);
    auto* login = dynamic_cast<TEditorLoginCommand*>(fApp.fPosted[0].get());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->GetTemplate()->fPasswords, "u;g;a;");   // the prompt filled the copy
    EXPECT_EQ(GetConnTemplateList().GetAt(0)->fPasswords, "u;;a;");   // not the stored template
    auto* open = dynamic_cast<TEditorOpenCommand*>(login->GetFollowUp());
    ASSERT_NE(open, nullptr);
    // An empty path with language 9 and width 256 is the request that MakeNewFile builds.
    EXPECT_EQ(open->GetPath(), "");
    EXPECT_EQ(open->fLanguage, 9);
    EXPECT_EQ(open->fRecordLength, 256);
    // The name is written only after the command is posted, which is why the cancelled attempt
    // left it empty.
    EXPECT_EQ(GetCurrentConnectionName(), "prod");

    // 0xA000 + 2 is the second template; its connection is found, so the directory command is
    // posted bare, without a login around it.
    HandlePopupServerDir(0xA002);   // "live": no login, no prompt
    ASSERT_EQ(fApp.fPosted.size(), 2u);
    auto* dir = dynamic_cast<TEditorOpenDirCommand*>(fApp.fPosted[1].get());
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->GetTemplate()->fName, "live");
    EXPECT_EQ(GetCurrentConnectionName(), "live");

    // The list has two templates, so number 3 gives none and nothing is posted.
    HandlePopupServerNew(0xA203);   // past the last template
    HandlePopupServerDir(0xA0FF);
    EXPECT_EQ(fApp.fPosted.size(), 2u);
}

// Passes the menu along with the identifier, so the item stands for the template it was built with
// and not for whatever now has that place in the list.
TEST_F(TemplatePopups, MenuItemsKeepTheTemplateTheyWereBuiltFor)
{
    std::unique_ptr<CMenu> menu(CreateConnectionTemplateMenu(0xA000, 0));
    ASSERT_TRUE(menu);
    CConnectionTemplate* live = GetConnTemplateList().GetAt(1);
    // A template removed after the menu was built: its item does nothing.
    GetConnTemplateList().Remove(live);
    // Remove only takes the template off the list, so the test has to free it.
    delete live;
    HandlePopupServerDir(0xA002, menu.get());
    EXPECT_TRUE(fApp.fPosted.empty());
}

} // namespace

namespace {

// Marks two of three templates. "prod" is given up when its prompt is cancelled, which must not
// stop "live" after it, and the unmarked "other" is passed over.
TEST_F(TemplatePopups, AutologonPostsLoginsForMarkedTemplatesOnly)
{
    GetConnTemplateList().GetAt(0)->SetFlag("AL", TRUE);   // prod: prompts, cancelled below
    GetConnTemplateList().GetAt(1)->SetFlag("AL", TRUE);   // live: nothing to prompt
    auto* other = new CConnectionTemplate;
    other->fName = "other";
    GetConnTemplateList().Append(other);
    fPrevious = SetModalResponder([](const TModalRequest&) { return IDCANCEL; });
    OpenAutologonConnections();
    ASSERT_EQ(fApp.fPosted.size(), 1u);
    auto* login = dynamic_cast<TEditorLoginCommand*>(fApp.fPosted[0].get());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->GetTemplate()->fName, "live");
    // An automatic login opens nothing afterwards, so it carries no follow-up command.
    EXPECT_EQ(login->GetFollowUp(), nullptr);
}

} // namespace
