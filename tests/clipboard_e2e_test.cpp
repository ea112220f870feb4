// Copy and paste against two stand-in host servers (HP-UX and MPE): streams and rectangles within a
// document, between documents on different hosts, between host and local files, through the host
// clipboard and from the system clipboard; transfers of many lines with their progress window,
// stopped or answered late. The served and local files are compared byte for byte.
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include "platform/ui/dlgtesthelp.h"
#include "documents/cacheman.h"
#include "documents/clipmgr.h"
#include "documents/cmdedit.h"
#include "documents/cmdqueue.h"
#include "documents/pastemgr.h"
#include "documents/tarnldoc.h"
#include "host/connlist.h"
#include "host/hostservices.h"
#include "platform/ui/clipboard.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace conntest;

namespace {

const char* const kHpuxPath = "/home/ann/notes.txt";

class ClipboardLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fHostDocs.Install();
        if (!gClipboardManager) {
            gClipboardManager = new CClipboardManager;
            gClipboardManager->Initialize(nullptr);
            fOwnClipboard = true;
        }
        sysclip::Empty();
        gClipboardManager->OnDestroyClipboard();
        char pattern[] = "/tmp/clipboard-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        for (CWKLocalDoc* local : fLocals)
            local->OnCloseDocument();
        fHostDocs.Restore();
        if (fOwnClipboard) {
            delete gClipboardManager;
            gClipboardManager = nullptr;
        }
        ResetApplication();
        WSACleanup();
        (void)!std::system(("rm -rf '" + fFolder + "'").c_str());
    }

    // The HP-UX server (connection "hostd") and the MPE server (connection "mpe"), each with a file.
    bool Start(const std::string& hpuxText, const std::string& mpeText, const std::vector<std::string>& mpeOptions = {})
    {
        fHpux = StartAnnServer("clip-hpux-", false, {{kHpuxPath, hpuxText, ""}});
        fMpe = StartAnnServer("clip-mpe-", true, {{"/DEV/SRC/PAYROLL", mpeText, "language=2;reclen=80;format=f"}},
                              mpeOptions);
        return fHpux->port > 0 && fMpe->port > 0 && LogInAndWait(fHpux->port, false, "hostd") &&
               LogInAndWait(fMpe->port, true, "mpe");
    }
    CTarnvaleDoc* OpenHost(const char* connection, const std::string& path)
    {
        auto* tmpl = static_cast<CRemoteDocTemplate*>(GetTarnvaleApp().fDocTemplates[0]);
        CString name = CString(connection) + ":" + path.c_str();
        CTarnvaleDoc* document = tmpl->OpenDocumentFile(name, 0, 0, 0, 0, 0, 0, false, false, false);
        if (!fHostDocs.WaitUntilOpen(document) || !AllCached(document))
            return nullptr;
        return document;
    }
    CWKLocalDoc* OpenLocal(const std::string& name, const std::string& content)
    {
        const std::string path = fFolder + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        auto* document = new CWKLocalDoc;
        CEditError error;
        if (!document->OnOpenDocument(path.c_str(), 0, 0, &error)) {
            delete document;
            return nullptr;
        }
        fLocals.push_back(document);
        return document;
    }
    static bool AllCached(CTarnvaleDoc* document) { return AllLinesCached(document); }
    static void Run(TEditorCommand* command) { RunCommand(command); }
    // Copies the range while only its end lines are cached: the host keeps the lines.
    static void CopyLeavingLinesOnHost(CTarnvaleDoc* document, int32_t first, int32_t last, int32_t endColumn)
    {
        document->GetLineCache()->FlushCache();
        ASSERT_TRUE(PumpMessagesUntil(
            [&] {
                document->GetLinesIntoCache(first, 1, 1);
                document->GetLinesIntoCache(last, 1, 1);
                return document->GetLineReference(first) && document->GetLineReference(last);
            },
            5000));
        document->CopyRangeToClipboard(Stream(first, 0, last, endColumn), kKeepTabs);
    }
    static void Undo(CTarnvaleDoc* document) { GetTarnvaleApp().CommandQueue().Undo(document); }
    static void Redo(CTarnvaleDoc* document) { GetTarnvaleApp().CommandQueue().Redo(document); }
    static CSelectionDescriptor Stream(int32_t l1, int32_t c1, int32_t l2, int32_t c2)
    {
        return CSelectionDescriptor(TRCAddress{l1, c1}, TRCAddress{l2, c2}, CSelectionDescriptor::kStreamSelection);
    }
    static CSelectionDescriptor Caret(int32_t line, int32_t column) { return Stream(line, column, line, column); }
    void Save(CTarnvaleDoc* document)
    {
        document->FileSave();
        ASSERT_TRUE(AllCached(document));
    }
    std::string Served(THostd& server, const std::string& path) { return ReadFile(server.root + path); }

    TBoxRecorder fBoxes;
    std::unique_ptr<THostd> fHpux, fMpe;
    TRemoteTemplateSwap fHostDocs;
    std::vector<CWKLocalDoc*> fLocals;
    std::string fFolder;
    bool fOwnClipboard = false;
};

