// The directory fetch of scripts against the stand-in host server: the requests follow one
// another through the replies inside the progress window's modal loop.
#include "host/hostdfixture.h"

#include "host/drectory.h"

#include <gtest/gtest.h>

using namespace conntest;

namespace {

// Runs whole fetches against a local host server and checks the listing, the error and the working
// directory the connection has recorded. The fixture puts a responder in place of the modal
// windows: it either runs the window's own loop, so that replies drive the fetch, or clicks Cancel
// when the cancel flag is set. Start builds the server's files, launches it and logs in, so
// options such as delays or forced failures have to be given there. Each test then creates its
// fetches on the connection that Start returned.
class DirectoryFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        // The responder captures the fixture, so TearDown has to put the previous one back before
        // the fixture goes.
        fPrevious = SetModalResponder([this](const TModalRequest& request) {
            ++windows;
            if (cancel && request.dialog) {
                request.dialog->ClickDlgItem(IDCANCEL);
                return IDCANCEL;
            }
            // Running the request pumps the replies; a request with nothing to run is simply
            // answered with OK.
            return request.run ? request.run() : IDOK;
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        host.Reset();
        WSACleanup();
    }
    // Returns null when the server cannot be launched, so tests assert the connection before they
    // use it.
    CKServerConnection* Start(bool mpe, const std::vector<TServedFile>& files, const std::vector<std::string>& options = {})
    {
        server = std::make_unique<THostd>("dirfetch-");
        server->ServeAnn(mpe);
        for (const TServedFile& f : files) {
            // Folders along the path first.
            for (size_t slash = f.path.find('/', 1); slash != std::string::npos; slash = f.path.find('/', slash + 1))
                server->MakeFolders({f.path.substr(0, slash)});
            server->AddFile(f.path, f.content, f.attributes);
        }
        std::vector<std::string> args = {mpe ? "--mpe" : "--hpux"};
        args.insert(args.end(), options.begin(), options.end());
        if (!server->Launch(args))
            return nullptr;
        return LogInAndWait(server->port, mpe);
    }
    // A null listing gives no names, so a comparison fails instead of crashing. Sorting keeps the
    // tests independent of the order in which the server sends its entries.
    static std::vector<std::string> Names(TRemoteDirectory* listing)
    {
        std::vector<std::string> names;
        for (long i = 0; listing && i < listing->GetFileCount(); ++i)
            names.emplace_back(listing->GetDirectoryEntry(i)->name);
        std::sort(names.begin(), names.end());
        return names;
    }

    TConnTestHost host;
    std::unique_ptr<THostd> server;
    int windows = 0;
    bool cancel = false;

private:
    TModalResponder fPrevious;
};

// Takes one connection through the three ways a fetch can begin: open, change directory with the
// way back, and refresh alone. The order matters, since the first fetch leaves the handle that the
// other two rely on.
TEST_F(DirectoryFetch, FirstFetchOpensLaterFetchesChangeDirectoryAndComeBack)
{
    std::vector<TServedFile> files = {{"/home/ann/a.txt", "a\n", ""}, {"/home/ann/b.txt", "bb\n", ""}};
    // Enough entries with long names that the word limit splits the lines over several replies.
    for (int i = 0; i < 300; ++i)
        files.push_back({"/home/ann/many/" + std::string(60, 'n') + std::to_string(1000 + i), "x\n", ""});
    CKServerConnection* c = Start(false, files);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->GetCWD(), CString("/home/ann/"));

    // The target already is the working directory, but with no handle yet the fetch still has to
    // open it.
    CGetRemoteDirectoryProcess first(c, "/home/ann/");
    EXPECT_TRUE(first.RunProcess());
    EXPECT_EQ(first.GetError().fType, yeNoError);
    EXPECT_NE(c->GetDirectoryHandle(), 0u);
    // GetDirectory gives up ownership, so the listing is held in a smart pointer here.
    std::unique_ptr<TRemoteDirectory> listing(first.GetDirectory());
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(Names(listing.get()), (std::vector<std::string>{"a.txt", "b.txt", "many"}));
    EXPECT_EQ(first.PeekDirectory(), nullptr);   // handed over

