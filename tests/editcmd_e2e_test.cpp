// The editing commands on an HP-UX text file and an MPE fixed-record COBOL file served by the
// stand-in host, and on a local file: delete and cut of streams and of rectangles that reach past
// line ends, column insert and shift, entab and detab, replace from a script; each undone and
// redone, and the saved bytes compared with the expected ones.
#include "host/hostdfixture.h"

#include "documents/cacheman.h"
#include "documents/clipmgr.h"
#include "documents/cmdedit.h"
#include "documents/cmdqueue.h"
#include "documents/tarnldoc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace conntest;

namespace {

using TLines = std::vector<std::string>;

CSelectionDescriptor Stream(int32_t l1, int32_t c1, int32_t l2, int32_t c2)
{
    return CSelectionDescriptor(TRCAddress{l1, c1}, TRCAddress{l2, c2}, CSelectionDescriptor::kStreamSelection);
}

CSelectionDescriptor Rectangle(int32_t l1, int32_t c1, int32_t l2, int32_t c2)
{
    return CSelectionDescriptor(TRCAddress{l1, c1}, TRCAddress{l2, c2}, c1, c2);
}

// One command and what it makes of the lines.
struct TEditCase {
    const char* name;
    std::function<TEditorCommand*(CTarnvaleDoc*)> make;
    std::function<void(TLines&, CTarnvaleDoc*)> apply;
};

class EditCommandsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fHostDocs.Install();
        if (!gClipboardManager) {
            gClipboardManager = new CClipboardManager;
            fOwnClipboard = true;
        }
    }
    void TearDown() override
    {
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        if (fLocal)
            fLocal->OnCloseDocument();
        fHostDocs.Restore();
        if (fOwnClipboard) {
            delete gClipboardManager;
            gClipboardManager = nullptr;
        }
        ResetApplication();
        WSACleanup();
        if (!fFolder.empty())
            (void)!std::system(("rm -rf '" + fFolder + "'").c_str());
    }

    CTarnvaleDoc* StartAndOpen(bool mpe, const std::string& path, const std::string& content,
                               const std::string& attributes, const std::string& openName)
    {
        fServer = StartAnnServer("editcmd-e2e-", mpe, {{path, content, attributes}});
        if (fServer->port <= 0 || !LogInAndWait(fServer->port, mpe))
            return nullptr;
        CTarnvaleDoc* document = fHostDocs.Open(openName);
        if (!fHostDocs.WaitUntilOpen(document) || !AllCached(document))
            return nullptr;
        return document;
    }
    static bool AllCached(CTarnvaleDoc* document) { return AllLinesCached(document); }
    static void Run(TEditorCommand* command) { RunCommand(command); }
    static TLines Current(CTarnvaleDoc* document)
    {
        TLines lines;
        for (long i = 0; i < document->GetLineCount(); ++i) {
            document->GetLinesIntoCache(i, 1, 1);
            const TCoreRorudLine* line = document->GetLineReference(i);
            lines.push_back(line ? std::string(line->GetBytes(), static_cast<size_t>(line->GetLength())) : "<missing>");
        }
        return lines;
    }
    // Runs every case on the document: the command, save and the bytes; undo; redo and the bytes.
    void RunCases(CTarnvaleDoc* document, TLines model, const std::vector<TEditCase>& cases,
                  const std::function<std::string()>& saved, size_t padTo)
    {
        for (const TEditCase& c : cases) {
            SCOPED_TRACE(c.name);
            const TLines before = model;
            c.apply(model, document);
            Run(c.make(document));
            ASSERT_TRUE(AllCached(document));
            EXPECT_EQ(Current(document), model);
            Save(document);
            EXPECT_EQ(saved(), Joined(model, padTo));

            GetTarnvaleApp().CommandQueue().Undo(document);
            ASSERT_TRUE(AllCached(document));
            EXPECT_EQ(Current(document), before);
            GetTarnvaleApp().CommandQueue().Redo(document);
            ASSERT_TRUE(AllCached(document));
            EXPECT_EQ(Current(document), model);
            Save(document);
            EXPECT_EQ(saved(), Joined(model, padTo));
        }
        EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
    }
    static void Save(CTarnvaleDoc* document)
    {
        if (auto* local = dynamic_cast<CWKLocalDoc*>(document)) {
            ASSERT_TRUE(local->OnSaveDocument(nullptr));
            return;
        }
        document->FileSave();
        ASSERT_TRUE(AllCached(document));
    }

    TBoxRecorder fBoxes;
    std::unique_ptr<THostd> fServer;
    TRemoteTemplateSwap fHostDocs;
    CWKLocalDoc* fLocal = nullptr;
    std::string fFolder;
    bool fOwnClipboard = false;
};