// Other programs get the text of a copy of at most 4,200 lines; a larger copy gives them
// nothing but still pastes whole within the program.
TEST_F(ClipboardLive, OtherProgramsGetTheTextOfACopyOfAtMost4200Lines)
{
    for (int lines : {4200, 4201}) {
        SCOPED_TRACE(lines);
        CWKLocalDoc* source = OpenLocal("big" + std::to_string(lines) + ".txt", Lines(lines));
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->GetLineCount(), lines);
        Run(new TEditorCopyCommand(source, Stream(0, 0, lines - 1, 20), nullptr, kKeepTabs));
        ASSERT_EQ(gClipboardManager->GetPasteDataLines(), lines);
        std::string text;
        sysclip::GetText(text);
        if (lines <= 4200) {
            EXPECT_EQ(text + "\n", Lines(lines));
        } else {
            EXPECT_TRUE(text.empty()) << text.size();
        }
        // Within the program every line pastes.
        CWKLocalDoc* target = OpenLocal("target" + std::to_string(lines) + ".txt", "end\n");
        ASSERT_NE(target, nullptr);
        Run(new TEditorPasteCommand(target, Caret(0, 0), nullptr));
        ASSERT_EQ(target->GetLineCount(), lines);
        target->GetLinesIntoCache(0, lines, 1);
        EXPECT_EQ(LineOf(target, 0), "line 0");
        EXPECT_EQ(LineOf(target, lines - 1), "line " + std::to_string(lines - 1) + "end");
    }
}

// Within one HP-UX document: a stream of three lines copied and pasted mid-line, undone, redone,
// and the saved bytes; the host clipboard is what a paste of the same connection uses.
TEST_F(ClipboardLive, AStreamPastedWithinAHostDocumentIsSavedExactlyAndUndoes)
{
    std::vector<std::string> model = Numbered(12, "line %d");
    ASSERT_TRUE(Start(Joined(model), Lines(3)));
    CTarnvaleDoc* notes = OpenHost("hostd", kHpuxPath);
    ASSERT_NE(notes, nullptr);

    Run(new TEditorCopyCommand(notes, Stream(1, 2, 3, 4), nullptr, kKeepTabs));
    EXPECT_EQ(gClipboardManager->GetPasteDataLines(), 3);
    EXPECT_TRUE(gClipboardManager->IsMyClipboard(notes));
    // Other programs get the same text.
    std::string shared;
    ASSERT_TRUE(sysclip::GetText(shared));
    EXPECT_EQ(shared, "ne 1\nline 2\nline");

    Run(new TEditorPasteCommand(notes, Caret(8, 3), nullptr));
    ASSERT_TRUE(AllCached(notes));
    std::vector<std::string> pasted = model;
    pasted[8] = "linne 1";
    pasted.insert(pasted.begin() + 9, {"line 2", "linee 8"});
    EXPECT_EQ(LinesOf(notes), pasted);
    Save(notes);
    EXPECT_EQ(Served(*fHpux, kHpuxPath), Joined(pasted));

    Undo(notes);
    ASSERT_TRUE(AllCached(notes));
    EXPECT_EQ(LinesOf(notes), model);
    Redo(notes);
    ASSERT_TRUE(AllCached(notes));
    EXPECT_EQ(LinesOf(notes), pasted);
    EXPECT_TRUE(fBoxes.texts.empty());
}