    // The target has no trailing slash, yet the listing's path is expected with one: the request
    // adds it and the path is taken from the reply.
    CGetRemoteDirectoryProcess second(c, "/home/ann/many");
    EXPECT_TRUE(second.RunProcess());
    EXPECT_EQ(second.GetError().fType, yeNoError);
    TRemoteDirectory* many = second.PeekDirectory();
    ASSERT_NE(many, nullptr);
    // All 300 entries must be there, with none lost or doubled where one reply ends and the next
    // request begins.
    EXPECT_EQ(many->GetFileCount(), 300);
    EXPECT_EQ(many->GetPathName(), CString("/home/ann/many/"));
    EXPECT_EQ(many->GetConnectionName(), CString("hostd"));
    // Back where it started.
    EXPECT_EQ(second.GetActualPath(), CString("/home/ann/"));
    EXPECT_EQ(c->GetCWD(), CString("/home/ann/"));

    // The working directory itself: a refresh only.
    CGetRemoteDirectoryProcess third(c, "");
    EXPECT_TRUE(third.RunProcess());
    EXPECT_EQ(Names(third.PeekDirectory()), (std::vector<std::string>{"a.txt", "b.txt", "many"}));
    EXPECT_EQ(third.GetActualPath(), CString("/home/ann/"));
}

// With an empty path and no handle yet, this fetch opens the directory without naming one and gets
// the group's files.
TEST_F(DirectoryFetch, MpeGroupListingCarriesFileCodesAndRecordLengths)
{
    CKServerConnection* c = Start(true, {{"/DEV/SRC/PROG1", "A\n", "code=1052;reclen=80;format=f"},
                                         {"/DEV/SRC/NOTES", "B\n", ""}});
    ASSERT_NE(c, nullptr);
    CGetRemoteDirectoryProcess fetch(c, "");
    EXPECT_TRUE(fetch.RunProcess());
    TRemoteDirectory* listing = fetch.PeekDirectory();
    ASSERT_NE(listing, nullptr);
    ASSERT_EQ(Names(listing), (std::vector<std::string>{"NOTES", "PROG1"}));
    // Sorting puts NOTES at index 0 and PROG1 at index 1, which the checks below count on.
    listing->SortEntriesByName();
    EXPECT_EQ(listing->GetDirectoryEntry(1)->fileCode, 1052);
    EXPECT_EQ(listing->GetDirectoryEntry(1)->recordLength, 80);
    EXPECT_NE(listing->GetDirectoryEntry(1)->date, 0);
}

TEST_F(DirectoryFetch, ServerErrorsMissingFieldsAndCancelEndTheFetch)
{
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool cancel;
        etYarloError type;
        // Errors go with TRUE, because RunProcess tells of a cancel and not of a server error once
        // the first request is out.
        BOOL result;
    } cases[] = {
        {"refused open", {"--fail", "29:33:1:No such group"}, false, yeDirectoryListing, TRUE},
        {"open without a line total", {"--omit", "29:30"}, false, yeDirectoryListing, TRUE},
        {"refused line request", {"--fail", "19:4"}, false, yeDirectoryListing, TRUE},
        {"cancelled", {"--delay-ms", "300"}, true, yeNoError, FALSE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        host.Reset();
        cancel = k.cancel;
        CKServerConnection* c = Start(false, {{"/home/ann/a.txt", "a\n", ""}}, k.options);
        ASSERT_NE(c, nullptr);
        // The fetch lives until the end of the pass, so its tracker is still registered when a
        // late reply comes in, and the check of fEnded has to drop it.
        CGetRemoteDirectoryProcess fetch(c, "/home/ann/");
        EXPECT_EQ(fetch.RunProcess(), k.result);
        EXPECT_EQ(fetch.GetError().fType, k.type);
        // Neither an error nor a cancel may leave a partial listing behind.
        EXPECT_EQ(fetch.PeekDirectory(), nullptr);
        EXPECT_EQ(fetch.UserCancelled(), k.cancel ? TRUE : FALSE);
        if (std::string(k.what) == "refused open") {
            CEditError error = fetch.GetError();
            // The server's own reason has to follow the general text.
            EXPECT_STREQ(error.GetErrorMessage().GetString(), "Unable to get the directory listing. No such group.");
        }
        // Replies that come after the end go nowhere.
        PumpFor(400);
        server.reset();
    }
}


