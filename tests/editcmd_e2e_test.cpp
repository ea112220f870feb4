// The editing commands on an HP-UX text file and an MPE fixed-record COBOL file served by the
// stand-in host, and on a local file: delete and cut of streams and of rectangles that reach past
// line ends, column insert and shift, entab and detab, replace from a script, the document width,
// tab stops and guide columns; each undone and redone, and the saved bytes (and the attributes
// the host keeps) compared with the expected ones.
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include "documents/cacheman.h"
#include "documents/clipmgr.h"
#include "documents/cmdedit.h"
#include "documents/cmdqueue.h"
#include "documents/tarnldoc.h"
#include "foundation/tabbitmap.h"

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

TLines Model();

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
    // An MPE file of 80-byte records whose first record is full, opened; the model gets its lines.
    CTarnvaleDoc* OpenWithAFullFirstRecord(TLines& model)
    {
        model[0] = std::string(80, 'A');
        return StartAndOpen(true, "/DEV/SRC/PAYROLL", Joined(model, 80), "reclen=80;format=f", "PAYROLL");
    }
    // The model lines in a local file of a new folder, opened as fLocal (null when it fails); the
    // file's path.
    std::string OpenLocalModel()
    {
        char pattern[] = "/tmp/editcmd-e2e-XXXXXX";
        if (!mkdtemp(pattern))
            return "";
        fFolder = pattern;
        const std::string path = fFolder + "/prog.cbl";
        std::ofstream(path, std::ios::binary) << Joined(Model());
        fLocal = new CWKLocalDoc;
        CEditError error;
        if (!fLocal->OnOpenDocument(path.c_str(), 0, 0, &error)) {
            delete fLocal;
            fLocal = nullptr;
        }
        return path;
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
    const std::string path = OpenLocalModel();
    ASSERT_NE(fLocal, nullptr);
    RunCases(fLocal, Model(), CommonCases(), [&] { return ReadFile(path); }, 0);
}

// With the caret allowed past line ends, a delete or paste that starts past the end of a local
// line pads it with blanks up to its start; undo takes the blanks away again and the file is
// saved as it was.
TEST_F(EditCommandsLive, UndoOfALocalDeleteOrPasteStartingPastALineEndTakesBackThePadding)
{
    const std::string path = OpenLocalModel();
    ASSERT_NE(fLocal, nullptr);
    CTarnvaleApp& app = GetTarnvaleApp();
    const BOOL previous = app.fUndefinedCaretOK;
    app.fUndefinedCaretOK = TRUE;
    const TLines original = Model();   // line 3 is "       IF X", 11 characters
    struct TCase {
        const char* name;
        std::function<TEditorCommand*(CTarnvaleDoc*)> make;
        TLines done;
    };
    TLines deleted = original;
    deleted[3] = original[3] + std::string(9, ' ') + original[4].substr(3);
    deleted.erase(deleted.begin() + 4);
    // A paste at a caret past the end joins the text to the line without blanks.
    TLines pasted = original;
    pasted[3] = original[3] + "MOVE";
    TLines pastedOver = original;
    pastedOver[3] = original[3] + std::string(9, ' ') + "MOVE" + original[4].substr(3);
    pastedOver.erase(pastedOver.begin() + 4);
    const std::vector<TCase> cases = {
        {"delete into the next line",
         [](CTarnvaleDoc* d) { return new TEditorDeleteCommand(d, Stream(3, 20, 4, 3), nullptr, kCloseGap); }, deleted},
        {"paste at a caret", [](CTarnvaleDoc* d) { return new TEditorPasteCommand(d, Stream(3, 20, 3, 20), nullptr); },
         pasted},
        {"paste over a range into the next line",
         [](CTarnvaleDoc* d) { return new TEditorPasteCommand(d, Stream(3, 20, 4, 3), nullptr); }, pastedOver},
    };
    Run(new TEditorCopyCommand(fLocal, Stream(0, 7, 0, 11), nullptr, kKeepTabs));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.make(fLocal));
        EXPECT_EQ(Current(fLocal), c.done);
        app.CommandQueue().Undo(fLocal);
        EXPECT_EQ(Current(fLocal), original);
        Save(fLocal);
        EXPECT_EQ(ReadFile(path), Joined(original));
        // Redo pads again.
        app.CommandQueue().Redo(fLocal);
        EXPECT_EQ(Current(fLocal), c.done);
        app.CommandQueue().Undo(fLocal);
        EXPECT_EQ(Current(fLocal), original);
    }
    app.fUndefinedCaretOK = previous;
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

