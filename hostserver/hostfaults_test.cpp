// Fault injection for client tests, and the remote process service.
#include "hostserver/hosttestclient.h"

#include <gtest/gtest.h>

using namespace hosttest;

namespace {

// Pairs one server with one connected client for a test. Members are built in the order they are
// declared, so the server is started before the client connects, and they are destroyed in
// reverse, so the client goes first. The options have to be complete when they are passed in,
// since the server is built from them.
struct TFaultServer
{
    explicit TFaultServer(THostOptions o) : server(o)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and
        // cannot be used in a constructor. A test therefore runs on after a failed start and
        // reports further failures.
        EXPECT_TRUE(server.started) << server.error;
        EXPECT_TRUE(client.Connect(server.Port()));
    }
    TServerThread server;
    TClient client;
};

TEST(HostFaultsTest, DropAfterMessagesClosesAfterAnsweringThem)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    o.dropAfter = 3;
    TFaultServer s(o);
    ASSERT_EQ(s.client.LoginHpux().Code(), txServerInfo);   // message 1
    s.client.Send(MakeBareHeader(txKeepAlive).str());         // message 2
    EXPECT_EQ(s.client.Next().Code(), txKeepAlive);
    s.client.Send(MakeBareHeader(txKeepAlive).str());         // message 3: answered, then dropped
    EXPECT_EQ(s.client.Next().Code(), txKeepAlive);
    // Checked after both replies have been read, which shows that the close follows the answer to
    // message 3 and does not replace it.
    EXPECT_TRUE(s.client.WaitClosed());
}

TEST(HostFaultsTest, DelayHoldsRepliesInOrder)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    o.delayMs = 300;
    TFaultServer s(o);
    // The clock starts before the first send, so the 300 ms lower bound below holds however slowly
    // the sends go.
    auto start = std::chrono::steady_clock::now();
    s.client.Send(MakeBareHeader(txKeepAlive, 0x11).str());
    s.client.Send(MakeBareHeader(txKeepAlive, 0x22).str());
    TReplyBody early;
    // 150 ms is half the configured delay, so nothing may have come yet. The replies are still to
    // be read by the two Next calls below.
    EXPECT_FALSE(s.client.Receive(early, 150));
    // The initializers of one declaration run from left to right, so a takes the first reply and b
    // the second. Other tests here read replies the same way.
    TReplyBody a = s.client.Next(), b = s.client.Next();
    // There is a lower bound and no upper one: a busy machine may take longer without failing the
    // test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(a.Tracking(), 0x11u);
    EXPECT_EQ(b.Tracking(), 0x22u);
}

TEST(HostFaultsTest, MalformedReplyKinds)
{
    // A short reply is exactly 8 bytes, half of the 16 that a reply without tags has. The other
    // kind keeps at least those 16 bytes and must still fail the well-formed check.
    struct TCase
    {
        const char* kind;
        bool wellFormed;
        size_t minSize, maxSize;
    } cases[] = {{"short", false, 8, 8}, {"tags", false, 16, 100000}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.kind);
        TServedFolder folder;
        THostOptions o = OptionsFor(folder);
        // This counts messages of any code, unlike the rules that count requests of one code: the
        // login is message 1 and the first open is message 2.
        o.malformedAt = 2;
        o.malformedKind = c.kind;
        TFaultServer s(o);
        s.client.LoginHpux();
        WriteFile(folder.Path("/home/ann/m.txt"), "x\n");
        TReplyBody r = s.client.Open("m.txt");   // message 2
        EXPECT_GE(r.body.size(), c.minSize);
        EXPECT_LE(r.body.size(), c.maxSize);
        EXPECT_EQ(r.Packet().IsWellFormed() != 0, c.wellFormed);
        // Only that one reply is spoiled.
        EXPECT_EQ(s.client.Open("m.txt").Error(), 0);
    }
}

// The Nth request of one code goes unanswered while keep-alives and the rest are answered; the
// reply to the Nth request of another code comes spoiled, as garbage or for another tracker.
TEST(HostFaultsTest, SilenceAndSpoilTheNthRequestOfACode)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    // Requests are counted from 1 and per code, so the login and the keep-alives do not advance
    // the count. The five opens of this test come out as answered, silent, garbage, wrong tracking
    // word, answered.
    o.silenceRules.push_back({txOpenFile, 2, ""});
    o.spoilRules.push_back({txOpenFile, 3, "garbage"});
    o.spoilRules.push_back({txOpenFile, 4, "tracking"});
    TFaultServer s(o);
    s.client.LoginHpux();
    WriteFile(folder.Path("/home/ann/q.txt"), "x\n");
    EXPECT_EQ(s.client.Open("q.txt").Error(), 0);                 // the first is answered
    s.client.Send(MakeBareHeader(txKeepAlive, 0x33).str());
    TReplyBody alive = s.client.Next();
    EXPECT_EQ(alive.Code(), txKeepAlive);
    EXPECT_EQ(alive.Tracking(), 0x33u);
    // The second open is never answered: the next message is the keep-alive sent after it.
    s.client.Send(Tagged(txOpenFile, 0xFFFF0002u, {Int(tagOpenFlags, 0), Text(tagPathName, "q.txt")}));
    // This keep-alive is a marker. If the second open had been answered, that reply would be read
    // first, so finding 0x44 next proves the silence without waiting for a timeout.
    s.client.Send(MakeBareHeader(txKeepAlive, 0x44).str());
    EXPECT_EQ(s.client.Next().Tracking(), 0x44u);
    TReplyBody garbage = s.client.Open("q.txt");
    // The constant does not fit a signed 32-bit integer, hence the cast before it is compared with
    // the signed code.
    EXPECT_EQ(garbage.Code(), static_cast<int32_t>(0xA5A5A5A5u));
    // The garbage reply keeps the tracking word of its request, so a client can match it to the
    // request and must then cope with a body it cannot read.
    EXPECT_EQ(garbage.Tracking(), 0xFFFF0001u);
    EXPECT_FALSE(garbage.Packet().IsWellFormed());
    TReplyBody other = s.client.Open("q.txt");
    // The opposite case to garbage: code and error are those of a good reply, and the tracking
    // word alone does not fit the request.
    EXPECT_EQ(other.Code(), txOpenFile);
    EXPECT_EQ(other.Error(), 0);
    EXPECT_NE(other.Tracking(), 0xFFFF0001u);
    EXPECT_EQ(s.client.Open("q.txt").Error(), 0);                  // the fifth is answered again
}