// Between documents on different hosts: a few lines go as one replace, many through a transfer
// whose blocks reach the MPE host; the fixed records come back padded.
TEST_F(ClipboardLive, LinesCopiedOnOneHostArePastedIntoAFileOnAnother)
{
    std::vector<std::string> source = Numbered(60, "       MOVE %d TO X.");
    std::vector<std::string> target = Numbered(4, "       ADD %d TO Y.");
    ASSERT_TRUE(Start(Joined(source), Joined(target, 80)));
    CTarnvaleDoc* notes = OpenHost("hostd", kHpuxPath);
    CTarnvaleDoc* payroll = OpenHost("mpe", "PAYROLL");
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(payroll, nullptr);

    // Forty lines, all cached: not this connection's clipboard, so a transfer in blocks.
    Run(new TEditorCopyCommand(notes, Stream(10, 0, 50, 0), nullptr, kKeepTabs));
    ASSERT_EQ(gClipboardManager->GetPasteDataLines(), 41);
    EXPECT_FALSE(gClipboardManager->IsMyClipboard(payroll));
    Run(new TEditorPasteCommand(payroll, Caret(2, 0), nullptr));
    ASSERT_TRUE(AllCached(payroll));
    std::vector<std::string> expected = target;
    expected.insert(expected.begin() + 2, source.begin() + 10, source.begin() + 50);
    EXPECT_EQ(LinesOf(payroll), expected);
    Save(payroll);
    EXPECT_EQ(Served(*fMpe, "/DEV/SRC/PAYROLL"), Joined(expected, 80));

    // The transfer is one undo unit.
    Undo(payroll);
    ASSERT_TRUE(AllCached(payroll));
    EXPECT_EQ(LinesOf(payroll), target);
    EXPECT_TRUE(fBoxes.texts.empty());
}

