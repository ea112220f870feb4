// Host documents against the stand-in host server run as a child process: opening HP-UX and MPE
// files of every record form, reading the lines a view asks for, errors, resynchronisation and
// closing the file on the host.
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include "documents/cacheman.h"
#include "documents/docservices.h"
#include "view/tarnevw.h"
#include "documents/updatehint.h"

#include <gtest/gtest.h>

using namespace conntest;

namespace {

class HostDocumentLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fTemplate = fHostDocs.Install();
    }
    void TearDown() override
    {
        fHostDocs.Restore();
        ResetApplication();
        WSACleanup();
    }

    // A server for ann in HP-UX or MPE mode holding the files; logs in as "hostd".
    CKServerConnection* Start(bool mpe, const std::vector<TServedFile>& files, const std::vector<std::string>& options = {})
    {
        fServer = StartAnnServer("hostdoc-e2e-", mpe, files, options);
        if (fServer->port <= 0)
            return nullptr;
        return LogInAndWait(fServer->port, mpe);
    }

    CTarnvaleDoc* Open(const std::string& path) { return fHostDocs.Open(path); }
    bool Alive(CTarnvaleDoc* document) const { return fHostDocs.Alive(document); }
    // Opens the file and waits until its view's first lines are in.
    CTarnvaleDoc* OpenAndRead(const std::string& path)
    {
        CTarnvaleDoc* document = Open(path);
        if (!fHostDocs.WaitUntilOpen(document))
            return nullptr;
        const long wanted = std::min<long>(document->GetLineCount(), 40);
        PumpMessagesUntil([&] { return wanted == 0 || document->GetLineReference(wanted - 1); }, 5000);
        return document;
    }
    static long CachedLines(CTarnvaleDoc* document) { return CacheStatsOf(document).lines; }

    TBoxRecorder fBoxes;
    std::unique_ptr<THostd> fServer;
    TRemoteTemplateSwap fHostDocs;
    CRemoteDocTemplate* fTemplate = nullptr;
};

TEST_F(HostDocumentLive, HpuxFilesOfEveryFormOpenAndShowTheirLines)
{
    std::string cobx;
    for (int i = 0; i < 3; ++i) {
        std::string text = "       MOVE " + std::to_string(i) + " TO X.";
        text.resize(66, ' ');
        cobx += text + "CHG0000" + std::to_string(i) + "\n";
    }
    ASSERT_NE(Start(false, {{"/home/ann/plain.txt", Lines(100), ""},
                            {"/home/ann/numbered.txt", Lines(50), "numbered=1"},
                            {"/home/ann/fixed.dat", Lines(30, "record %03d"), "reclen=80;format=f"},
                            {"/home/ann/prog.cbl", cobx, "language=4;showtags=1;reclen=74"}}),
              nullptr);
    struct Case {
        const char* path;
        long lines;
        long width;     // 0: not checked
        long language;  // -1: not checked
        bool numbered;
        const char* line1;
    } cases[] = {
        {"/home/ann/plain.txt", 100, 0, -1, false, "line 1"},
        {"/home/ann/numbered.txt", 50, 0, -1, true, "line 1"},
        {"/home/ann/fixed.dat", 30, 80, -1, false, "record 001"},
        {"/home/ann/prog.cbl", 3, 0, 4, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CTarnvaleDoc* document = OpenAndRead(c.path);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->GetActualFilename(), c.path);
        EXPECT_EQ(document->GetTitle(), CString("hostd: ") + c.path);
        EXPECT_EQ(document->GetLineCount(), c.lines);
        EXPECT_EQ(document->GetNumberedFile() != 0, c.numbered);
        if (c.width) {
            EXPECT_EQ(document->GetDocumentWidth(), c.width);
        }
        if (c.language >= 0) {
            EXPECT_EQ(document->GetLanguageCode(), c.language);
        }
        if (c.line1) {
            EXPECT_EQ(LineOf(document, 1).rfind(c.line1, 0), 0u) << LineOf(document, 1);
        }
        // The lines the view shows and the prefetch behind them; nothing beyond.
        const long prefetched = std::min<long>(c.lines, 76);
        PumpMessagesUntil([&] { return document->GetLineReference(prefetched - 1) != nullptr; }, 5000);
        EXPECT_NE(LineOf(document, prefetched - 1), "(missing)");
        if (c.lines > prefetched) {
            EXPECT_EQ(LineOf(document, prefetched), "(missing)");
        }
    }
    // The change-tag file: its tag area is known to the document and the text is there.
    POSITION pos = fTemplate->GetFirstDocPosition();
    CTarnvaleDoc* cobol = nullptr;
    while (pos)
        if (CTarnvaleDoc* d = fTemplate->GetNextDoc(pos); d->GetActualFilename() == "/home/ann/prog.cbl")
            cobol = d;
    ASSERT_NE(cobol, nullptr);
    EXPECT_TRUE(cobol->GetDisplayCobXTags());
    EXPECT_NE(LineOf(cobol, 2).find("MOVE 2 TO X."), std::string::npos);
    EXPECT_TRUE(fBoxes.texts.empty());
}