// A line at the record width: a column insert that would pass it is refused by the host and the
// document reloads the host's lines; nothing changed.
TEST_F(EditCommandsLive, AColumnInsertPastTheRecordWidthChangesNothing)
{
    TLines model = Model();
    CTarnvaleDoc* document = OpenWithAFullFirstRecord(model);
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

// A column insert the host refuses without changing a line leaves the history, and only it: the
// tab stop set while the host had not answered yet stays undoable.
TEST_F(EditCommandsLive, ARefusedColumnInsertTakesOnlyItselfOutOfTheHistory)
{
    TLines model = Model();
    CTarnvaleDoc* document = OpenWithAFullFirstRecord(model);
    ASSERT_NE(document, nullptr);
    CTarnvaleApp& app = GetTarnvaleApp();
    auto* insert = new TEditorInsertColumnCommand(document, 0, 1, -1, 3, "ZZ");
    app.PerformCommand(insert);
    ASSERT_EQ(document->NextUndoCommand(), insert);
    auto* tab = new TEditorManageTabCommand(document, 6, 0, kTabSet);
    app.PerformCommand(tab);   // before the host has answered the insert
    ASSERT_EQ(document->NextUndoCommand(), tab);
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            app.DispatchCommand();
            return !fBoxes.texts.empty();
        },
        5000));
    ASSERT_TRUE(AllCached(document));
    EXPECT_NE(fBoxes.texts.front().find("No line has been modified"), std::string::npos) << fBoxes.texts.front();
    EXPECT_EQ(document->NextUndoCommand(), tab);
    EXPECT_TRUE(document->TabSet(6));
    app.CommandQueue().Undo(document);
    ASSERT_TRUE(PumpMessagesUntil([&] { return AllCached(document) && !document->TabSet(6); }, 5000));
    EXPECT_EQ(document->NextUndoCommand(), nullptr) << "the refused insert is not undone";
    EXPECT_EQ(Current(document), model);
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

// What the width and stop commands change: the document's width, tab stops and guide columns.
struct TStops {
    long width = 0;
    std::vector<unsigned char> tabs, guides;
    bool operator==(const TStops&) const = default;
};

TStops StopsOf(CTarnvaleDoc* document)
{
    TStops stops;
    stops.width = document->GetDocumentWidth();
    stops.tabs.assign(document->GetTabBitmap(), document->GetTabBitmap() + kTabBitmapBytes);
    stops.guides.assign(document->GetGuideBitmap(), document->GetGuideBitmap() + kTabBitmapBytes);
    return stops;
}

void Mark(std::vector<unsigned char>& bits, long column, bool on)
{
    const auto bit = static_cast<unsigned char>(0x80 >> (column % 8));
    bits[static_cast<size_t>(column / 8)] =
        static_cast<unsigned char>(on ? bits[static_cast<size_t>(column / 8)] | bit : bits[static_cast<size_t>(column / 8)] & ~bit);
}

struct TStopCase {
    const char* name;
    std::function<TEditorCommand*(CTarnvaleDoc*)> make;
    std::function<void(TStops&)> apply;
    const char* undoText;
};