// The reply to the Nth request comes cut short, without its tags, with tracking word 0, or after
// an unasked message; the next reply is whole again.
TEST(HostFaultsTest, SpoiledAndInjectedReplyKinds)
{
    // Each case gives one option and what the client should see for the second open. The tracking
    // word is compared only when the reply has at least 12 bytes, so the 0 in the short8 row is
    // not checked.
    struct TCase
    {
        const char* option;
        size_t extraSize;     // the unasked message before the reply; 0 for none
        long size;            // of the reply; -1 for whole
        DWORD tracking;       // of the reply
    } cases[] = {{"--spoil=29:2:short8", 0, 8, 0}, {"--spoil=29:2:short16", 0, 16, 0xFFFF0002u},
                 {"--spoil=29:2:stripall", 0, 16, 0xFFFF0002u}, {"--spoil=29:2:track0", 0, -1, 0},
                 {"--inject=29:2:noise", 24, -1, 0xFFFF0002u}, {"--inject=29:2:tiny", 4, -1, 0xFFFF0002u}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.option);
        TServedFolder folder;
        THostOptions o = OptionsFor(folder);
        // The rule is read from its command line form, and the root and user given there just
        // satisfy the parser. Only the rule list is copied to the real options, which keep the
        // served folder. Injected messages arrive through the same spoilRules list.
        THostOptions parsed;
        std::string error;
        ASSERT_TRUE(ParseHostOptions({"--root", "/srv", "--users", "u", c.option}, parsed, error)) << error;
        o.spoilRules = parsed.spoilRules;
        TFaultServer s(o);
        s.client.LoginHpux();
        WriteFile(folder.Path("/home/ann/k.txt"), "x\n");
        // The first open is untouched by the rule and serves as the measure: the second asks for
        // the same file with the same flags, so an uncut reply must have the same size.
        const TReplyBody whole = s.client.Open("k.txt");
        EXPECT_EQ(whole.Error(), 0);
        // Sent by hand because an unasked message may come ahead of the reply. Its own tracking
        // word also tells this request from the first open.
        s.client.Send(Tagged(txOpenFile, 0xFFFF0002u, {Int(tagOpenFlags, 0), Text(tagPathName, "k.txt")}));
        if (c.extraSize) {
            const TReplyBody extra = s.client.Next();
            EXPECT_EQ(extra.body.size(), c.extraSize);
            // The 24-byte message is long enough to hold a tracking word, which must be 0 as it
            // answers no request. The 4-byte one is too short to have any.
            if (c.extraSize >= 12) {
                EXPECT_EQ(extra.Tracking(), 0u);
            }
        }
        const TReplyBody reply = s.client.Next();
        // For size -1 the whole reply's size is expected; otherwise the exact count, such as 8 for
        // short8.
        EXPECT_EQ(reply.body.size(), c.size < 0 ? whole.body.size() : static_cast<size_t>(c.size));
        if (reply.body.size() >= 12) {
            EXPECT_EQ(reply.Tracking(), c.tracking);
        }
        // The third open is past the rule's count of 2 and must be answered normally, which also
        // shows that the stream is still in step after a cut or an extra message.
        EXPECT_EQ(s.client.Open("k.txt").Error(), 0);
    }
    THostOptions o;
    std::string error;
    // The kinds belong to one option each: short8 is refused for --inject and tiny for --spoil. A
    // rule without a kind is refused as well.
    for (const char* bad : {"--inject=29:1:short8", "--spoil=29:1:tiny", "--inject=29:1"})
        EXPECT_FALSE(ParseHostOptions({"--root", "/srv", "--users", "u", bad}, o, error)) << bad;
}

