// Typing and deleting in host documents against the stand-in host server run as a child process:
// typed sequences (line breaks, more than 25 new lines), stream and rectangle deletes, host undo
// and redo, save, and the exact bytes of the saved file; a refused edit keeps the typed text.
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include "documents/cacheman.h"
#include "documents/cmdtyping.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace conntest;

namespace {

class TypingLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fHostDocs.Install();
    }
    void TearDown() override
    {
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        fHostDocs.Restore();
        ResetApplication();
        WSACleanup();
    }

    // A server for ann in HP-UX or MPE mode holding one file; logs in as "hostd".
    bool Start(bool mpe, const std::string& path, const std::string& content, const std::string& attributes,
               const std::vector<std::string>& options = {})
    {
        fServer = StartAnnServer("typing-e2e-", mpe, {{path, content, attributes}}, options);
        if (fServer->port <= 0)
            return false;
        return LogInAndWait(fServer->port, mpe) != nullptr;
    }
    CTarnvaleDoc* OpenAndRead(const std::string& path)
    {
        CTarnvaleDoc* document = fHostDocs.Open(path);
        if (!fHostDocs.WaitUntilOpen(document))
            return nullptr;
        return AllCached(document) ? document : nullptr;
    }
    // Waits until the host has answered everything and every line is cached again.
    static bool AllCached(CTarnvaleDoc* document)
    {
        bool ok = PumpMessagesUntil(
            [document] {
                if (document->GetDocState() != kdsOpenOnRemote)
                    return false;
                // As a view redrawing the rows does: ask for what is missing.
                for (long i = 0; i < document->GetLineCount(); ++i)
                    if (!document->GetLineReference(i)) {
                        document->GetLinesIntoCache(i, document->GetLineCount() - i, 0);
                        return false;
                    }
                return !document->IsBusy();
            },
            5000);
        if (!ok) {
            std::string missing;
            for (long i = 0; i < document->GetLineCount(); ++i)
                if (!document->GetLineReference(i))
                    missing += " " + std::to_string(i);
            ADD_FAILURE() << "busy " << document->IsBusy() << ", state " << document->GetDocState() << ", lines missing:"
                          << missing;
        }
        return ok;
    }
    // One keystroke the way a view sends it: a new sequence at the caret when none is open.
    static void Key(CTarnvaleDoc* document, short key)
    {
        TEditorTypingCommand* command = document->GetCurrentTypingCommand();
        if (!command) {
            const CSelectionDescriptor caret = document->GetSelection();
            command = document->BeginTyping(caret, caret.fStart, nullptr);
        }
        ASSERT_NE(command, nullptr);
        if (key == 8)
            command->Backspace(1);
        else if (key == 127)
            command->FwdDelete(1);
        else
            command->AddCharacter(key, 1);
    }
    static void Type(CTarnvaleDoc* document, const std::string& keys)
    {
        for (char c : keys)
            Key(document, c == '\n' ? 13 : c);
    }
    static void Caret(CTarnvaleDoc* document, int32_t line, int32_t column)
    {
        document->EndTyping();
        document->SetSelectionTo(TRCAddress{line, column});
    }
    // A user-level delete: one undo unit.
    static void Delete(CTarnvaleDoc* document, const CSelectionDescriptor& selection)
    {
        document->EndTyping();
        document->BeginTransaction();
        document->DeleteSelection(selection, kSendToServer, kUpdateDisplay, kCloseGap);
        document->EndTransaction(0);
    }

    // Runs the whole editing session on a file of 30 lines and returns the lines it should have.
    // New lines start with the indentation autoindent gives them after the model's lines.
    void EditSession(CTarnvaleDoc* document, std::vector<std::string>& model, const std::string& indent = "")
    {
        // A sequence with a line break.
        Caret(document, 2, static_cast<int32_t>(model[2].size()));
        Type(document, " end\nnew");
        model[2] += " end";
        model.insert(model.begin() + 3, indent + "new");
        EXPECT_EQ(LinesOf(document), model);

        // More than 25 new lines: the sequence is sent in parts, each its own unit.
        Caret(document, 10, static_cast<int32_t>(model[10].size()));
        for (int i = 0; i < 30; ++i)
            Type(document, "\ny" + std::to_string(i));
        for (int i = 0; i < 30; ++i)
            model.insert(model.begin() + 11 + i, indent + "y" + std::to_string(i));
        // Backspace and forward delete at line edges.
        Caret(document, 45, 0);
        Key(document, 8);   // joins line 45 to line 44
        model[44] += model[45];
        model.erase(model.begin() + 45);
        Caret(document, 0, static_cast<int32_t>(model[0].size()));
        Key(document, 127);   // joins line 1 to line 0
        model[0] += model[1];
        model.erase(model.begin() + 1);
        document->EndTyping();
        ASSERT_TRUE(AllCached(document));
        EXPECT_EQ(LinesOf(document), model);

        // A stream delete over three lines.
        Delete(document, CSelectionDescriptor(TRCAddress{4, 2}, TRCAddress{6, 3}, CSelectionDescriptor::kStreamSelection));
        model[4] = model[4].substr(0, 2) + model[6].substr(3);
        model.erase(model.begin() + 5, model.begin() + 7);
        EXPECT_EQ(LinesOf(document), model);

        // A rectangle: columns 1 and 2 of rows 0 to 2.
        const std::vector<std::string> beforeRectangle = model;
        Delete(document, CSelectionDescriptor(TRCAddress{0, 1}, TRCAddress{2, 3}, 1, 3));
        for (int row = 0; row <= 2; ++row)
            model[static_cast<size_t>(row)].erase(1, 2);
        ASSERT_TRUE(AllCached(document));
        EXPECT_EQ(LinesOf(document), model);

        // Undo takes the rectangle back; redo does it again.
        document->ServerUndo(0, -1, 0);
        ASSERT_TRUE(AllCached(document));
        EXPECT_EQ(LinesOf(document), beforeRectangle);
        document->ServerRedo(0, -1, 0);
        ASSERT_TRUE(AllCached(document));
        EXPECT_EQ(LinesOf(document), model);

        // A typing run undone and redone through its command.
        const std::vector<std::string> beforeTyping = model;
        Caret(document, 5, 0);
        Type(document, "zz");
        TEditorTypingCommand* typing = document->GetCurrentTypingCommand();
        ASSERT_NE(typing, nullptr);
        typing->UndoIt();
        ASSERT_TRUE(AllCached(document));
        EXPECT_EQ(LinesOf(document), beforeTyping);
        typing->RedoIt();
        ASSERT_TRUE(AllCached(document));
        model[5] = "zz" + model[5];
        EXPECT_EQ(LinesOf(document), model);
    }

    TBoxRecorder fBoxes;
    std::unique_ptr<THostd> fServer;
    TRemoteTemplateSwap fHostDocs;
};