std::vector<TStopCase> StopCases()
{
    return {
        {"width 40", [](CTarnvaleDoc* d) { return new TEditorSetDocWidthCommand(40, d); },
         [](TStops& s) { s.width = 40; }, "set width"},
        {"tab every 4", [](CTarnvaleDoc* d) { return new TEditorManageTabCommand(d, 4, 0, kTabEvery); },
         [](TStops& s) {
             for (long c = 4; c < kMaxDocumentWidth; c += 4)
                 Mark(s.tabs, c, true);
         },
         "set tab"},
        {"set tab at 6", [](CTarnvaleDoc* d) { return new TEditorManageTabCommand(d, 6, 0, kTabSet); },
         [](TStops& s) { Mark(s.tabs, 6, true); }, "set tab"},
        {"move tab 6 to 9", [](CTarnvaleDoc* d) { return new TEditorManageTabCommand(d, 6, 9, kTabMove); },
         [](TStops& s) {
             Mark(s.tabs, 6, false);
             Mark(s.tabs, 9, true);
         },
         "move tab"},
        {"clear tab at 9", [](CTarnvaleDoc* d) { return new TEditorManageTabCommand(d, 9, 0, kTabClear); },
         [](TStops& s) { Mark(s.tabs, 9, false); }, "clear tab"},
        {"clear all tabs", [](CTarnvaleDoc* d) { return new TEditorManageTabCommand(d, 0, 0, kTabClearAll); },
         [](TStops& s) { s.tabs.assign(kTabBitmapBytes, 0); }, "clear all tabs"},
        {"add guide at 10", [](CTarnvaleDoc* d) { return new TEditorManageGuidesCommand(d, 10, 0, kTabSet); },
         [](TStops& s) { Mark(s.guides, 10, true); }, "add guide"},
        {"move guide 10 to 20", [](CTarnvaleDoc* d) { return new TEditorManageGuidesCommand(d, 10, 20, kTabMove); },
         [](TStops& s) {
             Mark(s.guides, 10, false);
             Mark(s.guides, 20, true);
         },
         "move guide"},
        {"guides every 30", [](CTarnvaleDoc* d) { return new TEditorManageGuidesCommand(d, 30, 0, kTabEvery); },
         [](TStops& s) {
             for (long c = 30; c < kMaxDocumentWidth; c += 30)
                 Mark(s.guides, c, true);
         },
         "add guide"},
        {"remove guide at 20", [](CTarnvaleDoc* d) { return new TEditorManageGuidesCommand(d, 20, 0, kTabClear); },
         [](TStops& s) { Mark(s.guides, 20, false); }, "remove guide"},
        // Guides have no clear-all: the command changes nothing but can be undone.
        {"clear all guides", [](CTarnvaleDoc* d) { return new TEditorManageGuidesCommand(d, 0, 0, kTabClearAll); },
         [](TStops&) {}, ""},
    };
}

class StopCommandsLive : public EditCommandsLive {
protected:
    // The value of a key in the host's stored attributes of the file ("" when none).
    std::string Stored(const std::string& hostPath, const std::string& key)
    {
        std::istringstream in(ReadFile(fServer->root + "/.yarlo-hostd/attributes"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(hostPath + " ", 0) != 0)
                continue;
            const size_t at = line.find(key + "=", hostPath.size());
            if (at == std::string::npos)
                return "";
            const size_t from = at + key.size() + 1;
            return line.substr(from, line.find(';', from) - from);
        }
        return "";
    }
    // Waits until the host has stored the width (it writes its attributes after the reply).
    bool HostWidthIs(const std::string& hostPath, long width)
    {
        const std::string expected = std::to_string(width);
        PumpMessagesUntil([&] { return Stored(hostPath, "width") == expected; }, 5000);
        return Stored(hostPath, "width") == expected;
    }
    // Every case: run, undo and redo, with the document's stops and width (and the width the host
    // keeps) checked after each.
    void RunStopCases(CTarnvaleDoc* document, const std::string& hostPath)
    {
        for (const TStopCase& c : StopCases()) {
            SCOPED_TRACE(c.name);
            const TStops before = StopsOf(document);
            TStops after = before;
            c.apply(after);
            Run(c.make(document));
            ASSERT_TRUE(AllCached(document));
            EXPECT_EQ(StopsOf(document), after);
            ASSERT_NE(document->NextUndoCommand(), nullptr);
            EXPECT_EQ(std::string(document->NextUndoCommand()->GetBuzzword()), c.undoText);
            if (!hostPath.empty()) {
                EXPECT_TRUE(HostWidthIs(hostPath, after.width));
            }

            GetTarnvaleApp().CommandQueue().Undo(document);
            ASSERT_TRUE(AllCached(document));
            EXPECT_EQ(StopsOf(document), before);
            if (!hostPath.empty()) {
                EXPECT_TRUE(HostWidthIs(hostPath, before.width));
            }
            GetTarnvaleApp().CommandQueue().Redo(document);
            ASSERT_TRUE(AllCached(document));
            EXPECT_EQ(StopsOf(document), after);
        }
        EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
    }
};