// The cases every kind of file runs (the lines are the same shapes in every file).
std::vector<TEditCase> CommonCases()
{
    auto erase = [](std::string& line, size_t from, size_t to) {
        if (line.size() > from)
            line.erase(from, std::min(line.size(), to) - from);
    };
    return {
        {"rectangle delete past line ends",
         [](CTarnvaleDoc* d) { return new TEditorDeleteCommand(d, Rectangle(3, 8, 5, 14), nullptr, kCloseGap); },
         [erase](TLines& m, CTarnvaleDoc*) {
             for (int row = 3; row <= 5; ++row)
                 erase(m[static_cast<size_t>(row)], 8, 14);
         }},
        {"cut of one line's middle",
         [](CTarnvaleDoc* d) {
             return new TEditorCutCommand(d, Stream(0, 2, 0, 5), nullptr, kCloseGap, kKeepTabs);
         },
         [](TLines& m, CTarnvaleDoc*) { m[0].erase(2, 3); }},
        {"column insert",
         [](CTarnvaleDoc* d) { return new TEditorInsertColumnCommand(d, 0, 2, -1, 7, "XY"); },
         [](TLines& m, CTarnvaleDoc*) {
             for (int row = 0; row <= 2; ++row) {
                 std::string& line = m[static_cast<size_t>(row)];
                 if (line.size() < 7)
                     line.resize(7, ' ');
                 line.insert(7, "XY");
             }
         }},
        {"shift right by three columns",
         [](CTarnvaleDoc* d) { return new TEditorShiftColumnCommand(d, 1, 3, 3, kShiftRight); },
         [](TLines& m, CTarnvaleDoc* d) {
             // The host shifts with blanks; the local column engine reaches the tab stop after
             // seven blanks with a TAB (the same columns).
             for (int row = 1; row <= 3; ++row)
                 m[static_cast<size_t>(row)].insert(7, d->IsServerDocument() ? "   " : "\t  ");
         }},
        {"shift left by two columns",
         [](CTarnvaleDoc* d) { return new TEditorShiftColumnCommand(d, 1, 3, 2, kShiftLeft); },
         [](TLines& m, CTarnvaleDoc* d) {
             for (int row = 1; row <= 3; ++row)
                 m[static_cast<size_t>(row)].erase(d->IsServerDocument() ? 7 : 8, 2);
         }},
        {"detab",
         [](CTarnvaleDoc* d) { return new TEditorDetabCommand(d, Stream(6, 0, 7, 0)); },
         [](TLines& m, CTarnvaleDoc* d) {
             // The tab reaches the first tab stop.
             m[6] = std::string(static_cast<size_t>(d->NextTabColumn(0)), ' ') + m[6].substr(1);
         }},
        {"entab",
         [](CTarnvaleDoc* d) { return new TEditorEntabCommand(d, Stream(6, 0, 7, 0)); },
         [](TLines& m, CTarnvaleDoc* d) { m[6] = "\t" + m[6].substr(static_cast<size_t>(d->NextTabColumn(0))); }},
        {"replace from a script",
         [](CTarnvaleDoc* d) { return new TEditorReplaceCommand(d, 4, "       REPLACED LINE."); },
         [](TLines& m, CTarnvaleDoc*) { m[4] = "       REPLACED LINE."; }},
        {"stream delete over lines",
         [](CTarnvaleDoc* d) { return new TEditorDeleteCommand(d, Stream(1, 3, 2, 2), nullptr, kCloseGap); },
         [](TLines& m, CTarnvaleDoc*) {
             m[1] = m[1].substr(0, 3) + m[2].substr(2);
             m.erase(m.begin() + 2);
         }},
    };
}