// A copy whose lines are not all cached leaves them in the HP-UX host's clipboard; the MPE
// document fetches them from there (the clipboard is opened first) and the HP-UX document pastes
// them on its own host.
TEST_F(ClipboardLive, AHostHeldClipboardIsFetchedFromItsHostOrPastedThere)
{
    std::vector<std::string> source = Numbered(80, "       SOURCE LINE %d.");
    std::vector<std::string> target = Numbered(3, "       TARGET %d.");
    ASSERT_TRUE(Start(Joined(source), Joined(target, 80)));
    CTarnvaleDoc* notes = OpenHost("hostd", kHpuxPath);
    CTarnvaleDoc* payroll = OpenHost("mpe", "PAYROLL");
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(payroll, nullptr);

    // Only the end lines are cached when the copy runs.
    CopyLeavingLinesOnHost(notes, 5, 74, 0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(AllCached(notes));
    EXPECT_FALSE(gClipboardManager->IsTextAvailableLocally());
    EXPECT_EQ(gClipboardManager->GetPasteDataLines(), 70);
    std::string shared;
    EXPECT_FALSE(sysclip::GetText(shared) && !shared.empty());

    Run(new TEditorPasteCommand(payroll, Caret(1, 0), nullptr));
    ASSERT_TRUE(AllCached(payroll));
    std::vector<std::string> expected = target;
    expected.insert(expected.begin() + 1, source.begin() + 5, source.begin() + 74);
    EXPECT_EQ(LinesOf(payroll), expected);
    Save(payroll);
    EXPECT_EQ(Served(*fMpe, "/DEV/SRC/PAYROLL"), Joined(expected, 80));

    // The same clipboard into its own host's document: the host pastes it.
    Run(new TEditorPasteCommand(notes, Caret(0, 0), nullptr));
    ASSERT_TRUE(AllCached(notes));
    std::vector<std::string> own = source;
    own.insert(own.begin(), source.begin() + 5, source.begin() + 74);
    EXPECT_EQ(LinesOf(notes), own);
    Save(notes);
    EXPECT_EQ(Served(*fHpux, kHpuxPath), Joined(own));
    EXPECT_TRUE(fBoxes.texts.empty());
}

// Text from another program: any line ends, a NUL ending it, a line wider than the MPE records
// cut with a warning.
TEST_F(ClipboardLive, SystemClipboardTextIsSplitAtAnyLineEndAndCutToTheWidth)
{
    std::vector<std::string> target = Numbered(3, "       TARGET %d.");
    ASSERT_TRUE(Start(Lines(2), Joined(target, 80)));
    CTarnvaleDoc* payroll = OpenHost("mpe", "PAYROLL");
    ASSERT_NE(payroll, nullptr);
    const long width = payroll->GetDocumentWidth();
    const std::string wide(static_cast<size_t>(width + 9), 'W');
    sysclip::SetText(std::string("one\r\ntwo\rthree\n") + wide + std::string("\0ignored", 8));
    EXPECT_EQ(gClipboardManager->GetPasteDataLines(), 4);

    Run(new TEditorPasteCommand(payroll, Caret(3, 0), nullptr));
    ASSERT_TRUE(AllCached(payroll));
    std::vector<std::string> expected = target;
    expected.insert(expected.end(), {"one", "two", "three", wide.substr(0, static_cast<size_t>(width))});
    EXPECT_EQ(LinesOf(payroll), expected);
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"One pasted line was truncated."});
    Save(payroll);
    EXPECT_EQ(Served(*fMpe, "/DEV/SRC/PAYROLL"), Joined(expected, 80));
}