TEST_F(TypingLive, AnHpuxTextFileGetsExactlyTheEditedBytes)
{
    std::vector<std::string> model = Numbered(30, "line %d");
    ASSERT_TRUE(Start(false, "/home/ann/notes.txt", Joined(model), ""));
    CTarnvaleDoc* document = OpenAndRead("/home/ann/notes.txt");
    ASSERT_NE(document, nullptr);
    EditSession(document, model);
    ASSERT_FALSE(HasFatalFailure());

    document->FileSave();
    ASSERT_TRUE(AllCached(document));
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/notes.txt"), Joined(model));
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
    // Only the typing commands wait in the queue: no message was posted.
    for (const std::string& posted : PostedMessages())
        EXPECT_EQ(posted, "(other)");
}

TEST_F(TypingLive, AnMpeFixedRecordCobolFileGetsExactlyTheEditedRecords)
{
    std::vector<std::string> model = Numbered(30, "       MOVE %d TO COUNTER.");
    ASSERT_TRUE(Start(true, "/DEV/SRC/PAYROLL", Joined(model, 80), "language=2;reclen=80;format=f"));
    CTarnvaleDoc* document = OpenAndRead("PAYROLL");
    ASSERT_NE(document, nullptr);
    // The records arrive without their padding.
    EXPECT_EQ(LinesOf(document), model);
    // Autoindent: a new line takes the indentation of the line above, in spaces (MPE hosts convert
    // tabs to spaces by default).
    EditSession(document, model, "       ");
    ASSERT_FALSE(HasFatalFailure());

    document->FileSave();
    ASSERT_TRUE(AllCached(document));
    EXPECT_EQ(ReadFile(fServer->root + "/DEV/SRC/PAYROLL"), Joined(model, 80));
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(TypingLive, ARefusedEditKeepsTheTypedTextAndSendsItAgain)
{
    std::vector<std::string> model = Numbered(10, "line %d");
    ASSERT_TRUE(Start(false, "/home/ann/notes.txt", Joined(model), "", {"--fail", "7:17:1"}));
    CTarnvaleDoc* document = OpenAndRead("/home/ann/notes.txt");
    ASSERT_NE(document, nullptr);
    Caret(document, 3, 0);
    Type(document, "kept ");
    EXPECT_EQ(LinesOf(document)[3], "kept line 3");
    document->EndTyping();
    GetTarnvaleApp().FlushPendingCommands(nullptr);   // the typing command the view posted
    // The host refuses the replace: the user is told, the document resynchronises and keeps the
    // typed line, which goes to the host again. The refusal's handler sends the resynchronisation
    // itself, and on a busy machine its reply can be read in the same pass: the document may be
    // open again by the time the message is seen.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !PostedMessages().empty(); }, 5000));
    if (document->GetDocState() == kdsResyncing)
        EXPECT_FALSE(document->CommandsAllowed());
    else
        EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
    ASSERT_TRUE(AllCached(document));
    model[3] = "kept line 3";
    EXPECT_EQ(LinesOf(document), model);
    EXPECT_TRUE(document->CommandsAllowed());
    EXPECT_TRUE(document->IsModified());
    ASSERT_EQ(PostedMessages().size(), 1u);
    EXPECT_NE(PostedMessages()[0].find("17"), std::string::npos) << PostedMessages()[0];
    EXPECT_NE(PostedMessages()[0].find("refused a change"), std::string::npos) << PostedMessages()[0];
    // The document goes on working: the next sequence reaches the host, and the save has both.
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    Caret(document, 5, 0);
    Type(document, "more ");
    document->EndTyping();
    document->FileSave();
    ASSERT_TRUE(AllCached(document));
    model[5] = "more line 5";
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/notes.txt"), Joined(model));
    EXPECT_FALSE(document->IsModified());
}

// A line reply spoiled on the way (cut to 8 bytes) cannot be given to anyone: the document asks
// again for the lines it waited for, and typing into them waits until they are there.
TEST_F(TypingLive, LinesOfASpoiledReplyAreAskedForAgainAndTypingWaitsForThem)
{
    std::vector<std::string> model = Numbered(30, "line %d");
    ASSERT_TRUE(Start(false, "/home/ann/notes.txt", Joined(model), "", {"--malformed", "4:short"}));
    CTarnvaleDoc* document = fHostDocs.Open("/home/ann/notes.txt");
    ASSERT_TRUE(fHostDocs.WaitUntilOpen(document));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !fBoxes.texts.empty(); }, 5000));
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"Received invalid message from host."});
    // The user types into lines that never arrived.
    Caret(document, 2, 0);
    Type(document, "ab\ncd");
    TEditorTypingCommand* typing = document->GetCurrentTypingCommand();
    ASSERT_NE(typing, nullptr);
    EXPECT_NE(typing->GetState(), kcsDone);
    // The command queue runs the typing command once its line is there; the keys go in then.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            return typing->GetState() == kcsDone;
        },
        5000));
    ASSERT_TRUE(AllCached(document));
    model[2] = "ab";
    model.insert(model.begin() + 3, "cdline 2");
    EXPECT_EQ(LinesOf(document), model);
    document->EndTyping();
    document->FileSave();
    ASSERT_TRUE(AllCached(document));
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/notes.txt"), Joined(model));
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
}

// The open reply spoiled on the way: the open fails with a message and the document goes; the
// session goes on.
TEST_F(TypingLive, ASpoiledOpenReplyFailsTheOpen)
{
    std::vector<std::string> model = Numbered(5, "line %d");
    ASSERT_TRUE(Start(false, "/home/ann/notes.txt", Joined(model), "", {"--malformed", "2:short"}));
    CTarnvaleDoc* document = fHostDocs.Open("/home/ann/notes.txt");
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !fHostDocs.Alive(document); }, 5000));
    // Both messages are there, shown or waiting to be shown.
    const char* const refused = "Unable to open file /home/ann/notes.txt on hostd.";
    std::vector<std::string> shown;
    const auto bothThere = [&] {
        shown = fBoxes.texts;
        for (const std::string& posted : PostedMessages())
            shown.push_back(posted);
        return std::find(shown.begin(), shown.end(), refused) != shown.end();
    };
    EXPECT_TRUE(PumpMessagesUntil(bothThere, 10000));
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Received invalid message from host.");
    // The file opens the next time.
    CTarnvaleDoc* again = OpenAndRead("/home/ann/notes.txt");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(LinesOf(again), model);
}

} // namespace