// A fetch given up while it stands in another directory must leave the connection knowing where
// the server's working directory really is, or the next listing of either directory gets the
// other's entries under its own path.
TEST_F(DirectoryFetch, CancellingASecondFetchLeavesTheNextListingsRight)
{
    struct Case {
        const char* what;
        // Selects where the cancel falls: with only the change of directory sent, or with its
        // reply recorded and the refresh under way.
        bool afterChangeReply;   // the change of directory was answered before the cancel
    } cases[] = {
        {"cancelled before the change of directory was answered", false},
        {"cancelled after the change of directory was answered", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        host.Reset();
        CKServerConnection* c = Start(false, {{"/home/ann/a.txt", "a\n", ""},
                                              {"/home/ann/many/m1.txt", "m\n", ""},
                                              {"/home/ann/many/m2.txt", "m\n", ""}},
                                      {"--delay-ms", "150"});
        ASSERT_NE(c, nullptr);
        {
            // This fetch opens the directory, so that the second one takes the path through a
            // change of directory. The inner block destroys it before the next begins.
            CGetRemoteDirectoryProcess first(c, "/home/ann/");
            ASSERT_TRUE(first.RunProcess());
            EXPECT_EQ(Names(first.PeekDirectory()), (std::vector<std::string>{"a.txt", "many"}));
        }
        // Takes the place of the fixture's responder for the cancelled fetch only. It refers to
        // locals of this pass, so it has to be removed before the pass ends.
        TModalResponder plain = SetModalResponder([&](const TModalRequest& request) {
            if (!request.dialog)
                return IDOK;
            if (k.afterChangeReply) {
                // The change is answered; the refresh that follows is still on its way.
                for (int i = 0; i < 300 && c->GetCWD() != CString("/home/ann/many/"); ++i)
                    PumpFor(10);
                EXPECT_EQ(c->GetCWD(), CString("/home/ann/many/"));
            }
            request.dialog->ClickDlgItem(IDCANCEL);
            return IDCANCEL;
        });
        {
            // Destroyed at the end of its block, before the late replies are pumped, so they find
            // no tracker.
            CGetRemoteDirectoryProcess second(c, "/home/ann/many/");
            EXPECT_FALSE(second.RunProcess());
            EXPECT_TRUE(second.UserCancelled());
            EXPECT_EQ(second.PeekDirectory(), nullptr);
        }
        // The fetches below have to run their real loop again.
        SetModalResponder(plain);
        PumpFor(600);   // every late reply has come and gone
        // Only the record made by DoCancel can give this path after a reply had moved it to
        // "/home/ann/many/".
        EXPECT_EQ(c->GetCWD(), CString("/home/ann/"));

        // With a wrong record this fetch could take the target for the working directory and
        // merely refresh, listing the entries of "/home/ann/" instead.
        CGetRemoteDirectoryProcess many(c, "/home/ann/many/");
        ASSERT_TRUE(many.RunProcess());
        EXPECT_EQ(many.GetError().fType, yeNoError);
        EXPECT_EQ(Names(many.PeekDirectory()), (std::vector<std::string>{"m1.txt", "m2.txt"}));

        // The target equals the recorded directory, so this is a refresh alone and shows where the
        // server really stands.
        CGetRemoteDirectoryProcess home(c, "/home/ann/");
        ASSERT_TRUE(home.RunProcess());
        EXPECT_EQ(Names(home.PeekDirectory()), (std::vector<std::string>{"a.txt", "many"}));
        EXPECT_EQ(c->GetCWD(), CString("/home/ann/"));
        server.reset();
    }
}

} // namespace
