// Per-session services of a connection: path comparison, the busy document, untitled numbers,
// handles, the browser and the host command panel.
#include "host/conntesthelp.h"

#include "host/hostscripts.h"

#include <gtest/gtest.h>

using namespace conntest;

namespace {

// Stands in for the scripting side: hands out a token as the connection's script object and
// counts what the connection tells it about that object.
class TScriptObserverStandIn : public CHostScriptObserver {
public:
    TScriptObserverStandIn() : fPrevious(GetHostScriptObserver()) { SetHostScriptObserver(this); }
    ~TScriptObserverStandIn() override { SetHostScriptObserver(fPrevious); }
    // A copy would restore the previous observer a second time when it was destroyed, hence no
    // copying.
    TScriptObserverStandIn(const TScriptObserverStandIn&) = delete;
    TScriptObserverStandIn& operator=(const TScriptObserverStandIn&) = delete;

    CConnProxyObject* MakeConnectionProxy(CKServerConnection* connection) override
    {
        fMadeFor = connection;
        return Token();
    }
    void VacateConnectionProxy(CConnProxyObject* proxy) override { fVacated += proxy == Token(); }
    void ConnectionMethodFinished(CConnProxyObject* proxy) override { fFinished += proxy == Token(); }
    CConnTemplateProxyObject* MakeTemplateProxy(CConnectionTemplate*) override { return nullptr; }
    void VacateTemplateProxy(CConnTemplateProxyObject*) override {}

    // Never used as an object: only compared.
    CConnProxyObject* Token() { return reinterpret_cast<CConnProxyObject*>(&fToken); }

    CKServerConnection* fMadeFor = nullptr;
    int fFinished = 0;
    int fVacated = 0;

private:
    CHostScriptObserver* fPrevious;
    int fToken = 0;
};

// Gives the connection its host type the way a server would, by passing a txServerInfo body
// straight to ProcessInfoMessage, so no socket is needed. Without hostCommands the permission tag
// is left out altogether rather than sent as 0.
void SetHostType(CKServerConnection& c, const char* type, bool hostCommands = false)
{
    std::vector<TTag> tags = {TextTag(tagHostType, type)};
    if (hostCommands)
        tags.push_back(IntTag(tagHostCommandsAllowed, 1));
    std::string body = Tagged(txServerInfo, 0, tags);
    // The byte count is rounded up to whole words, so 13 bytes would take 4. The copy gives the
    // DWORD alignment that a string's buffer does not promise, while the true byte length is
    // passed on.
    std::vector<DWORD> words((body.size() + 3) / 4);
    std::memcpy(words.data(), body.data(), body.size());
    c.ProcessInfoMessage(words.data(), static_cast<long>(body.size()));
}

TEST(ConnectionServices, PathNamesCompareAsTheHostDoes)
{
    // "EDITME.PUB" has one dot and ".PUB.SYS" starts with one, so neither is rearranged and both
    // stay unequal to the slash form.
    struct Case {
        const char* hostType;
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"MPE/iX", "/SYS/PUB/EDITME", "editme.pub.sys", true},
        {"MPE/iX", "EDITME.PUB.SYS", "editme.pub.sys", true},
        {"MPE/iX", "/sys/pub/editme", "EDITME.PUB.SYS", true},   // both sides normalised
        {"MPE/iX", "editme.pub.sys", "/SYS/PUB/EDITME", true},
        {"MPE/iX", "/PUB/EDITME", "EDITME.PUB", false},          // one dot is not an MPE file name
        {"MPE/iX", "/SYS/PUB/EDITME", "OTHER.PUB.SYS", false},
        {"MPE/iX", "/SYS/PUB/EDITME", ".PUB.SYS", false},
        {"HP-UX", "/tmp/a", "/TMP/A", false},
        {"HP-UX", "/tmp/a", "/tmp/a", true},
        {"HP-UX", "/SYS/PUB/EDITME", "EDITME.PUB.SYS", false},
    };
    for (const Case& k : cases) {
        // A new connection for each row keeps one row's host type from reaching the next.
        CKServerConnection c(INVALID_SOCKET);
        SetHostType(c, k.hostType);
        EXPECT_EQ(c.SameFullPathname(k.a, k.b), k.same) << k.hostType << " " << k.a << " " << k.b;
    }
}

TEST(ConnectionServices, PathContainmentMatchesWholeComponents)
{
    // The row with "/u/ab/" ends at 6, before "f", and passes only because the part brings its own
    // closing slash. "pu" fails because PUB goes on with "b".
    struct Case {
        const char* hostType;
        const char* path;
        const char* part;
        bool contains;
    } cases[] = {
        {"HP-UX", "/u/ab/file", "/u/ab", true},
        {"HP-UX", "/u/ab/file", "/u/a", false},
        {"HP-UX", "/u/ab/file", "ab", true},
        {"HP-UX", "/u/ab/file", "/U/AB", false},
        {"HP-UX", "/u/ab/file", "/u/ab/", true},
        {"HP-UX", "/u/ab.c", "ab", false},
        {"MPE/iX", "/SYS/PUB/EDITME", "/sys/pub", true},
        {"MPE/iX", "EDITME.PUB.SYS", "pub", true},
        {"MPE/iX", "EDITME.PUB.SYS", "pu", false},
        {"HP-UX", "/u/ab", "", false},
    };
    for (const Case& k : cases) {
        CKServerConnection c(INVALID_SOCKET);
        SetHostType(c, k.hostType);
        // The rows share this one check, so the streamed values are what tells which of them
        // failed.
        EXPECT_EQ(c.FullPathnameContains(k.path, k.part), k.contains) << k.hostType << " " << k.path << " " << k.part;
    }
}