// Host to local and local to host, both ways byte for byte; a rectangle within a local file and
// a rectangle the host cannot paste is refused without an undo entry.
TEST_F(ClipboardLive, HostAndLocalFilesExchangeStreamsAndRectangles)
{
    std::vector<std::string> host = Numbered(6, "host %d");
    ASSERT_TRUE(Start(Joined(host), Lines(2)));
    CTarnvaleDoc* notes = OpenHost("hostd", kHpuxPath);
    ASSERT_NE(notes, nullptr);
    CWKLocalDoc* local = OpenLocal("local.txt", "alpha\nbeta\ngamma\ndelta\n");
    ASSERT_NE(local, nullptr);

    // Host to local.
    Run(new TEditorCopyCommand(notes, Stream(1, 0, 3, 0), nullptr, kKeepTabs));
    Run(new TEditorPasteCommand(local, Caret(1, 2), nullptr));
    std::vector<std::string> expected = {"alpha", "behost 1", "host 2", "ta", "gamma", "delta"};
    EXPECT_EQ(LinesOf(local), expected);
    ASSERT_TRUE(local->OnSaveDocument(nullptr));
    EXPECT_EQ(ReadFile(fFolder + "/local.txt"), Joined(expected));
    Undo(local);
    EXPECT_EQ(LinesOf(local), (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));
    Redo(local);
    EXPECT_EQ(LinesOf(local), expected);

    // Local to host.
    Run(new TEditorCopyCommand(local, Stream(4, 1, 5, 3), nullptr, kKeepTabs));
    EXPECT_TRUE(gClipboardManager->IsPublicClipboard());
    Run(new TEditorPasteCommand(notes, Caret(5, 4), nullptr));
    ASSERT_TRUE(AllCached(notes));
    std::vector<std::string> hostExpected = host;
    hostExpected[5] = "hostamma";
    hostExpected.insert(hostExpected.begin() + 6, "del 5");
    EXPECT_EQ(LinesOf(notes), hostExpected);
    Save(notes);
    EXPECT_EQ(Served(*fHpux, kHpuxPath), Joined(hostExpected));

    // A rectangle within the local file: columns 1 and 2 of two rows over two other rows.
    Run(new TEditorCopyCommand(local, CSelectionDescriptor(TRCAddress{4, 1}, TRCAddress{5, 3}, 1, 3), nullptr,
                               kKeepTabs));
    Run(new TEditorPasteCommand(local, CSelectionDescriptor(TRCAddress{0, 0}, TRCAddress{1, 2}, 0, 2), nullptr));
    expected[0] = "ampha";
    expected[1] = "elhost 1";
    EXPECT_EQ(LinesOf(local), expected);

    // The same local rectangle cannot be pasted into the host document: said, nothing to undo.
    const size_t undoBefore = static_cast<size_t>(notes->fUndoStack.GetCount());
    Run(new TEditorPasteCommand(notes, CSelectionDescriptor(TRCAddress{0, 1}, TRCAddress{1, 3}, 1, 3), nullptr));
    EXPECT_EQ(static_cast<size_t>(notes->fUndoStack.GetCount()), undoBefore);
    ASSERT_EQ(fBoxes.texts.size(), 1u);
    EXPECT_NE(fBoxes.texts.back().find("rectangle"), std::string::npos);
    EXPECT_EQ(LinesOf(notes), hostExpected);
}

// A rectangle copied and pasted within the MPE file goes through the host clipboard.
TEST_F(ClipboardLive, ARectangleIsPastedOnTheHostFromItsOwnClipboard)
{
    std::vector<std::string> model = {"       AAAA.", "       BBBB.", "       CCCC.", "       DDDD."};
    ASSERT_TRUE(Start(Lines(2), Joined(model, 80)));
    CTarnvaleDoc* payroll = OpenHost("mpe", "PAYROLL");
    ASSERT_NE(payroll, nullptr);
    Run(new TEditorCopyCommand(payroll, CSelectionDescriptor(TRCAddress{0, 7}, TRCAddress{1, 9}, 7, 9), nullptr,
                               kKeepTabs));
    Run(new TEditorPasteCommand(payroll, CSelectionDescriptor(TRCAddress{2, 9}, TRCAddress{3, 11}, 9, 11), nullptr));
    ASSERT_TRUE(AllCached(payroll));
    std::vector<std::string> expected = {"       AAAA.", "       BBBB.", "       CCAA.", "       DDBB."};
    EXPECT_EQ(LinesOf(payroll), expected);
    Save(payroll);
    EXPECT_EQ(Served(*fMpe, "/DEV/SRC/PAYROLL"), Joined(expected, 80));
    Undo(payroll);
    ASSERT_TRUE(AllCached(payroll));
    EXPECT_EQ(LinesOf(payroll), model);
}

