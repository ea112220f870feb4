// End-to-end tests of the sessions: a server on a thread, a loopback client, a temporary served folder.
#include "hostserver/hosttestclient.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace hosttest;

namespace {

// "line 0" to "line count - 1", a line each.
std::string NumberedLines(int count)
{
    // Each line ends in a newline, so NumberedLines(400) gives 400 lines, 0 to 399, and no empty
    // one at the end. A test can work out a line's text from its number alone, which lets it tell
    // a shifted line from the right one.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// The helpers wrap client.Call for requests that need a file handle. Each returns the whole reply,
// so a test can look at the error, the line count or the code as it needs. The server is started
// by each test itself, because some tests must put files or attributes in the folder first.
class HostSessionTest : public TServerTest
{
protected:
    // With no extra entries this is a plain undo. A tagRedo or tagRevert entry of 1 turns the same
    // request into a redo or a revert, and those entries follow the handle.
    TReplyBody Undo(const std::string& handle, std::vector<TEntry> extra = {})
    {
        extra.insert(extra.begin(), Text(tagFileHandle, handle));
        return client.Call(txUndo, extra);
    }
    // The code is txBeginUndo or txEndUndo. Edits sent between the two make one undo unit, while
    // an edit sent outside a bracket is a unit of its own.
    TReplyBody Bracket(int32_t code, const std::string& handle) { return client.Call(code, {Text(tagFileHandle, handle)}); }
    // One request covers closing, saving and saving as; the flags choose. With kCloseStayOpen the
    // handle can be used again after a save. A save as passes its target as a tagPathName entry in
    // extra.
    TReplyBody Close(const std::string& handle, int32_t flags, std::vector<TEntry> extra = {})
    {
        extra.insert(extra.begin(), Int(tagCloseFlags, flags));
        extra.push_back(Text(tagFileHandle, handle));
        return client.Call(txCloseFile, extra);
    }
};

// LoginHpux reads two messages: it leaves the login reply in client.login and returns the server
// information that follows. The first carries the login's tracking number 2; the second answers no
// request and carries 0.
TEST_F(HostSessionTest, HpuxLoginAnswersWithDirectoryThenServerInformation)
{
    StartServer();
    TReplyBody info = client.LoginHpux();
    EXPECT_EQ(client.login.Code(), txLogon);
    EXPECT_EQ(client.login.Tracking(), 2u);
    EXPECT_EQ(client.login.Error(), 0);
    EXPECT_FALSE(client.login.Has(tagErrorText));
    EXPECT_EQ(client.login.Text(tagCurrentDirectory), "/home/ann/");

    ASSERT_EQ(info.Code(), txServerInfo);
    EXPECT_EQ(info.Tracking(), 0u);
    EXPECT_EQ(info.Text(tagCurrentDirectory), "/home/ann/");
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "begins with HP-UX" and leaves the rest of the text free.
    EXPECT_EQ(info.Text(tagHostType).rfind("HP-UX", 0), 0u);
    EXPECT_FALSE(info.Text(tagServerVersion).empty());
    EXPECT_FALSE(info.Text(tagHostProcessID).empty());
    EXPECT_EQ(info.Int(tagServerFlags), 2);
    EXPECT_EQ(info.Int(tagColumnCapabilities), 63);
    EXPECT_EQ(info.Int(tagSearchCapabilities), 1);
    EXPECT_EQ(info.Int(tagEditCapabilities), 2);
    EXPECT_EQ(info.Int(tagPrintOptions), 7);
    EXPECT_EQ(info.Int(tagAbortableSearch), 1);
    EXPECT_EQ(info.Int(tagHostCommandsAllowed), 0);   // not started with --allow-commands
    EXPECT_EQ(info.Int(tagRecordLengthAllowed), 1);
    EXPECT_EQ(info.Int(tagNoNewlineAllowed), 1);
    EXPECT_EQ(info.Int(tagFixedLengthAllowed), 1);
    EXPECT_TRUE(info.Has(tagMaxOpenFiles));
    EXPECT_TRUE(info.Has(tagTabInterval));
    EXPECT_EQ(info.Text(tagCOBXTag).size(), 8u);
}

TEST_F(HostSessionTest, HpuxLoginWithInitialDirectory)
{
    ::mkdir(folder.Path("/home/ann/src").c_str(), 0755);
    // The folder has to exist before the login is sent, since a login naming a missing initial
    // directory is refused. The relative name "src" is resolved against the user's home,
    // /home/ann.
    StartServer();
    TReplyBody info = client.LoginHpux("secret", {Text(tagInitialDirectory, "src")});
    EXPECT_EQ(client.login.Text(tagCurrentDirectory), "/home/ann/src/");
    EXPECT_EQ(info.Text(tagCurrentDirectory), "/home/ann/src/");
}

// A refused login ends its connection, so each case needs a client of its own; the server must go
// on accepting new connections after each refusal.
TEST_F(HostSessionTest, RefusedLoginsGetOneReplyThenTheConnectionCloses)
{
    struct TCase
    {
        const char* why;
        std::vector<TEntry> entries;
    };
    // Apart from the MPE logon, each case differs from a good login in one point, so the refusal
    // can only come from that point. "../../.." climbs three levels from /home/ann, which is only
    // two below the root of the served folder.
    std::vector<TCase> cases = {
        {"wrong password", {Text(tagUserName, "ann"), Scrambled(tagPassword, "wrong")}},
        {"unknown user", {Text(tagUserName, "bob"), Scrambled(tagPassword, "secret")}},
        {"unscrambled password", {Text(tagUserName, "ann"), Text(tagPassword, "secret")}},
        {"missing initial directory",
         {Text(tagUserName, "ann"), Scrambled(tagPassword, "secret"), Text(tagInitialDirectory, "/nowhere")}},
        {"initial directory outside the root",
         {Text(tagUserName, "ann"), Scrambled(tagPassword, "secret"), Text(tagInitialDirectory, "../../..")}},
        {"MPE logon on an HP-UX host", {Scrambled(tagMPELogon, "ANN.DEV"), Scrambled(tagMPEPasswords, "upw,apw,")}},
    };
    StartServer();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        TClient other;
        ASSERT_TRUE(other.Connect(server->Port()));
        // The login is sent by hand, without LoginHpux, because a refusal brings just the login
        // reply and no server information after it.
        other.Send(Tagged(txLogon, 2, c.entries));
        TReplyBody r = other.Next();
        EXPECT_EQ(r.Code(), txLogon);
        EXPECT_EQ(r.Tracking(), 2u);
        EXPECT_NE(r.Error(), 0);
        EXPECT_FALSE(r.Text(tagErrorText).empty());
        EXPECT_TRUE(other.WaitClosed());   // and nothing else arrived before the close
    }
}

// Both refusals leave the connection usable, unlike a refused login: the early open gets error 31
// and the login then succeeds on the same connection. A second login gets 30, even with the right
// password.
TEST_F(HostSessionTest, RequestsBeforeLoginAndSecondLoginsAreRefused)
{
    StartServer();
    TReplyBody r = client.Call(txOpenFile, {Int(tagOpenFlags, 0), Text(tagPathName, "/etc/passwd")});
    EXPECT_EQ(r.Code(), txOpenFile);
    EXPECT_EQ(r.Error(), 31);
    ASSERT_EQ(client.LoginHpux().Code(), txServerInfo);
    client.Send(Tagged(txLogon, 2, {Text(tagUserName, "ann"), Scrambled(tagPassword, "secret")}));
    EXPECT_EQ(client.Next().Error(), 30);
}

TEST_F(HostSessionTest, KeepAliveIsEchoedAndInterruptHasNoReply)
{
    StartServer();
    // A keep-alive is answered before any login, so it does not fall under the rule that refuses
    // other requests with error 31.
    client.Send(MakeBareHeader(txKeepAlive, 0).str());
    TReplyBody r = client.Next();
    EXPECT_EQ(r.Code(), txKeepAlive);
    // The reply is the bare header alone, three words of four bytes, with no tagged entries behind
    // it.
    EXPECT_EQ(r.body.size(), 12u);
    client.LoginHpux();
    // The interrupt is sent in both forms, as a bare header and as a tagged message with a
    // tracking number; neither may bring a reply. As there is nothing to wait for, a keep-alive
    // follows, and its reply must be the very next message.
    client.Send(MakeBareHeader(txInterrupt, 0).str());
    client.Send(Tagged(txInterrupt, 0xFFFF0005u, {}));
    client.Send(MakeBareHeader(txKeepAlive, 0).str());
    EXPECT_EQ(client.Next().Code(), txKeepAlive);   // the interrupts were not answered
}

TEST_F(HostSessionTest, MessagesSplitAcrossWritesAndOddLengthsAreRead)
{
    StartServer();
    client.LoginHpux();
    WriteFile(folder.Path("/home/ann/a.txt"), "one\ntwo\n");
    // The body is framed by hand here so that the test can control how the bytes reach the server.
    // A normal Send would write the message in one piece.
    std::string body = Tagged(txOpenFile, 0xFFFF0009u, {Int(tagOpenFlags, 0), Text(tagPathName, "a.txt")});
    std::string framed = FrameMessage(body.data(), static_cast<int32_t>(body.size())).str();
    // One byte per write means the server may see the frame's own header, the message header and
    // each entry in fragments. It has to collect bytes until the whole message is there and must
    // not act on a partial read.
    for (char c : framed) {
        client.SendBytes(std::string(1, c));
    }
    TReplyBody r = client.Next();
    EXPECT_EQ(r.Code(), txOpenFile);
    EXPECT_EQ(r.Tracking(), 0xFFFF0009u);
    EXPECT_EQ(r.Int(tagTotalLines), 2);
}

// The client relies on the values in this reply for its later requests and its display: the
// canonical path, the line count, the widths and the handle.
TEST_F(HostSessionTest, OpenReplyCarriesWhatTheClientNeeds)
{
    StartServer();
    client.LoginHpux();
    TReplyBody r;
    std::string h = OpenWith("prog.c", "int x;\nint y;\nint z;\n", 0, &r);
    // A handle is four raw bytes, which may include zero bytes, so it is kept in a std::string
    // with its length and not as a C string.
    EXPECT_EQ(h.size(), 4u);
    EXPECT_NE(h, std::string(4, '\0'));
    EXPECT_EQ(r.Text(tagPathName), "/home/ann/prog.c");
    EXPECT_EQ(r.Int(tagTotalLines), 3);
    EXPECT_EQ(r.Int(tagLanguageType), 10);
    EXPECT_GT(r.Int(tagDocumentWidth), 0);
    // The widths form a chain: the document width is at most the maximum document width, and that
    // is at most 8172, the longest line the server takes. A line of 8173 characters is refused
    // elsewhere with error 15.
    EXPECT_LE(r.Int(tagDocumentWidth), r.Int(tagMaxDocumentWidth));
    EXPECT_LE(r.Int(tagMaxDocumentWidth), 8172);
    EXPECT_EQ(r.Int(tagOpenFlags), 0);

    // The same file by another name is the same canonical path with its own handle.
    std::string h2;
    TReplyBody again = client.Open("/home/ann/./sub/../prog.c", 1, &h2);
    EXPECT_EQ(again.Text(tagPathName), "/home/ann/prog.c");
    // A handle stands for one open and not for a file, so two opens of one path must not share it.
    EXPECT_NE(h2, h);
}

TEST_F(HostSessionTest, OpenErrorsAlwaysCarryAText)
{
    ::mkdir(folder.Path("/home/ann/dir").c_str(), 0755);
    // The file gets mode 0 so that it exists but cannot be read by an ordinary user, which tells a
    // failed read from a missing file.
    WriteFile(folder.Path("/home/ann/locked"), "x\n");
    ::chmod(folder.Path("/home/ann/locked").c_str(), 0);
    ::symlink("/etc/passwd", folder.Path("/home/ann/escape").c_str());
    StartServer();
    client.LoginHpux();
    // A path that climbs out of the folder, a link that leads out of it and the server's own side
    // store all give error 1, the same as a file that does not exist. A directory opened as a file
    // has its own error, 50.
    struct TCase
    {
        const char* path;
        int error;
    } cases[] = {
        {"missing.txt", 1},
        {"dir", 50},
        {"../../../../etc/passwd", 1},
        {"escape", 1},
        {"/.yarlo-hostd/attributes", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        TReplyBody r = client.Open(c.path);
        EXPECT_EQ(r.Code(), txOpenFile);
        EXPECT_EQ(r.Error(), c.error);
        EXPECT_FALSE(r.Text(tagErrorText).empty());
        // A refused open must not hand out a handle, or the client would hold one that it never
        // closes.
        EXPECT_FALSE(r.Has(tagFileHandle));
    }
    // Root may read a file whatever its mode, so the open of "locked" would succeed there and the
    // check can only be made as another user.
    if (::geteuid() != 0) {
        TReplyBody r = client.Open("locked");
        EXPECT_EQ(r.Error(), 1);
        EXPECT_FALSE(r.Text(tagErrorText).empty());
    }
    // Without a name and without kOpenCreate there is nothing to open, hence error 8. The same
    // request with kOpenCreate makes an untitled file.
    TReplyBody noName = client.Call(txOpenFile, {Int(tagOpenFlags, 0)});
    EXPECT_EQ(noName.Error(), 8);
}

TEST_F(HostSessionTest, NewUntitledFileTakesLanguageAndWidth)
{
    StartServer();
    client.LoginHpux();
    // With no path there is no extension or stored attribute to take settings from, so language 9
    // and width 132 from the request must come back unchanged in the reply.
    TReplyBody r = client.Call(txOpenFile, {Int(tagOpenFlags, kOpenCreate), Int(tagLanguageType, 9), Int(tagDocumentWidth, 132)});
    EXPECT_EQ(r.Error(), 0);
    // Masking with the flag and comparing with the flag checks that one bit and lets the others be
    // anything.
    EXPECT_EQ(r.Int(tagOpenFlags) & kOpenNewFile, kOpenNewFile);
    EXPECT_FALSE(r.Has(tagPathName));
    EXPECT_EQ(r.Int(tagDocumentWidth), 132);
    EXPECT_EQ(r.Int(tagLanguageType), 9);
    EXPECT_EQ(r.Int(tagTotalLines), 0);
    std::string h = r.Values(tagFileHandle)[0];
    // Line -1 means "before the first line". It is the only place to insert into a file with no
    // lines, because an insert otherwise goes after the line it names.
    EXPECT_EQ(client.Insert(h, -1, {"hello"}), 0);
    // A save needs a name: the plain save is refused, a save as writes it.
    EXPECT_EQ(Close(h, kCloseSaveFirst | kCloseStayOpen).Error(), 36);
    // kCloseSaveFirst is not needed here as new.dat does not exist yet; over an existing file this
    // save as would get error 6. The reply carries the full path because the file had no name
    // until now.
    TReplyBody saved = Close(h, kCloseSaveAs | kCloseStayOpen, {Text(tagPathName, "new.dat")});
    EXPECT_EQ(saved.Error(), 0);
    EXPECT_EQ(saved.Text(tagPathName), "/home/ann/new.dat");
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/new.dat")), "hello\n");
}

// A client that keeps two line requests in flight, sending the next one as each reply comes, has
// each one answered in order and keeps the server reading it; another session is answered while
// that stream goes on, and again once the client has gone quiet with nothing left to ask.
TEST_F(HostSessionTest, AClientKeepingRequestsInFlightLeavesOtherSessionsAnswered)
{
    StartServer();
    client.LoginHpux();
    const std::string text = NumberedLines(400);
    const std::string h = OpenWith("many.txt", text);
    auto ask = [&](int serial) {
        client.Send(Tagged(txGetLines, 0xFFFF0001u, {Text(tagFileHandle, h), Int(tagFirstLine, serial % 400),
                                                     Int(tagLineCount, 1), Int(tagRequestSerial, serial)}));
    };
    ask(0);
    ask(1);
    TClient other;
    ASSERT_TRUE(other.Connect(server->Port()));
    other.Send(Tagged(txLogon, 2, {Text(tagUserName, "ann"), Scrambled(tagPassword, "secret")}));
    // Requests go on until the other session has been answered, and a little after.
    int next = 2, stopAt = 5000;
    bool otherAnswered = false;
    // The loop reads one reply for each request sent, and each reply triggers one more request
    // while next is below stopAt, so two stay in flight. Once next reaches stopAt nothing more is
    // sent, serial catches up and the stream is fully read.
    for (int serial = 0; serial < next; ++serial) {
        TReplyBody r = client.Next();
        ASSERT_EQ(r.Int(tagRequestSerial), serial);
        ASSERT_EQ(r.Values(tagLineValue), std::vector<std::string>{"line " + std::to_string(serial % 400)});
        if (next < stopAt)
            ask(next++);
        // A poll with timeout 0 looks without waiting, so the stream is not held up. It also
        // leaves the login reply unread; it is read after the loop.
        pollfd p{other.Fd(), POLLIN, 0};
        if (!otherAnswered && ::poll(&p, 1, 0) == 1) {
            otherAnswered = true;
            // At most 100 more requests follow: if the answer is seen when next is 300, the stream
            // stops at 400. Without an answer it ends at 5000, and the test fails instead of
            // running for ever.
            stopAt = std::min(stopAt, next + 100);
        }
    }
    EXPECT_TRUE(otherAnswered) << "the other session was not answered while the stream went on";
    EXPECT_EQ(other.Next().Error(), 0);
    // This message has to be taken off the connection first, or the wait for the keep-alive below
    // would read it instead.
    other.Next();   // the server information
    // The client is quiet now, its last reply just written.
    other.Send(MakeBareHeader(txKeepAlive, 0).str());
    EXPECT_EQ(other.Next(2000).Code(), txKeepAlive);
}

TEST_F(HostSessionTest, LineRequestsEchoSerialAndClipTheCount)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("a.txt", "AB\nHELLO\nthird\n");
    TReplyBody r = client.Call(txGetLines, {Text(tagFileHandle, h), Int(tagFirstLine, 1), Int(tagLineCount, 10),
                                            Int(tagRequestSerial, 7)});
    EXPECT_EQ(r.Code(), txGetLines);
    EXPECT_EQ(r.Int(tagFirstLine), 1);
    EXPECT_EQ(r.Int(tagLineCount), 2);
    EXPECT_EQ(r.Int(tagRequestSerial), 7);
    EXPECT_EQ(r.Values(tagLineValue), (std::vector<std::string>{"HELLO", "third"}));
    EXPECT_FALSE(r.Has(tagNumberedLine));

    struct TCase
    {
        // Each way of being out of range has its own error: 2 for a line before the start, 3 for
        // one past the end (4 in a file of 3 lines) and 17 for a negative count.
        int first, count, error;
    } cases[] = {{-1, 1, 2}, {4, 1, 3}, {0, -5, 17}};
    for (const TCase& c : cases) {
        TReplyBody e = client.Call(txGetLines, {Text(tagFileHandle, h), Int(tagFirstLine, c.first),
                                                Int(tagLineCount, c.count), Int(tagRequestSerial, 8)});
        EXPECT_EQ(e.Error(), c.error) << c.first << "," << c.count;
        // The serial comes back on a refusal too. A client with several requests under way could
        // not tell which one failed without it.
        EXPECT_EQ(e.Int(tagRequestSerial), 8);
    }
    TReplyBody bad = client.Call(txGetLines, {Text(tagFileHandle, "\x7f\x7f\x7f\x7f"), Int(tagFirstLine, 0),
                                              Int(tagLineCount, 1), Int(tagRequestSerial, 9)});
    EXPECT_EQ(bad.Error(), 9);
    // A missing handle (39) is kept apart from one the server does not know (9).
    TReplyBody noHandle = client.Call(txGetLines, {Int(tagFirstLine, 0), Int(tagLineCount, 1), Int(tagRequestSerial, 9)});
    EXPECT_EQ(noHandle.Error(), 39);
    EXPECT_EQ(noHandle.Int(tagRequestSerial), 9);
    EXPECT_EQ(bad.Int(tagRequestSerial), 9);
    // A handle closed while its line request was on the way: the refusal still names the request.
    client.Send(Tagged(txCloseFile, 0xFFFF0011u, {Int(tagCloseFlags, 0), Text(tagFileHandle, h)}));
    // This is sent before the reply to the close is read. The server takes requests in the order
    // they arrive, so the handle is gone by the time this one is looked at.
    client.Send(Tagged(txGetLines, 0xFFFF0012u, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 2),
                                                 Int(tagRequestSerial, 10)}));
    EXPECT_EQ(client.Next().Code(), txCloseFile);
    TReplyBody closed = client.Next();
    EXPECT_EQ(closed.Error(), 9);
    EXPECT_EQ(closed.Int(tagRequestSerial), 10);
    EXPECT_EQ(closed.Tracking(), 0xFFFF0012u);
    // The debugging request with header word 1 = 5 gets an error in a reply of its own code.
    client.Send(Tagged(txGetLines, 0xFFFF0010u, {Text(tagFileHandle, h), Int(tagFirstLine, -1), Int(tagLineCount, -5)}, 5));
    TReplyBody forced = client.Next();
    EXPECT_EQ(forced.Code(), txGetLines);
    EXPECT_EQ(forced.Tracking(), 0xFFFF0010u);
    EXPECT_NE(forced.Error(), 0);
    // The same header word with a serial in the request: the handle is closed by now, and the
    // reply must still carry serial 11.
    client.Send(Tagged(txGetLines, 0xFFFF0013u, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 1),
                                                 Int(tagRequestSerial, 11)}, 5));
    EXPECT_EQ(client.Next().Int(tagRequestSerial), 11);
}