// The reply to the Nth request of a code is held back (the request is carried out) while
// keep-alives are answered, and goes out when the next request comes, ahead of its reply.
TEST(HostFaultsTest, HoldTheReplyToTheNthRequestUntilTheNextRequest)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    o.holdRules.push_back({txOpenFile, 2, ""});
    TFaultServer s(o);
    s.client.LoginHpux();
    WriteFile(folder.Path("/home/ann/h.txt"), "x\n");
    EXPECT_EQ(s.client.Open("h.txt").Error(), 0);
    s.client.Send(Tagged(txOpenFile, 0xFFFF0002u, {Int(tagOpenFlags, 0), Text(tagPathName, "h.txt")}));
    s.client.Send(MakeBareHeader(txKeepAlive, 0x55).str());
    // The keep-alive is answered first although it was sent after the second open, and it does not
    // release the held reply. The third open below does that.
    TReplyBody alive = s.client.Next();
    EXPECT_EQ(alive.Code(), txKeepAlive);
    EXPECT_EQ(alive.Tracking(), 0x55u);
    s.client.Send(Tagged(txOpenFile, 0xFFFF0003u, {Int(tagOpenFlags, 0), Text(tagPathName, "h.txt")}));
    // The order matters here: the held reply leaves before the reply to the request that released
    // it.
    TReplyBody held = s.client.Next(), next = s.client.Next();
    EXPECT_EQ(held.Tracking(), 0xFFFF0002u);
    EXPECT_EQ(held.Code(), txOpenFile);
    EXPECT_EQ(held.Error(), 0);
    EXPECT_EQ(next.Tracking(), 0xFFFF0003u);
    EXPECT_EQ(next.Error(), 0);
}

// The reply to the Nth request of a code comes late while the session's keep-alives and later
// requests are answered at once; the reply to another request may carry the tracking word of the
// last earlier request that had another one.
TEST(HostFaultsTest, LateAndEarlierTrackingReplies)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    o.lateRules.push_back({txOpenFile, 2, "", 0});
    // 1500 ms leaves room for the keep-alive and the third open to be answered first. With a much
    // shorter delay a slow machine could see the late reply overtake them.
    o.lateRules.back().lateMs = 1500;
    o.spoilRules.push_back({txOpenFile, 4, "earlier"});
    TFaultServer s(o);
    s.client.LoginHpux();
    WriteFile(folder.Path("/home/ann/h.txt"), "x\n");
    EXPECT_EQ(s.client.Open("h.txt").Error(), 0);
    s.client.Send(Tagged(txOpenFile, 0xFFFF0002u, {Int(tagOpenFlags, 0), Text(tagPathName, "h.txt")}));
    s.client.Send(MakeBareHeader(txKeepAlive, 0x55).str());
    s.client.Send(Tagged(txOpenFile, 0xFFFF0003u, {Int(tagOpenFlags, 0), Text(tagPathName, "h.txt")}));
    // Sent as second open, keep-alive, third open, but received as keep-alive, third open, second
    // open. The tracking words are what tells the replies apart.
    TReplyBody alive = s.client.Next(), third = s.client.Next(), late = s.client.Next();
    EXPECT_EQ(alive.Tracking(), 0x55u);
    EXPECT_EQ(third.Tracking(), 0xFFFF0003u);
    EXPECT_EQ(late.Tracking(), 0xFFFF0002u);
    EXPECT_EQ(late.Code(), txOpenFile);
    EXPECT_EQ(late.Error(), 0);
    // The fourth open is answered under the third's tracking word (the keep-alive between them
    // does not count, nor would requests under the fourth's own).
    s.client.Send(MakeBareHeader(txKeepAlive, 0x56).str());
    // Reading this reply first leaves the stream empty, so the next message read can only belong
    // to the fourth open.
    EXPECT_EQ(s.client.Next().Tracking(), 0x56u);
    s.client.Send(Tagged(txOpenFile, 0xFFFF0004u, {Int(tagOpenFlags, 0), Text(tagPathName, "h.txt")}));
    TReplyBody earlier = s.client.Next();
    EXPECT_EQ(earlier.Code(), txOpenFile);
    EXPECT_EQ(earlier.Tracking(), 0xFFFF0003u);
}

// From the Nth request of a code on the session answers nothing, keep-alives included, while
// it goes on carrying requests out: the file opened by the muted request is open for writing
// there, so another session gets it read-only.
TEST(HostFaultsTest, MuteEndsEveryReplyFromTheNthRequestOfACodeOn)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    o.muteRules.push_back({txOpenFile, 2, ""});
    TFaultServer s(o);
    s.client.LoginHpux();
    WriteFile(folder.Path("/home/ann/m.txt"), "x\n");
    WriteFile(folder.Path("/home/ann/w.txt"), "y\n");
    EXPECT_EQ(s.client.Open("m.txt").Error(), 0);
    // This second open starts the muting. Its effect cannot be seen in this session any more, so
    // the test looks for it from another one.
    s.client.Send(Tagged(txOpenFile, 0xFFFF0002u, {Int(tagOpenFlags, 0), Text(tagPathName, "w.txt")}));
    s.client.Send(MakeBareHeader(txKeepAlive, 0x55).str());
    // The rule counts per session. The open below is the first in its own session and is answered,
    // although the muted session has already sent two.
    TClient other;
    ASSERT_TRUE(other.Connect(s.server.Port()));
    other.LoginHpux();
    TReplyBody second = other.Open("w.txt");
    EXPECT_EQ(second.Error(), 0);
    // The flag is compared through its mask, as the reply may have other flags set too.
    EXPECT_EQ(second.Int(tagOpenFlags) & kOpenReadOnly, kOpenReadOnly);   // open for writing in the muted session
    // The other session was answered after the muted one's requests were taken: nothing came.
    TReplyBody none;
    // A timeout of 0 looks just at what has already arrived, so the test does not have to wait out
    // a silence.
    EXPECT_FALSE(s.client.Receive(none, 0));
}