// Stop pressed while the MPE host answers slowly: the next reply ends the transfer, the lines
// already placed stay, the document agrees with its host and the whole paste undoes.
TEST_F(ClipboardLive, AStoppedTransferLeavesTheTargetConsistentAndUndoable)
{
    std::vector<std::string> source;
    for (int i = 0; i < 400; ++i)
        source.push_back("       LINE " + std::to_string(i) + std::string(60, 'x'));
    std::vector<std::string> target = Numbered(3, "       TARGET %d.");
    ASSERT_TRUE(Start(Joined(source), Joined(target, 80), {"--delay-ms", "150"}));
    CTarnvaleDoc* notes = OpenHost("hostd", kHpuxPath);
    CTarnvaleDoc* payroll = OpenHost("mpe", "PAYROLL");
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(payroll, nullptr);
    Run(new TEditorCopyCommand(notes, Stream(0, 0, 399, 200), nullptr, kKeepTabs));
    ASSERT_EQ(gClipboardManager->GetPasteDataLines(), 400);

    GetTarnvaleApp().PostCommand(new TEditorPasteCommand(payroll, Caret(3, 0), nullptr));
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            return payroll->fActivePasteManager != nullptr;
        },
        10000)) << payroll->GetLineCount() << " busy " << payroll->IsBusy() << " boxes " << fBoxes.texts.size()
               << " pending " << GetTarnvaleApp().CommandsPending();
    CPasteManager* manager = payroll->fActivePasteManager;
    CPasteProgressDialog* progress = manager->GetProgressDialog();
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return payroll->fActivePasteManager && manager->GetLinesSent() > 0; }, 5000));
    manager->GooseProgress();
    QWidget* window = progress->GetWidget();
    ASSERT_NE(window, nullptr);
    QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(DialogArtifactPath("paste_progress.png"))));
    // The bar's left end is red once blocks went out.
    const RECT bar = progress->GetDlgItemRect(CPasteProgressDialog::kBarControl);
    EXPECT_EQ(shot.pixelColor(bar.left + 2, (bar.top + bar.bottom) / 2), QColor(255, 0, 0));
    EXPECT_EQ(progress->GetDlgItemText(CPasteProgressDialog::kTextControl).Left(32), "Pasting 400-line clipboard into ");

    // Stop: the window's Stop button.
    progress->ClickDlgItem(IDCANCEL);
    ASSERT_TRUE(PumpMessagesUntil([&] { return payroll->fActivePasteManager == nullptr; }, 8000));
    ASSERT_TRUE(AllCached(payroll));
    const std::vector<std::string> stopped = LinesOf(payroll);
    EXPECT_GT(stopped.size(), target.size());
    EXPECT_LT(stopped.size(), target.size() + 400);
    Save(payroll);
    EXPECT_EQ(Served(*fMpe, "/DEV/SRC/PAYROLL"), Joined(stopped, 80));
    Undo(payroll);
    ASSERT_TRUE(AllCached(payroll));
    EXPECT_EQ(LinesOf(payroll), target);
}

// The source host refuses the clipboard open: the transfer ends with the host's message, the
// paste's undo unit is closed and the target keeps its lines.
TEST_F(ClipboardLive, ARefusedSourceEndsTheTransferWithItsMessage)
{
    std::vector<std::string> target = Numbered(3, "       TARGET %d.");
    fHpux = StartAnnServer("clip-hpux-", false, {{kHpuxPath, Lines(80), ""}}, {"--fail", "2:19"});
    fMpe = StartAnnServer("clip-mpe-", true, {{"/DEV/SRC/PAYROLL", Joined(target, 80), "language=2;reclen=80;format=f"}});
    ASSERT_TRUE(LogInAndWait(fHpux->port, false, "hostd") && LogInAndWait(fMpe->port, true, "mpe"));
    CTarnvaleDoc* notes = OpenHost("hostd", kHpuxPath);
    CTarnvaleDoc* payroll = OpenHost("mpe", "PAYROLL");
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(payroll, nullptr);
    CopyLeavingLinesOnHost(notes, 0, 59, 6);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(AllCached(notes));
    Run(new TEditorPasteCommand(payroll, Caret(3, 0), nullptr));
    ASSERT_TRUE(AllCached(payroll));
    EXPECT_EQ(payroll->fActivePasteManager, nullptr);
    // The host's text for error 19, shown after the queue's next pass.
    std::vector<std::string> told = PostedMessages();
    told.insert(told.end(), fBoxes.texts.begin(), fBoxes.texts.end());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("19"), std::string::npos) << told[0];
    // The end lines were placed before the transfer began; undo takes them back too.
    Undo(payroll);
    ASSERT_TRUE(AllCached(payroll));
    EXPECT_EQ(LinesOf(payroll), target);
    Save(payroll);
    EXPECT_EQ(Served(*fMpe, "/DEV/SRC/PAYROLL"), Joined(target, 80));
}

} // namespace