// The values of a line request are read as the packet class reads them: the first entry of a
// tag that repeats, the first four bytes from the value on (a short value's fill bytes
// included, an empty value 0).
TEST_F(HostSessionTest, LineRequestValuesAreReadAsThePacketClassReadsThem)
{
    StartServer();
    client.LoginHpux();
    const std::string text = NumberedLines(10);
    std::string h = OpenWith("v.txt", text);
    struct TCase
    {
        const char* why;
        std::vector<TEntry> entries;
        int error, first, count, serial;
    } cases[] = {
        {"a repeated tag: the first counts",
         {Int(tagFirstLine, 2), Int(tagFirstLine, 0), Int(tagLineCount, 3), Int(tagLineCount, 9), Int(tagRequestSerial, 4),
          Int(tagRequestSerial, 5)},
         0, 2, 3, 4},
        {"a two-byte count reads its fill bytes", {Int(tagFirstLine, 1), Text(tagLineCount, std::string("\0\1", 2))}, 0, 1, 9,
         -999},
        {"an empty count reads 0", {Int(tagFirstLine, 1), Text(tagLineCount, ""), Int(tagRequestSerial, 6)}, 0, 1, 0, 6},
        {"a long serial reads its first four bytes",
         {Int(tagFirstLine, 0), Int(tagLineCount, 1), Text(tagRequestSerial, std::string("\0\0\0\7\0\0\0\1", 8))}, 0, 0, 1, 7},
        {"a one-byte first line lies past the end", {Text(tagFirstLine, "\5"), Int(tagLineCount, 1), Int(tagRequestSerial, 8)},
         3, 0, 0, 8},
        {"the serial before a missing count", {Int(tagRequestSerial, 9), Int(tagFirstLine, 0)}, 23, 0, 0, 9},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        // The word limit goes into every case, so that these values are read on the path for
        // limited replies. Handle and limit come first and the entries under test follow in the
        // order given, which matters for the repeated tags.
        std::vector<TEntry> entries = {Text(tagFileHandle, h), Int(tagReplyWordLimit, 3072)};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        TReplyBody r = client.Call(txGetLines, entries);
        EXPECT_EQ(r.Error(), c.error);
        // Int gives -999 for a tag the reply lacks. The case that sends no serial expects that, so
        // the server must not make up a serial of its own.
        EXPECT_EQ(r.Int(tagRequestSerial), c.serial);
        if (c.error != 0)
            continue;
        EXPECT_EQ(r.Int(tagFirstLine), c.first);
        EXPECT_EQ(r.Int(tagLineCount), c.count);
        std::vector<std::string> lines = r.Values(tagLineValue);
        // The size is asserted, not just expected, because lines[0] is read next and must exist.
        ASSERT_EQ(lines.size(), static_cast<size_t>(c.count));
        if (c.count > 0) {
            EXPECT_EQ(lines[0], "line " + std::to_string(c.first));
        }
    }
}