TEST_F(StopCommandsLive, WidthTabsAndGuidesOfAnHpuxTextFileUndoAndRedo)
{
    const std::string path = "/home/ann/prog.txt";
    CTarnvaleDoc* document = StartAndOpen(false, path, Joined(Model()), "", path);
    ASSERT_NE(document, nullptr);
    RunStopCases(document, path);
}

TEST_F(StopCommandsLive, WidthTabsAndGuidesOfAnMpeCobolFileUndoAndRedo)
{
    CTarnvaleDoc* document =
        StartAndOpen(true, "/DEV/SRC/PAYROLL", Joined(Model(), 80), "language=2;reclen=80;format=f", "PAYROLL");
    ASSERT_NE(document, nullptr);
    RunStopCases(document, "/DEV/SRC/PAYROLL");
}

TEST_F(StopCommandsLive, WidthTabsAndGuidesOfALocalFileUndoAndRedo)
{
    const std::string path = OpenLocalModel();
    ASSERT_NE(fLocal, nullptr);
    RunStopCases(fLocal, "");
}

// A line as shown: tabs expanded to the document's tab stops.
std::string Expanded(CTarnvaleDoc* document, const std::string& line)
{
    std::string shown;
    for (char c : line) {
        if (c == '\t')
            shown.append(static_cast<size_t>(document->NextTabColumn(static_cast<long>(shown.size())) -
                                             static_cast<long>(shown.size())),
                         ' ');
        else
            shown.push_back(c);
    }
    return shown;
}

// Shift right and left by one tab interval after the tab stops were changed: the lines move by the
// new interval, and undo puts them back.
void ShiftByTabIntervalAfterStopEdits(CTarnvaleDoc* document)
{
    struct TCase {
        const char* name;
        std::function<TEditorCommand*(CTarnvaleDoc*)> stops;
        size_t interval;   // 0: not checked (a local document without stops has no interval)
    };
    const bool host = document->IsServerDocument();
    const TCase cases[] = {
        {"tab every 4", [](CTarnvaleDoc* d) { return new TEditorManageTabCommand(d, 4, 0, kTabEvery); }, 4},
        // Without stops the host shifts by its default interval.
        {"clear all tabs", [](CTarnvaleDoc* d) { return new TEditorManageTabCommand(d, 0, 0, kTabClearAll); },
         host ? 8u : 0u},
        {"tab every 3", [](CTarnvaleDoc* d) { return new TEditorManageTabCommand(d, 3, 0, kTabEvery); }, 3},
    };
    auto shown = [&] {
        TLines lines;
        for (long i = 1; i <= 3; ++i) {
            document->GetLinesIntoCache(i, 1, 1);
            const TCoreRorudLine* line = document->GetLineReference(i);
            lines.push_back(line ? Expanded(document, std::string(line->GetBytes(), static_cast<size_t>(line->GetLength())))
                                 : "<missing>");
        }
        return lines;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunCommand(c.stops(document));
        ASSERT_TRUE(AllLinesCached(document));
        if (c.interval == 0)
            continue;
        const TLines before = shown();
        TLines right = before;
        for (std::string& line : right)
            line.insert(0, c.interval, ' ');
        RunCommand(new TEditorShiftColumnCommand(document, 1, 3, -1, kShiftRight));
        ASSERT_TRUE(AllLinesCached(document));
        EXPECT_EQ(shown(), right);
        RunCommand(new TEditorShiftColumnCommand(document, 1, 3, -1, kShiftLeft));
        ASSERT_TRUE(AllLinesCached(document));
        EXPECT_EQ(shown(), before);
        GetTarnvaleApp().CommandQueue().Undo(document);
        ASSERT_TRUE(AllLinesCached(document));
        EXPECT_EQ(shown(), right);
        GetTarnvaleApp().CommandQueue().Undo(document);
        ASSERT_TRUE(AllLinesCached(document));
        EXPECT_EQ(shown(), before);
    }
}

