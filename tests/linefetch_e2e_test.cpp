// The line-fetch monitors against the stand-in host server: every line of an
// open host document or of a host file by name reaches the caller once and in
// order, with two line requests in flight while the server holds its replies
// back; the user stops a fetch half-way, a refused reply ends it while the
// other request is still on its way, and a file the host refuses to open gives
// the host's reason.
#include "tests/hostlivetest.h"

#include "platform/ui/dlgtesthelp.h"
#include "documents/linefetch.h"
#include "platform/core/byteorder.h"
#include "protocol/taggedpacket.h"
#include "script/docsource.h"
#include "script/script.h"

#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

using namespace conntest;

namespace {

// Line i of the served file: lengths vary, so that the replies hold different
// numbers of lines, except for lines 1000 to 2999, which are all as long as each
// other (as the records of a fixed-length file are), so that many replies hold
// only lines of one length.
std::string LineText(int i) {
  const size_t fill = i >= 1000 && i < 3000 ? 60 : static_cast<size_t>((i * 37) % 230);
  return "L" + std::to_string(i) + " " + std::string(fill, static_cast<char>('a' + i % 26));
}

std::string FileOf(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += LineText(i) + "\n";
  return text;
}

// What the callback saw.
struct TCollected {
  long expected = 0; // the next line the callback should get
  long received = 0;
  bool inOrder = true;
  bool textsMatch = true;
  long stopAt = -1; // refuse this line
  std::function<void(long)> onLine;
};

bool Collect(long line, const char *text, long length, void *data) {
  auto *c = static_cast<TCollected *>(data);
  if (line != c->expected)
    c->inOrder = false;
  if (std::string(text, static_cast<size_t>(length)) !=
      LineText(static_cast<int>(line)))
    c->textsMatch = false;
  c->expected = line + 1;
  ++c->received;
  if (c->onLine)
    c->onLine(line);
  return line != c->stopAt;
}

// A line reply as the host might send it, spoiled or not: entries of (tag, value) with fill to a
// word, the count in the header (counted, or the number of entries), then extra bytes.
std::string ReplyBytes(const std::vector<std::pair<int32_t, std::string>> &entries,
                       int32_t counted = -1, const std::string &tail = "") {
  std::string body(16, '\0');
  WriteBE32(&body[0], static_cast<uint32_t>(txGetLines));
  WriteBE32(&body[4], 1);
  WriteBE32(&body[12], static_cast<uint32_t>(
                           counted >= 0 ? counted : static_cast<int32_t>(entries.size())));
  for (const auto &[tag, value] : entries) {
    char head[8];
    WriteBE32(head, static_cast<uint32_t>(tag));
    WriteBE32(head + 4, static_cast<uint32_t>(value.size()));
    body.append(head, 8);
    body += value;
    body.append((4 - value.size() % 4) % 4, '\0');
  }
  return body + tail;
}

std::string Be32Text(uint32_t v) {
  char b[4];
  WriteBE32(b, v);
  return std::string(b, 4);
}

// Waits for replies still on their way: none of their lines reaches the callback any more.
void ExpectNothingMoreArrives(const TCollected &seen, int milliseconds) {
  const long received = seen.received;
  PumpMessagesUntil([] { return false; }, milliseconds);
  EXPECT_EQ(seen.received, received);
}

class LineFetchLive : public THostLiveTest {
protected:
    void SetUp() override
    {
        THostLiveTest::SetUp();
        // The monitors' windows run their own loop until the fetch ends it (on a loaded machine
        // that may take longer than the default responder waits).
        fAnswer = [](const TModalRequest& r, int* answer) {
            if (r.kind != TModalRequest::Dialog || !r.run || !dynamic_cast<CServerProcessMonitor*>(r.dialog))
                return false;
            *answer = r.run();
            return true;
        };
    }
  static constexpr int kLines = 4000;
  CTarnvaleDoc *Open(const std::vector<std::string> &options = {"--delay-ms",
                                                                "3"}) {
    if (!StartLive(false, {{"/home/ann/big.txt", FileOf(kLines), ""}},
                   "/home/ann/big.txt", options))
      return nullptr;
    return Documents().empty() ? nullptr : Documents().front();
  }
};

TEST_F(LineFetchLive,
       EveryLineOfAnOpenDocumentArrivesOnceInOrderWithTwoRequestsInFlight) {
  CTarnvaleDoc *document = Open();
  ASSERT_NE(document, nullptr) << (fBoxes.empty() ? "" : fBoxes.back());
  ASSERT_EQ(document->GetLineCount(), kLines);
  TCollected seen;
  CGetFileLinesProcessMonitor monitor(document, 0, kLines - 1, Collect, &seen);
  monitor.SetShowDelay(0);
  monitor.SetProcessTitle("Fetching lines");
  monitor.SetUserInfoString("big.txt");
  seen.onLine = [&](long line) {
    if (line == kLines / 2 && monitor.GetWidget())
      GrabDialog(monitor, "linefetch-monitor.png");
  };
  EXPECT_TRUE(monitor.RunProcess());
  EXPECT_FALSE(monitor.Cancelled());
  EXPECT_TRUE(monitor.GetErrorString().IsEmpty());
  EXPECT_EQ(seen.received, kLines);
  EXPECT_TRUE(seen.inOrder);
  EXPECT_TRUE(seen.textsMatch);
  // The lines came in many replies, and the second request was sent before the
  // first reply of each pair came back: there were more requests than the
  // pipeline would need one by one only when replies fell short and their rest
  // was asked for again.
  EXPECT_GT(monitor.GetRequestsSent(), 10);
  EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

TEST_F(LineFetchLive, APartOfTheFileAndCachedLinesComeWithoutGapsOrRepeats) {
  CTarnvaleDoc *document = Open({});
  ASSERT_NE(document, nullptr);
  // The first screen is in the cache already; the range starts inside it.
  ASSERT_NE(document->GetLineReference(3), nullptr);
  TCollected seen;
  seen.expected = 3;
  CGetFileLinesProcessMonitor monitor(document, 3, 2503, Collect, &seen);
  EXPECT_TRUE(monitor.RunProcess());
  EXPECT_EQ(seen.received, 2501);
  EXPECT_TRUE(seen.inOrder);
  EXPECT_TRUE(seen.textsMatch);

  // A range wholly in the cache is handed over without a request or a window.
  TCollected cached;
  cached.expected = 0;
  CGetFileLinesProcessMonitor again(document, 0, 2, Collect, &cached);
  EXPECT_TRUE(again.RunProcess());
  EXPECT_EQ(cached.received, 3);
  EXPECT_EQ(again.GetRequestsSent(), 0);
}

TEST_F(LineFetchLive,
       StoppedHalfWayByTheUserOrTheCallbackWhileRepliesAreStillComing) {
  CTarnvaleDoc *document = Open({"--delay-ms", "20"});
  ASSERT_NE(document, nullptr);
  // Cancel pressed in the window after 1,000 lines.
  TCollected seen;
  CGetFileLinesProcessMonitor monitor(document, 0, kLines - 1, Collect, &seen);
  monitor.SetShowDelay(0);
  seen.onLine = [&](long line) {
    if (line == 1000)
      monitor.ClickDlgItem(IDCANCEL);
  };
  EXPECT_FALSE(monitor.RunProcess());
  EXPECT_TRUE(monitor.Cancelled());
  EXPECT_TRUE(monitor.GetErrorString().IsEmpty());
  const long afterCancel = seen.received;
  EXPECT_LT(afterCancel, kLines);
  // The reply still in flight arrives after the window ended and is dropped.
  PumpMessagesUntil([] { return false; }, 150);
  EXPECT_EQ(seen.received, afterCancel);
  EXPECT_TRUE(seen.inOrder);

  // The callback refuses a line: the fetch ends, not cancelled.
  TCollected refusing;
  refusing.stopAt = 700;
  CGetFileLinesProcessMonitor second(document, 0, kLines - 1, Collect,
                                     &refusing);
  EXPECT_FALSE(second.RunProcess());
  EXPECT_FALSE(second.Cancelled());
  EXPECT_EQ(refusing.received, 701);
  PumpMessagesUntil([] { return false; }, 150);
  EXPECT_EQ(refusing.received, 701);
}

TEST_F(LineFetchLive, ARefusedReplyEndsTheFetchAndTheLateOneIsDropped) {
  CTarnvaleDoc *document = Open({"--delay-ms", "20"});
  ASSERT_NE(document, nullptr);
  TCollected seen;
  CGetFileLinesProcessMonitor monitor(document, 0, kLines - 1, Collect, &seen);
  // After the first lines, a refusal arrives ahead of the replies still held by
  // the server.
  seen.onLine = [&](long line) {
    if (line != 500)
      return;
    TTaggedYarloPacket refusal(txGetLines, kTXHeaderWord1, 0, 40);
    refusal.AddTaggedValue(tagErrorCode, static_cast<int32_t>(35));
    QTimer::singleShot(0,
                       [&monitor,
                        body = std::vector<DWORD>(
                            refusal.GetPacket(),
                            refusal.GetPacket() + refusal.GetByteLength() / 4),
                        length = refusal.GetByteLength()]() mutable {
                         monitor.ProcessReceivedPacket(body.data(), length);
                       });
  };
  EXPECT_FALSE(monitor.RunProcess());
  EXPECT_FALSE(monitor.Cancelled());
  EXPECT_TRUE(monitor.GetErrorString().IsEmpty());
  ExpectNothingMoreArrives(seen, 150);
  EXPECT_TRUE(seen.inOrder);
}

// Each reply's lines are handed over only after the next requests have left, so that the host
// prepares its next replies while the callback works: when the first line of the first reply
// reaches the callback, the requests that follow it are on their way already.
TEST_F(LineFetchLive, TheNextRequestsLeaveBeforeAReplysLinesAreHandedOver) {
  CTarnvaleDoc *document = Open({"--delay-ms", "2"});
  ASSERT_NE(document, nullptr);
  TCollected seen;
  seen.expected = 1000;
  CGetFileLinesProcessMonitor monitor(document, 1000, kLines - 1, Collect,
                                      &seen);
  long sentAtFirstLine = -1;
  seen.onLine = [&](long line) {
    if (line == 1000)
      sentAtFirstLine = monitor.GetRequestsSent();
  };
  EXPECT_TRUE(monitor.RunProcess());
  // The first request asked for the whole range; its reply, cut at the byte
  // limit, sized the ones in flight that went out before its lines were
  // handed over.
  EXPECT_EQ(sentAtFirstLine, 1 + kLineFetchRequestsInFlight);
  EXPECT_EQ(seen.received, kLines - 1000);
  EXPECT_TRUE(seen.inOrder);
  EXPECT_TRUE(seen.textsMatch);
}

// A reply may start before the next line (its first lines came already, from the cache or an
// earlier reply) or past it (an earlier reply stopped short): the lines brought already are
// dropped, the lines past a gap are not handed over, and the fetch still brings every line once
// and in order. The odd reply comes in while the fetch runs, starting where the fetch stands then.
TEST_F(LineFetchLive, ARepliesLinesBroughtAlreadyOrPastAGapAreNotHandedOver) {
  struct TCase {
    const char *why;
    long from;           // the reply's first line, from the next line then
    bool dropsSome;      // lines of it were brought already
  } cases[] = {
      {"starts two lines back", -2, true},
      {"starts five lines ahead", 5, false},
  };
  CTarnvaleDoc *document = Open({"--delay-ms", "2"});
  ASSERT_NE(document, nullptr);
  for (const TCase &c : cases) {
    const long start = kLines - 400;
    TCollected seen;
    seen.expected = start;
    CGetFileLinesProcessMonitor monitor(document, start, kLines - 1, Collect, &seen);
    long nextThen = -1;
    seen.onLine = [&](long line) {
      if (line != start + 50)
        return;
      QTimer::singleShot(0, [&monitor, &nextThen, from = c.from] {
        nextThen = monitor.GetNextLine();
        const long first = nextThen + from;
        TTaggedYarloPacket reply(txGetLines, kTXHeaderWord1, 0, 4096);
        reply.AddTaggedValue(tagFirstLine, static_cast<int32_t>(first));
        for (long line = first; line < first + 6; ++line) {
          const std::string text = LineText(static_cast<int>(line));
          reply.AddTaggedValue(tagLineValue, text.data(), static_cast<int32_t>(text.size()));
        }
        std::vector<DWORD> body(reply.GetPacket(), reply.GetPacket() + reply.GetByteLength() / 4);
        monitor.ProcessReceivedPacket(body.data(), reply.GetByteLength());
      });
    };
    EXPECT_TRUE(monitor.RunProcess()) << c.why;
    EXPECT_GT(nextThen, start) << c.why;
    EXPECT_EQ(seen.received, kLines - start) << c.why;
    EXPECT_TRUE(seen.inOrder) << c.why;
    EXPECT_TRUE(seen.textsMatch) << c.why;
    if (c.dropsSome) {
      EXPECT_GE(monitor.GetDuplicatesDropped(), 2) << c.why;
    }
    ExpectNothingMoreArrives(seen, 100);
  }
  EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

// The host spoils a reply while the other request is out (and, with the requests sent ahead,
// while the next one is on its way too): an unreadable entry leaves its lines to be asked for
// again, and the fetch still brings every line once and in order; a reply too short to be a
// message at all ends the fetch (the connection tells the user), never leaves it waiting. The
// same fetch again on the same connection, with no reply spoiled, needs fewer requests: the
// spoiled reply fell inside the first one.
struct TSpoiledReply {
  const char *spoil;
  bool completes;
};

void PrintTo(const TSpoiledReply &c, std::ostream *os) { *os << c.spoil; }

class LineFetchSpoiled : public LineFetchLive,
                         public ::testing::WithParamInterface<TSpoiledReply> {};

TEST_P(LineFetchSpoiled, ASpoiledReplyInTheMiddleOfTheFetchIsAskedAgainOrEndsIt) {
  const TSpoiledReply &c = GetParam();
  CTarnvaleDoc *document = Open({"--delay-ms", "2", "--malformed", c.spoil});
  ASSERT_NE(document, nullptr);
  TCollected seen;
  seen.expected = 100;
  CGetFileLinesProcessMonitor monitor(document, 100, kLines - 1, Collect,
                                      &seen);
  EXPECT_EQ(monitor.RunProcess(), c.completes);
  EXPECT_FALSE(monitor.Cancelled());
  EXPECT_TRUE(seen.inOrder);
  EXPECT_TRUE(seen.textsMatch);
  if (c.completes) {
    EXPECT_EQ(seen.received, kLines - 100);
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
  } else {
    EXPECT_LT(seen.received, kLines - 100);
    EXPECT_FALSE(fBoxes.empty());
  }
  ExpectNothingMoreArrives(seen, 100);

  TCollected again;
  again.expected = 100;
  CGetFileLinesProcessMonitor clean(document, 100, kLines - 1, Collect, &again);
  EXPECT_TRUE(clean.RunProcess());
  EXPECT_EQ(again.received, kLines - 100);
  EXPECT_TRUE(again.inOrder);
  if (c.completes) {
    EXPECT_GT(monitor.GetRequestsSent(), clean.GetRequestsSent());
  }
}

INSTANTIATE_TEST_SUITE_P(Spoils, LineFetchSpoiled,
                         ::testing::Values(TSpoiledReply{"20:tags", true},
                                           TSpoiledReply{"20:short", false}),
                         [](const ::testing::TestParamInfo<TSpoiledReply> &info) {
                           return std::string(info.param.completes ? "UnreadableEntry"
                                                                   : "TooShortToRead");
                         });

// The host goes away with two line requests out: the fetch ends with what it had, the user is
// told why, and nothing arrives after; a fetch by name also lets go of its temporary document,
// which the lost connection has closed.
class LineFetchLost : public LineFetchLive,
                      public ::testing::WithParamInterface<bool> {};

TEST_P(LineFetchLost, AConnectionLostWithTwoRequestsOutEndsTheFetch) {
  const bool byName = GetParam();
  CTarnvaleDoc *document = Open({"--delay-ms", "2", "--drop-after", "20"});
  ASSERT_NE(document, nullptr);
  TCollected seen;
  {
    std::unique_ptr<CGetFileLinesProcessMonitor> monitor;
    if (byName) {
      CKServerConnection *c = GetTarnvaleApp().FindConnection("demo");
      ASSERT_NE(c, nullptr);
      monitor = std::make_unique<CGetRemoteLinesProcessMonitor>(
          "/home/ann/big.txt", c, Collect, &seen);
    } else {
      seen.expected = 100;
      monitor = std::make_unique<CGetFileLinesProcessMonitor>(
          document, 100, kLines - 1, Collect, &seen);
    }
    EXPECT_FALSE(monitor->RunProcess());
    EXPECT_FALSE(monitor->Cancelled());
    EXPECT_GT(seen.received, 0);
    EXPECT_LT(seen.received, kLines - 100);
    EXPECT_TRUE(seen.inOrder);
    ExpectNothingMoreArrives(seen, 200);
  }
  EXPECT_FALSE(fBoxes.empty());
  EXPECT_EQ(GetTarnvaleApp().FindConnection("demo"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fetches, LineFetchLost, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "ByName" : "OpenDocument");
                         });

TEST_F(LineFetchLive,
       AHostFileByNameIsOpenedFetchedAndClosedOrRefusedWithTheHostsReason) {
  CTarnvaleDoc *document = Open({"--delay-ms", "2"});
  ASSERT_NE(document, nullptr);
  CKServerConnection *c = GetTarnvaleApp().FindConnection("demo");
  ASSERT_NE(c, nullptr);
  fServer->AddFile("/home/ann/empty.txt", "");
  const size_t before = Documents().size();

  {
    TCollected seen;
    CGetRemoteLinesProcessMonitor byName("/home/ann/big.txt", c, Collect,
                                         &seen);
    byName.SetShowDelay(0);
    seen.onLine = [&](long line) {
      if (line == 3000 && byName.GetWidget())
        GrabDialog(byName, "linefetch-remote-monitor.png");
    };
    EXPECT_TRUE(byName.RunProcess());
    EXPECT_EQ(seen.received, kLines);
    EXPECT_TRUE(seen.inOrder);
    EXPECT_TRUE(seen.textsMatch);
    EXPECT_NE(byName.GetDocument(), nullptr);

    // An empty file ends at once with no line.
    TCollected none;
    CGetRemoteLinesProcessMonitor empty("/home/ann/empty.txt", c, Collect,
                                        &none);
    EXPECT_TRUE(empty.RunProcess());
    EXPECT_EQ(none.received, 0);
  }
  // The temporary documents go when the host has closed their files.
  EXPECT_TRUE(PumpMessagesUntil([&] { return Documents().size() == before; }, 10000));

  // A file the host cannot open: its reason, no document left behind.
  TCollected missing;
  CGetRemoteLinesProcessMonitor refused("/home/ann/nothere.txt", c, Collect,
                                        &missing);
  EXPECT_FALSE(refused.RunProcess());
  EXPECT_FALSE(refused.Cancelled());
  EXPECT_STREQ(refused.GetErrorString().GetString(),
               "Unable to open /home/ann/nothere.txt: No such file. (Server error 1)");
  EXPECT_EQ(refused.GetDocument(), nullptr);
  EXPECT_EQ(Documents().size(), before);
  EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

} // namespace

namespace {

std::string Line(CScriptLineSource& source, long n)
{
    const char* text;
    int length;
    return source.GetLine(n, &text, &length) ? std::string(text, static_cast<size_t>(length)) : "<none>";
}

// A script of many lines, so that its lines come in several replies.
std::string ScriptOf(int count)
{
    std::string text = "total = 0;\n";
    for (int i = 1; i < count; ++i)
        text += "total = total + " + std::to_string(i) + ";\n";
    return text;
}

TEST_F(LineFetchLive, AScriptCompilesFromAHostFileByNameAsFromItsOpenDocument)
{
    const int kScriptLines = 3000;
    ASSERT_TRUE(StartServer(false, {{"/home/ann/prog.ksl", ScriptOf(kScriptLines), ""}}, {"--delay-ms", "1"}));
    CTarnvaleDoc* open = OpenByName("/home/ann/prog.ksl");
    ASSERT_NE(open, nullptr);
    CKServerConnection* c = GetTarnvaleApp().FindConnection("demo");
    ASSERT_NE(c, nullptr);
    fServer->AddFile("/home/ann/other.ksl", ScriptOf(kScriptLines));
    const size_t documents = Documents().size();

    // A file not open in any window: opened for the compile, fetched whole, closed again.
    CTempRemoteDocScriptLineSource byName("/home/ann/other.ksl", c);
    CScript fromHost;
    ASSERT_FALSE(fromHost.CompileFromLineSource(nullptr, &byName).Error());
    EXPECT_EQ(fromHost.GetSourceLineCount(), kScriptLines);
    EXPECT_EQ(byName.GetStoredCount(), kScriptLines);
    EXPECT_EQ(Line(byName, kScriptLines - 1), "total = total + " + std::to_string(kScriptLines - 1) + ";");
    PumpMessagesUntil([&] { return Documents().size() == documents; }, 5000);
    EXPECT_EQ(Documents().size(), documents);

    // The open document's lines come through its own fetch, the same script results.
    CRemoteDocScriptLineSource fromDocument(open);
    CScript fromWindow;
    ASSERT_FALSE(fromWindow.CompileFromLineSource(nullptr, &fromDocument).Error());
    EXPECT_EQ(fromWindow.GetSourceLineCount(), fromHost.GetSourceLineCount());
    for (long n : {0L, 1L, 1500L, static_cast<long>(kScriptLines - 1)})
        EXPECT_EQ(Line(fromDocument, n), Line(byName, n));

    // A file the host cannot open: error 35 with the host's reason.
    CTempRemoteDocScriptLineSource missing("/home/ann/nothere.ksl", c);
    CScript none;
    CScriptError error = none.CompileFromLineSource(nullptr, &missing);
    EXPECT_EQ(error.fNumber, kCEReadError);
    EXPECT_STREQ(error.fStringParameter.GetString(),
                 "Unable to open /home/ann/nothere.ksl: No such file. (Server error 1)");

    // Cancelled by the user: the silent error, no message.
    fAnswer = [](const TModalRequest& r, int* answer) {
        auto* monitor = dynamic_cast<CServerProcessMonitor*>(r.dialog);
        if (r.kind != TModalRequest::Dialog || !r.run || !monitor)
            return false;
        monitor->DoCancel();
        *answer = r.run();
        return true;
    };
    CTempRemoteDocScriptLineSource cancelled("/home/ann/other.ksl", c);
    CScript stopped;
    EXPECT_EQ(stopped.CompileFromLineSource(nullptr, &cancelled).fNumber, -3);
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

} // namespace

// The monitor reads a line reply in one walk, taking the runs of line values apart from the other
// entries: it agrees with the packet's own readers (the first counted error and first-line entries, the line values
// from the first counted one on up to an entry that does not fit), whatever the order of the
// entries, their count, or where the body is cut.
TEST(LineFetchReply, TheWalksReadAReplyAsThePacketsOwnReadersDo) {
  const std::string v1 = "first line", v2 = "", v3 = std::string(9, 'z');
  const std::string err = Be32Text(7), line5 = Be32Text(5);
  struct TCase {
    const char *why;
    std::string bytes;
  } cases[] = {
      {"first line, count, values", ReplyBytes({{tagFirstLine, line5}, {tagLineCount, Be32Text(3)},
                                                {tagLineValue, v1}, {tagLineValue, v2}, {tagLineValue, v3}})},
      {"no entries", ReplyBytes({})},
      {"shorter than the header", ReplyBytes({}).substr(0, 12)},
      {"error after the values", ReplyBytes({{tagLineValue, v1}, {tagErrorCode, err}, {tagLineValue, v3}})},
      {"a second first line is not read", ReplyBytes({{tagFirstLine, line5}, {tagFirstLine, Be32Text(9)},
                                                      {tagLineValue, v1}})},
      {"values past the count still come", ReplyBytes({{tagLineValue, v1}, {tagLineValue, v2}, {tagLineValue, v3}}, 1)},
      {"entries past the count are not read", ReplyBytes({{tagLineValue, v1}, {tagErrorCode, err}, {tagFirstLine, line5}}, 1)},
      {"an uncounted value before the counted ones", ReplyBytes({{tagLineValue, v1}}, 0)},
      {"other tags between the values", ReplyBytes({{tagLineValue, v1}, {tagRequestSerial, Be32Text(3)},
                                                    {tagLineValue, v3}})},
      {"an entry running past the body ends the walk",
       ReplyBytes({{tagLineValue, v1}, {tagLineValue, v3}}).substr(0, 16 + 20 + 12)},
      {"a cut in the header of an entry", ReplyBytes({{tagLineValue, v1}, {tagLineValue, v3}}).substr(0, 16 + 20 + 5)},
      {"a negative length", ReplyBytes({{tagLineValue, v1}}) + std::string("\0\0\0\x19\xff\xff\xff\xf0", 8)},
      {"a last value without its fill", ReplyBytes({{tagLineValue, v1}, {tagLineValue, v3}}).substr(0, 16 + 20 + 17)},
      {"an integer cut short", ReplyBytes({{tagLineValue, v1}, {tagFirstLine, line5}}).substr(0, 16 + 20 + 10)},
      {"trailing bytes", ReplyBytes({{tagLineValue, v1}}, -1, "xyz")},
      // Values of one length are found a stride apart: where the length changes, where another
      // entry of that length comes, and where the body ends inside such a run.
      {"values of one length, then of another, then of the first again",
       ReplyBytes({{tagLineValue, v1}, {tagLineValue, v1}, {tagLineValue, v1}, {tagLineValue, v3},
                   {tagLineValue, v3}, {tagLineValue, v1}})},
      {"another tag with a value of the same length inside a run",
       ReplyBytes({{tagLineValue, v1}, {tagLineValue, v1}, {tagErrorText, v1}, {tagLineValue, v1}})},
      {"a run of empty values", ReplyBytes({{tagLineValue, v2}, {tagLineValue, v2}, {tagLineValue, v2}})},
      {"a long run of one length", ReplyBytes(std::vector<std::pair<int32_t, std::string>>(300, {tagLineValue, v1}))},
      {"a run whose next value of the same length is cut",
       ReplyBytes(std::vector<std::pair<int32_t, std::string>>(4, {tagLineValue, v1})).substr(0, 16 + 3 * 20 + 12)},
      {"a run cut in the header of its next value",
       ReplyBytes(std::vector<std::pair<int32_t, std::string>>(4, {tagLineValue, v1})).substr(0, 16 + 3 * 20 + 5)},
      {"a run whose last value lacks its fill",
       ReplyBytes(std::vector<std::pair<int32_t, std::string>>(4, {tagLineValue, v1})).substr(0, 16 + 3 * 20 + 18)},
  };
  for (const TCase &c : cases) {
    std::vector<DWORD> words((c.bytes.size() + 3) / 4 + 1, 0);
    std::memcpy(words.data(), c.bytes.data(), c.bytes.size());
    TTaggedYarloPacket reply(words.data(), static_cast<int32_t>(c.bytes.size()));
    TLinesReplyView view;
    std::vector<std::pair<const char *, int32_t>> read;
    ReadLinesReply(reply, view, read);

    int32_t expected = 0;
    EXPECT_EQ(view.hasError, static_cast<bool>(reply.RetrieveValue(tagErrorCode, &expected))) << c.why;
    if (view.hasError) {
      EXPECT_EQ(view.error, expected) << c.why;
    }
    EXPECT_EQ(view.hasFirst, static_cast<bool>(reply.RetrieveValue(tagFirstLine, &expected))) << c.why;
    if (view.hasFirst) {
      EXPECT_EQ(view.first, expected) << c.why;
    }

    std::vector<std::string> values, walked;
    TTaggedPacketTagIterator it(&reply, tagLineValue);
    const char *text = nullptr;
    int32_t length = 0;
    while (it.NextValue(&text, &length))
      values.emplace_back(text, static_cast<size_t>(length));
    for (const auto &[t, n] : read)
      walked.emplace_back(t, static_cast<size_t>(n));
    EXPECT_EQ(walked, values) << c.why;
  }
}