TEST_F(HostSessionTest, WordLimitGivesOneReplyThatFits)
{
    StartServer();
    client.LoginHpux();
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += std::string(400, static_cast<char>('a' + i % 26)) + "\n";
    std::string h = OpenWith("big.txt", text);
    // The 100 lines come to more than 40000 bytes, while 3072 words are 12288 bytes. At 400 bytes
    // a line at most 30 can fit, so the reply must stop early and still bring a good number of
    // lines.
    TReplyBody r = client.Call(txGetLines, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 100),
                                            Int(tagReplyWordLimit, 3072)});
    EXPECT_LE(r.body.size(), 3072u * 4);
    std::vector<std::string> lines = r.Values(tagLineValue);
    EXPECT_GT(lines.size(), 10u);
    EXPECT_LT(lines.size(), 100u);
    // The count tells the client how many lines came, so it can ask for the rest from first plus
    // count. A count of 100 here would make it skip the lines left out.
    EXPECT_EQ(r.Int(tagLineCount), static_cast<int>(lines.size()));
    // Nothing else was sent for that request.
    client.Send(MakeBareHeader(txKeepAlive, 0).str());
    EXPECT_EQ(client.Next().Code(), txKeepAlive);
    // A limit smaller than one line still gives that line.
    TReplyBody one = client.Call(txGetLines, {Text(tagFileHandle, h), Int(tagFirstLine, 5), Int(tagLineCount, 3),
                                              Int(tagReplyWordLimit, 10)});
    // Ten words are 40 bytes, too few for a line of 400. An empty reply would leave a client
    // asking for the same line for ever, so the first line goes out even when it breaks the limit.
    EXPECT_EQ(one.Values(tagLineValue).size(), 1u);
}

// A reply under a word limit is written straight into its body: byte for byte what the packet
// class makes of the same entries (header, tag count, each value padded to four bytes with zeros).
TEST_F(HostSessionTest, ALimitedLineReplyIsLaidOutAsThePacketClassLaysItOut)
{
    StartServer();
    client.LoginHpux();
    // The six lines have lengths 0 to 5, which covers each remainder by four: they need 0, 3, 2,
    // 1, 0 and 3 fill bytes.
    std::string h = OpenWith("pad.txt", "\na\nab\nabc\nabcd\nabcde\n");
    TReplyBody r = client.Call(txGetLines, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 6),
                                            Int(tagRequestSerial, 9), Int(tagReplyWordLimit, 3072)});
    // The tracking number is taken from the reply, as Call picks it. The rest of the expected
    // packet is built from fixed values, with the entries in the order the reply must have: first
    // line, count, serial, then the lines.
    TTaggedYarloPacket expected(txGetLines, kTXHeaderWord1, r.Tracking(), 200);
    expected.AddTaggedValue(tagFirstLine, static_cast<int32_t>(0));
    expected.AddTaggedValue(tagLineCount, static_cast<int32_t>(6));
    expected.AddTaggedValue(tagRequestSerial, static_cast<int32_t>(9));
    for (const char* line : {"", "a", "ab", "abc", "abcd", "abcde"})
        expected.AddTaggedValue(tagLineValue, line, static_cast<int32_t>(std::strlen(line)));
    const DWORD* words = expected.GetPacket();
    // A null packet has to stop the test here, since the next line reads through the pointer.
    ASSERT_NE(words, nullptr);
    // Comparing the whole body also catches a fill byte that is not zero, which reading the tags
    // one by one would miss.
    EXPECT_EQ(r.body, std::string(reinterpret_cast<const char*>(words), static_cast<size_t>(expected.GetByteLength())));
}

// Word-limited replies read lines from the file a block at a time and from the lines edited in
// memory: asked again after each reply, as the line fetch does, they bring every line once and in
// order across block ends and edited ranges.
TEST_F(HostSessionTest, LimitedRepliesBringEveryLineAcrossFileBlocksAndEdits)
{
    StartServer();
    client.LoginHpux();
    std::vector<std::string> expected;
    std::string text;
    for (int i = 0; i < 4000; ++i) {   // about 150 KB: several blocks
        // Each line starts with its number and is then filled to a varying length, 20 to 42
        // characters of x. Line ends therefore fall at uneven places against the file blocks, and
        // a lost, doubled or cut line shows at once.
        expected.push_back(std::to_string(i) + std::string(static_cast<size_t>(20 + i % 23), 'x'));
        text += expected.back() + "\n";
    }
    std::string h = OpenWith("blocks.txt", text);
    ASSERT_EQ(client.Replace(h, 1700, 2, {"edited a", "edited b", "edited c"}), 0);
    expected.erase(expected.begin() + 1700, expected.begin() + 1702);
    expected.insert(expected.begin() + 1700, {"edited a", "edited b", "edited c"});
    std::vector<std::string> got;
    int32_t serial = 1;
    // Each round asks for everything still missing, starting at the number of lines already
    // received. With 700 words, or 2800 bytes, to a reply this takes many rounds.
    while (got.size() < expected.size()) {
        const int32_t first = static_cast<int32_t>(got.size());
        TReplyBody r = client.Call(txGetLines, {Text(tagFileHandle, h), Int(tagFirstLine, first),
                                                Int(tagLineCount, static_cast<int32_t>(expected.size()) - first),
                                                Int(tagRequestSerial, serial), Int(tagReplyWordLimit, 700)});
        ASSERT_EQ(r.Error(), 0);
        EXPECT_EQ(r.Int(tagFirstLine), first);
        EXPECT_EQ(r.Int(tagRequestSerial), serial);
        EXPECT_LE(r.body.size(), 700u * 4);
        std::vector<std::string> lines = r.Values(tagLineValue);
        // This must be an assert: an empty reply would leave got unchanged and the loop would
        // never end.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(r.Int(tagLineCount), static_cast<int>(lines.size()));
        got.insert(got.end(), lines.begin(), lines.end());
        ++serial;
    }
    EXPECT_EQ(got, expected);
    // The largest limit a request can carry costs no room ahead of the lines it brings.
    TReplyBody all = client.Call(txGetLines, {Text(tagFileHandle, h), Int(tagFirstLine, 1698), Int(tagLineCount, 6),
                                              Int(tagReplyWordLimit, 0x7FFFFFFF)});
    EXPECT_EQ(all.Values(tagLineValue), std::vector<std::string>(expected.begin() + 1698, expected.begin() + 1704));
}