// Line requests kept in flight as the line fetch keeps them, a new one sent as each reply comes
// (so that the next request often arrives while the server writes a reply): every reply comes
// in order, the spoiled one spoiled and the silenced one missing. Requests sent all at once
// behind the message that drops the session are never answered.
TEST(HostFaultsTest, PipelinedLineRequestsKeepTheirOrderAndFaults)
{
    TServedFolder folder;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + " of the pipelined fetch\n";
    WriteFile(folder.Path("/home/ann/p.txt"), text);
    auto request = [](const std::string& handle, int serial) {
        return Tagged(txGetLines, 0xFFFF0100u + static_cast<DWORD>(serial),
                      {Text(tagFileHandle, handle), Int(tagFirstLine, serial * 10), Int(tagLineCount, 10),
                       Int(tagRequestSerial, serial), Int(tagReplyWordLimit, 3072)});
    };
    {
        THostOptions o = OptionsFor(folder);
        // Rules count from 1 and serials from 0, so this one hits serial 39 and the next one
        // serial 69.
        o.spoilRules.push_back({txGetLines, 40, "garbage"});
        o.silenceRules.push_back({txGetLines, 70, ""});
        TFaultServer s(o);
        s.client.LoginHpux();
        std::string h;
        ASSERT_EQ(s.client.Open("p.txt", 0, &h).Error(), 0);
        const int requests = 200;
        // Three requests go out first and then one for each reply read, so three stay in flight
        // until the silenced request.
        int sent = 0;
        for (; sent < 3; ++sent)
            s.client.Send(request(h, sent));
        for (int serial = 0; serial < requests; ++serial) {
            // Skipping the serial also skips the send at the end of the loop, so from here on two
            // requests are in flight instead of three. After the reply to serial 70, 73 requests
            // have been sent and serials 71 and 72 are open. The last send happens at serial 197.
            if (serial == 69)
                continue;   // the 70th request is never answered
            TReplyBody r = s.client.Next();
            // An empty body stands for no message. The ASSERT ends the test there, as each later
            // serial would otherwise fail or wait in turn.
            ASSERT_FALSE(r.body.empty()) << "no reply to request " << serial;
            EXPECT_EQ(r.Tracking(), 0xFFFF0100u + static_cast<DWORD>(serial));
            if (serial == 39) {
                EXPECT_EQ(r.Code(), static_cast<int32_t>(0xA5A5A5A5u));
            } else {
                EXPECT_EQ(r.Int(tagRequestSerial), serial);
                std::vector<std::string> lines = r.Values(tagLineValue);
                ASSERT_EQ(lines.size(), 10u);
                EXPECT_EQ(lines[9], "line " + std::to_string(serial * 10 + 9) + " of the pipelined fetch");
            }
            if (sent < requests)
                s.client.Send(request(h, sent++));
        }
        // The keep-alive reply must be the next message, which shows that no surplus line reply is
        // left over, such as a late answer to the silenced request.
        s.client.Send(MakeBareHeader(txKeepAlive, 0x55).str());
        EXPECT_EQ(s.client.Next().Tracking(), 0x55u);
    }
    {
        THostOptions o = OptionsFor(folder);
        o.dropAfter = 6;   // login, open, then four line requests
        TFaultServer s(o);
        s.client.LoginHpux();
        std::string h;
        ASSERT_EQ(s.client.Open("p.txt", 0, &h).Error(), 0);
        // The eight requests are framed here and sent in one go, so those behind the sixth message
        // are already on their way when the session is dropped. Serials 0 to 3 are messages 3 to 6
        // and get answers; serials 4 to 7 get none.
        std::string burst;
        for (int serial = 0; serial < 8; ++serial)
            burst += FrameMessage(request(h, serial).data(), static_cast<int32_t>(request(h, serial).size())).str();
        s.client.SendBytes(burst);
        for (int serial = 0; serial < 4; ++serial)
            EXPECT_EQ(s.client.Next().Int(tagRequestSerial), serial);
        EXPECT_TRUE(s.client.WaitClosed());
    }
}

TEST(HostFaultsTest, SilenceAndSpoilOptionsAreChecked)
{
    // The refused forms are a missing or zero count, a missing or unknown kind, a code that is not
    // a number, a surplus field, and a delay that is missing, zero or not a number.
    for (const char* bad : {"--silence=4", "--silence=4:0", "--spoil=4:1", "--spoil=4:1:noise", "--silence=x:1",
                            "--hold=22", "--hold=22:0:1", "--late=22:1", "--late=22:1:0", "--late=22:1:x"}) {
        THostOptions o;
        std::string error;
        EXPECT_FALSE(ParseHostOptions({"--root", "/srv", "--users", "u", bad}, o, error)) << bad;
        // The text is checked too, so that a refusal for some other reason, such as an unknown
        // option, does not pass for this one.
        EXPECT_NE(error.find("bad value"), std::string::npos) << error;
    }
    THostOptions o;
    std::string error;
    // Covers both ways of giving a value: as the next argument and after an equals sign.
    ASSERT_TRUE(ParseHostOptions({"--root", "/srv", "--users", "u", "--silence", "21:2", "--spoil=4:3:tracking"}, o, error))
        << error;
    ASSERT_EQ(o.silenceRules.size(), 1u);
    EXPECT_EQ(o.silenceRules[0].txCode, 21);
    EXPECT_EQ(o.silenceRules[0].nth, 2);
    ASSERT_EQ(o.spoilRules.size(), 1u);
    EXPECT_EQ(o.spoilRules[0].kind, "tracking");
    ASSERT_TRUE(ParseHostOptions({"--root", "/srv", "--users", "u", "--hold", "22:3"}, o, error)) << error;
    ASSERT_EQ(o.holdRules.size(), 1u);
    EXPECT_EQ(o.holdRules[0].txCode, 22);
    EXPECT_EQ(o.holdRules[0].nth, 3);
    ASSERT_TRUE(ParseHostOptions({"--root", "/srv", "--users", "u", "--late", "22:2:12000", "--spoil", "22:1:earlier"},
                                 o, error))
        << error;
    ASSERT_EQ(o.lateRules.size(), 1u);
    EXPECT_EQ(o.lateRules[0].lateMs, 12000);
    // The same options object has been parsed into before, so the check looks at the last rule and
    // does not depend on how many there are.
    EXPECT_EQ(o.spoilRules.back().kind, "earlier");
}

