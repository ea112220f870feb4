// The host document against a connection whose other end the test plays: the open request and
// its reply, line requests with prefetch and serials, line replies, stale and malformed replies,
// resynchronisation, attribute updates, and closing on the host.
#include "documents/tarnedoc.h"
#include "foundation/errtexts.h"
#include "foundation/msgformat.h"

#include "documents/cacheman.h"
#include "documents/cmdtyping.h"
#include "platform/core/tickcount.h"
#include "documents/commands.h"
#include "documents/doctmpl.h"
#include "documents/docservices.h"
#include "view/hostdoctesthelp.h"
#include "documents/hostdocfixture.h"
#include "host/hostdialogs.h"
#include "view/tarnevw.h"
#include "documents/updatehint.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace conntest;

namespace {

// Fixture for tests that need a document already open on the host. The test plays the host by
// hand: Next takes the oldest request the document sent, and ReplyAndWait sends a reply and pumps
// until a condition holds. Requests must be taken in the order they were sent, because a leftover
// one would be read as the answer to a later Next.
class HostDocument : public THostDocOpenTest {
protected:
    // Opens a file of `lines` lines and consumes the requests that follow the open reply: the tab
    // update and the view's line requests (returned).
    CTarnvaleDoc* OpenFile(const char* path, int32_t lines, std::vector<TRequest>* lineRequests = nullptr)
    {
        // Open returns null when the open is refused before anything is sent, as at the open file
        // limit, so there is no request to wait for in that case.
        CTarnvaleDoc* document = Open(path);
        if (!document)
            return nullptr;
        // The reply must carry the tracking number of this request, since that number leads it
        // back to the tracker that is waiting for it.
        TRequest open = Next();
        if (!ReplyAndWait(OpenReply(open.tracking(), path, lines),
                          [document] { return document->GetDocState() == kdsOpenOnRemote; }))
            return nullptr;
        // The tab update is kept but not answered, so the document is still busy when OpenFile
        // returns. A test that needs an idle document answers this request or clears fBusy itself.
        fOpenTabUpdate = Next();
        EXPECT_EQ(fOpenTabUpdate.code(), txUpdateAttribute);
        // A request with an empty body means nothing arrived within the 300 ms wait, which is how
        // the drain ends. Without the drain the view's line requests would turn up in the caller's
        // first Next.
        for (TRequest r = Next(300); !r.body.empty(); r = Next(300))
            if (lineRequests)
                lineRequests->push_back(r);
        return document;
    }
    TRequest fOpenTabUpdate;   // the tab update the open sent, unanswered

    // Builds a lines reply for lines first to first + count - 1. The serial has to be the one from
    // the request being answered, because the document checks replies against the serials it still
    // accepts. The count tag and the number of line values agree here; tests of malformed replies
    // build their own.
    static std::string LinesReply(DWORD tracking, int32_t serial, int32_t first, int32_t count,
                                  const std::string& prefix = "line ")
    {
        std::vector<TTag> tags = {IntTag(tagFirstLine, first), IntTag(tagLineCount, count),
                                  IntTag(tagRequestSerial, serial)};
        for (int32_t i = 0; i < count; ++i)
            tags.push_back(TextTag(tagLineValue, prefix + std::to_string(first + i)));
        return Tagged(txGetLines, tracking, tags);
    }
};

// --- Opening -------------------------------------------------------------------------------------

TEST_F(HostDocument, OpenSendsTheRequestAndTheReplyMakesTheDocumentOpen)
{
    // Follows one open from the first request to the first line request. The checks before the
    // reply matter as much as those after it: until the handle arrives the document exists and has
    // a view, but it is busy, its title says it is opening, and no lines can be asked for.
    CTarnvaleDoc* document = Open("/home/ann/report.txt", 1);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetDocState(), kdsOpening);
    EXPECT_TRUE(document->IsBusy());
    EXPECT_EQ(document->GetTitle(), "pair:/home/ann/report.txt (opening)");
    EXPECT_EQ(document->GetActivityString(), "Opening...");
    ASSERT_NE(ViewOf(document), nullptr);
    EXPECT_EQ(ViewOf(document)->fLastLinesResult, 0);   // no handle yet: nothing asked

    TRequest open = Next();
    EXPECT_EQ(open.code(), txOpenFile);
    // The open goes out through the default tracker, while the tab update later uses the second
    // one, so the two replies can be told apart by tracking number.
    EXPECT_EQ(open.tracking(), document->GetDefaultTracker()->GetTrackingID());
    EXPECT_EQ(open.Int(tagOpenFlags), kOpenReadOnly);
    EXPECT_EQ(open.Text(tagPathName), "/home/ann/report.txt");
    // No record length was given to the open, so the tag is left out altogether instead of being
    // sent as zero.
    EXPECT_FALSE(open.packet().HasTag(tagRecordLength));