TLines Model()
{
    return {"       MOVE A TO B.", "       ADD 1 TO COUNTER.", "       SUBTRACT 2 FROM C.", "       IF X",
            "       DISPLAY 'Y'.", "       END-IF.", "\tPERFORM LOOP.", "       STOP RUN."};
}

TEST_F(EditCommandsLive, EveryCommandOnAnHpuxTextFileUndoesAndRedoes)
{
    CTarnvaleDoc* document = StartAndOpen(false, "/home/ann/prog.txt", Joined(Model()), "", "/home/ann/prog.txt");
    ASSERT_NE(document, nullptr);
    RunCases(document, Model(), CommonCases(), [this] { return ReadFile(fServer->root + "/home/ann/prog.txt"); }, 0);
}

TEST_F(EditCommandsLive, EveryCommandOnAnMpeCobolFileUndoesAndRedoes)
{
    CTarnvaleDoc* document =
        StartAndOpen(true, "/DEV/SRC/PAYROLL", Joined(Model(), 80), "language=2;reclen=80;format=f", "PAYROLL");
    ASSERT_NE(document, nullptr);
    RunCases(document, Model(), CommonCases(), [this] { return ReadFile(fServer->root + "/DEV/SRC/PAYROLL"); }, 80);
}

TEST_F(EditCommandsLive, EveryCommandOnALocalFileUndoesAndRedoes)
{
    char pattern[] = "/tmp/editcmd-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fFolder = pattern;
    const std::string path = fFolder + "/prog.cbl";
    std::ofstream(path, std::ios::binary) << Joined(Model());
    fLocal = new CWKLocalDoc;
    CEditError error;
    ASSERT_TRUE(fLocal->OnOpenDocument(path.c_str(), 0, 0, &error));
    RunCases(fLocal, Model(), CommonCases(), [&] { return ReadFile(path); }, 0);
}

// A line at the record width: a column insert that would pass it is refused by the host and the
// document reloads the host's lines; nothing changed.
TEST_F(EditCommandsLive, AColumnInsertPastTheRecordWidthChangesNothing)
{
    TLines model = Model();
    model[0] = std::string(80, 'A');
    CTarnvaleDoc* document =
        StartAndOpen(true, "/DEV/SRC/PAYROLL", Joined(model, 80), "reclen=80;format=f", "PAYROLL");
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(Current(document), model);
    Run(new TEditorInsertColumnCommand(document, 0, 1, -1, 3, "ZZ"));
    ASSERT_TRUE(AllCached(document));
    PumpMessagesUntil([] { return false; }, 200);
    ASSERT_TRUE(AllCached(document));
    EXPECT_FALSE(document->IsBusy());
    document->FileSave();
    ASSERT_TRUE(AllCached(document));
    EXPECT_EQ(ReadFile(fServer->root + "/DEV/SRC/PAYROLL"), Joined(Current(document), 80));
    EXPECT_EQ(Current(document)[0], model[0]);
}

// A script's insert is checked for the longest line also behind the last line.
TEST_F(EditCommandsLive, AnInsertedLineOverTheLimitIsRefusedEvenBehindTheLastLine)
{
    CTarnvaleDoc* document = StartAndOpen(false, "/home/ann/prog.txt", Joined(Model()), "", "/home/ann/prog.txt");
    ASSERT_NE(document, nullptr);
    CStringList lines;
    lines.AddTail(CString("short"));
    lines.AddTail(CString(std::string(8173, 'L').c_str()));
    TEditorInsertCommand behind(document, TRCAddress{static_cast<int32_t>(Model().size()), 0}, lines);
    CEditError error;
    EXPECT_FALSE(behind.IsValidCommand(error));
    EXPECT_EQ(error.GetErrorMessage().str(), "Line 2 of the insertion exceeds Yarlo's maximum line length.");
    TEditorInsertCommand fits(document, TRCAddress{static_cast<int32_t>(Model().size()), 0}, "tail");
    EXPECT_TRUE(fits.IsValidCommand(error));
}

} // namespace