TEST(HostFaultsTest, TheFindAllReplyOptionIsChecked)
{
    // The error kind needs a number other than 0 after the colon, and the code kind takes none.
    for (const char* bad : {"--findall-reply=noise", "--findall-reply=error", "--findall-reply=error:0",
                            "--findall-reply=error:x", "--findall-reply=code:1"}) {
        THostOptions o;
        std::string error;
        EXPECT_FALSE(ParseHostOptions({"--root", "/srv", "--users", "u", bad}, o, error)) << bad;
        EXPECT_NE(error.find("bad value"), std::string::npos) << error;
    }
    // Kinds without a number must leave findAllError at 0. Only the form error:26 sets it, and
    // there the number is split off the kind.
    const struct {
        const char* value;
        const char* kind;
        int error;
    } good[] = {{"code", "code", 0}, {"error:26", "error", 26}, {"short-line", "short-line", 0}, {"bare-name", "bare-name", 0}};
    for (const auto& g : good) {
        THostOptions o;
        std::string error;
        ASSERT_TRUE(ParseHostOptions({"--root", "/srv", "--users", "u", "--findall-reply", g.value}, o, error)) << error;
        EXPECT_EQ(o.findAllReply, g.kind);
        EXPECT_EQ(o.findAllError, g.error);
    }
}

TEST(HostFaultsTest, IgnoredKeepAlivesGetNoAnswer)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    o.ignoreKeepAlive = true;
    TFaultServer s(o);
    s.client.Send(MakeBareHeader(txKeepAlive).str());
    TReplyBody r;
    // 300 ms without a reply counts as ignored. The login after it shows that the session is
    // alive, and that no keep-alive reply was just slow, since that would be read in its place.
    EXPECT_FALSE(s.client.Receive(r, 300));
    EXPECT_EQ(s.client.LoginHpux().Code(), txServerInfo);   // everything else still answered
}

TEST(HostFaultsTest, RefusedLoginsWithAndWithoutText)
{
    for (const char* text : {"", "Logins are closed today."}) {
        TServedFolder folder;
        THostOptions o = OptionsFor(folder);
        o.refuseLogins = true;
        o.refuseText = text;
        TFaultServer s(o);
        s.client.LoginHpux();
        EXPECT_EQ(s.client.login.Error(), 31);
        EXPECT_EQ(s.client.login.Text(tagErrorText), text);
        // Text gives an empty string for the empty case, so the line above cannot tell a missing
        // tag from an empty one. Has shows that an empty refusal text leaves the tag out
        // altogether.
        EXPECT_EQ(s.client.login.Has(tagErrorText), *text != '\0');
        EXPECT_TRUE(s.client.WaitClosed());
    }
}

TEST(HostFaultsTest, SessionRefusalAfterLogin)
{
    // The two kinds differ in the message code and in whether an error text comes along. Both
    // carry an error and end in a closed connection.
    struct TCase
    {
        const char* kind;
        int32_t code;
        bool text;
    } cases[] = {{"info", txServerInfo, true}, {"rejected", txRejected, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.kind);
        TServedFolder folder;
        THostOptions o = OptionsFor(folder);
        o.refuseSession = c.kind;
        TFaultServer s(o);
        ASSERT_EQ(s.client.LoginHpux().Code(), txServerInfo);
        // No request was sent after the login, so this message is unasked, and its tracking word
        // must be 0.
        TReplyBody refusal = s.client.Next();
        EXPECT_EQ(refusal.Code(), c.code);
        EXPECT_EQ(refusal.Tracking(), 0u);
        EXPECT_NE(refusal.Error(), 0);
        EXPECT_EQ(refusal.Has(tagErrorText), c.text);
        EXPECT_TRUE(s.client.WaitClosed());
    }
}

TEST(HostFaultsTest, FailRulesAnswerGivenRequestsWithGivenErrors)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    // The fields are the request code, the error to answer with, how many requests to fail and an
    // error text. A count of 1 or 2 runs out, while -1 sets no limit.
    o.failRules.push_back({txGetLines, 35, 1, ""});
    o.failRules.push_back({txInsertLines, 4, -1, ""});
    o.failRules.push_back({txUndo, 18, 2, "no undo today"});
    TFaultServer s(o);
    s.client.LoginHpux();
    WriteFile(folder.Path("/home/ann/f.txt"), "a\nb\n");
    std::string h;
    s.client.Open("f.txt", 0, &h);
    TReplyBody first = s.client.Call(txGetLines, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 2),
                                                  Int(tagRequestSerial, 1)});
    EXPECT_EQ(first.Error(), 35);
    EXPECT_EQ(s.client.Lines(h, 0, 2).size(), 2u);   // only the first one failed
    EXPECT_EQ(s.client.Insert(h, 0, {"x"}), 4);       // untagged reply, word 6
    EXPECT_EQ(s.client.Insert(h, 0, {"x"}), 4);
    // Runs exactly as often as the rule fails undo requests, so both answers come from the rule
    // with its text.
    for (int i = 0; i < 2; ++i) {
        TReplyBody u = s.client.Call(txUndo, {Text(tagFileHandle, h)});
        EXPECT_EQ(u.Error(), 18);
        EXPECT_EQ(u.Text(tagErrorText), "no undo today");
    }
    // Five lines are asked for but the file has two, so a line left by a failed insert would show
    // up here.
    EXPECT_EQ(s.client.Lines(h, 0, 5), (std::vector<std::string>{"a", "b"}));   // the failed inserts did nothing
}