TEST(ConnectionServices, OneDocumentAtATimeHoldsTheConnection)
{
    // Must exist before the wrong ClearBusyDocument below, whose message box it answers and
    // records.
    TBoxRecorder boxes;
    CKServerConnection c(INVALID_SOCKET);
    // Made-up addresses are enough, since the busy-document calls compare the pointers and never
    // follow them.
    auto* first = reinterpret_cast<CTarnvaleDoc*>(0x1000);
    auto* second = reinterpret_cast<CTarnvaleDoc*>(0x2000);
    EXPECT_TRUE(c.SetBusyDocument(first));
    EXPECT_TRUE(c.SetBusyDocument(first));
    EXPECT_FALSE(c.SetBusyDocument(second));
    EXPECT_EQ(c.GetBusyDocument(), first);
    c.ClearBusyDocument(second);   // not the holder: an internal check, nothing changes
    // Fatal on failure, because the next line indexes texts[0].
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("Non-busy document attempted to reset connection attention."), std::string::npos);
    EXPECT_EQ(c.GetBusyDocument(), first);
    c.ClearBusyDocument(first);
    EXPECT_EQ(c.GetBusyDocument(), nullptr);
    // The connection is free again, so the document refused above can now take it.
    EXPECT_TRUE(c.SetBusyDocument(second));
}

TEST(ConnectionServices, UntitledNumbersCountPerConnection)
{
    // Two connections show that the count is not shared: after three numbers from the first, the
    // second still starts at 1.
    CKServerConnection one(INVALID_SOCKET), two(INVALID_SOCKET);
    EXPECT_EQ(one.NextUntitledDocumentNumber(), 1);
    EXPECT_EQ(one.NextUntitledDocumentNumber(), 2);
    EXPECT_EQ(one.NextUntitledDocumentNumber(), 3);
    EXPECT_EQ(two.NextUntitledDocumentNumber(), 1);
}

TEST(ConnectionServices, HandlesAndDirectories)
{
    CKServerConnection c(INVALID_SOCKET);
    // Each call returns the handle it replaces: 0 from a new connection, then the 7 just set.
    EXPECT_EQ(c.SetDirectoryHandle(7), 0u);
    EXPECT_EQ(c.SetDirectoryHandle(9), 7u);
    EXPECT_EQ(c.GetDirectoryHandle(), 9u);
    c.SetClipboardHandle(42);
    EXPECT_EQ(c.GetClipboardHandle(), 42u);
    c.ForgetClipboardHandle();
    EXPECT_EQ(c.GetClipboardHandle(), 0u);
    c.RecordCWD("/home/ann/");
    c.RecordGroupAccount("PUB.DEV");
    EXPECT_EQ(c.GetCWD(), "/home/ann/");
    EXPECT_EQ(c.GetGroupAccount(), "PUB.DEV");
}

TEST(ConnectionServices, HostCommandsNeedTheServersPermission)
{
    CKServerConnection c(INVALID_SOCKET);
    SetHostType(c, "HP-UX");
    // No permission was sent, so this must return without making a panel, and the query after it
    // finds no command running.
    c.ShowHostCommandPanel();
    EXPECT_FALSE(c.HostCommandInProgress());
    EXPECT_FALSE(c.RunFileRangeOnHost(1, 0, 0, 0, 0));
}

TEST(ConnectionServices, ABrowserThatCannotStartLetsAWaitingScriptGoOn)
{
    // Declared before the connection and therefore destroyed after it: the pair's destructor
    // deletes live connections while the observer and the box recorder are still in place.
    TScriptObserverStandIn scripts;
    TBoxRecorder boxes;
    TPairedConnection pair("browse");
    CKServerConnection* c = pair.connection;
    // The script object has to exist before the browser opens, because SetBrowserInitialized
    // notifies only one that was already made.
    CConnProxyObject* proxy = c->GetProxy();
    EXPECT_EQ(proxy, scripts.Token());
    EXPECT_EQ(c->GetProxy(), proxy);
    EXPECT_EQ(scripts.fMadeFor, c);
    c->OpenDirectoryWindow("", "");
    // The request is out but unanswered, so the browser is up while the listing still counts as
    // pending.
    EXPECT_FALSE(c->GetBrowserInitialized());
    EXPECT_TRUE(c->IsBrowserVisible());
    // The host refuses the directory: the browser goes, and the script goes on.
    std::string prefix = pair.Read(4);
    // ReadBE32 needs all four bytes of the length prefix, so a short read has to end the test
    // here.
    ASSERT_EQ(prefix.size(), 4u);
    std::string open = pair.Read(ReadBE32(prefix.data()));
    // The refusal carries the tracking value of the request just read, so that the connection can
    // match it to the browser's open.
    pair.Write(Framed(Tagged(txOpenFile, TrackingOf(open), {IntTag(tagErrorCode, 33)})));
    // Initialize had succeeded, so the failure arrives as a message while events are pumped, not
    // through the failure branch of OpenDirectoryWindow. Both conditions are awaited: the flag set
    // and the browser gone.
    ASSERT_TRUE(PumpMessagesUntil([&] { return c->GetBrowserInitialized() && !c->GetDirectoryBrowser(); }, 2000));
    // Exactly one notice: opening sends none, and the refusal sends one.
    EXPECT_EQ(scripts.fFinished, 1);
    EXPECT_FALSE(c->IsBrowserVisible());
    EXPECT_EQ(c->GetRemoteDirectory(), nullptr);
    EXPECT_EQ(boxes.texts.size(), 1u);

    // An inactive connection offers no browser at all.
    CKServerConnection idle(INVALID_SOCKET);
    // Commence was never called on this connection, so the call returns before it makes a browser
    // or reports a finished listing.
    idle.OpenDirectoryWindow("", "");
    EXPECT_FALSE(idle.GetBrowserInitialized());
}

} // namespace