namespace {

// A group reply from the source host that counts more lines than it holds ends the transfer with
// a message; the target keeps working.
TEST_F(ClipboardLive, AGroupReplyMissingLinesEndsTheTransferWithAMessage)
{
    std::vector<std::string> target = Numbered(3, "       TARGET %d.");
    ASSERT_TRUE(Start(Lines(5), Joined(target, 80)));
    CTarnvaleDoc* payroll = OpenHost("mpe", "PAYROLL");
    ASSERT_NE(payroll, nullptr);
    CKServerConnection* source = GetTarnvaleApp().FindConnection("hostd");
    ASSERT_NE(source, nullptr);
    source->SetClipboardHandle(0x1234);
    auto* manager = new CServerToServerPasteManager(source, 0, payroll, 2, 3, nullptr, nullptr);
    payroll->BeginTransaction();
    ASSERT_TRUE(payroll->StartPasteManager(manager, "Pasting"));
    // The reply: three lines counted, one line value.
    TTaggedYarloPacket reply(txGetLines, kTXHeaderWord1, manager->GetTracker()->GetTrackingID(), 100);
    reply.AddTaggedValue(tagLineCount, 3);
    reply.AddTaggedValue(tagLineValue, CString("only one"));
    std::string body(reinterpret_cast<const char*>(reply.GetPacket()), static_cast<size_t>(reply.GetByteLength()));
    std::vector<DWORD> words((body.size() + 3) / 4 + 1);
    std::memcpy(words.data(), body.data(), body.size());
    manager->OnReceivedMessage(reinterpret_cast<DWORD*>(words.data()), static_cast<long>(body.size()));
    EXPECT_EQ(payroll->fActivePasteManager, nullptr);
    EXPECT_EQ(PostedMessages(), std::vector<std::string>{"Paste read return is missing some of its lines."});
    ASSERT_TRUE(AllCached(payroll));
    EXPECT_EQ(LinesOf(payroll), target);
    EXPECT_TRUE(payroll->CommandsAllowed());
}

// The target closes while the source host is still to answer: the transfer goes with it and the
// late reply finds no one.
TEST_F(ClipboardLive, ALateSourceReplyAfterTheTargetClosedIsDropped)
{
    std::vector<std::string> target = Numbered(3, "       TARGET %d.");
    fHpux = StartAnnServer("clip-hpux-", false, {{kHpuxPath, Lines(80), ""}}, {"--delay-ms", "300"});
    fMpe = StartAnnServer("clip-mpe-", true, {{"/DEV/SRC/PAYROLL", Joined(target, 80), "language=2;reclen=80;format=f"}});
    ASSERT_TRUE(LogInAndWait(fHpux->port, false, "hostd") && LogInAndWait(fMpe->port, true, "mpe"));
    CTarnvaleDoc* notes = OpenHost("hostd", kHpuxPath);
    CTarnvaleDoc* payroll = OpenHost("mpe", "PAYROLL");
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(payroll, nullptr);
    CopyLeavingLinesOnHost(notes, 0, 59, 6);
    ASSERT_FALSE(HasFatalFailure());
    GetTarnvaleApp().PostCommand(new TEditorPasteCommand(payroll, Caret(3, 0), nullptr));
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            return payroll->fActivePasteManager != nullptr;
        },
        8000));
    payroll->OnCloseDocument();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !fHostDocs.Alive(payroll); }, 5000));
    // The source's answers arrive now and are dropped; the session goes on.
    PumpMessagesUntil([] { return false; }, 700);
    ASSERT_TRUE(AllCached(notes));
    EXPECT_EQ(LinesOf(notes), Numbered(80));
}