TEST(HostFaultsTest, OmittedTagsCapabilitiesAndWarnings)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    // Tags are left out per request code, so the line count can be missing from line replies while
    // other replies keep theirs.
    o.omitTags[txOpenFile] = {tagDocumentWidth};
    o.omitTags[txGetLines] = {tagLineCount, tagLineValue};
    // The value off removes the tag from the server information; any other value used here
    // replaces what the server would announce.
    o.capabilities[tagColumnCapabilities] = "off";
    o.capabilities[tagServerFlags] = "3";
    o.capabilities[tagMaxOpenFiles] = "2";
    o.openWarning = 2;
    o.openWarningText = "17";
    TFaultServer s(o);
    TReplyBody info = s.client.LoginHpux();
    EXPECT_FALSE(info.Has(tagColumnCapabilities));
    EXPECT_EQ(info.Int(tagServerFlags), 3);
    EXPECT_EQ(info.Int(tagMaxOpenFiles), 2);
    WriteFile(folder.Path("/home/ann/o.txt"), "a\n");
    TReplyBody r = s.client.Open("o.txt");
    EXPECT_TRUE(r.Has(tagFileHandle));
    EXPECT_FALSE(r.Has(tagDocumentWidth));
    EXPECT_EQ(r.Int(tagWarningCode), 2);
    EXPECT_EQ(r.Text(tagWarningText), "17");
    // A line reply under a word limit leaves them out too, and keeps the rest.
    TReplyBody lines = s.client.Call(txGetLines, {Text(tagFileHandle, r.Text(tagFileHandle)), Int(tagFirstLine, 0),
                                                  Int(tagLineCount, 1), Int(tagRequestSerial, 3),
                                                  Int(tagReplyWordLimit, 3072)});
    EXPECT_EQ(lines.Int(tagFirstLine), 0);
    EXPECT_EQ(lines.Int(tagRequestSerial), 3);
    EXPECT_FALSE(lines.Has(tagLineCount));
    EXPECT_FALSE(lines.Has(tagLineValue));
}

TEST(HostFaultsTest, SplitLineRepliesContinueWithTheSameSerial)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    // Five lines in parts of at most two need several replies to one request, which is why the
    // request is sent by hand and the parts are read in a loop.
    o.splitLines = 2;
    TFaultServer s(o);
    s.client.LoginHpux();
    WriteFile(folder.Path("/home/ann/s.txt"), "1\n2\n3\n4\n5\n");
    std::string h;
    s.client.Open("s.txt", 0, &h);
    s.client.Send(Tagged(txGetLines, 7, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 5),
                                         Int(tagRequestSerial, 4)}));
    int expectFirst = 0;
    std::vector<std::string> all;
    // The loop does not assume how many lines a part has, just that each part starts where the one
    // before it ended. The ASSERT on the code ends it when no more parts come.
    while (expectFirst < 5) {
        TReplyBody part = s.client.Next();
        ASSERT_EQ(part.Code(), txGetLines);
        EXPECT_EQ(part.Int(tagFirstLine), expectFirst);
        EXPECT_EQ(part.Int(tagRequestSerial), 4);
        std::vector<std::string> v = part.Values(tagLineValue);
        EXPECT_EQ(part.Int(tagLineCount), static_cast<int>(v.size()));
        all.insert(all.end(), v.begin(), v.end());
        expectFirst += static_cast<int>(v.size());
    }
    EXPECT_EQ(all, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    // A word-limited request is never split.
    TReplyBody limited = s.client.Call(txGetLines, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 5),
                                                    Int(tagReplyWordLimit, 3072)});
    EXPECT_EQ(limited.Values(tagLineValue).size(), 5u);
}

TEST(HostFaultsTest, MissingFilesCanBeCreatedOnOpen)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    o.createMissing = true;
    TFaultServer s(o);
    s.client.LoginHpux();
    std::string h;
    TReplyBody r = s.client.Open("fresh.txt", 0, &h);
    EXPECT_EQ(r.Error(), 0);
    // The new-file flag tells the client that the name did not exist. The file is not created on
    // disk by the open, as checked two lines below.
    EXPECT_EQ(r.Int(tagOpenFlags) & kOpenNewFile, kOpenNewFile);
    EXPECT_EQ(r.Text(tagPathName), "/home/ann/fresh.txt");
    EXPECT_FALSE(Exists(folder.Path("/home/ann/fresh.txt")));
    // Position -1 inserts ahead of the first line, the one place to insert in an empty file.
    s.client.Insert(h, -1, {"first"});
    // Closing with the save flag is what first writes the file. Without it nothing would be on
    // disk to read back.
    EXPECT_EQ(s.client.Call(txCloseFile, {Int(tagCloseFlags, kCloseSaveFirst), Text(tagFileHandle, h)}).Error(), 0);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/fresh.txt")), "first\n");
}