// Line numbers count from 0. A replace names the first line and how many to take out; an insert
// names the line it goes after, with -1 for the top.
TEST_F(HostSessionTest, ReplaceAndInsertFollowTheRawLineLayout)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("e.txt", "l0\nl1\nl2\nl3\n");
    EXPECT_EQ(client.Replace(h, 1, 2, {"new1"}), 0);                      // two lines become one
    EXPECT_EQ(client.Lines(h, 0, 10), (std::vector<std::string>{"l0", "new1", "l3"}));
    EXPECT_EQ(client.Insert(h, -1, {"top"}), 0);
    EXPECT_EQ(client.Insert(h, 3, {"end1", "end2"}), 0);
    EXPECT_EQ(client.Replace(h, 0, 1, {}), 0);                            // delete a whole line
    EXPECT_EQ(client.Lines(h, 0, 10), (std::vector<std::string>{"l0", "new1", "l3", "end1", "end2"}));

    // The stream delete sends a body longer than its records: trailing bytes are ignored.
    TRawLineBlockWriter block;
    block.AddLine(CString("joined"));
    // The request is built by hand because Replace sends a body of the exact length, and this one
    // needs two bytes more. It replaces "l0" and "new1" with the one line "joined".
    std::string body = MakeReplaceLinesRequest(0xFFFF0020u, reinterpret_cast<const unsigned char*>(h.data()), 0, 2, block).str();
    body += std::string(2, '\0');
    client.Send(body);
    TReplyBody r = client.Next();
    EXPECT_EQ(r.Code(), txReplaceLines);
    EXPECT_EQ(r.Tracking(), 0xFFFF0020u);
    EXPECT_GE(r.body.size(), 28u);
    // Replies to raw line requests have no tags. Their error is word 6, at byte 24, so a reply
    // must be at least 28 bytes long for it to be there.
    EXPECT_EQ(r.Word(6), 0);
    EXPECT_EQ(client.Lines(h, 0, 10), (std::vector<std::string>{"joined", "l3", "end1", "end2"}));

    struct TCase
    {
        const char* what;
        bool insert;
        int line, count, error;
    } cases[] = {
        {"replace before the start", false, -1, 1, 2},
        {"replace after the end", false, 5, 0, 3},
        {"replace past the end", false, 3, 2, 17},
        {"insert before the start", true, -2, 0, 2},
        {"insert after the end", true, 4, 0, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t e = c.insert ? client.Insert(h, c.line, {"x"}) : client.Replace(h, c.line, c.count, {"x"});
        EXPECT_EQ(e, c.error);
    }
    // One character more than the longest line allowed, 8172.
    EXPECT_EQ(client.Replace(h, 0, 1, {std::string(8173, 'x')}), 15);
    EXPECT_EQ(client.Replace("\0\0\0\x63", 0, 1, {"x"}), 9);
    // The refused requests must have left the content as it was, with no part of an edit applied.
    EXPECT_EQ(client.Lines(h, 0, 10), (std::vector<std::string>{"joined", "l3", "end1", "end2"}));
}

// Undo, redo and revert replies carry the total line count, from which the client sizes its
// document. The steps below therefore check the count after each unit is taken back or put back.
TEST_F(HostSessionTest, UndoRedoRevertKeepLineCounts)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("u.txt", "a\nb\nc\n");
    // Unit 1: typing run that adds two lines.
    EXPECT_EQ(Bracket(txBeginUndo, h).Error(), 0);
    // One line becomes three, so the file grows from 3 lines to 5: a, B, B2, B3, c. The delete
    // that follows takes it to 3 again.
    EXPECT_EQ(client.Replace(h, 1, 1, {"B", "B2", "B3"}), 0);
    EXPECT_EQ(Bracket(txEndUndo, h).Error(), 0);
    // Unit 2: a standalone delete of two lines.
    EXPECT_EQ(client.Replace(h, 0, 2, {}), 0);
    // Unit 3: an empty bracket is still a unit.
    Bracket(txBeginUndo, h);
    Bracket(txEndUndo, h);

    // The steps build on each other and must stay in this order. The counts go 3, 5, 3 on the way
    // back and 5, 3, 3 on the way forward; the empty unit uses up a step of its own in both
    // directions.
    struct TStep
    {
        const char* what;
        std::vector<TEntry> entries;
        int error, lines;
    } steps[] = {
        {"undo empty unit", {}, 0, 3},
        {"undo delete", {}, 0, 5},
        {"undo typing", {}, 0, 3},
        {"nothing left to undo", {}, 18, 3},
        {"redo typing", {Int(tagRedo, 1)}, 0, 5},
        {"redo delete", {Int(tagRedo, 1)}, 0, 3},
        {"redo empty unit", {Int(tagRedo, 1)}, 0, 3},
        {"nothing left to redo", {Int(tagRedo, 1)}, 18, 3},
        {"revert", {Int(tagRevert, 1)}, 0, 3},
        {"undo after revert", {}, 18, 3},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.what);
        TReplyBody r = Undo(h, s.entries);
        EXPECT_EQ(r.Code(), txUndo);
        EXPECT_EQ(r.Error(), s.error);
        // The count is checked on refusals as well: error 18 still reports the 3 lines the file
        // has.
        EXPECT_EQ(r.Int(tagTotalLines), s.lines);
    }
    EXPECT_EQ(client.Lines(h, 0, 10), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(HostSessionTest, NewUnitEmptiesRedoAndUndoClosesAnOpenUnit)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("u.txt", "a\nb\n");
    // The lines are now a, b, c; the undo that follows brings back 2. The insert of d and e then
    // makes 4.
    EXPECT_EQ(client.Insert(h, 1, {"c"}), 0);
    EXPECT_EQ(Undo(h).Int(tagTotalLines), 2);
    EXPECT_EQ(client.Insert(h, 1, {"d", "e"}), 0);   // a new unit: the undone insert cannot come back
    EXPECT_EQ(Undo(h, {Int(tagRedo, 1)}).Error(), 18);

    // A begin without an end (an aborted typing run) is closed by the undo.
    Bracket(txBeginUndo, h);
    // Both replaces belong to the unit left open, so the single undo below closes it and takes
    // back both. The count stays 4, because neither replace changed the number of lines.
    EXPECT_EQ(client.Replace(h, 0, 1, {"A"}), 0);
    EXPECT_EQ(client.Replace(h, 1, 1, {"B"}), 0);
    TReplyBody r = Undo(h);
    EXPECT_EQ(r.Int(tagTotalLines), 4);
    EXPECT_EQ(client.Lines(h, 0, 2), (std::vector<std::string>{"a", "b"}));
    // A second begin inside an open unit continues it; an end without a unit does nothing.
    EXPECT_EQ(Bracket(txEndUndo, h).Error(), 0);
    Bracket(txBeginUndo, h);
    client.Insert(h, -1, {"x"});
    Bracket(txBeginUndo, h);
    client.Insert(h, -1, {"y"});
    Bracket(txEndUndo, h);
    // Both inserts form one unit although a second begin came between them: 6 lines go back to 4
    // with one undo. If the second begin had started a new unit, 5 would be left.
    EXPECT_EQ(Undo(h).Int(tagTotalLines), 4);
}

// The undo list and the saved content are separate: undo steps back through the edits even past a
// save, while revert returns to what was last written.
TEST_F(HostSessionTest, SaveWritesAndKeepsUndo)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("s.txt", "one\ntwo\n");
    client.Replace(h, 0, 1, {"ONE"});
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/s.txt")), "one\ntwo\n");   // nothing written before a save
    TReplyBody r = Close(h, kCloseSaveFirst | kCloseStayOpen);
    EXPECT_EQ(r.Code(), txCloseFile);
    EXPECT_EQ(r.Error(), 0);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/s.txt")), "ONE\ntwo\n");
    // Saving kept the undo list; revert goes back to the saved content.
    EXPECT_EQ(Undo(h).Error(), 0);
    EXPECT_EQ(client.Lines(h, 0, 1), (std::vector<std::string>{"one"}));
    EXPECT_EQ(Undo(h, {Int(tagRevert, 1)}).Int(tagTotalLines), 2);
    EXPECT_EQ(client.Lines(h, 0, 1), (std::vector<std::string>{"ONE"}));
    // Discarding close leaves the file; the handle is gone afterwards.
    client.Replace(h, 0, 1, {"changed"});
    // The discard flag wins over the save flag when both are set, so the edit is not written and
    // the handle is closed.
    EXPECT_EQ(Close(h, kCloseDiscard | kCloseSaveFirst).Error(), 0);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/s.txt")), "ONE\ntwo\n");
    EXPECT_EQ(client.Call(txResync, {Text(tagFileHandle, h)}).Error(), 9);
}