    // The extra tags set the values that a plain open reply leaves at their defaults, so each
    // property checked below must have come from the reply.
    ASSERT_TRUE(ReplyAndWait(
        OpenReply(open.tracking(), "/home/ann/report.txt", 1000,
                  {IntTag(tagLanguageType, 3), IntTag(tagOpenFlags, kOpenLive | kOpenNumbered | kOpenNoNewlines),
                   IntTag(tagCurrentLine, 5), IntTag(tagMaxDocumentWidth, 200), TextTag(tagWorkfileName, "W1")}),
        [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    // The handle is four raw bytes that may include zeros, so it is compared by explicit length
    // and not as a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(document->GetFileHandle()), 4), kHandle);
    EXPECT_EQ(document->GetLineCount(), 1000);
    EXPECT_EQ(document->GetDocumentWidth(), 80);
    EXPECT_EQ(document->GetMaximumDocumentWidth(), 200);
    EXPECT_EQ(document->GetLanguageCode(), 6);   // 3 is taken as 6
    EXPECT_TRUE(document->IsLive());
    EXPECT_TRUE(document->GetNumberedFile());
    EXPECT_TRUE(document->fNoNewlines);
    EXPECT_FALSE(document->IsNewFile());
    EXPECT_EQ(document->GetWorkfileName(), "W1");
    EXPECT_EQ(document->GetActualFilename(), "/home/ann/report.txt");
    EXPECT_EQ(document->GetTitle(), "pair: /home/ann/report.txt");
    EXPECT_EQ(document->GetUIName(), "pair: /home/ann/report.txt");
    EXPECT_FALSE(document->IsModified());
    // The host's current line becomes the selection, so the user comes back to the place the host
    // reported.
    EXPECT_EQ(document->GetSelection().fStart.line, 5);
    // The count goes up once the host has confirmed the open. The limit test and the close tests
    // rely on this number being exact.
    EXPECT_EQ(fPair->connection->fOpenFileCount, 1);
    ASSERT_NE(document->GetLanguage(), nullptr);

    // The tab stops go to the host through the second tracker; then the view asks for its lines.
    TRequest tabs = Next();
    EXPECT_EQ(tabs.code(), txUpdateAttribute);
    EXPECT_EQ(tabs.tracking(), document->GetSecondTracker()->GetTrackingID());
    EXPECT_TRUE(tabs.packet().HasTag(tagCompressedTabs));
    EXPECT_EQ(tabs.Text(tagFileHandle), kHandle);
    // The layout hint has to reach the view before its line request can be sent: the view's
    // earlier attempt gave 0 for want of a handle, and this hint makes it ask again.
    ASSERT_FALSE(ViewOf(document)->fHints.empty());
    EXPECT_EQ(ViewOf(document)->fHints.back().code, kHintLayout);
    TRequest lines = Next();
    EXPECT_EQ(lines.code(), txGetLines);
    EXPECT_EQ(lines.Int(tagFirstLine), 0);
    EXPECT_EQ(lines.Int(tagLineCount), 40);
    EXPECT_EQ(lines.Int(tagRequestSerial), 1);
    EXPECT_EQ(lines.Text(tagFileHandle), kHandle);
    // The word limit is sent only when the caller gives a byte limit, and the view's request has
    // none.
    EXPECT_FALSE(lines.packet().HasTag(tagReplyWordLimit));
}

TEST_F(HostDocument, AFileWithoutLinesIsNotBusyAndTypesIntoAnEmptyDocument)
{
    CTarnvaleDoc* document = Open("/home/ann/empty");
    TRequest open = Next();
    // The reply has no total line count, which is accepted and taken as zero lines. That sets the
    // flag for typing into an empty document, and the new file flag also marks the document to be
    // discarded on close.
    ASSERT_TRUE(ReplyAndWait(Tagged(txOpenFile, open.tracking(),
                                    {TextTag(tagFileHandle, kHandle), IntTag(tagDocumentWidth, 72),
                                     TextTag(tagPathName, "/home/ann/empty"), IntTag(tagOpenFlags, kOpenNewFile)}),
                             [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    EXPECT_EQ(document->GetLineCount(), 0);
    EXPECT_TRUE(document->fTypingIntoEmptyDocument);
    EXPECT_TRUE(document->IsNewFile());
    EXPECT_TRUE(document->fDiscardOnClose);
    EXPECT_EQ(Next().code(), txUpdateAttribute);   // tab stops (busy again until answered)
    // With zero lines a line request would have an empty range, so the view's attempt after the
    // layout hint sends nothing.
    EXPECT_TRUE(Quiet());                           // no lines to ask for
}

TEST_F(HostDocument, OpenErrorsAreReportedAndTheDocumentGoes)
{
    // Each row is an open reply that must fail. The first three carry an error code; the third
    // also has a text from the host, which is shown instead of a text for the code. The rest have
    // no error but lack the handle or the width, or hold a bad value: a handle of 2 bytes instead
    // of 4, a width of 0, a width of 90 above a maximum of 80, and a negative line count.
    struct Case {
        std::vector<TTag> tags;
        std::string message;
    } cases[] = {
        {{IntTag(tagErrorCode, 5)}, "Internal error: file not open. (Server error 5)"},
        {{IntTag(tagErrorCode, 95)}, "Unable to open /x/f on pair. (Server error 95)"},
        {{IntTag(tagErrorCode, 1), TextTag(tagErrorText, "no such file")}, "Error opening /x/f on pair: no such file."},
        {{IntTag(tagDocumentWidth, 80)}, "Open response is missing a required field."},
        {{TextTag(tagFileHandle, kHandle)}, "Open response is missing a required field."},
        {{TextTag(tagFileHandle, "\1\2"), IntTag(tagDocumentWidth, 80)}, "Open response has an invalid value in a required field."},
        {{TextTag(tagFileHandle, kHandle), IntTag(tagDocumentWidth, 0)}, "Open response has an invalid value in a required field."},
        {{TextTag(tagFileHandle, kHandle), IntTag(tagDocumentWidth, 90), IntTag(tagMaxDocumentWidth, 80)},
         "Open response has an invalid value in a required field."},
        {{TextTag(tagFileHandle, kHandle), IntTag(tagDocumentWidth, 80), IntTag(tagTotalLines, -4)},
         "Open response has an invalid value in a required field."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The boxes are collected across rows, so the list is emptied first; otherwise the wait
        // below would be satisfied at once by the message of the previous row.
        fBoxes.texts.clear();
        CTarnvaleDoc* document = Open("/x/f");
        ASSERT_NE(document, nullptr);
        TRequest open = Next();
        ASSERT_TRUE(ReplyAndWait(Tagged(txOpenFile, open.tracking(), c.tags), [this] { return !fBoxes.texts.empty(); }));
        EXPECT_EQ(fBoxes.texts.front(), c.message);
        EXPECT_FALSE(Alive(document));
        // A failed open must leave both counts at zero. A count left behind would use up one of
        // the open files allowed, or keep the connection marked as in use.
        EXPECT_EQ(fPair->connection->fOpenFileCount, 0);
        EXPECT_EQ(fPair->connection->GetUseCount(), 0);
        // A handle the host did give (with unusable values) is given back.
        TRequest after = Next(300);
        // Rows without a handle have nothing to give back, so silence is accepted here. When a
        // close does come it must discard, because nothing was edited.
        if (!after.body.empty()) {
            EXPECT_EQ(after.code(), txCloseFile);
            EXPECT_EQ(after.Int(tagCloseFlags), kCloseDiscard);
        }
    }
}

TEST_F(HostDocument, AFileOpenTwiceActivatesTheFirstDocumentAndGivesTheNewHandleBack)
{
    CTarnvaleDoc* first = OpenFile("/home/ann/a.c", 10);
    ASSERT_NE(first, nullptr);
    CTarnvaleDoc* second = Open("/home/ann/a.c");
    TRequest open = Next();
    // The length is given because the handle starts with zero bytes, and a string made from the
    // literal alone would be empty. It differs from kHandle, so the close below shows which of the
    // two handles was given back.
    const std::string otherHandle("\0\0\0\x9", 4);
    // The duplicate can be recognised only from the reply, which holds the path as the host knows
    // it. The second document is therefore really opened on the host, and its handle has to be
    // closed again.
    ASSERT_TRUE(ReplyAndWait(Tagged(txOpenFile, open.tracking(),
                                    {TextTag(tagFileHandle, otherHandle), IntTag(tagDocumentWidth, 80),
                                     TextTag(tagPathName, "/home/ann/a.c"), IntTag(tagTotalLines, 10)}),
                             [&] { return !Alive(second); }));
    EXPECT_EQ(LastActivatedDocument(), first);
    // Only the first document counts. The second must not leave its open counted when it goes.
    EXPECT_EQ(fPair->connection->fOpenFileCount, 1);
    TRequest close = Next();
    EXPECT_EQ(close.code(), txCloseFile);
    EXPECT_EQ(close.Int(tagCloseFlags), kCloseDiscard);
    EXPECT_EQ(close.Text(tagFileHandle), otherHandle);
    EXPECT_TRUE(fBoxes.texts.empty());
}

TEST_F(HostDocument, TheOpenFileLimitRefusesTheOpenWithAMessage)
{
    // The count is set straight to the limit instead of opening that many files. The refusal is
    // made locally: no document is left in the template and nothing is sent to the host.
    fPair->connection->fOpenFileCount = fPair->connection->GetMaxOpenFiles();
    EXPECT_EQ(Open("/home/ann/a.c"), nullptr);
    EXPECT_EQ(fTemplate->GetDocumentCount(), 0);
    EXPECT_EQ(PostedMessages(), std::vector<std::string>{"Too many files open. (Server error 32)"});
    EXPECT_TRUE(Quiet());
}

TEST_F(HostDocument, AnUnknownConnectionOpensNothing)
{
    // The part before the colon names the connection. No connection has this name, so the open
    // fails before a document is added.
    CString name = "nosuch:/a";
    EXPECT_EQ(fTemplate->OpenDocumentFile(name, 0, 0, 0, 0, 0, 0, false, false, false), nullptr);
    EXPECT_EQ(fTemplate->GetDocumentCount(), 0);
}

TEST_F(HostDocument, ANewFileIsCreatedAndTitledUntitled)
{
    // A name with nothing after the colon has no path, and together with the last argument it asks
    // for a new file. The 7 and the 72 passed here come out in the request as language and width.
    CString name = "pair:";
    CTarnvaleDoc* document = fTemplate->OpenDocumentFile(name, 0, 0, 0, 0, 7, 72, false, false, true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTitle(), "Untitled1");
    EXPECT_EQ(document->GetActivityString(), "Creating...");
    TRequest open = Next();
    EXPECT_EQ(open.Int(tagOpenFlags), kOpenCreate);
    EXPECT_EQ(open.Int(tagLanguageType), 7);
    EXPECT_EQ(open.Int(tagDocumentWidth), 72);
    // A new file has no path yet, so the tag is left out and the host gets the create flag
    // instead.
    EXPECT_FALSE(open.packet().HasTag(tagPathName));
    ASSERT_TRUE(ReplyAndWait(Tagged(txOpenFile, open.tracking(),
                                    {TextTag(tagFileHandle, kHandle), IntTag(tagDocumentWidth, 72),
                                     IntTag(tagOpenFlags, kOpenNewFile), IntTag(tagLanguageType, 7)}),
                             [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    // Once the host has confirmed, the title gains the connection name and keeps the number given
    // at creation. The template's counter is still 1, so the reply did not number the document a
    // second time.
    EXPECT_EQ(document->GetTitle(), "pair: (Untitled 1)");
    EXPECT_EQ(fTemplate->m_nUntitledCount, 1);
}

// --- Lines -----------------------------------------------------------------------------------------

TEST_F(HostDocument, LineRepliesFillTheCacheAndRedrawTheirRange)
{
    std::vector<TRequest> requests;
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000, &requests);
    ASSERT_EQ(requests.size(), 2u);   // the visible lines 0-39, then the prefetch 40-75
    EXPECT_EQ(requests[1].Int(tagFirstLine), 40);
    EXPECT_EQ(requests[1].Int(tagLineCount), 36);
    EXPECT_EQ(requests[1].Int(tagRequestSerial), 2);
    // This count is of requests, not of lines: the visible range and the prefetch are sent apart,
    // so that the visible lines need not wait for the rest.
    EXPECT_EQ(document->fLineRequestsSent, 2);

    CTarnvaleView* view = ViewOf(document);
    // Hints from the open are already in the list, so only those added after this point are
    // searched.
    const size_t hintsBefore = view->fHints.size();
    ASSERT_TRUE(ReplyAndWait(LinesReply(requests[0].tracking(), 1, 0, 40),
                             [&] { return LineOf(document, 39) == "line 39"; }));
    EXPECT_EQ(LineOf(document, 0), "line 0");
    EXPECT_EQ(LineOf(document, 40), "(missing)");
    // The reply's range is redrawn (a language loaded by an earlier start-up may colour a line
    // and redraw it after that).
    ASSERT_GT(view->fHints.size(), hintsBefore);
    size_t redrawn = 0;
    for (size_t i = hintsBefore; i < view->fHints.size(); ++i)
        if (view->fHints[i].code == kHintEverything && view->fHints[i].firstLine == 0 && view->fHints[i].count == 40)
            ++redrawn;
    // Exactly one redraw of the full range: none would leave old content on screen, and one for
    // each line would show up as different ranges.
    EXPECT_EQ(redrawn, 1u);
    // Asking again for cached lines sends nothing new.
    EXPECT_EQ(document->GetLinesIntoCache(0, 40, 0), 1);
    EXPECT_TRUE(Quiet());
    // A reply split in two for one serial continues where the first part stopped.
    ASSERT_TRUE(ReplyAndWait(LinesReply(requests[1].tracking(), 2, 40, 20),
                             [&] { return LineOf(document, 59) == "line 59"; }));
    ASSERT_TRUE(ReplyAndWait(LinesReply(requests[1].tracking(), 2, 60, 16),
                             [&] { return LineOf(document, 75) == "line 75"; }));
    // The lines do not end the wait for the tab update the open sent: its own reply does.
    EXPECT_TRUE(document->IsBusy());
    ASSERT_TRUE(ReplyAndWait(Tagged(txUpdateAttribute, fOpenTabUpdate.tracking(), {IntTag(tagErrorCode, 0)}),
                             [&] { return !document->IsBusy(); }));
}

TEST_F(HostDocument, PrefetchIsAlignedToFifteenLinesAndStaysInsideTheFile)
{
    // The last two numbers are the first and last line wanted, both inclusive. The starts 75, 0,
    // 960 and 0 are multiples of 15, as are the ends 135 and 75; the ends 999 and 9 are the last
    // lines of their files, where the range is cut off.
    struct Case {
        long first, count, lines;
        long wantFirst, wantLast;   // the lines asked of the host, all told
    } cases[] = {
        {100, 20, 1000, 75, 135},
        {0, 40, 1000, 0, 75},
        {980, 20, 1000, 960, 999},
        {3, 2, 10, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        CTarnvaleDoc* document = OpenFile("/home/ann/p.txt", static_cast<int32_t>(c.lines));
        ASSERT_NE(document, nullptr);
        // The view already asked for lines during the open. Emptying the cache and dropping the
        // outstanding requests makes the document treat every line as unknown; otherwise lines
        // already on their way would be left out of the new requests.
        document->GetLineCache()->ResetCache();
        document->InvalidateOutstandingRequests();
        document->GetLinesForDisplay(c.first, c.count);
        // The lines may be asked for in several requests, visible range first and prefetch around
        // it, so they are gathered in a set and judged together instead of one request at a time.
        std::set<long> asked;
        for (TRequest r = Next(300); !r.body.empty(); r = Next(300)) {
            ASSERT_EQ(r.code(), txGetLines);
            for (long i = 0; i < r.Int(tagLineCount); ++i)
                asked.insert(r.Int(tagFirstLine) + i);
        }
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(*asked.begin(), c.wantFirst);
        EXPECT_EQ(*asked.rbegin(), c.wantLast);
        // If the number of different lines equals the span from first to last, there is no gap.
        // For the first row that is 135 - 75 + 1 = 61 lines.
        EXPECT_EQ(static_cast<long>(asked.size()), c.wantLast - c.wantFirst + 1);
        // The document is closed before the next row opens the same path, since a second open of a
        // file already open would activate the first document.
        document->OnCloseDocument();
    }
}

TEST_F(HostDocument, TheDisplayLockTellsTheViewsAndAsksNothing)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
    // While the lock is set the document returns 0 and tells the view which lines it cannot have,
    // so the view can draw something in their place instead of waiting for a reply that was never
    // asked for.
    document->SetDisplayLock(1);
    EXPECT_EQ(document->GetLinesForDisplay(200, 10), 0);
    EXPECT_EQ(ViewOf(document)->fHints.back().code, kHintLinesUnavailable);
    EXPECT_EQ(ViewOf(document)->fHints.back().firstLine, 200);
    EXPECT_EQ(ViewOf(document)->fHints.back().count, 10);
    EXPECT_TRUE(Quiet());
}

TEST_F(HostDocument, AFilterTextAndAByteLimitTravelWithTheRequest)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
    document->SetFilterString("ERR");
    // RequestLines returns the serial of the request it sent, or 0 when it sent none. It is called
    // directly here, so exactly the range given is asked for, without a prefetch.
    const long serial = document->RequestLines(500, 10, 12288, nullptr);
    TRequest r = Next();
    EXPECT_EQ(r.Int(tagRequestSerial), serial);
    // The limit is given in bytes and sent in words of 4 bytes: 12288 / 4 = 3072.
    EXPECT_EQ(r.Int(tagReplyWordLimit), 3072);
    EXPECT_EQ(r.Text(tagSearchString), "ERR");
    EXPECT_EQ(document->RequestLines(500, 0, 0, nullptr), 0);      // nothing to ask
    EXPECT_EQ(document->RequestLines(1000, 1, 0, nullptr), 0);     // past the end: refused
    // The two refused calls took no serial, so this request gets the very next one. Of the ten
    // lines from 995 only 995 to 999 exist in a file of 1000, hence the count of 5 below.
    EXPECT_EQ(document->RequestLines(995, 10, 0, nullptr), serial + 1);
    EXPECT_EQ(Next().Int(tagLineCount), 5);                        // clipped to the file
}

TEST_F(HostDocument, NumberedLinesLoseTheirNumbers)
{
    std::vector<TRequest> requests;
    CTarnvaleDoc* document = OpenFile("/home/ann/num", 2, &requests);
    // Both lines of this file fall within the visible range, so there is nothing left to prefetch
    // and one request covers the file.
    ASSERT_EQ(requests.size(), 1u);
    // A numbered line starts with 8 bytes that are not part of its text. The length is given
    // because these bytes contain zeros. The first line has three characters after them; the
    // second has none and must become an empty line, not an error.
    std::string numbers("\0\0\0\0\0\0\x03\xE8", 8);
    std::string numbers2("\0\0\0\1\0\0\x07\xD0", 8);
    ASSERT_TRUE(ReplyAndWait(Tagged(txGetLines, requests[0].tracking(),
                                    {IntTag(tagFirstLine, 0), IntTag(tagLineCount, 2), IntTag(tagRequestSerial, 1),
                                     TextTag(tagNumberedLine, numbers + "ABC"), TextTag(tagNumberedLine, numbers2)}),
                             [&] { return LineOf(document, 1) != "(missing)"; }));
    EXPECT_EQ(LineOf(document, 0), "ABC");
    EXPECT_EQ(LineOf(document, 1), "");
}

// Serials are what keep old replies out. The two requests of the open used serials 1 and 2; the
// reset makes 3 the earliest valid one, so a reply that was already on its way cannot put old
// lines into the emptied cache.
TEST_F(HostDocument, StaleRepliesAfterAResetAreIgnoredAndTheResyncReplyReopens)
{
    std::vector<TRequest> requests;
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000, &requests);
    ASSERT_EQ(requests.size(), 2u);
    // An error for the first request: message, resync (cache dropped, serials moved on).
    ASSERT_TRUE(ReplyAndWait(Tagged(txGetLines, requests[0].tracking(),
                                    {IntTag(tagErrorCode, 35), IntTag(tagRequestSerial, 1)}),
                             [document] { return document->GetDocState() == kdsResyncing; }));
    EXPECT_EQ(PostedMessages().size(), 1u);
    // Commands are refused during a resync, because the line numbers they would use may no longer
    // match the host's.
    EXPECT_FALSE(document->CommandsAllowed());
    TRequest resync = Next();
    EXPECT_EQ(resync.code(), txResync);
    EXPECT_EQ(resync.Text(tagFileHandle), kHandle);
    EXPECT_EQ(document->GetEarliestValidSerial(), 3);
    EXPECT_EQ(ViewOf(document)->fHints.back().code, kHintLayout);
    // The view asked again after the layout hint; drain those requests.
    std::vector<TRequest> again;
    for (TRequest r = Next(300); !r.body.empty(); r = Next(300))
        again.push_back(r);
    // The late reply to the second request (dropped by the reset) changes nothing.
    Reply(LinesReply(requests[1].tracking(), 2, 40, 36, "stale "));
    PumpFor(200);
    EXPECT_EQ(LineOf(document, 40), "(missing)");
    // An error reply for a stale serial shows nothing but still resyncs.
    Reply(Tagged(txGetLines, requests[1].tracking(), {IntTag(tagErrorCode, 35), IntTag(tagRequestSerial, 2)}));
    PumpFor(200);
    EXPECT_EQ(PostedMessages().size(), 1u);
    EXPECT_EQ(Next().code(), txResync);
    // The resync reply brings the document back with the host's line count.
    ASSERT_TRUE(ReplyAndWait(Tagged(txResync, resync.tracking(), {IntTag(tagLineCount, 900)}),
                             [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    EXPECT_EQ(document->GetLineCount(), 900);
    EXPECT_TRUE(document->CommandsAllowed());
}

TEST_F(HostDocument, ErrorNineIsShownWithoutAResync)
{
    std::vector<TRequest> requests;
    // Contrast with error 35 in the test before: this code too is reported to the user, but the
    // cache and the serials stay as they are and the document remains usable.
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000, &requests);
    ASSERT_TRUE(ReplyAndWait(Tagged(txGetLines, requests[0].tracking(),
                                    {IntTag(tagErrorCode, 9), IntTag(tagRequestSerial, 1)}),
                             [] { return !PostedMessages().empty(); }));
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
}

TEST_F(HostDocument, RepliesTheDocumentCannotUseLeadToAResyncNeverToACrash)
{
    // A null message means that only the number of messages is checked, not the wording. The rows
    // lack a required tag, answer lines the request never covered, run past the end (999 + 5 is
    // beyond 1000), or hold a numbered line of 3 bytes, shorter than its 8 byte prefix.
    struct Case {
        const char* name;
        std::vector<TTag> tags;
        const char* message;
    } cases[] = {
        {"no first line", {IntTag(tagLineCount, 2), IntTag(tagRequestSerial, 1)}, "Read return is missing a required field."},
        {"no count", {IntTag(tagFirstLine, 0), IntTag(tagRequestSerial, 1)}, "Read return is missing a required field."},
        {"range not asked", {IntTag(tagFirstLine, 500), IntTag(tagLineCount, 2), IntTag(tagRequestSerial, 1),
                             TextTag(tagLineValue, "x"), TextTag(tagLineValue, "y")}, nullptr},
        {"past the end", {IntTag(tagFirstLine, 999), IntTag(tagLineCount, 5), IntTag(tagRequestSerial, 1)}, nullptr},
        {"short numbered line", {IntTag(tagFirstLine, 0), IntTag(tagLineCount, 1), IntTag(tagRequestSerial, 1),
                                 TextTag(tagNumberedLine, "abc")}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TRequest> requests;
        CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000, &requests);
        ASSERT_FALSE(requests.empty());
        // Messages still pending from an earlier row are flushed, so the count of exactly one
        // below belongs to this row alone.
        GetEditorApp().FlushPendingCommands(nullptr);
        ASSERT_TRUE(ReplyAndWait(Tagged(txGetLines, requests[0].tracking(), c.tags),
                                 [document] { return document->GetDocState() == kdsResyncing; }));
        ASSERT_EQ(PostedMessages().size(), 1u);
        if (c.message) {
            EXPECT_EQ(PostedMessages()[0], c.message);
        }
        EXPECT_EQ(Next().code(), txResync);
        // Each row needs a document that has not started a resync, so this one is closed and the
        // requests it still sends are taken out of the queue.
        CloseAndDrain(document);
    }
}

TEST_F(HostDocument, MalformedBodiesOfEveryCodeAreSurvived)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
    const int32_t codes[] = {txOpenFile, txGetLines, txUpdateAttribute, txDeleteColumn, txInsertColumn,
                             txShiftColumn, txTabLine, txResync, txCloseFile, 99};
    for (int32_t code : codes) {
        SCOPED_TRACE(code);
        // Every body is derived from a well formed message without tags. The first is cut at 12
        // bytes, before the tag count; the second has eight stray bytes added that end in
        // 0x7FFFFFFF; the third gives the error code, read as a number elsewhere, a value of a
        // single byte.
        std::string header = Tagged(code, 0, {});
        std::vector<std::string> bodies = {header.substr(0, 12), header + std::string("\0\0\0\x19\x7F\xFF\xFF\xFF", 8),
                                           Tagged(code, 0, {TextTag(tagErrorCode, "\1")})};
        // A tag count far beyond the entries present.
        std::string lying = Tagged(code, 0, {IntTag(tagFirstLine, 1)});
        // The tag count sits at offset 12. With 1000 written over the real count of 1, a parser
        // that trusts it would read far beyond the end of the body.
        WriteBE32(lying.data() + 12, 1000);
        bodies.push_back(lying);
        for (std::string& body : bodies) {
            // The handler takes words, so the bytes are copied into properly aligned storage. The
            // true byte length is passed separately, because the last word may be padding.
            std::vector<long> words = AlignedWords(body);
            if (code == txOpenFile || code == txCloseFile)
                continue;   // would end the document; covered by their own tests
            // The handler is called directly instead of sending over the connection, so these
            // bodies reach the document's own parsing whatever the connection would make of them.
            document->OnReceivedMessage(words.data(), static_cast<long>(body.size()), document->GetDefaultTracker());
        }
    }
    EXPECT_TRUE(Alive(document));
}

// --- Attribute updates -----------------------------------------------------------------------------

TEST_F(HostDocument, AttributeRepliesChangeOnlyWhatDiffers)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
    // The document waits for every attribute update it sent: the open's tab update first.
    ASSERT_TRUE(document->IsBusy());
    // A reply without any tag counts as success: it ends the wait and changes nothing.
    ASSERT_TRUE(ReplyAndWait(Tagged(txUpdateAttribute, fOpenTabUpdate.tracking(), {}),
                             [document] { return !document->IsBusy(); }));
    // The setter only sends a request. The document keeps its width of 80 until the host answers,
    // and takes the width from the reply and not from the request.
    document->SetDocumentWidth(120);
    TRequest request = Next();
    EXPECT_EQ(request.code(), txUpdateAttribute);
    EXPECT_EQ(request.Int(tagDocumentWidth), 120);
    EXPECT_EQ(request.tracking(), document->GetDefaultTracker()->GetTrackingID());
    EXPECT_TRUE(document->IsBusy());
    EXPECT_EQ(document->GetActivityString(), "Setting...");

    // The same width: nothing changes, the document stays unmodified.
    ASSERT_TRUE(ReplyAndWait(Tagged(txUpdateAttribute, request.tracking(), {IntTag(tagDocumentWidth, 80)}),
                             [document] { return !document->IsBusy(); }));
    EXPECT_FALSE(document->IsModified());
    // A new width and language.
    document->SetDocumentWidth(120);
    Next();
    // The tracking number of the first request is used again: these updates all go through the
    // default tracker, whose number stays the same for the life of the document.
    ASSERT_TRUE(ReplyAndWait(Tagged(txUpdateAttribute, request.tracking(),
                                    {IntTag(tagDocumentWidth, 120), IntTag(tagLanguageType, 10)}),
                             [document] { return !document->IsBusy(); }));
    EXPECT_EQ(document->GetDocumentWidth(), 120);
    EXPECT_EQ(document->GetLanguageCode(), 10);
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(ViewOf(document)->fHints.back().code, kHintEverything);
    // A width the document cannot hold is not taken.
    document->SetDocumentWidth(9000);
    Next();
    // The host confirms 9000, yet the width stays 120. The document checks the value from the
    // reply against its own limits before taking it, and ends the wait in either case.
    ASSERT_TRUE(ReplyAndWait(Tagged(txUpdateAttribute, request.tracking(), {IntTag(tagDocumentWidth, 9000)}),
                             [document] { return !document->IsBusy(); }));
    EXPECT_EQ(document->GetDocumentWidth(), 120);
    // An error: message and resync.
    document->SetDocumentWidth(130);
    Next();
    ASSERT_TRUE(ReplyAndWait(Tagged(txUpdateAttribute, request.tracking(), {IntTag(tagErrorCode, 71)}),
                             [document] { return document->GetDocState() == kdsResyncing; }));
    EXPECT_FALSE(PostedMessages().empty());
}

TEST_F(HostDocument, AColumnReplyWithAPartialResultTellsWhereItStopped)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
    // The refused request's command leaves the history; one before it and one done since stay.
    struct TSender : TEditorCommand {
        TSender(CTarnvaleDoc* target, long before)
        {
            fTarget = target;
            NoteRequestSent(before);
        }
    };
    auto* earlier = new TEditorCommand;
    document->PushOnUndoStack(earlier);
    // The number is read before the request is counted, so the command receives the value as it
    // stood before its own request. This is what later ties the failed reply to this command and
    // not to the ones around it.
    const long before = document->LastColumnRequest();
    document->ColumnRequestSent();
    document->PushOnUndoStack(new TSender(document, before));
    auto* later = new TEditorCommand;
    document->PushOnUndoStack(later);
    // The host's line 12, counted from 0, is the user's line 13.
    std::string body = Tagged(txShiftColumn, 0, {IntTag(tagErrorCode, 4), IntTag(tagStopLine, 12), IntTag(tagLineCount, 0)});
    std::vector<long> words = AlignedWords(body);
    document->OnReceivedMessage(words.data(), static_cast<long>(body.size()), document->GetDefaultTracker());
    EXPECT_EQ(PostedMessages(), std::vector<std::string>{"Can not shift columns on line 13. No line has been modified."});
    // Undo hands back the newest command first. Getting later and then earlier shows that the
    // sender between them was removed, and that its removal did not disturb the order of the
    // others. Popped commands belong to the caller, hence the deletes.
    EXPECT_EQ(document->PopUndo(), later);
    EXPECT_EQ(document->PopUndo(), earlier);
    EXPECT_EQ(document->NextUndoCommand(), nullptr);
    delete later;
    delete earlier;
    // After a partial result the document cannot tell which lines the host changed, so it fetches
    // the state again instead of trusting its cache.
    EXPECT_EQ(document->GetDocState(), kdsResyncing);
}

// --- Closing -----------------------------------------------------------------------------------------

TEST_F(HostDocument, ClosingAnUnmodifiedDocumentClosesTheFileOnTheHost)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
    ViewOf(document)->fCaret = TRCAddress{17, 0};
    // The answer is false although the close goes ahead: the frame has to stay until the host
    // confirms, and the reply then removes the document.
    EXPECT_FALSE(document->CanCloseFrame(nullptr));
    TRequest close = Next();
    EXPECT_EQ(close.code(), txCloseFile);
    EXPECT_EQ(close.Int(tagCloseFlags), 0);
    EXPECT_EQ(close.Int(tagCurrentLine), 17);
    EXPECT_EQ(close.Text(tagFileHandle), kHandle);
    EXPECT_EQ(document->GetDocState(), kdsClosing);
    EXPECT_EQ(document->GetActivityString(), "Closing...");
    // The document is destroyed while the reply is handled, so from here on only the connection
    // may be looked at.
    ASSERT_TRUE(ReplyAndWait(Tagged(txCloseFile, close.tracking(), {}), [&] { return !Alive(document); }));
    EXPECT_EQ(fPair->connection->fOpenFileCount, 0);
    EXPECT_EQ(fPair->connection->GetUseCount(), 0);
}

TEST_F(HostDocument, ClosingAModifiedDocumentAsksAndSendsTheAnsweredFlags)
{
    // No sends a discard. Yes asks the host to save first and to check the timestamps, so that a
    // file changed meanwhile on the host is not overwritten unnoticed.
    struct Case {
        int answer;
        int32_t flags;
    } cases[] = {{IDNO, kCloseDiscard}, {IDYES, kCloseSaveFirst | kCloseCheckTimestamps}};
    for (const Case& c : cases) {
        CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
        document->SetModifiedFlag(TRUE);
        auto previous = SetModalResponder([&](const TModalRequest& request) {
            EXPECT_EQ(request.text, "Save changes to pair: /home/ann/big.txt?");
            return c.answer;
        });
        EXPECT_FALSE(document->CanCloseFrame(nullptr));
        // The responder refers to the loop variable and must be taken out before the row ends. The
        // close was already sent inside CanCloseFrame, so it is no longer needed.
        SetModalResponder(previous);
        EXPECT_EQ(Next().Int(tagCloseFlags), c.flags);
        document->OnCloseDocument();
    }
}

TEST_F(HostDocument, CancellingTheSaveQuestionAtExitStopsTheExit)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
    document->SetModifiedFlag(TRUE);
    // The exit flag is set by hand, as if the application were closing its documents one after
    // another. Cancel must clear it, or the exit would go on with the next document.
    GetEditorApp().fExiting = TRUE;
    auto previous = SetModalResponder([](const TModalRequest&) { return IDCANCEL; });
    document->DoFileClose();
    SetModalResponder(previous);
    EXPECT_FALSE(GetEditorApp().IsExiting());
    EXPECT_TRUE(Alive(document));
    // Cancel means no close request at all: the file stays open on the host with the changes still
    // unsent.
    EXPECT_TRUE(Quiet());
}

TEST_F(HostDocument, AskingToCloseAgainWhileTheCloseIsOutstandingOffersToDropTheDocument)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
    // The first close is sent and deliberately left unanswered, which keeps the document in the
    // closing state the question depends on.
    document->OnCloseDocument(0);
    Next();
    fBoxes.onBox = [](const TModalRequest&) {};
    // Here the answer is true, unlike on a first close: the user agreed not to wait, so nothing
    // holds the frame back.
    EXPECT_TRUE(document->CanCloseFrame(nullptr));
    ASSERT_EQ(fBoxes.texts.size(), 1u);
    EXPECT_EQ(fBoxes.texts[0], "pair has not finished closing the file. Do you want to close anyway? Some "
                               "information may be lost.");
    document->OnCloseDocument(0);   // OK in the question: dropped at once
    EXPECT_FALSE(Alive(document));
    // The host already has one close request for this handle, so dropping the document must not
    // send a second one.
    EXPECT_TRUE(Quiet());
}

// Closing again while the host has not answered a close shows the force-close prompt. The user
// answers it, or the host answers while it is up; a connection lost meanwhile is dealt with once
// the prompt is answered (no idle work runs under a modal prompt).
TEST_F(HostDocument, TheForceClosePromptTakesEachAnswerAndWhatTheHostDoesMeanwhile)
{
    // What the host side does while the prompt is up. These steps run inside the responder, that
    // is, within the call that shows the prompt.
    enum Meanwhile { kNothing, kHostCloses, kHostRefuses, kConnectionDrops };
    struct Case {
        const char* what;
        Meanwhile meanwhile;
        bool modified;
        int answer;        // the button the user presses (when the prompt is still up)
        bool promptEnded;  // the prompt ended before the user answered
        bool alive;        // the document is still there afterwards
    } cases[] = {
        {"OK drops the document at once", kNothing, false, IDOK, false, false},
        {"Cancel keeps it waiting for the host", kNothing, false, IDCANCEL, false, true},
        {"the host's reply closes it under the prompt", kHostCloses, false, IDOK, true, false},
        {"a refusal reopens it and ends the prompt", kHostRefuses, false, IDOK, true, true},
        {"a lost connection, then Cancel: kept with its changes, disconnected", kConnectionDrops, true, IDCANCEL,
         false, true},
        {"a lost connection, then OK: dropped", kConnectionDrops, false, IDOK, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A row that drops the connection also throws the pair away at its end, so the next row
        // needs a new one.
        if (!fPair)
            fPair = std::make_unique<TPairedConnection>("pair");
        CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
        ASSERT_NE(document, nullptr);
        if (c.modified)
            document->SetModifiedFlag(TRUE);
        // The modified row asks to save first, so that there are changes which would be lost if
        // the document went with its connection.
        document->OnCloseDocument(c.modified ? kCloseSaveFirst : 0);
        const TRequest close = Next();
        ASSERT_EQ(close.code(), txCloseFile);
        ASSERT_EQ(document->GetDocState(), kdsClosing);
        int prompts = 0;
        bool endedBeforeAnswer = false;
        auto previous = SetModalResponder([&](const TModalRequest& r) {
            // Any other prompt would be a question nobody expected. It is answered with Cancel so
            // that the test fails with its text instead of acting on a wrong answer.
            if (r.kind != TModalRequest::Dialog || r.id != IDD_FORCE_CLOSE) {
                ADD_FAILURE() << "unexpected " << r.text.GetString();
                return IDCANCEL;
            }
            ++prompts;
            CDialog& prompt = *r.dialog;
            EXPECT_EQ(prompt.GetDlgItemText(IDC_FCD_MESSAGE),
                      "pair has not finished closing the file. Do you want to close anyway? Some information may be "
                      "lost.");
            // Asking again while the prompt is up shows no second one.
            document->OnCloseDocument(0);
            switch (c.meanwhile) {
            case kNothing: break;
            case kHostCloses:
                // The document is destroyed here while the outer call on it has not yet returned.
                // That call must not touch the document after the prompt, and this responder uses
                // only the prompt from here on.
                EXPECT_TRUE(ReplyAndWait(Tagged(txCloseFile, close.tracking(), {}), [&] { return !Alive(document); }));
                break;
            case kHostRefuses:
                EXPECT_TRUE(ReplyAndWait(Tagged(txCloseFile, close.tracking(), {IntTag(tagErrorCode, 46)}),
                                         [&] { return document->GetDocState() == kdsOpenOnRemote; }));
                break;
            case kConnectionDrops:
                fPair->ClosePeer();
                PumpFor(100);
                break;
            }
            // Read before the answer is returned, because returning it ends the prompt in any
            // case. When the host ended it first, the answer no longer counts: the refusal row
            // returns OK and the document still has to be alive.
            endedBeforeAnswer = prompt.IsEnded();
            return c.answer;
        });
        document->OnCloseDocument(0);
        SetModalResponder(previous);
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(endedBeforeAnswer, c.promptEnded);
        // Asserted, not just expected, because the branches below use the document and may do so
        // only if it still exists.
        ASSERT_EQ(Alive(document), c.alive);
        if (c.meanwhile == kNothing && c.alive) {
            // Cancel: still waiting; the host's reply then closes it.
            EXPECT_EQ(document->GetDocState(), kdsClosing);
            // Cancel must not have disturbed the outstanding close: the original tracking number
            // is still answered and ends the document as usual.
            EXPECT_TRUE(ReplyAndWait(Tagged(txCloseFile, close.tracking(), {}), [&] { return !Alive(document); }));
        } else if (c.meanwhile == kHostRefuses) {
            EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
            // The document holds a pointer to the prompt while it is up. It must be null again, or
            // the next close would take the prompt as still showing.
            EXPECT_EQ(document->fForceCloseDialog, nullptr);
            CloseAndDrain(document);
        } else if (c.meanwhile == kConnectionDrops && c.alive) {
            // The next idle pass deals with the lost connection: the changes stay on screen.
            EXPECT_TRUE(PumpMessagesUntil(
                [&] {
                    // AttendToConnections is called by hand, since the pump here only delivers
                    // messages. The condition also stops when the document has gone, so that
                    // IsDisconnected is never called on a destroyed one.
                    GetEditorApp().AttendToConnections();
                    return !Alive(document) || document->IsDisconnected();
                },
                3000));
            ASSERT_TRUE(Alive(document));
            EXPECT_TRUE(document->IsDisconnected());
            EXPECT_EQ(document->GetDocState(), kdsSendFailed);
            // The connection is lost, so no reply will ever remove this document; it has to be
            // closed here to leave nothing behind for the next row.
            document->OnCloseDocument(-1);
        }
        if (c.meanwhile == kNothing && c.answer == IDOK) {
            EXPECT_TRUE(Quiet());   // dropped without another word to the host
        }
        GetEditorApp().FlushPendingCommands(nullptr);
        if (c.meanwhile == kConnectionDrops)
            fPair.reset();
    }
}

// Closing the frame of a document whose open is unanswered gives the open up: the window goes
// with a message instead of waiting for ever.
TEST_F(HostDocument, ClosingADocumentStillOpeningGivesTheOpenUp)
{
    CTarnvaleDoc* document = Open("/home/ann/big.txt");
    // The document is marked modified to show that no save question comes up: there is nothing on
    // the host to save to yet, and the one box counted below is about the open.
    document->SetModifiedFlag(TRUE);
    EXPECT_FALSE(document->CanCloseFrame(nullptr));
    EXPECT_FALSE(Alive(document));
    ASSERT_EQ(fBoxes.texts.size(), 1u);
    EXPECT_NE(fBoxes.texts[0].find("Stopped waiting for the host to open /home/ann/big.txt"), std::string::npos)
        << fBoxes.texts[0];
}

TEST_F(HostDocument, AFailedCloseKeepsTheDocumentOpenWithAMessage)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
    document->OnCloseDocument(kCloseSaveFirst);
    TRequest close = Next();
    // The refusal puts the document back into the open state instead of leaving it closing, so the
    // user can go on working or try again. The host's own text is put into the message in
    // preference to one for the code.
    ASSERT_TRUE(ReplyAndWait(Tagged(txCloseFile, close.tracking(), {IntTag(tagErrorCode, 46), TextTag(tagErrorText, "changed on disk")}),
                             [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    EXPECT_TRUE(Alive(document));
    EXPECT_EQ(PostedMessages(), std::vector<std::string>{"Error closing /home/ann/big.txt on pair: changed on disk. "
                                                         "Close anyway? Some information may be lost."});
}

// A close refused by the host without a text of its own names the file and shows the server's text
// for the code in the question (or the file and the code when there is none), never a text with an
// unfilled place for a value.
TEST_F(HostDocument, AFailedCloseWithoutTextShowsTheServersTextForTheCode)
{
    // The codes 1 to 92 in this list have a server text; 500 has none and takes the other message.
    for (int32_t code : {1, 7, 46, 92, 500}) {
        GetEditorApp().FlushPendingCommands(nullptr);
        CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 10);
        ASSERT_NE(document, nullptr);
        document->OnCloseDocument(kCloseSaveFirst);
        TRequest close = Next();
        ASSERT_TRUE(ReplyAndWait(Tagged(txCloseFile, close.tracking(), {IntTag(tagErrorCode, code)}),
                                 [document] { return document->GetDocState() == kdsOpenOnRemote; }));
        const std::vector<std::string> shown = PostedMessages();
        ASSERT_EQ(shown.size(), 1u) << code;
        if (code <= 92) {
            // The expected text is built from the same table the document uses, so a change of
            // wording there does not break this test. The text is cut before its full stop because
            // the sentence goes on with a stop of its own.
            EXPECT_EQ(shown[0], "Error closing /home/ann/big.txt on pair: " +
                                    std::string(TextBeforeStop(ServerErrorText(code)).GetString()) +
                                    ". Close anyway? Some information may be lost.")
                << code;
        } else {
            // No text of the server's for the code: the file and the code.
            EXPECT_EQ(shown[0], "The host reported error 500 for /home/ann/big.txt on pair.");
        }
        // A percent sign would be a format place that was never filled in.
        EXPECT_EQ(shown[0].find('%'), std::string::npos) << code;
        CloseAndDrain(document);
    }
}

// --- Changed lines, temporary documents, small requests -----------------------------------------------

TEST_F(HostDocument, ReplacedLinesTravelAsRawRecordsWithPadding)
{
    std::vector<TRequest> requests;
    CTarnvaleDoc* document = OpenFile("/home/ann/three", 3, &requests);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(ReplyAndWait(Tagged(txGetLines, requests[0].tracking(),
                                    {IntTag(tagFirstLine, 0), IntTag(tagLineCount, 3), IntTag(tagRequestSerial, 1),
                                     TextTag(tagLineValue, "ABC"), TextTag(tagLineValue, ""), TextTag(tagLineValue, "xy")}),
                             [&] { return LineOf(document, 2) == "xy"; }));
    EXPECT_EQ(document->VisualToPhysicalColumn(TRCAddress{0, 2}), 2);
    EXPECT_EQ(document->DetabbedColumn(TRCAddress{2, 5}, kDontPinDetabbed), 5);
    document->GetLineCache()->FlushCache();
    // With the cache emptied the line's text is unknown, and -1 says so. Callers must tell this
    // apart from column 0.
    EXPECT_EQ(document->VisualToPhysicalColumn(TRCAddress{0, 2}), -1);
    document->GetLinesIntoCache(0, 3, 1);
    TRequest again = Next();
    // The serial is copied from the request, because by now it is no longer 1 and a guessed one
    // could be refused as stale.
    ASSERT_TRUE(ReplyAndWait(Tagged(txGetLines, again.tracking(),
                                    {IntTag(tagFirstLine, 0), IntTag(tagLineCount, 3),
                                     IntTag(tagRequestSerial, again.Int(tagRequestSerial)), TextTag(tagLineValue, "ABC"),
                                     TextTag(tagLineValue, ""), TextTag(tagLineValue, "xy")}),
                             [&] { return LineOf(document, 2) == "xy"; }));
    // The arguments are the first line, the number of lines replaced and the number of records
    // sent: one old line gives way to two. The texts come from the cache, which is why it had to
    // be filled again.
    document->IssueReplaceLines(0, 1, 2);
    TRequest replace = Next();
    // A fixed part of 28 bytes and 8 bytes of records. "ABC" takes 2 bytes of length and 3 of
    // text, the empty line takes just its length, which makes 7, and one zero byte brings it to 8.
    ASSERT_EQ(replace.body.size(), 36u);
    EXPECT_EQ(replace.code(), txReplaceLines);
    EXPECT_EQ(ReadBE32(replace.body.data() + 4), 1u);
    EXPECT_EQ(replace.body.substr(12, 4), kHandle);
    EXPECT_EQ(ReadBE32(replace.body.data() + 16), 0u);   // first line replaced
    EXPECT_EQ(ReadBE32(replace.body.data() + 20), 1u);   // lines replaced
    EXPECT_EQ(ReadBE32(replace.body.data() + 24), 2u);   // records
    EXPECT_EQ(replace.body.substr(28), std::string("\0\3ABC\0\0\0", 8));
    // Nothing replaced: an insert after the line before.
    document->IssueReplaceLines(2, 0, 1);
    TRequest insert = Next();
    EXPECT_EQ(insert.code(), txInsertLines);
    EXPECT_EQ(static_cast<int32_t>(ReadBE32(insert.body.data() + 16)), 1);
    EXPECT_EQ(ReadBE32(insert.body.data() + 20), 1u);
    EXPECT_EQ(insert.body.substr(24), std::string("\0\2xy", 4));
}

// Checks that a change too large for one message is split so that the parts, applied in order,
// give the same result. The 500 records come to about 49,000 bytes, so with at most 12288 bytes a
// message at least five are needed.
TEST_F(HostDocument, ManyLongLinesAreSplitIntoAReplaceAndInserts)
{
    std::vector<TRequest> requests;
    CTarnvaleDoc* document = OpenFile("/home/ann/long", 500, &requests);
    // Bring every line into the cache, each 100 characters long.
    document->GetLinesIntoCache(0, 500, 1);
    for (TRequest r = Next(300); !r.body.empty(); r = Next(300))
        requests.push_back(r);
    // The 94 characters are followed by the line number, which makes lines of 95 to 97 characters.
    const std::string pad(94, 'x');
    for (const TRequest& r : requests)
        Reply(LinesReply(r.tracking(), r.Int(tagRequestSerial), r.Int(tagFirstLine), r.Int(tagLineCount), pad));
    ASSERT_TRUE(PumpMessagesUntil([&] { return document->GetLineReference(499) != nullptr; }, 3000));
    document->IssueReplaceLines(0, 3, 500);
    long carried = 0;
    long expectedAfter = -1;
    // The number of parts is not fixed; the loop runs until all 500 records are accounted for. An
    // empty body ends it early if the document stops sending too soon.
    for (int i = 0; carried < 500; ++i) {
        TRequest r = Next();
        ASSERT_FALSE(r.body.empty());
        EXPECT_LE(r.body.size(), 12288u);
        // Only the first message replaces, and it covers all 3 old lines. If a later one replaced
        // as well, it would overwrite lines just sent.
        if (i == 0) {
            ASSERT_EQ(r.code(), txReplaceLines);
            EXPECT_EQ(ReadBE32(r.body.data() + 20), 3u);
            carried += ReadBE32(r.body.data() + 24);
        } else {
            ASSERT_EQ(r.code(), txInsertLines);
            EXPECT_EQ(static_cast<long>(static_cast<int32_t>(ReadBE32(r.body.data() + 16))), expectedAfter);
            carried += ReadBE32(r.body.data() + 20);
        }
        expectedAfter = carried - 1;
    }
    EXPECT_EQ(carried, 500);
    EXPECT_TRUE(Quiet());
}

TEST_F(HostDocument, ATemporaryDocumentOpensThroughItsCallersTracker)
{
    TRecordingTracker caller;
    // The tracker is registered before the open because the request is sent under its number.
    fPair->connection->RegisterTracker(&caller);
    CTarnvaleDoc document;
    ASSERT_TRUE(document.OpenAsTemporary(fPair->connection, &caller, "/home/ann/t.ksl", 1));
    EXPECT_TRUE(document.IsTemporary());
    TRequest open = Next();
    EXPECT_EQ(open.tracking(), caller.GetTrackingID());
    EXPECT_EQ(open.Int(tagOpenFlags), kOpenReadOnly);
    EXPECT_EQ(open.Text(tagPathName), "/home/ann/t.ksl");
    // The caller hands the reply on.
    std::string reply = OpenReply(open.tracking(), "/home/ann/t.ksl", 7);
    std::vector<long> words = AlignedWords(reply);
    document.ProcessTaggedOpenResponse(words.data(), static_cast<long>(reply.size()), &caller);
    EXPECT_EQ(document.GetDocState(), kdsOpenOnRemote);
    EXPECT_EQ(document.GetLineCount(), 7);
    EXPECT_EQ(document.GetTitle(), "pair: /home/ann/t.ksl");
    EXPECT_EQ(document.GetLanguage(), nullptr);   // no language, translator or tab update
    EXPECT_TRUE(Quiet());
    document.CloseTemporaryDocument(0);
    TRequest close = Next();
    // The flags passed were 0, yet a discard is sent: a temporary document has nothing that should
    // be kept on the host.
    EXPECT_EQ(close.Int(tagCloseFlags), kCloseDiscard);
    EXPECT_EQ(document.GetDocState(), kdsClosing);
    // The tracker lives on this function's stack, so it is taken off the connection before it goes
    // out of scope.
    fPair->connection->DeregisterTracker(&caller);
}

TEST_F(HostDocument, AutoPostSavesAModifiedLiveDocumentAndForceServerErrorAsksForAnError)
{
    std::vector<TRequest> requests;
    CTarnvaleDoc* document = OpenFile("/home/ann/w", 3, &requests);
    // Both fields are set by hand: the open reply did not mark the file live, and the unanswered
    // tab update would keep the document busy and hold the save back.
    document->fLive = TRUE;
    document->fBusy = FALSE;
    document->AutoPost();   // unmodified: nothing
    EXPECT_TRUE(Quiet());
    document->SetModifiedFlag(TRUE);
    document->AutoPost();
    TRequest save = Next();
    // A save travels as a close request with the flag to stay open, which is why the document must
    // not go into the closing state here.
    EXPECT_EQ(save.Int(tagCloseFlags), kCloseCheckTimestamps | kCloseStayOpen);
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);   // a save keeps the file open
    EXPECT_EQ(document->GetActivityString(), "Saving...");

    document->ForceServerError(0);
    TRequest force = Next();
    EXPECT_EQ(force.code(), txGetLines);
    EXPECT_EQ(ReadBE32(force.body.data() + 4), 5u);
    // A first line of -1 and a count of -5 can never be a valid range, so the host has to answer
    // with an error. The request does not pass the range checks of RequestLines, which would have
    // refused it.
    EXPECT_EQ(force.Int(tagFirstLine), -1);
    EXPECT_EQ(force.Int(tagLineCount), -5);
}

TEST_F(HostDocument, ADocumentOutlivingItsConnectionSendsNothingAndClosesSafely)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/big.txt", 1000);
    CKServerConnection* connection = fPair->connection;
    // The connection is first taken out of the application and then deleted. The document is still
    // open at that point and has to lose its pointer, or the close below would use freed memory.
    GetEditorApp().DeleteConnection(connection);
    delete connection;
    EXPECT_EQ(document->GetConnection(), nullptr);
    document->OnCloseDocument(0);                 // the close cannot be sent
    // The close could not be sent, so no reply will come. This state, unlike the closing state,
    // lets the frame go without waiting.
    EXPECT_EQ(document->GetDocState(), kdsSendFailed);
    EXPECT_TRUE(document->CanCloseFrame(nullptr));   // so the frame may close at once
    document->OnCloseDocument();
    EXPECT_FALSE(Alive(document));
}

// --- Arithmetic ------------------------------------------------------------------------------------

TEST(HostDocumentTabs, TabArithmeticFollowsTheStopsAndTheWidth)
{
    CTarnvaleDoc document;
    document.fDocumentWidth = 80;
    // With a stop every 4 columns, column 6 lies between 4 and 8. A column on a stop moves on to
    // the next one: 8 gives 12 and 4. Near the right edge the width decides: from 78 the next stop
    // would be 80, but the last column, 79, comes first; from 79 the result is 80, and from there
    // it goes no further.
    struct Case {
        long column, next, prior;
    } cases[] = {{6, 8, 4}, {8, 12, 4}, {3, 4, 0}, {0, 4, 0}, {78, 79, 76}, {79, 80, 76}, {80, 80, 76}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(document.NextTabColumn(c.column), c.next);
        EXPECT_EQ(document.PriorTabColumn(c.column), c.prior);
    }
    EXPECT_EQ(document.CharsToNextTabStop(6), 2);
    // In this text the tab at column 1 reaches to column 4, so the b stands at 4 and the text ends
    // at 5. Position 5 is two past the end of its 3 characters, which gives 5 + 2 = 7; pinned, it
    // stays at the end, 5. Position 2 is the b itself, at column 4.
    EXPECT_EQ(document.DetabbedColumn("a\tb", 3, 5, kDontPinDetabbed), 7);
    EXPECT_EQ(document.DetabbedColumn("a\tb", 3, 5, kPinDetabbed), 5);
    EXPECT_EQ(document.DetabbedColumn("a\tb", 3, 2, kDontPinDetabbed), 4);
}

TEST(HostDocumentTabs, ANewDocumentHasStopsEveryFourColumnsAndAnEmptySelection)
{
    CTarnvaleDoc document;
    // The highest bit of a byte is its first column. 0x08 sets column 4 alone, since column 0 is
    // no stop; 0x88 in the second byte sets columns 8 and 12.
    EXPECT_EQ(document.GetTabBitmap()[0], 0x08);
    EXPECT_EQ(document.GetTabBitmap()[1], 0x88);
    EXPECT_EQ(document.GetGuideBitmap()[0], 0);
    EXPECT_EQ(document.GetDocState(), kdsNone);
    // A new document counts as busy until an open has been answered, so nothing can be started on
    // it in between.
    EXPECT_TRUE(document.IsBusy());
    EXPECT_EQ(document.GetNextRequestSerial(), 1);
    // Seven tenths of the cache, multiplied before dividing so that the whole number division
    // loses as little as possible.
    EXPECT_EQ(document.GetCacheMaxFullLines(), document.GetLineCache()->GetMaxLines() * 7 / 10);
    long a, b, c, d;
    EXPECT_EQ(document.GetSelection(a, b, c, d), 0);
    // Without a file handle nothing is asked and no line exists.
    EXPECT_EQ(document.GetLinesForDisplay(0, 10), 0);
    EXPECT_EQ(document.GetLineReference(0), nullptr);
}

// --- Saving and closing ----------------------------------------------------------------------------

// The automatic save: a modified file with a name is saved once the interval has passed since its
// first change; a file never saved is left alone (no Save As dialog from the idle loop), and an
// interval of 0 means no automatic save.
TEST_F(HostDocument, AutomaticSaveSavesNamedFilesOnlyAfterTheInterval)
{
    // The ticks below lie minutes in the past, which on a machine started minutes ago would wrap
    // below zero and read as a clock that went round: the clock is moved an hour on meanwhile.
    struct TClockHourOn {
        TClockHourOn() { SetTickCountOffsetForTesting(60 * 60000); }
        // The destructor puts the clock back even when an assertion leaves the test early, so
        // later tests do not run an hour ahead.
        ~TClockHourOn() { SetTickCountOffsetForTesting(0); }
    } clockHourOn;
    CEditorApp& app = GetEditorApp();
    const long savedAuto = app.fAutoSave, savedInterval = app.fAutoSaveInterval;
    app.fAutoSave = 1;
    app.fAutoSaveInterval = 10;
    CTarnvaleDoc* document = OpenFile("/home/ann/a.txt", 3);
    ASSERT_NE(document, nullptr);
    document->fBusy = FALSE;
    document->SetModifiedFlag(TRUE);
    const DWORD now = GetTickCount();
    // Nine minutes of the ten have passed. Each step from here changes one condition and calls
    // OnIdle again, so a wrong save points to the condition that failed to hold it back.
    document->fModifiedTick = now - 9 * 60000;
    document->OnIdle();
    EXPECT_TRUE(Quiet()) << "not yet";
    // The age is now sufficient, so with the interval at 0 only that setting can be what prevents
    // the save.
    document->fModifiedTick = now - 10 * 60000;
    app.fAutoSaveInterval = 0;
    document->OnIdle();
    EXPECT_TRUE(Quiet()) << "interval 0: off";
    app.fAutoSaveInterval = 10;
    document->fNewFile = 1;
    document->OnIdle();
    EXPECT_TRUE(Quiet()) << "never saved";
    EXPECT_TRUE(fBoxes.texts.empty());
    document->fNewFile = 0;
    // Now all conditions hold at once: a named file, modified, not busy, and changed ten minutes
    // ago with an interval of ten.
    document->OnIdle();
    TRequest save = Next();
    ASSERT_EQ(save.code(), txCloseFile);
    EXPECT_EQ(save.Int(tagCloseFlags), kCloseSaveFirst | kCloseStayOpen | kCloseCheckTimestamps);
    // The settings belong to the application object shared by the tests, so they are put back.
    app.fAutoSave = savedAuto;
    app.fAutoSaveInterval = savedInterval;
}

// A close-file reply's new handle must be exactly 4 bytes; any other length leaves the handle.
TEST_F(HostDocument, ASaveReplyWithAHandleOfTheWrongLengthKeepsTheHandle)
{
    CTarnvaleDoc* document = OpenFile("/home/ann/a.txt", 3);
    ASSERT_NE(document, nullptr);
    document->fBusy = FALSE;
    document->SetModifiedFlag(TRUE);
    document->OnFileSave();
    TRequest save = Next();
    ASSERT_EQ(save.code(), txCloseFile);
    // One byte too few and one too many. The explicit lengths keep the zero bytes in the strings.
    for (const std::string& handle : {std::string("\0\0\x09", 3), std::string("\0\0\0\x09\x01", 5)}) {
        // The first reply already ended the wait, so the flag is set again for each reply; without
        // it the condition would hold at once and the check could run before the reply was
        // handled.
        document->fBusy = TRUE;
        ASSERT_TRUE(ReplyAndWait(Tagged(txCloseFile, save.tracking(), {TextTag(tagFileHandle, handle)}),
                                 [document] { return !document->IsBusy(); }));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(document->GetFileHandle()), 4), kHandle);
    }
    // The save itself succeeded, so the document is unmodified even though the handle in the reply
    // was not taken.
    EXPECT_FALSE(document->IsModified());
}

// Closing a modified file that was never saved always asks, even when it was opened as a new file
// that would otherwise be dropped on close.
TEST_F(HostDocument, AModifiedNewFileIsNeverDroppedWithoutAsking)
{
    CTarnvaleDoc* document = Open("/home/ann/new.txt");
    ASSERT_NE(document, nullptr);
    TRequest open = Next();
    ASSERT_TRUE(ReplyAndWait(OpenReply(open.tracking(), "/home/ann/new.txt", 0, {IntTag(tagOpenFlags, kOpenNewFile)}),
                             [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    // The tab update and whatever else the open sent are taken out here, so that the silence
    // checked at the end concerns the close alone.
    while (!Next(300).body.empty()) {
    }
    document->fBusy = FALSE;
    document->SetModifiedFlag(TRUE);
    fBoxes.onBox = [](const TModalRequest&) {};
    // Answers Yes to the save question and Cancel to the dialog that follows, and records both
    // texts in order. Yes leads to the dialog because a file never saved needs a name first.
    SetModalResponder([this](const TModalRequest& r) {
        fBoxes.texts.push_back(r.text.GetString());
        return r.kind == TModalRequest::Dialog ? IDCANCEL : IDYES;
    });
    document->DoFileClose();
    ASSERT_EQ(fBoxes.texts.size(), 2u);
    EXPECT_EQ(fBoxes.texts[0], "Save changes to pair: /home/ann/new.txt?");
    EXPECT_EQ(fBoxes.texts[1], "Host Save As");
    EXPECT_TRUE(Quiet()) << "Save As cancelled: nothing sent";
    // Cancelling the dialog cancels the close as well. If it only skipped the save, the new file's
    // discard on close would lose the typed text.
    EXPECT_TRUE(Alive(document));
    EXPECT_TRUE(document->IsModified());
}

// Setting up the cache for new settings ends the typing sequence first: the typed line goes to
// the host before the cache is emptied.
TEST_F(HostDocument, CacheSetUpSendsTypedLinesBeforeTheCacheIsEmptied)
{
    std::vector<TRequest> requests;
    CTarnvaleDoc* document = OpenFile("/home/ann/a.txt", 3, &requests);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(requests.empty());
    ASSERT_TRUE(ReplyAndWait(LinesReply(requests[0].tracking(), 1, 0, 3),
                             [&] { return LineOf(document, 2) == "line 2"; }));
    document->fBusy = FALSE;
    const CSelectionDescriptor caret(0, 0, 0, 0, 0, -1);
    TEditorTypingCommand* typing = document->BeginTyping(caret, caret.fStart, nullptr);
    ASSERT_NE(typing, nullptr);
    typing->AddCharacter('Q', 1);
    document->BeginCacheSetup(kcsSetup);
    EXPECT_EQ(document->GetCurrentTypingCommand(), nullptr);
    bool sent = false;
    // The change may be sent as a replace or as an insert, and other requests may be mixed in, so
    // every message is looked through for the new text.
    for (TRequest r = Next(300); !r.body.empty(); r = Next(300))
        if (r.code() == txReplaceLines || r.code() == txInsertLines)
            sent = sent || r.body.find("Qline 0") != std::string::npos;
    EXPECT_TRUE(sent) << "the typed line reached the host";
    // Ends the setup begun above, so that the document is not left halfway through it when the
    // fixture closes it.
    document->EndCacheSetup();
}

// --- The properties sheet ---------------------------------------------------------------------

} // namespace