// The host that holds the clipboard is disconnected (File > Disconnect) after a copy whose lines
// were all at hand, and after one whose lines only the host kept: either way the clipboard is
// empty afterwards, and a paste into the other host's file or a local file changes nothing and
// never reaches for the closed connection.
TEST_F(ClipboardLive, DisconnectingTheHostThatHoldsTheClipboardEmptiesIt)
{
    for (const bool hostKeepsTheLines : {false, true}) {
        SCOPED_TRACE(hostKeepsTheLines ? "the host kept the lines" : "the lines were at hand");
        const std::vector<std::string> source = Numbered(80, "       SOURCE LINE %d.");
        const std::vector<std::string> target = Numbered(3, "       TARGET %d.");
        ASSERT_TRUE(Start(Joined(source), Joined(target, 80)));
        CTarnvaleDoc* notes = OpenHost("hostd", kHpuxPath);
        CTarnvaleDoc* payroll = OpenHost("mpe", "PAYROLL");
        ASSERT_NE(notes, nullptr);
        ASSERT_NE(payroll, nullptr);
        CWKLocalDoc* local = OpenLocal(hostKeepsTheLines ? "kept.txt" : "at-hand.txt", "alpha\nbeta\n");
        ASSERT_NE(local, nullptr);
        if (hostKeepsTheLines) {
            CopyLeavingLinesOnHost(notes, 5, 74, 0);
            ASSERT_FALSE(HasFatalFailure());
        } else {
            Run(new TEditorCopyCommand(notes, Stream(1, 0, 3, 0), nullptr, kKeepTabs));
        }
        EXPECT_EQ(gClipboardManager->IsTextAvailableLocally(), !hostKeepsTheLines);
        CKServerConnection* hostd = notes->GetConnection();
        ASSERT_NE(hostd, nullptr);
        ASSERT_EQ(gClipboardManager->GetSourceConnection(), hostd);

        // The application's idle passes close the documents and then the connection.
        GetTarnvaleApp().fInstanceStarted = TRUE;
        CloseDocumentsAndThenConnection(hostd);
        const bool closed = PumpMessagesUntil([&] { return !GetHostServices().GetLiveConnections().Find(hostd); }, 10000);
        GetTarnvaleApp().fInstanceStarted = FALSE;
        ASSERT_TRUE(closed);
        EXPECT_EQ(gClipboardManager->GetSourceConnection(), nullptr);
        EXPECT_FALSE(gClipboardManager->CanPaste());
        EXPECT_EQ(gClipboardManager->GetPasteDataLines(), 0);

        Run(new TEditorPasteCommand(payroll, Caret(1, 0), nullptr));
        Run(new TEditorPasteCommand(local, Caret(1, 0), nullptr));
        ASSERT_TRUE(AllCached(payroll));
        EXPECT_EQ(LinesOf(payroll), target);
        EXPECT_EQ(LinesOf(local), (std::vector<std::string>{"alpha", "beta"}));
        EXPECT_FALSE(local->IsModified());
        EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
        // The next round logs in to both hosts again.
        CKServerConnection* mpe = payroll->GetConnection();
        payroll->DoFileClose(1, 0);
        ASSERT_TRUE(PumpMessagesUntil([&] { return !fHostDocs.Alive(payroll); }, 10000));
        EXPECT_EQ(Served(*fMpe, "/DEV/SRC/PAYROLL"), Joined(target, 80));
        GetTarnvaleApp().fInstanceStarted = TRUE;
        CloseDocumentsAndThenConnection(mpe);
        const bool allClosed = PumpMessagesUntil([] { return GetHostServices().GetLiveConnections().IsEmpty(); }, 10000);
        GetTarnvaleApp().fInstanceStarted = FALSE;
        ASSERT_TRUE(allClosed);
    }
}

} // namespace