// A line above 8172 characters is split in memory to fit the protocol. Saving would turn the split
// into real line breaks, so such a file may be read but not edited, saved over or copied by a save
// as.
TEST_F(HostSessionTest, OverLongLinesOpenReadOnlyAndAreNeverWrittenBackSplit)
{
    StartServer();
    client.LoginHpux();
    // The 9000 characters are split into 8172 and 828, so three lines on disk show as four in the
    // document.
    const std::string original = "short\n" + std::string(9000, 'x') + "\nend\n";
    TReplyBody open;
    std::string h = OpenWith("long.txt", original, 0, &open);
    EXPECT_EQ(open.Int(tagWarningCode), 1);
    EXPECT_EQ(open.Text(tagWarningText), "2");
    EXPECT_EQ(open.Int(tagOpenFlags) & kOpenReadOnly, kOpenReadOnly);
    EXPECT_EQ(open.Int(tagTotalLines), 4);
    EXPECT_EQ(client.Lines(h, 1, 2), (std::vector<std::string>{std::string(8172, 'x'), std::string(828, 'x')}));
    // Every way of writing the file back is refused, and the file stays as it was.
    EXPECT_EQ(client.Replace(h, 0, 1, {"changed"}), 24);
    EXPECT_EQ(client.Insert(h, 0, {"new"}), 24);
    EXPECT_EQ(client.Call(txShiftColumn, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 1),
                                          Int(tagShiftAmount, 1), Int(tagShiftDirection, 1)}).Error(), 24);
    EXPECT_EQ(Undo(h, {Int(tagRevert, 1)}).Error(), 0);
    // kCloseSaveFirst gives leave to overwrite an existing file, and even with it the save as onto
    // the file itself must be refused.
    EXPECT_NE(Close(h, kCloseSaveAs | kCloseStayOpen | kCloseSaveFirst, {Text(tagPathName, "long.txt")}).Error(), 0);
    EXPECT_EQ(Close(h, kCloseSaveFirst | kCloseStayOpen).Error(), 0);   // nothing changed: nothing written
    // Opening it again for writing in the same session changes nothing.
    TReplyBody again = client.Open("long.txt");
    // The second open must find the over-long line again; having been opened before does not lift
    // the restriction.
    EXPECT_EQ(again.Int(tagOpenFlags) & kOpenReadOnly, kOpenReadOnly);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/long.txt")), original);
    // Nor is it written under another name with its lines split.
    EXPECT_NE(Close(h, kCloseSaveAs, {Text(tagPathName, "copy.txt")}).Error(), 0);
    EXPECT_FALSE(Exists(folder.Path("/home/ann/copy.txt")));
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/long.txt")), original);
}

TEST_F(HostSessionTest, AFileOpenForWritingInOneSessionOpensReadOnlyInAnother)
{
    StartServer();
    client.LoginHpux();
    std::string a = OpenWith("shared.txt", "one\ntwo\n");
    // The second client is held by pointer so that the test can drop its connection part way
    // through.
    auto second = std::make_unique<TClient>();
    ASSERT_TRUE(second->Connect(server->Port()));
    second->LoginHpux();
    std::string b;
    // The open succeeds, with error 0, and only the read-only flag tells the client that it may
    // not write.
    TReplyBody rb = second->Open("shared.txt", 0, &b);
    EXPECT_EQ(rb.Error(), 0);
    EXPECT_EQ(rb.Int(tagOpenFlags) & kOpenReadOnly, kOpenReadOnly);
    EXPECT_EQ(second->Replace(b, 0, 1, {"theirs"}), 24);
    TReplyBody refused = second->Call(txShiftColumn, {Text(tagFileHandle, b), Int(tagFirstLine, 0), Int(tagLineCount, 1),
                                                      Int(tagShiftAmount, 1), Int(tagShiftDirection, 1)});
    EXPECT_EQ(refused.Error(), 24);
    // The error number is the same as for other read-only files, so the text has to give the
    // reason, and here that is the other session.
    EXPECT_NE(refused.Text(tagErrorText).find("another session"), std::string::npos);
    // The other session can neither save over it under another name.
    second->Open("other.txt", kOpenCreate);
    WriteFile(folder.Path("/home/ann/mine.txt"), "m\n");
    std::string m;
    second->Open("mine.txt", 0, &m);
    // The check also covers the target of a save as. The flags allow overwriting an existing file,
    // yet the file is open for writing elsewhere, so the answer is 24 and not a save.
    EXPECT_EQ(second->Call(txCloseFile, {Int(tagCloseFlags, kCloseSaveAs | kCloseSaveFirst), Text(tagPathName, "shared.txt"),
                                         Text(tagFileHandle, m)}).Error(), 24);

    // The writer saves while the reader reads: the reader keeps a whole view of the file as it
    // opened it, and a new open sees the saved file.
    ASSERT_EQ(client.Replace(a, 0, 1, {"ONE"}), 0);
    // The save is sent without waiting for its reply, so the reads of the other session may run
    // while the file is being replaced. They are repeated after the reply has come, and both times
    // must show the old text.
    client.Send(Tagged(txCloseFile, 0xFFFF0031u, {Int(tagCloseFlags, kCloseSaveFirst | kCloseStayOpen), Text(tagFileHandle, a)}));
    EXPECT_EQ(second->Lines(b, 0, 2), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(client.Next().Error(), 0);
    EXPECT_EQ(second->Lines(b, 0, 2), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/shared.txt")), "ONE\ntwo\n");

    // Once the writer closes the file (or its session ends), the next open may write.
    EXPECT_EQ(Close(a, 0).Error(), 0);
    std::string b2;
    TReplyBody rb2 = second->Open("shared.txt", 0, &b2);
    // Nobody holds the file for writing now. The reader's old handle b is still open and does not
    // stand in the way.
    EXPECT_EQ(rb2.Int(tagOpenFlags) & kOpenReadOnly, 0);
    EXPECT_EQ(second->Lines(b2, 0, 1), (std::vector<std::string>{"ONE"}));
    EXPECT_EQ(second->Replace(b2, 0, 1, {"theirs"}), 0);
    std::string a2;
    EXPECT_EQ(client.Open("shared.txt", 0, &a2).Int(tagOpenFlags) & kOpenReadOnly, kOpenReadOnly);
    second.reset();   // the connection drops
    TReplyBody after;
    // The server notices the lost connection in its own time, so the open is tried up to 100
    // times, 10 milliseconds apart. The opens before the last are read-only and do not keep the
    // file from becoming writable.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = client.Open("shared.txt");
        if ((after.Int(tagOpenFlags) & kOpenReadOnly) == 0)
            break;
    }
    EXPECT_EQ(after.Int(tagOpenFlags) & kOpenReadOnly, 0);
}

TEST_F(HostSessionTest, RequestsSentBehindASaveSeeTheSavedFileAndUndoStillWorks)
{
    StartServer();
    client.LoginHpux();
    const std::string text = NumberedLines(5000);
    std::string h = OpenWith("p.txt", text);
    // Everything sent at once: an edit, a save that replaces the file, lines, an undo, lines.
    TRawLineBlockWriter block;
    block.AddLine(CString("inserted"));
    client.Send(MakeInsertLinesRequest(0xFFFF0040u, reinterpret_cast<const unsigned char*>(h.data()), 2499, block).str());
    client.Send(Tagged(txCloseFile, 0xFFFF0041u, {Int(tagCloseFlags, kCloseSaveFirst | kCloseStayOpen), Text(tagFileHandle, h)}));
    client.Send(Tagged(txGetLines, 0xFFFF0042u, {Text(tagFileHandle, h), Int(tagFirstLine, 2499), Int(tagLineCount, 3),
                                                 Int(tagRequestSerial, 1)}));
    client.Send(Tagged(txUndo, 0xFFFF0043u, {Text(tagFileHandle, h)}));
    client.Send(Tagged(txGetLines, 0xFFFF0044u, {Text(tagFileHandle, h), Int(tagFirstLine, 4998), Int(tagLineCount, 5),
                                                 Int(tagRequestSerial, 2)}));
    // The replies are read in the order the requests were sent. The insert is a raw line request,
    // so its error is in word 6, while the others use tags.
    EXPECT_EQ(client.Next().Word(6), 0);
    EXPECT_EQ(client.Next().Error(), 0);
    EXPECT_EQ(client.Next().Values(tagLineValue), (std::vector<std::string>{"line 2499", "inserted", "line 2500"}));
    EXPECT_EQ(client.Next().Int(tagTotalLines), 5000);
    // After the undo there are 5000 lines again, so of the five asked for from 4998 only two
    // exist. A third would mean that the inserted line was still counted.
    EXPECT_EQ(client.Next().Values(tagLineValue), (std::vector<std::string>{"line 4998", "line 4999"}));
    // Revert goes back to the saved file, which holds the inserted line.
    EXPECT_EQ(Undo(h, {Int(tagRevert, 1)}).Int(tagTotalLines), 5001);
    EXPECT_EQ(client.Lines(h, 2500, 1), std::vector<std::string>{"inserted"});
    // The file has grown by "inserted" and its newline, 8 + 1 bytes.
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/p.txt")).size(), text.size() + 9);
}

TEST_F(HostSessionTest, TimeStampCheckRefusesAFileChangedOnDisk)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("t.txt", "one\n");
    client.Replace(h, 0, 1, {"mine"});
    // The pause lets the clock move on, so that the time of the new write differs from the one the
    // server noted for the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteFile(folder.Path("/home/ann/t.txt"), "theirs, longer\n");
    // kCloseCheckTimestamps makes the save compare the file on disk with what was opened. The
    // refused save must leave both the foreign content and the handle as they are, as the same
    // handle is used again below.
    EXPECT_EQ(Close(h, kCloseSaveFirst | kCloseStayOpen | kCloseCheckTimestamps).Error(), 46);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/t.txt")), "theirs, longer\n");
    // Without the check the save goes through.
    EXPECT_EQ(Close(h, kCloseSaveFirst).Error(), 0);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/t.txt")), "mine\n");
}