TEST_F(StopCommandsLive, ShiftByATabIntervalFollowsTheEditedStopsOfAnHpuxTextFile)
{
    const std::string path = "/home/ann/prog.txt";
    CTarnvaleDoc* document = StartAndOpen(false, path, Joined(Model()), "", path);
    ASSERT_NE(document, nullptr);
    ShiftByTabIntervalAfterStopEdits(document);
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(StopCommandsLive, ShiftByATabIntervalFollowsTheEditedStopsOfALocalFile)
{
    OpenLocalModel();
    ASSERT_NE(fLocal, nullptr);
    ShiftByTabIntervalAfterStopEdits(fLocal);
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

// A width the document already has, or one beyond what it can hold, changes nothing and leaves
// nothing to undo.
TEST_F(StopCommandsLive, AWidthThatChangesNothingIsNotUndoable)
{
    const std::string path = "/home/ann/prog.txt";
    CTarnvaleDoc* document = StartAndOpen(false, path, Joined(Model()), "", path);
    ASSERT_NE(document, nullptr);
    const long width = document->GetDocumentWidth();
    for (long asked : {width, 0L, document->GetMaximumDocumentWidth() + 1}) {
        SCOPED_TRACE(asked);
        Run(new TEditorSetDocWidthCommand(asked, document));
        ASSERT_TRUE(AllCached(document));
        EXPECT_EQ(document->GetDocumentWidth(), width);
        EXPECT_EQ(document->NextUndoCommand(), nullptr);
    }
}

// Slow host replies: the width and a tab stop posted back to back while the first update is still
// on its way both land, and undo and redo wait for the host before they go.
TEST_F(StopCommandsLive, EditsPostedWhileTheHostIsSlowLandInOrder)
{
    const std::string path = "/home/ann/prog.txt";
    fServer = StartAnnServer("editcmd-e2e-", false, {{path, Joined(Model()), ""}}, {"--delay-ms", "150"});
    ASSERT_TRUE(fServer->port > 0 && LogInAndWait(fServer->port, false));
    CTarnvaleDoc* document = fHostDocs.Open(path);
    ASSERT_TRUE(fHostDocs.WaitUntilOpen(document) && AllCached(document));
    const TStops before = StopsOf(document);
    CTarnvaleApp& app = GetTarnvaleApp();
    app.PostCommand(new TEditorSetDocWidthCommand(60, document));
    app.DispatchCommand();
    EXPECT_TRUE(document->IsBusy());
    app.PostCommand(new TEditorManageTabCommand(document, 3, 0, kTabSet));
    app.DispatchCommand();
    // Undo while the host has not answered does nothing.
    app.CommandQueue().Undo(document);
    ASSERT_TRUE(AllCached(document));
    TStops after = before;
    after.width = 60;
    Mark(after.tabs, 3, true);
    EXPECT_EQ(StopsOf(document), after);
    EXPECT_TRUE(HostWidthIs(path, 60));

    // The document is free at the first of the replies: wait for the last.
    ASSERT_TRUE(PumpMessagesUntil([&] { return AllCached(document) && StopsOf(document) == after; }, 5000));
    app.CommandQueue().Undo(document);   // the tab stop
    ASSERT_TRUE(PumpMessagesUntil([&] { return AllCached(document) && !document->TabSet(3); }, 5000));
    app.CommandQueue().Undo(document);   // the width
    ASSERT_TRUE(PumpMessagesUntil([&] { return AllCached(document) && StopsOf(document) == before; }, 5000));
    EXPECT_TRUE(HostWidthIs(path, before.width));
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

} // namespace