TEST(HostFaultsTest, TooManyOpenFiles)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder);
    o.maxOpenFiles = 1;
    TFaultServer s(o);
    s.client.LoginHpux();
    WriteFile(folder.Path("/home/ann/x.txt"), "x\n");
    int opened = 0;
    TReplyBody r;
    // The same file is opened again and again, as the limit concerns open handles and not distinct
    // files. The bound of 20 ends the loop if no refusal comes.
    for (int i = 0; i < 20; ++i) {
        r = s.client.Open("x.txt");
        if (r.Error())
            break;
        ++opened;
    }
    EXPECT_GT(opened, 1);   // more than announced, for handles the client dropped without a close
    EXPECT_EQ(r.Error(), 32);
}

// Remote process service.

std::string RpsRequest(const std::string& logon, const std::string& passwords, int callbackPort,
                       const std::string& program = "ci.pub.sys")
{
    // Address and port go in as fixed-width hex followed by four blanks. Port 3000 gives
    // -dxP7f0000010bb8 and the blanks, 20 characters in all.
    char dx[32];
    std::snprintf(dx, sizeof dx, "-dxP%08lx%04x    ", 0x7f000001ul, callbackPort);
    std::string info = std::string("YARLO.PUB.SYS \"") + dx + "\"";
    uint16_t n = static_cast<uint16_t>(info.size());
    // A 20-byte head, the text and a two-byte copy of the text's length. The head has two entries,
    // each with an offset and a length counted from the start of this block. With 36 characters of
    // text, the text is at 20, its length at 56, and the block has 58 bytes.
    std::string block(20, '\0');
    WriteBE16(&block[0], static_cast<uint16_t>(22 + n));
    WriteBE16(&block[2], 2);
    WriteBE16(&block[4], 22011);
    WriteBE16(&block[6], 20);
    WriteBE16(&block[8], n);
    WriteBE16(&block[12], 22012);
    WriteBE16(&block[14], static_cast<uint16_t>(20 + n));
    WriteBE16(&block[16], 2);
    block += info;
    block += std::string(2, '\0');
    WriteBE16(&block[block.size() - 2], n);
    std::string head(28, '\0');
    // Offsets count from the start of the whole request. With a 58-byte block and the default
    // program, the program is at 86 and the logon at 96; the logon ANN.DEV,SRC then puts the
    // passwords at 107.
    size_t programAt = 28 + block.size(), logonAt = programAt + program.size(), pwAt = logonAt + logon.size(),
           end = pwAt + passwords.size();
    // The first word is the length of the whole request. The parser test cuts off one byte to make
    // it disagree.
    WriteBE16(&head[0], static_cast<uint16_t>(end));
    WriteBE16(&head[2], 0x0C01);
    WriteBE16(&head[4], 0xAB1C);
    WriteBE16(&head[6], 0x5BC5);
    WriteBE16(&head[12], 0x195F);
    WriteBE16(&head[14], 0x0100);
    WriteBE16(&head[16], 28);
    WriteBE16(&head[18], static_cast<uint16_t>(programAt));
    WriteBE16(&head[20], static_cast<uint16_t>(logonAt));
    WriteBE16(&head[22], static_cast<uint16_t>(pwAt));
    WriteBE16(&head[24], static_cast<uint16_t>(end));
    WriteBE16(&head[26], static_cast<uint16_t>(end));
    // The parts must be joined in the order in which the offsets above were added up.
    return head + block + program + logon + passwords;
}

// A listening socket for the call-back.
struct TListener
{
    TListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the system picks a free one and tests can run side by side.
        // getsockname below reads back which one it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // Loopback matches the address 0x7f000001 that RpsRequest puts into the call-back text.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 2);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~TListener() { ::close(fd); }
    // Returns the accepted socket, which the caller then owns, or -1 when nobody connects in time.
    // Tests that expect no call-back rely on the -1.
    int Accept(int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return -1;
        return ::accept(fd, nullptr, nullptr);
    }
    int fd, port = 0;
};