TEST_F(HostSessionTest, SaveAsAsksBeforeOverwritingAndWritesRecordFormats)
{
    StartServer();
    client.LoginHpux();
    WriteFile(folder.Path("/home/ann/exists.txt"), "old\n");
    std::string h = OpenWith("src.txt", "ab\nc\n");
    // Error 6 is the question to the user: the target exists. Sending the same request again with
    // kCloseSaveFirst, as the next save does, is the answer that allows it to be overwritten.
    EXPECT_EQ(Close(h, kCloseSaveAs | kCloseStayOpen, {Text(tagPathName, "exists.txt")}).Error(), 6);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/exists.txt")), "old\n");
    EXPECT_EQ(Close(h, kCloseSaveAs | kCloseStayOpen | kCloseSaveFirst, {Text(tagPathName, "exists.txt")}).Error(), 0);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/exists.txt")), "ab\nc\n");

    // Width 4 (set on the document) becomes the record length of fixed records.
    EXPECT_EQ(client.Call(txUpdateAttribute, {Text(tagFileHandle, h), Int(tagDocumentWidth, 4)}).Int(tagDocumentWidth), 4);
    TReplyBody fixed = Close(h, kCloseSaveAs | kCloseStayOpen | kCloseFixedLength, {Text(tagPathName, "fixed.dat")});
    EXPECT_EQ(fixed.Error(), 0);
    // Each line is filled with blanks to the record length: "ab" gets two and "c" gets three, and
    // each record still ends in a newline.
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/fixed.dat")), "ab  \nc   \n");
    TReplyBody packed = Close(h, kCloseSaveAs | kCloseNoNewlines, {Text(tagPathName, "packed.dat")});
    EXPECT_EQ(packed.Error(), 0);
    // Without newlines the records stand back to back, 2 of 4 bytes each. The reader can split
    // them only by the record length, which therefore has to be remembered apart from the file.
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/packed.dat")), "ab  c   ");

    // Both come back with their record format.
    TReplyBody r = client.Open("packed.dat");
    EXPECT_EQ(r.Int(tagOpenFlags) & kOpenNoNewlines, kOpenNoNewlines);
    EXPECT_EQ(r.Int(tagDocumentWidth), 4);
    // The fill blanks are dropped again on reading, so the lines match what was typed before the
    // save.
    EXPECT_EQ(client.Lines(r.Values(tagFileHandle)[0], 0, 5), (std::vector<std::string>{"ab", "c"}));
    TReplyBody f = client.Open("fixed.dat");
    // For a file of fixed records the maximum width is the record length and not the general
    // limit, which is what makes the five characters below too long.
    EXPECT_EQ(f.Int(tagMaxDocumentWidth), 4);
    // A record longer than the record length is refused.
    EXPECT_EQ(client.Replace(f.Values(tagFileHandle)[0], 0, 1, {"12345"}), 15);

    // The target lies above the served folder, hence 44. Neither this request nor the next has
    // kCloseStayOpen, yet the next is answered with 36, the missing name, and not with 9, a handle
    // that is gone.
    EXPECT_EQ(Close(r.Values(tagFileHandle)[0], kCloseSaveAs, {Text(tagPathName, "../../../../x")}).Error(), 44);
    EXPECT_EQ(Close(r.Values(tagFileHandle)[0], kCloseSaveAs, {}).Error(), 36);
}

// A work file has no separate save: each finished undo unit goes to disk at once. Inside a bracket
// the write waits for the end, so the file on disk does not show half a unit.
TEST_F(HostSessionTest, WorkFilesAreWrittenThroughAndOpenLive)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("w.txt", "one\n");
    EXPECT_EQ(Close(h, kCloseSaveAs | kCloseSaveAsWorkfile, {Text(tagPathName, "work")}).Error(), 0);
    std::string w;
    TReplyBody r = client.Open("work", 0, &w);
    EXPECT_EQ(r.Int(tagOpenFlags) & kOpenLive, kOpenLive);
    EXPECT_EQ(r.Text(tagWorkfileName), "/home/ann/work");
    Bracket(txBeginUndo, w);
    client.Insert(w, 0, {"two"});
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/work")), "one\n");   // not inside an open unit
    Bracket(txEndUndo, w);
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/work")), "one\ntwo\n");
    // An insert outside a bracket is a whole unit and is written before its reply, so the file can
    // be read straight after it.
    client.Insert(w, 1, {"three"});
    EXPECT_EQ(ReadFile(folder.Path("/home/ann/work")), "one\ntwo\nthree\n");
    EXPECT_EQ(Close(w, 0).Error(), 0);
}

TEST_F(HostSessionTest, AttributesAreValidatedReportedAndKeptAcrossRestarts)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("c.cob", "       IDENTIFICATION DIVISION.\n");
    struct TCase
    {
        const char* what;
        std::vector<TEntry> entries;
        // Each case has one bad value. The error must come back with no attributes in the reply,
        // so that the client does not take the refused value as accepted.
        int error;
    } bad[] = {
        {"width 0", {Int(tagDocumentWidth, 0)}, 71},
        {"width above the maximum", {Int(tagDocumentWidth, 9000)}, 71},
        {"unknown language", {Int(tagLanguageType, 99)}, 52},
        {"change tags on a non-COBX file", {Int(tagCOBXDisplayTags, 1)}, 73},
        {"tab table too big", {Text(tagCompressedTabs, std::string(1100, '\x01'))}, 74},
    };
    for (const TCase& c : bad) {
        SCOPED_TRACE(c.what);
        std::vector<TEntry> e = c.entries;
        e.insert(e.begin(), Text(tagFileHandle, h));
        TReplyBody r = client.Call(txUpdateAttribute, e);
        EXPECT_EQ(r.Code(), txUpdateAttribute);
        EXPECT_EQ(r.Error(), c.error);
        EXPECT_FALSE(r.Has(tagDocumentWidth));
    }
    // Nothing changed: nothing reported.
    TReplyBody same = client.Call(txUpdateAttribute, {Text(tagFileHandle, h), Int(tagLanguageType, 2)});
    EXPECT_EQ(same.Error(), 0);
    EXPECT_FALSE(same.Has(tagLanguageType));
    // Before this change tagCOBXDisplayTags was refused with 73. With the language set to 4 the
    // next request may turn the change tags on.
    TReplyBody r = client.Call(txUpdateAttribute, {Text(tagFileHandle, h), Int(tagLanguageType, 4), Int(tagDocumentWidth, 70)});
    EXPECT_EQ(r.Int(tagLanguageType), 4);
    EXPECT_EQ(r.Int(tagDocumentWidth), 70);
    // The tag in the reply is put together by the server from prefix, date and suffix and is 8
    // characters long. "AB" with date format 2 fits; the longer prefix "ABC" with date format 5 is
    // refused with 68.
    TReplyBody tags = client.Call(txUpdateAttribute, {Text(tagFileHandle, h), Int(tagCOBXDisplayTags, 1),
                                                      Int(tagCOBXDateFormat, 2), Text(tagCOBXTagPrefix, "AB"),
                                                      Text(tagCOBXTagSuffix, "")});
    EXPECT_EQ(tags.Int(tagCOBXDisplayTags), 1);
    EXPECT_EQ(tags.Text(tagCOBXTag).substr(0, 2), "AB");
    EXPECT_EQ(tags.Text(tagCOBXTag).size(), 8u);
    TReplyBody tooLong = client.Call(txUpdateAttribute, {Text(tagFileHandle, h), Int(tagCOBXDateFormat, 5),
                                                         Text(tagCOBXTagPrefix, "ABC"), Text(tagCOBXTagSuffix, "")});
    EXPECT_EQ(tooLong.Error(), 68);
    // The discard applies to edited lines only. The attributes set above must survive this close,
    // as the reopened file shows.
    EXPECT_EQ(Close(h, kCloseDiscard, {Int(tagCurrentLine, 0)}).Error(), 0);

    // A new server on the same folder knows the file's attributes.
    client.Close();
    // The first server is destroyed before the second starts, so what the second one knows can
    // only come from the served folder.
    server.reset();
    StartServer();
    client.LoginHpux();
    TReplyBody reopened = client.Open("c.cob");
    EXPECT_EQ(reopened.Int(tagLanguageType), 4);
    EXPECT_EQ(reopened.Int(tagDocumentWidth), 70);
    EXPECT_EQ(reopened.Int(tagCOBXDisplayTags), 1);
    EXPECT_EQ(reopened.Text(tagCOBXTagPrefix), "AB");
}

TEST_F(HostSessionTest, LineTranslateAndResync)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("g.txt", "a\nb\nc\n");
    TReplyBody r = client.Call(txLineTranslate, {Text(tagFileHandle, h), Int(tagHostLineNumber, 2)});
    EXPECT_EQ(r.Error(), 0);
    EXPECT_EQ(r.Int(tagFirstLine), 1);
    EXPECT_EQ(client.Call(txLineTranslate, {Text(tagFileHandle, h), Int(tagHostLineNumber, 4)}).Error(), 3);
    EXPECT_EQ(client.Call(txLineTranslate, {Text(tagFileHandle, h)}).Error(), 23);
    client.Insert(h, 2, {"d"});
    TReplyBody s = client.Call(txResync, {Text(tagFileHandle, h)});
    EXPECT_EQ(s.Code(), txResync);
    EXPECT_EQ(s.Int(tagLineCount), 4);
}

TEST_F(HostSessionTest, NumberedFilesTranslateHostLineNumbers)
{
    WriteFile(folder.Path("/home/ann/num.txt"), "a\nb\nc\n");
    {
        // The store is opened in a block of its own so that it is closed before the server opens
        // the same folder. The attribute must be there before the file is opened, because the open
        // decides whether it is numbered.
        THostStore store;
        std::string error;
        ASSERT_TRUE(store.Open(folder.root, false, error));
        THostFileAttributes a;
        a.numbered = true;
        ASSERT_TRUE(store.SetAttributes("/home/ann/num.txt", a, error));
    }
    StartServer();
    client.LoginHpux();
    std::string h;
    TReplyBody r = client.Open("num.txt", 0, &h);
    EXPECT_EQ(r.Int(tagOpenFlags) & kOpenNumbered, kOpenNumbered);
    client.Insert(h, 0, {"between"});   // numbered between 1.000 and 2.000
    // Numbers are sent in thousandths: a is 1000, b is 2000 and c is 3000. The inserted line lies
    // between a and b, so 2000 now stands at position 2. The last number is 3000, so 3001 is past
    // the end.
    TReplyBody t = client.Call(txLineTranslate, {Text(tagFileHandle, h), Int(tagHostLineNumber, 2000)});
    EXPECT_EQ(t.Int(tagFirstLine), 2);
    EXPECT_EQ(client.Call(txLineTranslate, {Text(tagFileHandle, h), Int(tagHostLineNumber, 3001)}).Error(), 3);

    // Opened unnumbered once, the file stays numbered on disk.
    Close(h, kCloseDiscard);
    TReplyBody u = client.Open("num.txt", kOpenForceUnnumbered);
    EXPECT_EQ(u.Int(tagOpenFlags) & kOpenNumbered, 0);
    Close(u.Values(tagFileHandle)[0], kCloseDiscard);
    // The flag of the last open applied to that open only; it did not change the stored attribute.
    EXPECT_EQ(client.Open("num.txt").Int(tagOpenFlags) & kOpenNumbered, kOpenNumbered);
}