TEST_F(HostDocumentLive, MpeFilesOpenByTheirMpeNames)
{
    ASSERT_NE(Start(true, {{"/DEV/SRC/JOBFILE", Lines(12, "!JOB %d"), ""},
                           {"/DEV/SRC/FIXED", Lines(5, "REC%d"), "reclen=80;format=f;numbered=1"}}),
              nullptr);
    CTarnvaleDoc* job = OpenAndRead("JOBFILE");
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetActualFilename(), "/DEV/SRC/JOBFILE");
    EXPECT_EQ(job->GetLineCount(), 12);
    EXPECT_EQ(LineOf(job, 11), "!JOB 11");
    CTarnvaleDoc* fixed = OpenAndRead("fixed.src.dev");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->GetActualFilename(), "/DEV/SRC/FIXED");
    EXPECT_EQ(fixed->GetDocumentWidth(), 80);
    EXPECT_TRUE(fixed->GetNumberedFile());
    EXPECT_EQ(LineOf(fixed, 4).rfind("REC4", 0), 0u);
    // The same file by another of its names is the same document.
    CTarnvaleDoc* again = Open("/DEV/SRC/JOBFILE");
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Alive(again); }, 5000));
    EXPECT_EQ(LastActivatedDocument(), job);
    EXPECT_EQ(fTemplate->GetDocumentCount(), 2);
}

TEST_F(HostDocumentLive, AMillionLineFileIsReadOnlyWhereTheViewLooks)
{
    std::string big;
    big.reserve(10000000);
    char buffer[32];
    for (int i = 0; i < 1000000; ++i) {
        int n = std::snprintf(buffer, sizeof buffer, "L%07d\n", i);
        big.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_NE(Start(false, {{"/home/ann/big.txt", big, ""}}), nullptr);
    CTarnvaleDoc* document = OpenAndRead("/home/ann/big.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetLineCount(), 1000000);
    ASSERT_TRUE(PumpMessagesUntil([&] { return document->GetLineReference(75) != nullptr; }, 5000));
    EXPECT_EQ(CachedLines(document), 76);   // the visible 40 and the prefetch to line 75
    EXPECT_EQ(document->fLineRequestsSent, 2);

    CTarnvaleView* view = nullptr;
    POSITION pos = document->GetFirstViewPosition();
    view = dynamic_cast<CTarnvaleView*>(document->GetNextView(pos));
    ASSERT_NE(view, nullptr);
    view->fCurrentStartingLine = 500000;
    view->AskForVisibleLines();
    // The visible lines 500000-500039 and the prefetch 499980-500055 (15-line boundaries).
    ASSERT_TRUE(PumpMessagesUntil([&] { return document->GetLineReference(500055) != nullptr &&
                                               document->GetLineReference(499980) != nullptr; }, 5000));
    EXPECT_EQ(LineOf(document, 500000), "L0500000");
    EXPECT_EQ(LineOf(document, 499980), "L0499980");
    EXPECT_EQ(LineOf(document, 499979), "(missing)");
    EXPECT_EQ(LineOf(document, 500055), "L0500055");
    EXPECT_EQ(LineOf(document, 500056), "(missing)");
    EXPECT_EQ(CachedLines(document), 76 + 76);
}

TEST_F(HostDocumentLive, AnOpenErrorIsShownAndLeavesNoDocument)
{
    ASSERT_NE(Start(false, {{"/home/ann/a.txt", "a\n", ""}}), nullptr);
    CTarnvaleDoc* document = Open("/home/ann/missing.txt");
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Alive(document); }, 5000));
    ASSERT_EQ(fBoxes.texts.size(), 1u);
    EXPECT_EQ(fBoxes.texts[0].rfind("Error opening /home/ann/missing.txt on hostd: ", 0), 0u) << fBoxes.texts[0];
    EXPECT_EQ(fTemplate->GetDocumentCount(), 0);
}