// Sends a start request; returns the reply bytes.
std::string StartRemote(int rpsPort, const std::string& request)
{
    TClient rps;
    EXPECT_TRUE(rps.Connect(rpsPort));
    rps.SendBytes(request);
    std::string reply;
    char buf[256];
    // Reads until the server closes the connection, since the reply may come in pieces or be cut
    // short on purpose. If the server keeps it open, five quiet seconds end the loop.
    for (;;) {
        pollfd p{rps.Fd(), POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        ssize_t n = ::recv(rps.Fd(), buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    return reply;
}

TEST(HostRpsTest, StartRequestIsParsed)
{
    TRpsRequest r;
    ASSERT_EQ(ParseRpsRequest(RpsRequest("ANN.DEV,SRC", "upw,apw,gpw", 0x0BB8), r), 0);
    EXPECT_EQ(r.program, "ci.pub.sys");
    EXPECT_EQ(r.logon, "ANN.DEV,SRC");
    EXPECT_EQ(r.passwords, "upw,apw,gpw");
    EXPECT_EQ(r.callbackPort, 3000);
    EXPECT_EQ(r.callbackAddress, 0x7f000001ul);
    // A sound request despite its name. Each of the copies below breaks one thing in it: the
    // second word, the length, or the logon offset, which is sent far past the end. The fourth
    // input is shorter than the 28-byte head.
    std::string bad = RpsRequest("ANN.DEV", "upw", 1);
    std::string wrongMagic = bad;
    WriteBE16(&wrongMagic[2], 0x0C02);
    std::string wrongLength = bad.substr(0, bad.size() - 1);
    std::string wrongOffsets = bad;
    WriteBE16(&wrongOffsets[20], 9999);
    for (const std::string& b : {wrongMagic, wrongLength, wrongOffsets, std::string(10, '\0')})
        EXPECT_EQ(ParseRpsRequest(b, r), 13);
    // A reply has a fixed size of 22 bytes, with the result code as a big-endian word at offset
    // 12. The tests below read it from there.
    EXPECT_EQ(MakeRpsReply(6).size(), 22u);
    EXPECT_EQ(ReadBE16(MakeRpsReply(6).data() + 2), 0x0C02);
    EXPECT_EQ(ReadBE16(MakeRpsReply(6).data() + 12), 6);
}

TEST(HostRpsTest, StartedServerCallsBackWithServerInformation)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder, true);
    // Port 0 asks for any free port, and RpsPort tells which one was taken.
    o.rpsPort = 0;
    TServerThread server(o);
    ASSERT_TRUE(server.started) << server.error;
    TListener listener;
    // The logon has a session name in front of user and account, which must not disturb how the
    // account DEV and group SRC are found.
    std::string reply = StartRemote(server.RpsPort(), RpsRequest("S1,ANN.DEV,SRC", "upw,apw,gpw", listener.port));
    ASSERT_EQ(reply.size(), 22u);
    EXPECT_EQ(ReadBE16(reply.data()), 22);
    EXPECT_EQ(ReadBE16(reply.data() + 2), 0x0C02);
    EXPECT_EQ(ReadBE16(reply.data() + 12), 0);
    // The listener has been open since before the request, so a call-back that comes before this
    // line waits in its queue.
    int fd = listener.Accept(5000);
    ASSERT_GE(fd, 0);
    TClient session;
    session.Adopt(fd);
    // The server speaks first on the call-back connection. The logon came with the start request,
    // so the information arrives without being asked for.
    TReplyBody info = session.Next();
    EXPECT_EQ(info.Code(), txServerInfo);
    EXPECT_EQ(info.Text(tagCurrentDirectory), "/DEV/SRC/");
    EXPECT_EQ(info.Text(tagGroupAccount), "SRC.DEV");
    // The session is live without a logon.
    WriteFile(folder.Path("/DEV/SRC/PROG"), "x\n");
    EXPECT_EQ(session.Open("PROG").Text(tagPathName), "/DEV/SRC/PROG");
}

TEST(HostRpsTest, FailuresAnswerWithResultCodes)
{
    // expect is the result code in the reply, or -1 when the reply is to be shorter than 22 bytes.
    // An rpsResult of 0 leaves the result to the server's own checks.
    struct TCase
    {
        const char* what;
        std::string logon, passwords, program;
        int rpsResult;
        bool shortReply;
        int expect;
    } cases[] = {
        {"bad password", "ANN.DEV", "nope", "ci.pub.sys", 0, false, 6},
        {"unknown program", "ANN.DEV", "upw,apw", "other.pub.sys", 0, false, 7},
        {"configured result", "ANN.DEV", "upw,apw", "ci.pub.sys", 9, false, 9},
        {"short reply", "ANN.DEV", "upw,apw", "ci.pub.sys", 0, true, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TServedFolder folder;
        THostOptions o = OptionsFor(folder, true);
        o.rpsPort = 0;
        o.rpsResult = c.rpsResult;
        o.rpsShortReply = c.shortReply;
        TServerThread server(o);
        ASSERT_TRUE(server.started) << server.error;
        TListener listener;
        std::string reply = StartRemote(server.RpsPort(), RpsRequest(c.logon, c.passwords, listener.port, c.program));
        if (c.expect < 0) {
            EXPECT_LT(reply.size(), 22u);
        } else {
            ASSERT_EQ(reply.size(), 22u);
            EXPECT_EQ(ReadBE16(reply.data() + 12), c.expect);
        }
        EXPECT_LT(listener.Accept(200), 0);   // no call-back after a failure
    }
}

TEST(HostRpsTest, NoCallbackMode)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder, true);
    o.rpsPort = 0;
    o.rpsNoCallback = true;
    TServerThread server(o);
    ASSERT_TRUE(server.started);
    TListener listener;
    std::string reply = StartRemote(server.RpsPort(), RpsRequest("ANN.DEV", "upw,apw", listener.port));
    ASSERT_EQ(reply.size(), 22u);
    // The start is reported as a success, so a client learns that something is amiss only by
    // waiting for a call-back that does not come.
    EXPECT_EQ(ReadBE16(reply.data() + 12), 0);
    EXPECT_LT(listener.Accept(300), 0);
}

TEST(HostRpsTest, ServiceNeedsMpeMode)
{
    TServedFolder folder;
    THostOptions o = OptionsFor(folder, false);
    o.rpsPort = 0;
    TServerThread server(o);
    EXPECT_FALSE(server.started);
    // The start fails with an error that names the option to add, so the message is useful to
    // whoever set up the server.
    EXPECT_NE(server.error.find("--mpe"), std::string::npos);
}

} // namespace