TEST_F(HostSessionTest, ColumnOperationsReportRangesAndPartialResults)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("col.txt", "abcdef\nxy\n123456\n");
    // With tagFillWithSpaces 1 the columns are taken out and the rest moves left: "abcdef" loses
    // "bc" and becomes "adef". With 0, in the next request, the columns are blanked and the rest
    // stays: "adef" becomes "  ef". A line shorter than the range, "xy", loses just what it has
    // there.
    TReplyBody del = client.Call(txDeleteColumn, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 3),
                                                  Int(tagStartColumn, 1), Int(tagColumnWidth, 2), Int(tagFillWithSpaces, 1)});
    EXPECT_EQ(del.Error(), 0);
    EXPECT_EQ(del.Int(tagFirstLine), 0);
    EXPECT_EQ(del.Int(tagLineCount), 3);
    EXPECT_EQ(client.Lines(h, 0, 3), (std::vector<std::string>{"adef", "x", "1456"}));
    TReplyBody fill = client.Call(txDeleteColumn, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 1),
                                                   Int(tagStartColumn, 0), Int(tagColumnWidth, 2), Int(tagFillWithSpaces, 0)});
    EXPECT_EQ(fill.Error(), 0);
    EXPECT_EQ(client.Lines(h, 0, 1), (std::vector<std::string>{"  ef"}));

    // A line that ends before the column is filled with blanks up to it, so "x" becomes "x  #". A
    // right margin of -1 means that no margin is checked.
    TReplyBody ins = client.Call(txInsertColumn, {Text(tagFileHandle, h), Int(tagFirstLine, 1), Int(tagLineCount, 2),
                                                  Int(tagInsertColumnPosition, 3), Int(tagRightMargin, -1), Text(tagColumnText, "#")});
    EXPECT_EQ(ins.Int(tagChangedFirstLine), 1);
    EXPECT_EQ(ins.Int(tagChangedLastLine), 2);
    EXPECT_EQ(client.Lines(h, 1, 2), (std::vector<std::string>{"x  #", "145#6"}));

    TReplyBody shift = client.Call(txShiftColumn, {Text(tagFileHandle, h), Int(tagFirstLine, 1), Int(tagLineCount, 2),
                                                   Int(tagShiftAmount, 2), Int(tagShiftDirection, 1)});
    EXPECT_EQ(shift.Error(), 0);
    EXPECT_EQ(client.Lines(h, 1, 2), (std::vector<std::string>{"  x  #", "  145#6"}));

    // A margin that the second line would pass: error 4, stop line, lines changed before it.
    TReplyBody partial = client.Call(txInsertColumn, {Text(tagFileHandle, h), Int(tagFirstLine, 1), Int(tagLineCount, 2),
                                                      Int(tagInsertColumnPosition, 0), Int(tagRightMargin, 7), Text(tagColumnText, "*")});
    EXPECT_EQ(partial.Error(), 4);
    EXPECT_EQ(partial.Int(tagStopLine), 2);
    EXPECT_EQ(partial.Int(tagLineCount), 1);
    EXPECT_EQ(client.Lines(h, 1, 2), (std::vector<std::string>{"*  x  #", "  145#6"}));

    // Refused at the first line inside a bracket: the unit goes with the client's command.
    Bracket(txBeginUndo, h);
    // Nothing was changed, so the count is 0 and the bracket must leave no unit behind. Otherwise
    // the undo below would take back an empty unit and seem to the user to do nothing.
    TReplyBody none = client.Call(txInsertColumn, {Text(tagFileHandle, h), Int(tagFirstLine, 2), Int(tagLineCount, 1),
                                                   Int(tagInsertColumnPosition, 0), Int(tagRightMargin, 7), Text(tagColumnText, "*")});
    EXPECT_EQ(none.Error(), 4);
    EXPECT_EQ(none.Int(tagLineCount), 0);
    Bracket(txEndUndo, h);
    Undo(h);   // takes back the partial insert, not an empty unit
    EXPECT_EQ(client.Lines(h, 1, 1), (std::vector<std::string>{"  x  #"}));

    TReplyBody badColumn = client.Call(txDeleteColumn, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 1),
                                                        Int(tagStartColumn, -3), Int(tagColumnWidth, 2)});
    EXPECT_EQ(badColumn.Error(), 57);

    std::string t = OpenWith("tabs.txt", "\tx\n        y\n");
    // Tab stops are 8 columns apart here: one tab becomes 8 blanks. The line that already has 8
    // blanks stays as it is, and entabbing then turns both into a tab.
    TReplyBody detab = client.Call(txTabLine, {Text(tagFileHandle, t), Int(tagFirstLine, 0), Int(tagLineCount, 2), Int(tagEntab, 0)});
    EXPECT_EQ(detab.Error(), 0);
    EXPECT_EQ(client.Lines(t, 0, 2), (std::vector<std::string>{"        x", "        y"}));
    client.Call(txTabLine, {Text(tagFileHandle, t), Int(tagFirstLine, 0), Int(tagLineCount, 2), Int(tagEntab, 1)});
    EXPECT_EQ(client.Lines(t, 0, 2), (std::vector<std::string>{"\tx", "\ty"}));
}

TEST_F(HostSessionTest, DirectoryOpenListChangeAndRefresh)
{
    ::mkdir(folder.Path("/home/ann/sub").c_str(), 0755);
    WriteFile(folder.Path("/home/ann/b.txt"), "12345");
    WriteFile(folder.Path("/home/ann/a.cob"), "x");
    StartServer();
    client.LoginHpux();
    // An open with kOpenDirectory and no path lists the session's working directory.
    TReplyBody open = client.Call(txOpenFile, {Int(tagOpenFlags, kOpenDirectory)});
    EXPECT_EQ(open.Error(), 0);
    EXPECT_EQ(open.Int(tagTotalLines), 3);
    // The seven fields are four-byte numbers in front of the name, 28 bytes in all. That is where
    // substr(28) in the checks below comes from.
    EXPECT_EQ(open.Int(tagEntryFieldCount), 7);
    EXPECT_EQ(open.Text(tagPathName), "/home/ann/");
    EXPECT_EQ(open.Int(tagOpenFlags) & kOpenGroupDirectory, 0);
    std::string dh = open.Values(tagFileHandle)[0];
    // A wildcard sent with the open filters every name, folders too.
    TReplyBody filtered = client.Call(txOpenFile, {Int(tagOpenFlags, kOpenDirectory), Text(tagWildcard, "*.cob")});
    EXPECT_EQ(filtered.Error(), 0);
    EXPECT_EQ(filtered.Int(tagTotalLines), 1);
    TReplyBody folders = client.Call(txOpenFile, {Int(tagOpenFlags, kOpenDirectory), Text(tagWildcard, "s?b")});
    EXPECT_EQ(folders.Int(tagTotalLines), 1);

    TReplyBody lines = client.Call(txGetLines, {Int(tagFirstLine, 0), Int(tagLineCount, 3), Text(tagFileHandle, dh)});
    EXPECT_EQ(lines.Int(tagLineCount), 3);
    std::vector<std::string> v = lines.Values(tagLineValue);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].substr(28), "a.cob");
    EXPECT_EQ(ReadBE32(v[0].data()), 3u);        // COBOL source
    EXPECT_EQ(v[1].substr(28), "b.txt");
    EXPECT_EQ(ReadBE32(v[1].data()), 1u);        // text
    EXPECT_EQ(ReadBE32(v[1].data() + 4), 5u);    // size
    EXPECT_GT(ReadBE32(v[1].data() + 16), 19700101u);   // date CCYYMMDD
    EXPECT_EQ(v[2].substr(28), "sub");
    EXPECT_EQ(ReadBE32(v[2].data()), 6u);        // directory

    // Names the client would alter arrive with one blank in front, which it drops.
    WriteFile(folder.Path("/home/ann/PATH=x"), "");
    WriteFile(folder.Path("/home/ann/ lead"), "");
    TReplyBody odd = client.Call(txRefresh, {Text(tagFileHandle, dh)});
    EXPECT_EQ(odd.Int(tagLineCount), 5);
    TReplyBody oddLines = client.Call(txGetLines, {Int(tagFirstLine, 0), Int(tagLineCount, odd.Int(tagLineCount)), Text(tagFileHandle, dh)});
    std::vector<std::string> names;
    for (const std::string& line : oddLines.Values(tagLineValue))
        names.push_back(line.substr(28));
    // The name " lead" begins with a blank itself and so arrives with two. The extra blank must
    // not affect the order: the names are sorted as they are on disk.
    EXPECT_EQ(names, (std::vector<std::string>{"  lead", " PATH=x", "a.cob", "b.txt", "sub"}));

    TReplyBody refresh = client.Call(txRefresh, {Text(tagFileHandle, dh), Text(tagWildcard, "*.txt")});
    EXPECT_EQ(refresh.Int(tagLineCount), 1);
    EXPECT_EQ(refresh.Text(tagDirectoryPath), "/home/ann/");
    EXPECT_EQ(refresh.Int(tagEntryFieldCount), 7);

    // The relative path is taken from the directory the handle shows. This moves both the listing
    // and the session's working directory.
    TReplyBody cd = client.Call(txChangeDirectory, {Text(tagFileHandle, dh), Text(tagDirectoryPath, "sub/")});
    EXPECT_EQ(cd.Error(), 0);
    EXPECT_EQ(cd.Text(tagDirectoryPath), "/home/ann/sub/");
    // The entry must be present even when it is empty, as here where there is no MPE group.
    EXPECT_TRUE(cd.Has(tagDirectoryGroupAccount));
    EXPECT_EQ(cd.Text(tagDirectoryGroupAccount), "");
    // Files now resolve against the new working directory.
    WriteFile(folder.Path("/home/ann/sub/in.txt"), "inside\n");
    EXPECT_EQ(client.Open("./in.txt").Text(tagPathName), "/home/ann/sub/in.txt");

    TReplyBody root = client.Call(txChangeDirectory, {Text(tagFileHandle, dh), Text(tagDirectoryPath, "/")});
    EXPECT_EQ(root.Text(tagDirectoryPath), "/");
    ::mkdir(folder.Path("/.yarlo-hostd").c_str(), 0700);
    TReplyBody rootList = client.Call(txRefresh, {Text(tagFileHandle, dh)});
    EXPECT_EQ(rootList.Int(tagLineCount), 2);   // "DEV" and "home"; the side store is not listed
    TReplyBody rootLines = client.Call(txGetLines, {Int(tagFirstLine, 0), Int(tagLineCount, 2), Text(tagFileHandle, dh)});
    for (const std::string& line : rootLines.Values(tagLineValue))
        EXPECT_EQ(line.find(".yarlo-hostd"), std::string::npos);

    struct TCase
    {
        const char* path;
        int error;
    } bad[] = {{"/nowhere/", 33}, {"../", 44}};
    for (const TCase& c : bad) {
        TReplyBody r = client.Call(txChangeDirectory, {Text(tagFileHandle, dh), Text(tagDirectoryPath, c.path)});
        EXPECT_NE(r.Error(), 0) << c.path;
        EXPECT_FALSE(r.Text(tagErrorText).empty());
        // Without a path in the reply the client keeps showing the directory it was in.
        EXPECT_FALSE(r.Has(tagDirectoryPath));
    }
    TReplyBody missing = client.Call(txOpenFile, {Int(tagOpenFlags, kOpenDirectory), Text(tagPathName, "/home/nobody")});
    EXPECT_EQ(missing.Error(), 33);
    EXPECT_FALSE(missing.Text(tagErrorText).empty());
    EXPECT_EQ(client.Call(txChangeDirectory, {Text(tagFileHandle, dh)}).Error(), 23);
}