TEST_F(HostDocumentLive, AnErrorReplyResynchronisesAndTheLateReplyIsIgnored)
{
    // The first line request is refused; the prefetch request right behind it is answered.
    CKServerConnection* c = Start(false, {{"/home/ann/big.txt", Lines(1000), ""}}, {"--fail", "19:35:1"});
    ASSERT_NE(c, nullptr);
    CTarnvaleDoc* document = Open("/home/ann/big.txt");
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return document->GetLineReference(39) != nullptr; }, 5000));
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
    // The resync raised the earliest valid serial past both first requests, so the answered
    // prefetch (serial 2) was dropped and asked again after the resync.
    EXPECT_GE(document->GetEarliestValidSerial(), 3);
    EXPECT_EQ(LineOf(document, 0), "line 0");
    // The stand-in server's injected error carries no request serial, so (like any reply that
    // cannot be matched to a live request) it is shown to no one; the resync still happened.
    EXPECT_LE(PostedMessages().size() + fBoxes.texts.size(), 1u);
}

TEST_F(HostDocumentLive, ClosingTheDocumentClosesTheFileOnTheHost)
{
    CKServerConnection* c = Start(false, {{"/home/ann/a.txt", Lines(3), ""}});
    ASSERT_NE(c, nullptr);
    CTarnvaleDoc* document = OpenAndRead("/home/ann/a.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(c->fOpenFileCount, 1);
    EXPECT_FALSE(document->CanCloseFrame(nullptr));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Alive(document); }, 5000));
    EXPECT_EQ(c->fOpenFileCount, 0);
    EXPECT_EQ(c->GetUseCount(), 0);
    // The host let the file go: opening it again gives a fresh document.
    CTarnvaleDoc* again = OpenAndRead("/home/ann/a.txt");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(LineOf(again, 2), "line 2");
    EXPECT_TRUE(fBoxes.texts.empty());
}

TEST_F(HostDocumentLive, ALostConnectionClosesItsDocuments)
{
    CKServerConnection* c = Start(false, {{"/home/ann/a.txt", Lines(3), ""}, {"/home/ann/b.txt", Lines(3), ""}});
    ASSERT_NE(c, nullptr);
    CTarnvaleDoc* a = OpenAndRead("/home/ann/a.txt");
    CTarnvaleDoc* b = OpenAndRead("/home/ann/b.txt");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ::kill(fServer->pid, SIGKILL);
    // The idle pass tears down the failed connection (start-up has not run here, so the test
    // gives the attention pass itself).
    ASSERT_TRUE(PumpMessagesUntil([&] {
        GetTarnvaleApp().AttendToConnections();
        return fTemplate->GetDocumentCount() == 0;
    }, 5000));
    EXPECT_EQ(GetTarnvaleApp().FindConnection("hostd"), nullptr);
    // The failure was reported once, by the connection.
    EXPECT_EQ(fBoxes.texts.size() + PostedMessages().size(), 1u);
}

} // namespace