TEST_F(HostSessionTest, SessionEndDiscardsUnsavedChanges)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("d.txt", "keep\n");
    client.Replace(h, 0, 1, {"lost"});
    // The connection is cut with no close request. The server must drop the edit by itself and
    // must not save it on the way out.
    client.Close();
    TClient again;
    ASSERT_TRUE(again.Connect(server->Port()));
    again.LoginHpux();
    std::string h2;
    again.Open("d.txt", 0, &h2);
    EXPECT_EQ(again.Lines(h2, 0, 1), (std::vector<std::string>{"keep"}));
}

// Each request carries the handle and none of its other values, so it is refused for what it
// lacks. The reply must have the request's own code, or the client could not match it to what it
// sent.
TEST_F(HostSessionTest, IncompleteRequestsAreRefusedInTheirOwnCode)
{
    StartServer();
    client.LoginHpux();
    std::string h = OpenWith("n.txt", "x\n");
    struct TCase
    {
        int32_t code;
        int32_t error;
    };
    for (TCase c : {TCase{txSearchReplace, 34}, TCase{txCopy, 23}, TCase{txPaste, 19}, TCase{txSysCommand, 37},
                    TCase{txXeqSysCmd, 37}}) {
        SCOPED_TRACE(c.code);
        TReplyBody r = client.Call(c.code, {Text(tagFileHandle, h)});
        EXPECT_EQ(r.Code(), c.code);
        EXPECT_EQ(r.Error(), c.error);
    }
    // This request has a fixed layout without tags, so its words are written straight to their
    // byte positions: the code at 0, the header word at 4 and a value at 12. Its reply has the
    // error in word 4, not in word 6 as the raw line replies do.
    std::string open(17, '\0');
    WriteBE32(&open[0], txOpen);
    WriteBE32(&open[4], 1);
    WriteBE32(&open[12], 32);
    client.Send(open);
    TReplyBody r = client.Next();
    EXPECT_EQ(r.Code(), txOpen);
    EXPECT_GE(r.body.size(), 56u);
    EXPECT_EQ(r.Word(4), 19);   // nothing was copied yet
}

// MPE host mode.

class HostSessionMpeTest : public HostSessionTest
{
};

TEST_F(HostSessionMpeTest, LoginSetsGroupAndAccount)
{
    // The argument true starts the server in MPE host mode; the default used by the tests above is
    // HP-UX.
    StartServer(true);
    TReplyBody info = client.LoginMpe("ANN.DEV", "upw,apw,");
    // The logon names no group, so the session lands in the user's home group, PUB. The directory
    // is written account first, /DEV/PUB/, while the group name is written group first, PUB.DEV.
    EXPECT_EQ(client.login.Text(tagCurrentDirectory), "/DEV/PUB/");
    ASSERT_EQ(info.Code(), txServerInfo);
    EXPECT_EQ(info.Text(tagHostType).rfind("MPE", 0), 0u);
    EXPECT_EQ(info.Text(tagGroupAccount), "PUB.DEV");
}

TEST_F(HostSessionMpeTest, LoginForms)
{
    struct TCase
    {
        // The form is an optional session name, then user.account, then an optional group. A
        // password may follow each name after a slash, or come in the separate field in the order
        // user, account, group; both ways must lead to the same login. Lower case is accepted.
        const char* logon;
        const char* passwords;
        bool ok;
        const char* cwd;
    } cases[] = {
        {"ann.dev", "upw,apw,", true, "/DEV/PUB/"},
        {"JOB1/spw,ANN.DEV,SRC", "upw,apw,gpw", true, "/DEV/SRC/"},
        {"ANN/upw.DEV/apw,SRC/gpw", ",,", true, "/DEV/SRC/"},
        {"ANN.DEV,SRC", "upw,apw,", false, ""},        // group password missing
        {"ANN.DEV", "upw,wrong,", false, ""},
        {"ANN.DEV,NOGRP", "upw,apw,", false, ""},      // no such group
        {"ANN", "upw,apw,", false, ""},
    };
    StartServer(true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.logon);
        TClient other;
        ASSERT_TRUE(other.Connect(server->Port()));
        TReplyBody info = other.LoginMpe(c.logon, c.passwords);
        if (c.ok) {
            EXPECT_EQ(info.Code(), txServerInfo);
            EXPECT_EQ(other.login.Text(tagCurrentDirectory), c.cwd);
        } else {
            // Whichever part was wrong, the error is 31 and the connection is closed after the
            // reply, as in HP-UX mode.
            EXPECT_EQ(other.login.Error(), 31);
            EXPECT_FALSE(other.login.Text(tagErrorText).empty());
            EXPECT_TRUE(other.WaitClosed());
        }
    }
}

TEST_F(HostSessionMpeTest, NamesMapToAccountGroupFileInUpperCase)
{
    WriteFile(folder.Path("/DEV/PUB/MYFILE"), "pub\n");
    WriteFile(folder.Path("/DEV/SRC/PROG"), "src\n");
    StartServer(true);
    client.LoginMpe("ANN.DEV", "upw,apw,");
    // A name is file, file.group or file.group.account, and parts left out come from the logon:
    // "myfile" means MYFILE in PUB of DEV. A path beginning with a slash goes the other way round,
    // account first.
    struct TCase
    {
        const char* name;
        const char* path;
    } cases[] = {
        {"myfile", "/DEV/PUB/MYFILE"},
        {"./MYFILE", "/DEV/PUB/MYFILE"},
        {"prog.src", "/DEV/SRC/PROG"},
        {"PROG.SRC.DEV", "/DEV/SRC/PROG"},
        {"/DEV/SRC/PROG", "/DEV/SRC/PROG"},
    };
    for (const TCase& c : cases) {
        TReplyBody r = client.Open(c.name);
        EXPECT_EQ(r.Error(), 0) << c.name << ": " << r.Text(tagErrorText);
        EXPECT_EQ(r.Text(tagPathName), c.path) << c.name;
    }
    // In order: more than 8 characters, a digit at the start, one part too many, and a group where
    // a file is expected.
    for (const char* bad : {"TOOLONGNAME", "1ABC", "A.B.C.D", "/DEV/PUB"}) {
        TReplyBody r = client.Open(bad);
        EXPECT_NE(r.Error(), 0) << bad;
        EXPECT_FALSE(r.Text(tagErrorText).empty()) << bad;
    }
}

TEST_F(HostSessionMpeTest, GroupListingsCarryGroupAccount)
{
    WriteFile(folder.Path("/DEV/PUB/ONE"), "1\n");
    WriteFile(folder.Path("/DEV/PUB/TWO"), "2\n");
    // MPE names have no lower case, so no MPE request could open this file. It must be left out of
    // the listing, which therefore has 2 entries and not 3.
    WriteFile(folder.Path("/DEV/PUB/lower.txt"), "not an MPE name\n");
    StartServer(true);
    client.LoginMpe("ANN.DEV", "upw,apw,");
    TReplyBody open = client.Call(txOpenFile, {Int(tagOpenFlags, kOpenDirectory)});
    EXPECT_EQ(open.Int(tagOpenFlags) & kOpenGroupDirectory, kOpenGroupDirectory);
    EXPECT_EQ(open.Text(tagDirectoryGroupAccount), "PUB.DEV");
    EXPECT_EQ(open.Text(tagPathName), "/DEV/PUB/");
    EXPECT_EQ(open.Int(tagTotalLines), 2);
    std::string dh = open.Values(tagFileHandle)[0];
    TReplyBody cd = client.Call(txChangeDirectory, {Text(tagFileHandle, dh), Text(tagDirectoryPath, "/DEV/")});
    EXPECT_EQ(cd.Text(tagDirectoryPath), "/DEV/");
    // An account directory holds groups and is not one itself, so the group name is empty. It has
    // to be sent as empty, or the client would go on showing PUB.DEV.
    EXPECT_EQ(cd.Text(tagDirectoryGroupAccount), "");
    TReplyBody groups = client.Call(txRefresh, {Text(tagFileHandle, dh)});
    EXPECT_EQ(groups.Int(tagLineCount), 2);   // PUB and SRC
    TReplyBody src = client.Call(txChangeDirectory, {Text(tagFileHandle, dh), Text(tagDirectoryPath, "src/")});
    EXPECT_EQ(src.Text(tagDirectoryPath), "/DEV/SRC/");
    EXPECT_EQ(src.Text(tagDirectoryGroupAccount), "SRC.DEV");
    // "@" is the MPE wildcard for any name. The group SRC has no files in this test, so the count
    // is 0, and the listing is empty without being an error.
    TReplyBody wild = client.Call(txRefresh, {Text(tagFileHandle, dh), Text(tagWildcard, "@")});
    EXPECT_EQ(wild.Int(tagLineCount), 0);
}

} // namespace
