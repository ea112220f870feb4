// Local documents from open to reopen: files of each line-end kind are opened, typed into,
// deleted from, searched and replaced in (plain, regular expressions with groups and with empty
// matches), the replace undone and redone, saved, closed and opened again, and the bytes on disk
// compared. A save that cannot write keeps the document open and the file whole.
#include "documents/tarnldoc.h"

#include "platform/ui/dlgtesthelp.h"
#include "app/mainfrm.h"
#include "app/tarnvaleapp.h"
#include "documents/cmdtyping.h"
#include "documents/cmdedit.h"
#include "documents/cmdqueue.h"
#include "documents/clipmgr.h"
#include "documents/cmdsearch.h"
#include "documents/findall.h"
#include "documents/doctmpl.h"
#include "text/linegroup.h"
#include "documents/hostdocfixture.h"
#include "documents/decorator.h"
#include "view/docwindow.h"
#include "view/tarnevw.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/msgbox.h"
#include "script/scriptrecord.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace conntest;

namespace {

CSelectionDescriptor Stream(int32_t l1, int32_t c1, int32_t l2, int32_t c2)
{
    return CSelectionDescriptor(TRCAddress{l1, c1}, TRCAddress{l2, c2}, CSelectionDescriptor::kStreamSelection);
}

class LocalDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        char pattern[] = "/tmp/localdoc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        std::string command = "chattr -i '" + fFolder + "' 2>/dev/null; chmod -R u+w '" + fFolder + "'; rm -rf '" + fFolder + "'";
        (void)!system(command.c_str());
        ResetApplication();
    }
    std::string Write(const std::string& name, const std::string& content)
    {
        std::string path = fFolder + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static CWKLocalDoc* Open(const std::string& path)
    {
        auto* document = new CWKLocalDoc;
        CEditError error;
        if (!document->OnOpenDocument(path.c_str(), 0, 0, &error)) {
            ADD_FAILURE() << "open failed: " << error.fReadyText.GetString();
            delete document;
            return nullptr;
        }
        return document;
    }
    static std::vector<std::string> Lines(CWKLocalDoc* document)
    {
        std::vector<std::string> lines;
        for (long i = 0; i < document->GetLineCount(); ++i) {
            const TCoreRorudLine* line = document->GetLineReference(i);
            lines.push_back(line ? std::string(line->GetBytes(), static_cast<size_t>(line->GetLength())) : "<missing>");
        }
        return lines;
    }
    // Types the keys at (line, column), or over the selection when one is given ('\b' is Backspace,
    // '\x7f' Delete); returns the typing command (kept by the application's queue).
    static TEditorTypingCommand* Type(CWKLocalDoc* document, int32_t line, int32_t column, const std::string& keys,
                                      const CSelectionDescriptor* over = nullptr)
    {
        document->EndTyping();
        if (over)
            document->SetSelectionTo(*over, nullptr);
        else
            document->SetSelectionTo(TRCAddress{line, column});
        TEditorTypingCommand* typing = nullptr;
        for (char c : keys) {
            TEditorTypingCommand* command = document->GetCurrentTypingCommand();
            if (!command) {
                const CSelectionDescriptor caret = document->GetSelection();
                command = document->BeginTyping(caret, caret.fStart, nullptr);
            }
            if (!command) {
                ADD_FAILURE() << "typing refused";
                return nullptr;
            }
            typing = command;
            if (c == '\b')
                command->Backspace(1);
            else if (c == '\x7f')
                command->FwdDelete(1);
            else
                command->AddCharacter(c == '\n' ? 13 : c, 1);
        }
        document->EndTyping();
        return typing;
    }
    static std::unique_ptr<TEditorSearchCommand> Replace(const char* search, const char* replacement, bool regex)
    {
        auto command = std::make_unique<TEditorSearchCommand>();
        command->fSearchText = search;
        command->fReplaceText = replacement;
        command->fRegularExpression = regex;
        command->fReplaceMode = TRUE;
        command->UndoLineGroup() = new TUndoLineGroup;
        return command;
    }

    TBoxRecorder fBoxes;
    std::string fFolder;
};

TEST_F(LocalDocument, EditSearchReplaceSaveAndReopenForEachLineEnd)
{
    struct Case {
        const char* name;
        const char* end;
        bool endsWithTerminator;
    } cases[] = {{"lf.txt", "\n", true}, {"crlf.txt", "\r\n", true}, {"cr.txt", "\r", true}, {"none.txt", "\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string e = c.end;
        std::string path =
            Write(c.name, "alpha one" + e + "beta two" + e + "gamma three" + e + "delta four" + (c.endsWithTerminator ? e : ""));
        CWKLocalDoc* document = Open(path);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->GetLineCount(), 4);
        const std::vector<std::string> original{"alpha one", "beta two", "gamma three", "delta four"};

        // Typing with a line break and a correction, undone and redone, then a stream delete across lines.
        TEditorTypingCommand* typing = Type(document, 1, 4, "!\nnew\bw");
        ASSERT_NE(typing, nullptr);
        const std::vector<std::string> typed{"alpha one", "beta!", "new two", "gamma three", "delta four"};
        EXPECT_EQ(Lines(document), typed);
        typing->UndoIt();
        EXPECT_EQ(Lines(document), original);
        EXPECT_EQ(document->GetEditor()->GetCurrentLineCount(), 4);
        typing->RedoIt();
        EXPECT_EQ(Lines(document), typed);
        EXPECT_EQ(document->GetEditor()->GetCurrentLineCount(), 5);
        document->DeleteRange(3, 5, 4, 5, kSendToServer, kUpdateDisplay);
        EXPECT_EQ(Lines(document), (std::vector<std::string>{"alpha one", "beta!", "new two", "gamma four"}));
        EXPECT_EQ(document->GetEditor()->GetCurrentLineCount(), 4);

        // Plain replace, undone and redone.
        auto plain = Replace("a", "A", false);
        document->StartSearch(plain.get());
        EXPECT_EQ(document->fReplaceCount, 5);
        EXPECT_EQ(Lines(document), (std::vector<std::string>{"AlphA one", "betA!", "new two", "gAmmA four"}));
        document->UndoReplace(plain.get());
        EXPECT_EQ(Lines(document), (std::vector<std::string>{"alpha one", "beta!", "new two", "gamma four"}));
        document->RedoReplace(plain.get());
        EXPECT_EQ(Lines(document), (std::vector<std::string>{"AlphA one", "betA!", "new two", "gAmmA four"}));

        // A regular expression with a group, and one that matches empty everywhere.
        auto groups = Replace("(o)", "[\\1]", true);
        document->StartSearch(groups.get());
        EXPECT_EQ(Lines(document), (std::vector<std::string>{"AlphA [o]ne", "betA!", "new tw[o]", "gAmmA f[o]ur"}));
        auto empty = Replace("q*", "", true);
        document->StartSearch(empty.get());
        EXPECT_EQ(Lines(document), (std::vector<std::string>{"AlphA [o]ne", "betA!", "new tw[o]", "gAmmA f[o]ur"}));
        auto marks = Replace("z*", "-", true);
        document->StartSearch(marks.get());
        // An empty match is found before every character (none is tried behind the last).
        EXPECT_EQ(Lines(document)[1], "-b-e-t-A-!");
        document->UndoReplace(marks.get());
        EXPECT_EQ(Lines(document)[1], "betA!");
        // An anchored empty match replaced by nothing changes nothing and ends.
        auto strip = Replace("^ *", "", true);
        document->StartSearch(strip.get());
        EXPECT_EQ(Lines(document), (std::vector<std::string>{"AlphA [o]ne", "betA!", "new tw[o]", "gAmmA f[o]ur"}));
        EXPECT_TRUE(document->IsModified());

        // Saved, closed and opened again: the bytes carry the file's own line end.
        ASSERT_TRUE(document->OnSaveDocument(nullptr));
        EXPECT_FALSE(document->IsModified());
        EXPECT_EQ(document->DoFileClose(0, 0), 1);
        const std::string expected = "AlphA [o]ne" + e + "betA!" + e + "new tw[o]" + e + "gAmmA f[o]ur" + e;
        // (A last line without a line end was joined to the line before it, whose line end stays.)
        EXPECT_EQ(Read(path), expected);
        CWKLocalDoc* again = Open(path);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(Lines(again), (std::vector<std::string>{"AlphA [o]ne", "betA!", "new tw[o]", "gAmmA f[o]ur"}));
        EXPECT_EQ(again->GetLineTermType(), e == "\n" ? kLocalTermLF : e == "\r\n" ? kLocalTermCRLF : kLocalTermCR);
        again->OnCloseDocument();
    }
}

// Lines typed into a file take its line end; a file that has none yet takes the preference's
// (LF here, as on this system), as a new file does.
TEST_F(LocalDocument, TypedLinesTakeTheFilesLineEndOrThePreferencesWhenItHasNone)
{
    struct Case {
        const char* name;
        std::string content;
        int32_t line, column;
        std::string saved;
    } cases[] = {
        {"empty.txt", "", 0, 0, "x\ny\n"},
        {"one.txt", "abc", 0, 3, "abcx\ny\n"},
        {"crlf.txt", "a\r\n", 0, 1, "ax\r\ny\r\n"},
        {"cr.txt", "a\rb\r", 1, 1, "a\rbx\ry\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWKLocalDoc* document = Open(Write(c.name, c.content));
        ASSERT_NE(document, nullptr);
        ASSERT_NE(Type(document, c.line, c.column, "x\ny"), nullptr);
        ASSERT_TRUE(document->OnSaveDocument(nullptr));
        EXPECT_EQ(Read(fFolder + "/" + c.name), c.saved);
        EXPECT_EQ(document->DoFileClose(0, 0), 1);
    }
}

TEST_F(LocalDocument, SearchSelectsTheMatchOrReportsNotFound)
{
    std::string path = Write("find.txt", "one\ntwo three\nthree\n");
    CWKLocalDoc* document = Open(path);
    ASSERT_NE(document, nullptr);
    TEditorSearchCommand find;
    find.fSearchText = "three";
    find.fFirstLine = 0;
    document->StartSearch(&find);
    EXPECT_EQ(document->fLastFindLine, 1);
    EXPECT_EQ(document->fLastFindColumn, 4);
    EXPECT_EQ(document->GetSelection().fStart.line, 1);
    // The only match on the last line ends beyond the end column: not found.
    find.fFirstLine = 2;
    find.fLastLine = 2;
    find.fEndColumn = 3;
    fBoxes.texts.clear();
    document->StartSearch(&find);
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"String not found."});
    EXPECT_EQ(document->GetSelection().fStart.line, 1);
    document->OnCloseDocument();
}

TEST_F(LocalDocument, AReplaceThatWouldOverflowALineKeepsWhatItDid)
{
    std::string path = Write("wide.txt", std::string(8160, 'x') + "ababab\n");
    CWKLocalDoc* document = Open(path);
    ASSERT_NE(document, nullptr);
    document->fDocumentWidth = 8168;
    auto grow = Replace("ab", "abc", false);
    fBoxes.texts.clear();
    document->StartSearch(grow.get());
    EXPECT_EQ(document->fReplaceCount, 2);
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"Can't continue replacing because a line would overflow."});
    EXPECT_EQ(Lines(document)[0].substr(8160), "abcabcab");
    document->DoFileClose(1, 0);
}

// Replace all in a file that is read in several pieces, run to its end and stopped part-way by a
// line that would overflow: the save writes the replaced lines and every other line as it was.
TEST_F(LocalDocument, AReplaceAllAcrossALargeFileSavesExactlyWhatItReplaced)
{
    std::string content;
    for (int i = 0; i < 5000; ++i) {
        std::string line = "line " + std::to_string(i) + std::string(60 + i % 37, '.');
        if (i % 7 != 3)
            line.insert(static_cast<size_t>(i % 50), "ab");
        content += line + "\n";
    }
    struct Case {
        const char* name;
        int overflowLine;   // -1: none
    } cases[] = {{"to the end", -1}, {"stopped part-way", 2600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string original = content;
        std::string wide = std::string(8160, 'w') + "ababab";
        if (c.overflowLine >= 0) {
            size_t at = 0;
            for (int i = 0; i < c.overflowLine; ++i)
                at = original.find('\n', at) + 1;
            original.insert(at, wide + "\n");
        }
        std::string path = Write("large.txt", original);
        CWKLocalDoc* document = Open(path);
        ASSERT_NE(document, nullptr);
        document->fDocumentWidth = 8168;
        auto grow = Replace("ab", "abc", false);
        document->StartSearch(grow.get());

        // What plain string handling makes of it: every "ab" before the overflow, and two of the
        // wide line's three.
        std::string expected;
        long replaced = 0;
        bool stopped = false;
        std::istringstream lines(original);
        for (std::string line; std::getline(lines, line);) {
            if (!stopped && line == wide) {
                line = std::string(8160, 'w') + "abcabcab";
                replaced += 2;
                stopped = true;
            }
            for (size_t at = 0; !stopped && (at = line.find("ab", at)) != std::string::npos; at += 3, ++replaced)
                line.replace(at, 2, "abc");
            expected += line + "\n";
        }
        EXPECT_EQ(document->fReplaceCount, replaced);
        ASSERT_TRUE(document->OnSaveDocument(nullptr));
        EXPECT_TRUE(Read(path) == expected) << "the saved file differs";
        document->DoFileClose(1, 0);
    }
}

// Undo of a replace across many lines (its old lines fill several memory chunks): run to its end or
// stopped part-way by a line that would overflow, the undo puts every changed line back, the redo
// makes the same changes again, and a second undo saved writes the file as it was.
TEST_F(LocalDocument, UndoAndRedoOfAReplaceAllOverManyLinesRestoreEveryLine)
{
    const int count = 8000;
    const std::string wide = std::string(8162, 'w') + "AA";
    struct Case {
        const char* name;
        int overflowLine;   // -1: none
    } cases[] = {{"to the end", -1}, {"stopped part-way", 6000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> original;
        std::string content;
        for (int i = 0; i < count; ++i) {
            std::string line = i == c.overflowLine ? wide : "row " + std::to_string(i) + std::string(400 + i % 29, '.');
            if (i % 5 != 2 && i != c.overflowLine)
                line.insert(static_cast<size_t>(i % 40), i % 3 ? "A" : "A.A");
            original.push_back(line);
            content += line + "\n";
        }
        std::string path = Write("many.txt", content);
        CWKLocalDoc* document = Open(path);
        ASSERT_NE(document, nullptr);
        document->fDocumentWidth = 8166;
        auto grow = Replace("A", "<B>", false);
        fBoxes.texts.clear();
        document->StartSearch(grow.get());

        std::vector<std::string> replaced = original;
        long expectedCount = 0;
        for (int i = 0; i < count; ++i) {
            std::string& line = replaced[static_cast<size_t>(i)];
            if (i == c.overflowLine) {
                line = std::string(8162, 'w') + "<B>A";   // the second would overflow
                ++expectedCount;
                break;
            }
            for (size_t at = 0; (at = line.find('A', at)) != std::string::npos; at += 3, ++expectedCount)
                line.replace(at, 1, "<B>");
        }
        // The file's lines as the editor holds them (the document's view of them is read once).
        auto fileLines = [&] {
            std::vector<std::string> lines;
            TLocalFileEditor* editor = document->GetEditor();
            for (int32_t i = 0; i < editor->GetCurrentLineCount(); ++i) {
                const char* text = nullptr;
                int32_t length = 0;
                editor->GetLineReference(i, text, length);
                lines.emplace_back(text ? std::string(text, static_cast<size_t>(length)) : "<missing>");
            }
            return lines;
        };
        EXPECT_EQ(document->fReplaceCount, expectedCount);
        ASSERT_TRUE(fileLines() == replaced);
        document->UndoReplace(grow.get());
        ASSERT_TRUE(Lines(document) == original);
        document->RedoReplace(grow.get());
        ASSERT_TRUE(fileLines() == replaced);
        document->UndoReplace(grow.get());
        ASSERT_TRUE(fileLines() == original);
        ASSERT_TRUE(document->OnSaveDocument(nullptr));
        EXPECT_TRUE(Read(path) == content) << "the saved file differs";
        document->DoFileClose(1, 0);
    }
}

// A replace over more lines than the document's line cache holds: the document shows the new text
// on every line, at the start, in the middle and at the end of the range, and the old text after the
// undo.
TEST_F(LocalDocument, AReplaceOverMoreLinesThanTheCacheHoldsShowsEveryLineChanged)
{
    const long count = 30000;
    std::string content;
    for (long i = 0; i < count; ++i)
        content += std::to_string(i) + "A\n";
    CWKLocalDoc* document = Open(Write("cached.txt", content));
    ASSERT_NE(document, nullptr);
    auto replace = Replace("A", "B", false);
    document->StartSearch(replace.get());
    ASSERT_EQ(document->fReplaceCount, count);
    const long samples[] = {0, 1, 2, count / 2, count - 12001, count - 12000, count - 2, count - 1};
    auto shown = [&](long line) {
        const TCoreRorudLine* text = document->GetLineReference(line);
        return text ? std::string(text->GetBytes(), static_cast<size_t>(text->GetLength())) : "<missing>";
    };
    for (long line : samples)
        EXPECT_EQ(shown(line), std::to_string(line) + "B") << line;
    document->UndoReplace(replace.get());
    for (long line : samples)
        EXPECT_EQ(shown(line), std::to_string(line) + "A") << line;
    document->DoFileClose(1, 0);
}

TEST_F(LocalDocument, AFailedSaveKeepsTheDocumentOpenAndTheFileWhole)
{
    std::string path = Write("keep.txt", "original\n");
    CWKLocalDoc* document = Open(path);
    ASSERT_NE(document, nullptr);
    Type(document, 0, 0, "changed ");
    ASSERT_EQ(chmod(fFolder.c_str(), 0555), 0);
    if (access(fFolder.c_str(), W_OK) == 0) {
        int handle = open(fFolder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool immutable = handle >= 0 && ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0);
        if (handle >= 0)
            close(handle);
        if (!immutable) {
            document->DoFileClose(1, 0);
            GTEST_SKIP() << "cannot make a folder read-only here";
        }
    }
    // The close saves first; the save fails, so the document stays, modified, with its text.
    EXPECT_EQ(document->DoFileClose(0, 0), 0);
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(Lines(document), std::vector<std::string>{"changed original"});
    EXPECT_EQ(Read(path), "original\n");
    EXPECT_NE(GetTarnvaleApp().GetLastError(TRUE).fType, yeNoError);
    std::string command = "chattr -i '" + fFolder + "' 2>/dev/null; chmod u+w '" + fFolder + "'";
    (void)!system(command.c_str());
    EXPECT_EQ(document->DoFileClose(0, 0), 1);
    EXPECT_EQ(Read(path), "changed original\n");
}

TEST_F(LocalDocument, ANewDocumentIsSavedAsAFileAndRevertedToIt)
{
    auto* document = new CWKLocalDoc;
    ASSERT_TRUE(document->OnNewDocument("", FALSE));
    EXPECT_TRUE(document->IsNewFile());
    document->InsertLineAfter(-1, "first", 5);
    document->InsertLineAfter(0, "second", 6);
    EXPECT_EQ(document->GetLineCount(), 2);
    document->SetLineTermType(kLocalTermLF);
    const std::string path = fFolder + "/new.cbl";
    ASSERT_TRUE(document->OnSaveDocument(path.c_str()));
    EXPECT_FALSE(document->IsNewFile());
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(Read(path), "first\nsecond\n");
    char real[PATH_MAX];
    ASSERT_NE(realpath(path.c_str(), real), nullptr);
    EXPECT_EQ(std::string(document->GetActualFilename()), real);
    // Edits after the save are dropped by a revert.
    document->DeleteRange(0, 0, 1, 0, kSendToServer, kUpdateDisplay);
    EXPECT_EQ(Lines(document), std::vector<std::string>{"second"});
    document->DoRevert();
    EXPECT_EQ(Lines(document), (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(document->DoFileClose(0, 0), 1);
}

// Answers message boxes and file dialogs in turn, as the user would, and records what was shown:
// a message box's text, or "file dialog: NAME" with the name it started at.
class TUserAnswers {
public:
    TUserAnswers()
    {
        fPrevious = SetModalResponder([this](const TModalRequest& request) {
            if (request.kind == TModalRequest::FileDialog) {
                shown.push_back("file dialog: " + std::string(request.path ? request.path->GetString() : ""));
                if (paths.empty() || paths.front().empty()) {
                    if (!paths.empty())
                        paths.erase(paths.begin());
                    return IDCANCEL;
                }
                *request.path = paths.front().c_str();
                paths.erase(paths.begin());
                return IDOK;
            }
            shown.push_back(request.text.GetString());
            if (buttons.empty())
                return IDOK;
            const int answer = buttons.front();
            buttons.erase(buttons.begin());
            return answer;
        });
    }
    ~TUserAnswers() { SetModalResponder(fPrevious); }
    std::vector<int> buttons;          // answers to message boxes, in turn (then OK)
    std::vector<std::string> paths;    // answers to file dialogs: a path, or "" for Cancel
    std::vector<std::string> shown;

private:
    TModalResponder fPrevious;
};

TEST_F(LocalDocument, TypingOverASelectionIsUndoneAndRedoneInTheFile)
{
    std::string path = Write("sel.txt", "alpha one\nbeta two\ngamma\n");
    CWKLocalDoc* document = Open(path);
    ASSERT_NE(document, nullptr);
    const CSelectionDescriptor over(TRCAddress{0, 6}, TRCAddress{1, 5}, CSelectionDescriptor::kStreamSelection);
    TEditorTypingCommand* typing = Type(document, 0, 6, "X\nY", &over);
    ASSERT_NE(typing, nullptr);
    const std::vector<std::string> typed{"alpha X", "Ytwo", "gamma"};
    EXPECT_EQ(Lines(document), typed);
    typing->UndoIt();
    EXPECT_EQ(Lines(document), (std::vector<std::string>{"alpha one", "beta two", "gamma"}));
    // The file holds what the document shows: saved and read back.
    ASSERT_TRUE(document->OnSaveDocument(nullptr));
    EXPECT_EQ(Read(path), "alpha one\nbeta two\ngamma\n");
    typing->RedoIt();
    EXPECT_EQ(Lines(document), typed);
    ASSERT_TRUE(document->OnSaveDocument(nullptr));
    EXPECT_EQ(Read(path), "alpha X\nYtwo\ngamma\n");
    EXPECT_EQ(document->DoFileClose(0, 0), 1);
}

TEST_F(LocalDocument, SaveAsAsksForTheNameAndACancelledDialogSavesNothing)
{
    TUserAnswers user;
    auto* document = new CWKLocalDoc;
    ASSERT_TRUE(document->OnNewDocument("", FALSE));
    document->SetTitle("Untitled1");
    document->InsertLineAfter(-1, "       IDENTIFICATION DIVISION.", 31);
    document->SetLineTermType(kLocalTermLF);
    const std::string path = fFolder + "/saved.cbl";
    // Save of a new document asks for a name; Cancel leaves it new, modified and unwritten.
    user.paths = {""};
    document->FileSave();
    EXPECT_EQ(user.shown, std::vector<std::string>{"file dialog: Untitled1"});
    EXPECT_TRUE(document->IsNewFile());
    EXPECT_TRUE(document->IsModified());
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // The name given is where the file goes.
    user.shown.clear();
    user.paths = {path};
    document->FileSave();
    EXPECT_EQ(user.shown, std::vector<std::string>{"file dialog: Untitled1"});
    EXPECT_FALSE(document->IsNewFile());
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(Read(path), "       IDENTIFICATION DIVISION.\n");
    // Save As of a saved document starts at its file; a save into a folder that is not there
    // fails, and the document keeps its file and its changes.
    document->InsertLineAfter(0, "       PROGRAM-ID. SAVED.", 25);
    user.shown.clear();
    user.paths = {fFolder + "/missing/other.cbl"};
    EXPECT_FALSE(document->SaveAsWithDialog());
    char real[PATH_MAX];
    ASSERT_NE(realpath(path.c_str(), real), nullptr);
    ASSERT_FALSE(user.shown.empty());
    EXPECT_EQ(user.shown[0], std::string("file dialog: ") + real);
    EXPECT_EQ(std::string(document->GetActualFilename()), real);
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(Read(path), "       IDENTIFICATION DIVISION.\n");
    EXPECT_EQ(document->DoFileClose(1, 0), 1);
}

TEST_F(LocalDocument, ClosingANewModifiedDocumentAsksAndKeepsItUntilItIsSavedOrDropped)
{
    TUserAnswers user;
    auto* document = new CWKLocalDoc;
    ASSERT_TRUE(document->OnNewDocument("", FALSE));
    document->SetTitle("Untitled2");
    document->InsertLineAfter(-1, "keep me", 7);
    // Yes, then Cancel in the file dialog: nothing is saved and the document stays.
    user.buttons = {IDYES};
    user.paths = {""};
    EXPECT_EQ(document->DoFileClose(0, 0), 0);
    EXPECT_EQ(user.shown, (std::vector<std::string>{"file dialog: Untitled2"}));
    user.shown.clear();
    document->DoFileClose();
    EXPECT_EQ(user.shown, (std::vector<std::string>{"Save changes to Untitled2?", "file dialog: Untitled2"}));
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(Lines(document), std::vector<std::string>{"keep me"});
    // Yes and a name: saved, then closed.
    user.shown.clear();
    user.buttons = {IDYES};
    const std::string path = fFolder + "/kept.txt";
    user.paths = {path};
    document->SetLineTermType(kLocalTermLF);
    document->DoFileClose();   // the document is gone now
    EXPECT_EQ(user.shown, (std::vector<std::string>{"Save changes to Untitled2?", "file dialog: Untitled2"}));
    EXPECT_EQ(Read(path), "keep me\n");
}

TEST_F(LocalDocument, ShiftAndDetabReportLinesThatDoNotFit)
{
    std::string path = Write("tabs.txt", "\tone\n" + std::string(8170, 'w') + "\tx\n  two\n");
    CWKLocalDoc* document = Open(path);
    ASSERT_NE(document, nullptr);
    GetTarnvaleApp().GetLastError(TRUE);
    document->DetabRange(0, 2);
    std::vector<std::string> lines = Lines(document);
    EXPECT_EQ(lines[0], "    one");
    EXPECT_EQ(lines[1].size(), 8172u);   // left as it was
    EXPECT_EQ(GetTarnvaleApp().GetLastError(TRUE).fType, yeColumnOperation);
    document->ShiftColumn(2, 2, 2, 0);
    EXPECT_EQ(Lines(document)[2], "two");
    document->DoFileClose(1, 0);
}

// Lines a delete, a cut, a paste or typing over them took away come back with their own line ends
// when it is undone: a file of mixed line ends is saved byte for byte as it was, after the undo and again after a redo and a
// second undo, whether its lines are read by offsets or it was loaded whole. Keys that join two lines
// (Backspace at the start of a line, Delete at the end of one) are undone the same way, and an edit
// saves the same bytes as its redo: lines joined into one keep the first one's end.
TEST_F(LocalDocument, UndoOfADeleteCutPasteOrTypingPutsLinesBackWithTheirOwnLineEnds)
{
    const bool ownClipboard = gClipboardManager == nullptr;
    if (ownClipboard)
        gClipboardManager = new CClipboardManager;
    const std::string mixed = "a\r\nb\nc\rd";          // CR LF, LF, CR and a last line without one
    const std::string lf = "one\ntwo\r\nthree\nfour\n";  // an LF file with one CR LF line
    const std::string joined = "a\r\nb\nc";           // CR LF, LF and a last line without one
    enum Kind { kDelete, kCut, kPasteOver, kTypeOver, kKeys };
    struct Case {
        const char* name;
        std::string content;
        CSelectionDescriptor range;   // for kKeys the caret
        Kind kind;
        std::string redone;           // the bytes a save writes after the edit and after its redo
        const char* keys = nullptr;   // kKeys: typed at the caret ('\b' Backspace, '\x7f' Delete)
    } cases[] = {
        {"whole lines across mixed ends", mixed, Stream(0, 0, 3, 0), kDelete, "d"},
        {"mid line to mid line across mixed ends", mixed, Stream(0, 1, 2, 1), kDelete, "a\r\nd"},
        {"one line end, joining two lines", mixed, Stream(1, 1, 2, 0), kDelete, "a\r\nbc\nd"},
        {"the last line without an end, with the line before", mixed, Stream(2, 0, 4, 0), kDelete, "a\r\nb\n"},
        {"into the last line without an end", mixed, Stream(1, 1, 3, 1), kDelete, "a\r\nb\n"},
        {"the CR LF line of an LF file", lf, Stream(1, 0, 2, 0), kDelete, "one\nthree\nfour\n"},
        {"across the CR LF line of an LF file", lf, Stream(0, 2, 2, 3), kDelete, "onee\nfour\n"},
        {"a cut across the CR LF line of an LF file", lf, Stream(0, 0, 2, 2), kCut, "ree\nfour\n"},
        {"a cut of the last line without an end", mixed, Stream(2, 1, 3, 1), kCut, "a\r\nb\nc\r"},
        {"a paste over mixed ends", mixed, Stream(0, 1, 2, 1), kPasteOver, "aa\r\nd"},
        {"a paste over the CR LF line of an LF file", lf, Stream(1, 0, 2, 0), kPasteOver, "one\nonthree\nfour\n"},
        {"typing over mixed ends", mixed, Stream(0, 1, 2, 1), kTypeOver, "aX\r\nd"},
        {"backspace joining a CR LF line and an LF line", joined, Stream(1, 0, 1, 0), kKeys, "ab\r\nc", "\b"},
        {"backspace joining an LF line and the last line", joined, Stream(2, 0, 2, 0), kKeys, "a\r\nbc\n", "\b"},
        {"backspace after the CR LF line of an LF file", lf, Stream(2, 0, 2, 0), kKeys, "one\ntwothree\r\nfour\n", "\b"},
        {"backspace into the CR LF line of an LF file", lf, Stream(1, 0, 1, 0), kKeys, "onetwo\nthree\nfour\n", "\b"},
        {"typing taken back, then backspace over a line end", mixed, Stream(2, 0, 2, 0), kKeys, "a\r\nbc\nd", "X\b\b"},
        {"delete at the end of a CR LF line", joined, Stream(0, 1, 0, 1), kKeys, "ab\r\nc", "\x7f"},
        {"delete at the end of the line before the last", joined, Stream(1, 1, 1, 1), kKeys, "a\r\nbc\n", "\x7f"},
        {"typing, delete at the end of the CR LF line, typing", lf, Stream(1, 3, 1, 3), kKeys,
         "one\ntwoXYthree\r\nfour\n", "X\x7fY"},
        {"typing, two backspaces over a line end, typing", mixed, Stream(2, 0, 2, 0), kKeys, "a\r\nbYc\nd", "X\b\bY"},
        {"a backspace over a character, typing", lf, Stream(1, 2, 1, 2), kKeys, "one\ntZo\r\nthree\nfour\n", "\bZ"},
    };
    CTarnvaleApp& app = GetTarnvaleApp();
    for (int whole = 0; whole < 2; ++whole) {
        GetEditorApp().fLoadLocalFiles = whole;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (whole ? " (whole file)" : ""));
            const std::string path = Write("ends.txt", c.content);
            CWKLocalDoc* document = Open(path);
            ASSERT_NE(document, nullptr);
            ASSERT_EQ(document->GetEditor()->IsWholeFileMode(), whole != 0);
            const std::vector<std::string> original = Lines(document);
            // Typing is undone and redone as the typing tests above do, the commands as Edit > Undo
            // and Edit > Redo do.
            TEditorTypingCommand* typing = nullptr;
            auto undo = [&] { typing ? typing->UndoIt() : app.CommandQueue().Undo(document); };
            auto redo = [&] { typing ? typing->RedoIt() : app.CommandQueue().Redo(document); };
            auto edit = [&] {
                if (c.kind == kCut) {
                    RunCommand(new TEditorCutCommand(document, c.range, nullptr, kCloseGap, kKeepTabs));
                } else if (c.kind == kDelete) {
                    RunCommand(new TEditorDeleteCommand(document, c.range, nullptr, kCloseGap));
                } else if (c.kind == kTypeOver) {
                    typing = Type(document, 0, 0, "X", &c.range);
                } else if (c.kind == kKeys) {
                    typing = Type(document, c.range.fStart.line, c.range.fStart.column, c.keys);
                } else {
                    // The first two characters of the file are pasted over the range.
                    RunCommand(new TEditorCopyCommand(document, Stream(0, 0, 0, 2), nullptr, kKeepTabs));
                    RunCommand(new TEditorPasteCommand(document, c.range, nullptr));
                }
            };
            edit();
            if (c.kind == kTypeOver || c.kind == kKeys) {
                ASSERT_NE(typing, nullptr);
            }
            const std::vector<std::string> deleted = Lines(document);
            ASSERT_NE(deleted, original);

            // The document shows lines, and saving it writes bytes.
            auto savesAs = [&](const std::vector<std::string>& lines, const std::string& bytes) {
                EXPECT_EQ(Lines(document), lines);
                ASSERT_TRUE(document->OnSaveDocument(nullptr));
                EXPECT_EQ(Read(path), bytes);
            };

            // Undone and saved: the file as it was.
            undo();
            ASSERT_NO_FATAL_FAILURE(savesAs(original, c.content));

            // Redone, then undone again: the same bytes.
            redo();
            ASSERT_NO_FATAL_FAILURE(savesAs(deleted, c.redone));
            undo();
            ASSERT_NO_FATAL_FAILURE(savesAs(original, c.content));

            // The edit made again saves what its redo saved.
            edit();
            ASSERT_NO_FATAL_FAILURE(savesAs(deleted, c.redone));
            EXPECT_EQ(document->DoFileClose(0, 0), 1);
        }
    }
    GetEditorApp().fLoadLocalFiles = 0;
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
    if (ownClipboard) {
        delete gClipboardManager;
        gClipboardManager = nullptr;
    }
}

} // namespace

namespace {

// Keeps the records of a list include as text: "file NAME [error]" and "line N: TEXT".
class TRecordingHandler : public CFindAllEventHandler {
public:
    explicit TRecordingHandler(std::string folder) : fFolder(std::move(folder)) {}
    bool FileEncountered(CString path, long errorNumber, CString errorText) override
    {
        std::string p = path.GetString();
        if (p.compare(0, fFolder.size(), fFolder) == 0)
            p = p.substr(fFolder.size());
        records.push_back("file " + p + (errorNumber ? " error " + std::to_string(errorNumber) : ""));
        if (errorNumber)
            errorTexts.push_back(errorText.GetString());
        return true;
    }
    bool LineEncountered(const char* text, long length, long line, long) override
    {
        records.push_back("line " + std::to_string(line) + ": " + std::string(text, static_cast<size_t>(length)));
        if (onLine)
            onLine();
        return true;
    }
    CScriptRecord* GetFinalRecord() override { return nullptr; }
    std::vector<std::string> records;
    std::vector<std::string> errorTexts;
    std::function<void()> onLine;

private:
    std::string fFolder;
};

class LocalListInclude : public LocalDocument {
protected:
    void SetUp() override
    {
        LocalDocument::SetUp();
        char real[PATH_MAX];
        ASSERT_NE(realpath(fFolder.c_str(), real), nullptr);
        fReal = std::string(real) + "/";
        CTarnvaleDocTemplate*& slot = GetTarnvaleApp().fDocTemplates[1];
        if (!slot) {
            fOwnTemplate = std::make_unique<CLocalDocTemplate>();
            slot = fOwnTemplate.get();
        }
        fTemplate = slot;
    }
    void TearDown() override
    {
        SetModalResponder(fPreviousResponder);
        if (fOwnTemplate)
            GetTarnvaleApp().fDocTemplates[1] = nullptr;
        LocalDocument::TearDown();
    }
    // Message boxes are recorded; the progress monitor runs its own loop until the worker ends it.
    void RunMonitors()
    {
        fPreviousResponder = SetModalResponder([this](const TModalRequest& request) {
            if (request.kind == TModalRequest::Dialog && request.id == IDD_PROCESS_MONITOR) {
                auto* monitor = static_cast<CLocalFindAllProcessMonitor*>(request.dialog);
                monitorTitles.push_back(monitor->GetProcessTitle().GetString());
                if (onMonitor)
                    onMonitor(monitor);
                return request.run();
            }
            fBoxes.texts.push_back(request.text.GetString());
            return IDOK;
        });
    }
    CWKLocalDoc* OpenListed(const std::string& path)
    {
        CWKLocalDoc* document = Open(path);
        if (document)
            fTemplate->AddDocument(document);
        return document;
    }
    static std::unique_ptr<TEditorFindAllCommand> FindAll(const char* text, int option)
    {
        auto command = std::make_unique<TEditorFindAllCommand>();
        command->fSearchText = text;
        command->SetFindAllOption(option);
        return command;
    }

    std::string fReal;
    std::unique_ptr<CLocalDocTemplate> fOwnTemplate;
    CTarnvaleDocTemplate* fTemplate = nullptr;
    TModalResponder fPreviousResponder;
    std::vector<std::string> monitorTitles;
    std::function<void(CLocalFindAllProcessMonitor*)> onMonitor;
};

// A handler that holds the worker on a line until the test lets it go on.
class TGate {
public:
    // On the worker: tells the test it is here and waits (at most a while) to be let go.
    void Arrive()
    {
        std::unique_lock<std::mutex> lock(fLock);
        fArrived = true;
        fChanged.wait_for(lock, std::chrono::seconds(20), [this] { return fReleased; });
    }
    bool Arrived()
    {
        std::lock_guard<std::mutex> lock(fLock);
        return fArrived;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(fLock);
        fReleased = true;
        fChanged.notify_all();
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fArrived = false;
    bool fReleased = false;
};

// Calls then() on the user-interface thread, inside the monitor's loop, once the worker waits at
// the gate (and ready() holds).
void WhenArrived(TGate& gate, QTimer& poll, std::function<void()> then, std::function<bool()> ready = nullptr)
{
    QObject::connect(&poll, &QTimer::timeout, [&gate, &poll, then, ready] {
        if (!gate.Arrived() || (ready && !ready()))
            return;
        poll.stop();
        then();
    });
    poll.start(5);
}

// A list include stopped half-way: a file of 2,000 matching lines, and a handler that holds the
// worker at the third match until the test lets it go on.
std::string ManyMatches()
{
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "match " + std::to_string(i) + "\n";
    return lines;
}

// The worker a progress monitor runs.
struct TMonitorWorker : CLocalFindAllProcessMonitor {
    static TListIncludeThread* Of(CLocalFindAllProcessMonitor* monitor)
    {
        return (monitor->*&TMonitorWorker::fThread).get();
    }
};

struct THeldListInclude {
    explicit THeldListInclude(const std::string& folder) : handler(folder)
    {
        handler.onLine = [this] {
            if (handler.records.size() == 3)
                gate.Arrive();
        };
    }
    TGate gate;
    TRecordingHandler handler;
    QTimer poll;
};

TEST_F(LocalListInclude, FollowsTheFilesACobolSourceCopiesEachOnce)
{
    ASSERT_EQ(mkdir((fFolder + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((fFolder + "/sub/pipe.cpy").c_str(), 0644), 0);
    std::string main = Write("main.cbl",
                             "$INCLUDE copy1.cpy\n"
                             "       IDENTIFICATION DIVISION.\n"
                             "       PROGRAM-ID. SAMPLE.\n"
                             "       DATA DIVISION.\n"
                             "$include \"sub/copy2.cpy\"\n"
                             "       PROCEDURE DIVISION.\n"
                             "           DISPLAY \"MAIN\".\n");
    Write("copy1.cpy", "$INCLUDE copy1.cpy\n           DISPLAY \"ONE\".\n");
    Write("sub/copy2.cpy", "$include ../copy1.cpy\n"
                           "$include pipe.cpy\n"
                           "$include <missing.cpy>\n"
                           "           DISPLAY \"TWO\".\n"
                           "$include ../main.cbl\n");
    CWKLocalDoc* document = OpenListed(main);
    ASSERT_NE(document, nullptr);
    TRecordingHandler handler(fReal);
    auto command = FindAll("DISPLAY", 1);
    ASSERT_TRUE(document->DoScriptedListInclude(command.get(), &handler));
    EXPECT_EQ(handler.records, (std::vector<std::string>{
                                   "file main.cbl",
                                   "file copy1.cpy",
                                   "line 1:            DISPLAY \"ONE\".",
                                   "file sub/copy2.cpy",
                                   "file sub/pipe.cpy error " + std::to_string(EINVAL),
                                   "file sub/missing.cpy error " + std::to_string(ENOENT),
                                   "file sub/copy2.cpy",
                                   "line 3:            DISPLAY \"TWO\".",
                                   "file main.cbl",
                                   "line 6:            DISPLAY \"MAIN\".",
                               }));
    ASSERT_EQ(handler.errorTexts.size(), 2u);
    EXPECT_EQ(handler.errorTexts[1], "Unable to open the local file. No such file or directory.");
    document->OnCloseDocument();
}

TEST_F(LocalListInclude, AnOpenIncludedFileIsSearchedWithItsUnsavedChanges)
{
    std::string main = Write("prog.c", "#include \"defs.h\"\nint main() { return VALUE; }\n");
    std::string defs = Write("defs.h", "#define OTHER 1\n");
    CWKLocalDoc* included = OpenListed(defs);
    ASSERT_NE(included, nullptr);
    included->InsertLineAfter(0, "#define VALUE 2", 15);
    CWKLocalDoc* document = OpenListed(main);
    ASSERT_NE(document, nullptr);
    TRecordingHandler handler(fReal);
    auto command = FindAll("VALUE", 1);
    ASSERT_TRUE(document->DoScriptedListInclude(command.get(), &handler));
    EXPECT_EQ(handler.records, (std::vector<std::string>{"file prog.c", "file defs.h", "line 1: #define VALUE 2",
                                                         "file prog.c", "line 1: int main() { return VALUE; }"}));
    // Option 2 follows USE lines only; option 3 nothing.
    Write("setup.cmd", "echo VALUE\n");
    std::string job = Write("job.txt", "  use setup.cmd\nUSER x\n#include defs.h\n");
    CWKLocalDoc* jobDocument = OpenListed(job);
    ASSERT_NE(jobDocument, nullptr);
    TRecordingHandler useHandler(fReal);
    auto use = FindAll("VALUE", 2);
    ASSERT_TRUE(jobDocument->DoScriptedListInclude(use.get(), &useHandler));
    EXPECT_EQ(useHandler.records, (std::vector<std::string>{"file job.txt", "file setup.cmd", "line 0: echo VALUE"}));
    jobDocument->OnCloseDocument();
    included->DoFileClose(1, 0);
    document->OnCloseDocument();
}

TEST_F(LocalListInclude, ACancelInTheMonitorStopsTheWorkerBeforeTheCallReturns)
{
    CWKLocalDoc* document = OpenListed(Write("many.txt", ManyMatches()));
    ASSERT_NE(document, nullptr);
    RunMonitors();
    THeldListInclude held(fReal);
    TGate& gate = held.gate;
    TRecordingHandler& handler = held.handler;
    QTimer& poll = held.poll;
    bool grabbed = false;
    std::string windowTitle;
    onMonitor = [&](CLocalFindAllProcessMonitor* monitor) {
        // Shown at once, grabbed while the worker waits, then cancelled as the user would.
        monitor->SetShowDelay(0);
        WhenArrived(
            gate, poll,
            [&, monitor] {
                QWidget* w = monitor->GetWidget();
                windowTitle = w->windowTitle().toStdString();
                grabbed = w->grab().save(QString::fromStdString(DialogArtifactPath("local_findall_monitor.png")));
                monitor->ClickDlgItem(IDCANCEL);
                gate.Release();
            },
            [monitor] { return monitor->IsReady() && monitor->GetWidget() && monitor->GetWidget()->isVisible(); });
    };
    auto command = FindAll("match", 1);
    fBoxes.texts.clear();
    EXPECT_FALSE(document->DoScriptedListInclude(command.get(), &handler));
    EXPECT_TRUE(grabbed);
    EXPECT_EQ(monitorTitles, std::vector<std::string>{"Find All on " + std::string(document->GetUIName())});
    EXPECT_EQ(windowTitle, monitorTitles.front());
    // The worker stopped at the next line and is gone: nothing more reaches the handler.
    EXPECT_EQ(handler.records.size(), 3u);
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"Operation cancelled by user."});
    EXPECT_FALSE(CWKLocalDoc::ListIncludeRunning());
    EXPECT_FALSE(document->IsBusy());
    document->OnCloseDocument();
}

TEST_F(LocalListInclude, ClosingTheDocumentWhileItsListIncludeRunsStopsTheWorkerFirst)
{
    CWKLocalDoc* document = OpenListed(Write("many.txt", ManyMatches()));
    ASSERT_NE(document, nullptr);
    // Another open document whose view would want lines while the worker runs (lines far down,
    // which opening did not bring into the cache).
    std::string otherLines;
    for (int i = 0; i < 30000; ++i)
        otherLines.append(1, 'o').append(std::to_string(i)).append(1, '\n');
    CWKLocalDoc* other = OpenListed(Write("other.txt", otherLines));
    ASSERT_NE(other, nullptr);
    RunMonitors();
    THeldListInclude held(fReal);
    TGate& gate = held.gate;
    TRecordingHandler& handler = held.handler;
    QTimer& poll = held.poll;
    size_t recordsAtClose = 0;
    int linesForOther = -1;
    // Let go at the gate, the worker goes on only once the close has asked it to stop: the close
    // meets it running, however fast the machine runs it.
    std::atomic<TListIncludeThread*> worker{nullptr};
    handler.onLine = [&] {
        if (handler.records.size() != 3)
            return;
        gate.Arrive();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(worker.load() && worker.load()->StopRequested()) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    onMonitor = [&](CLocalFindAllProcessMonitor* monitor) {
        WhenArrived(gate, poll, [&, monitor] {
            // Lines not cached yet are not read from a file while the worker reads the files.
            linesForOther = other->GetLinesIntoCache(25000, 2, 1);
            worker = TMonitorWorker::Of(monitor);
            gate.Release();
            document->OnCloseDocument();
            recordsAtClose = handler.records.size();
        });
    };
    auto command = FindAll("match", 1);
    fBoxes.texts.clear();
    EXPECT_FALSE(document->DoScriptedListInclude(command.get(), &handler));
    EXPECT_EQ(linesForOther, 0);
    EXPECT_EQ(recordsAtClose, 3u);
    EXPECT_EQ(handler.records.size(), recordsAtClose);
    EXPECT_LT(handler.records.size(), 2001u);
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{});
    EXPECT_EQ(fTemplate->GetDocumentCount(), 1);
    EXPECT_FALSE(CWKLocalDoc::ListIncludeRunning());
    // Afterwards the other document has its lines again.
    EXPECT_EQ(other->GetLinesIntoCache(25000, 2, 1), 1);
    const TCoreRorudLine* line = other->GetLineReference(25001);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line->GetBytes(), static_cast<size_t>(line->GetLength())), "o25001");
    other->OnCloseDocument();
}

TEST_F(LocalListInclude, ADocumentClosedDuringItsScriptedFindAllIsNotTouchedOnceGone)
{
    CWKLocalDoc* document = OpenListed(Write("many.txt", ManyMatches()));
    ASSERT_NE(document, nullptr);
    RunMonitors();
    // The document is closed inside the progress monitor's loop, while the worker reads.
    onMonitor = [&](CLocalFindAllProcessMonitor*) { QTimer::singleShot(0, [&] { document->OnCloseDocument(); }); };
    auto command = FindAll("match", 1);
    fBoxes.texts.clear();
    document->DoScriptedListInclude(command.get());
    EXPECT_EQ(fTemplate->GetDocumentCount(), 0);
    EXPECT_FALSE(CWKLocalDoc::ListIncludeRunning());
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{});
}

TEST_F(LocalListInclude, AScriptedFindAllKeepsItsRecordAsTheDocumentsResult)
{
    std::string main = Write("main.cbl", "$INCLUDE copy1.cpy\n       DISPLAY \"MAIN\".\n");
    Write("copy1.cpy", "           DISPLAY \"ONE\".\n");
    CWKLocalDoc* document = OpenListed(main);
    ASSERT_NE(document, nullptr);
    RunMonitors();
    auto command = FindAll("DISPLAY", 1);
    document->DoScriptedListInclude(command.get());
    std::unique_ptr<CScriptRecord> result(document->TakeFindAllResult());
    ASSERT_NE(result, nullptr);
    // main.cbl, copy1.cpy, main.cbl again after the include.
    ASSERT_EQ(result->GetCount(), 3);
    EXPECT_EQ(monitorTitles.size(), 1u);
    EXPECT_FALSE(document->IsBusy());
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{});
    // An invalid pattern starts nothing and says why.
    auto invalid = FindAll("(", 1);
    invalid->fRegularExpression = TRUE;
    document->DoScriptedListInclude(invalid.get());
    EXPECT_EQ(fBoxes.texts, std::vector<std::string>{"Invalid search string"});
    EXPECT_EQ(monitorTitles.size(), 1u);
    document->OnCloseDocument();
}

TEST_F(LocalListInclude, AFileOpenTwiceIsShownOnceAndNamesCompareExactly)
{
    std::string path = Write("Same.txt", "x\n");
    Write("same.txt", "y\n");
    CWKLocalDoc* first = OpenListed(path);
    ASSERT_NE(first, nullptr);
    auto* second = new CWKLocalDoc;
    CEditError error;
    EXPECT_FALSE(second->OnOpenDocument(path.c_str(), 0, 0, &error));
    EXPECT_EQ(error.fType, yeNoError);
    EXPECT_FALSE(second->GetEditor()->IsOpen());
    delete second;
    CWKLocalDoc* other = OpenListed(fFolder + "/same.txt");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Lines(other), std::vector<std::string>{"y"});
    other->OnCloseDocument();
    first->OnCloseDocument();
}

} // namespace

namespace {

// A local file opened by the open command of the queue: a document window of the main frame
// (offscreen) shows its lines; a second open of the same file brings the first forward; a file
// that is not there is reported; closing the window with changes asks first.
class LocalDocumentWindow : public LocalDocument {
protected:
    void SetUp() override
    {
        LocalDocument::SetUp();
        CTarnvaleDocTemplate*& slot = GetTarnvaleApp().fDocTemplates[1];
        if (!slot) {
            fOwnTemplate = std::make_unique<CLocalDocTemplate>();
            slot = fOwnTemplate.get();
        }
        fTemplate = slot;
        fFrame = new CMainFrame;
        ASSERT_TRUE(fFrame->LoadFrame(0, WS_OVERLAPPEDWINDOW));
        fSavedMain = GetTarnvaleApp().m_pMainWnd;
        GetTarnvaleApp().m_pMainWnd = fFrame;
        fFrame->GetWidget()->resize(800, 500);
        fFrame->ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        GetTarnvaleApp().m_pMainWnd = fSavedMain;
        GetTarnvaleApp().fExiting = TRUE;   // the frame closes without asking
        fFrame->DestroyWindow();
        if (fOwnTemplate)
            GetTarnvaleApp().fDocTemplates[1] = nullptr;
        LocalDocument::TearDown();
    }
    // Posts the open command and runs the queue until it is done.
    void OpenThroughTheQueue(const std::string& path)
    {
        GetTarnvaleApp().PostCommand(new TEditorOpenLocalCommand(path.c_str(), 0, 0, 0, 0, 0));
        for (int i = 0; i < 10 && GetTarnvaleApp().DispatchCommand(); ++i) {
        }
    }
    static CTarnvaleView* ViewOf(CTarnvaleDoc* document)
    {
        POSITION pos = document->GetFirstViewPosition();
        return pos ? dynamic_cast<CTarnvaleView*>(document->GetNextView(pos)) : nullptr;
    }

    std::unique_ptr<CLocalDocTemplate> fOwnTemplate;
    CTarnvaleDocTemplate* fTemplate = nullptr;
    CMainFrame* fFrame = nullptr;
    CWnd* fSavedMain = nullptr;
};

TEST_F(LocalDocumentWindow, FileOpenLocalOpensTheChosenFileAndACancelOpensNothing)
{
    TUserAnswers user;
    const std::string path = Write("chosen.txt", "one\ntwo\n");
    user.paths = {"", path};   // first cancelled, then the file chosen
    GetTarnvaleApp().OnFileOpen();
    for (int i = 0; i < 10 && GetTarnvaleApp().DispatchCommand(); ++i) {
    }
    EXPECT_EQ(fTemplate->GetDocumentCount(), 0);
    GetTarnvaleApp().OnFileOpen();
    for (int i = 0; i < 10 && GetTarnvaleApp().DispatchCommand(); ++i) {
    }
    ASSERT_EQ(fTemplate->GetDocumentCount(), 1);
    POSITION at = fTemplate->GetFirstDocPosition();
    EXPECT_EQ(std::string(fTemplate->GetNextDoc(at)->GetPathName()), path);
    EXPECT_EQ(user.shown, (std::vector<std::string>{"file dialog: ", "file dialog: "}));
}

TEST_F(LocalDocumentWindow, OpenSelectionOpensTheFileTheSelectionOrTheWordAtTheCaretNames)
{
    TUserAnswers user;
    ASSERT_EQ(mkdir((fFolder + "/inc").c_str(), 0755), 0);
    const std::string first = Write("inc/first.cpy", "first\n");
    const std::string second = Write("second.cpy", "second\n");
    const std::string path = Write("main.txt", "copy inc/first.cpy here\nsecond.cpy\nUNKNOWN:/x/y\n");
    OpenThroughTheQueue(path);
    ASSERT_EQ(fTemplate->GetDocumentCount(), 1);
    POSITION at = fTemplate->GetFirstDocPosition();
    auto* document = dynamic_cast<CWKLocalDoc*>(fTemplate->GetNextDoc(at));
    ASSERT_NE(document, nullptr);
    CTarnvaleView* view = ViewOf(document);
    ASSERT_NE(view, nullptr);
    // Names without a folder are the document's neighbours, wherever the program runs.
    char started[PATH_MAX];
    ASSERT_NE(getcwd(started, sizeof started), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    auto stream = [](int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
        return CSelectionDescriptor(TRCAddress{l1, c1}, TRCAddress{l2, c2}, CSelectionDescriptor::kStreamSelection);
    };
    struct Case {
        const char* what;
        CSelectionDescriptor selection;   // a caret when empty
        const char* word;                 // the word the user pointed at
        bool busy;
        std::vector<std::string> open;    // documents afterwards, besides main.txt
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"two lines, no word", stream(0, 0, 1, 3), "", false, {}, {}},
        {"busy", stream(0, 5, 0, 18), "", true, {}, {}},
        {"a relative name selected", stream(0, 5, 0, 18), "", false, {first}, {}},
        {"the word at the caret", stream(1, 0, 1, 0), "second.cpy", false, {first, second}, {}},
        {"to the start of the next line", stream(1, 0, 2, 0), "", false, {first, second}, {}},
        {"no connection of that name: a local name", stream(2, 0, 2, 12), "", false, {first, second},
         {"Unable to open the local file. No such file or directory."}},
    };
    for (const Case& c : cases) {
        user.shown.clear();
        document->SetSelectionTo(TRCAddress{0, 0});
        document->SetSelectionTo(c.selection, nullptr);
        view->SetSelectionTo(c.selection);
        view->fVirtualSelection = c.word;   // as the context menu leaves it
        document->fBusy = c.busy ? TRUE : FALSE;
        EXPECT_TRUE(document->OnCmdMsg(32814, CN_COMMAND, nullptr, nullptr)) << c.what;
        document->fBusy = FALSE;
        for (int i = 0; i < 10 && GetTarnvaleApp().DispatchCommand(); ++i) {
        }
        std::vector<std::string> open;
        for (POSITION pos = fTemplate->GetFirstDocPosition(); pos;) {
            auto* each = dynamic_cast<CWKLocalDoc*>(fTemplate->GetNextDoc(pos));
            if (each && each != document)
                open.push_back(each->GetEditor()->GetFullPathname().GetString());
        }
        std::sort(open.begin(), open.end());
        std::vector<std::string> expected;
        for (const std::string& name : c.open) {
            char real[PATH_MAX];
            expected.push_back(realpath(name.c_str(), real) ? real : name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(open, expected) << c.what;
        EXPECT_EQ(user.shown, c.shown) << c.what;
    }
    ASSERT_EQ(chdir(started), 0);
}

TEST_F(LocalDocumentWindow, AnOpenedFileIsShownInItsWindowOnce)
{
    TUserAnswers user;
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "Line " + std::to_string(i) + " of the local file\r\n";
    const std::string path = Write("shown.txt", text);
    OpenThroughTheQueue(path);
    ASSERT_EQ(fTemplate->GetDocumentCount(), 1);
    POSITION at = fTemplate->GetFirstDocPosition();
    auto* document = dynamic_cast<CWKLocalDoc*>(fTemplate->GetNextDoc(at));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetLineCount(), 60);
    EXPECT_EQ(user.shown, std::vector<std::string>{});
    CTarnvaleView* view = ViewOf(document);
    ASSERT_NE(view, nullptr);
    auto* window = dynamic_cast<CTarnvaleDocWindow*>(view->GetParentFrame());
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->GetSafeHwnd(), nullptr);
    QWidget* frameWidget = window->GetWidget();
    EXPECT_EQ(frameWidget->windowTitle().toStdString(), std::string(document->GetTitle()));

    // The lines come from the file at once: the first screen is drawn in the first paint.
    document->SetSelectionTo(TRCAddress{2, 5});
    view->UpdateCaretPos(TRCAddress{2, 5});
    window->UpdateStatusBar();
    EXPECT_EQ(std::string(window->GetStatusBar().fLineText.GetText()), "Line 3 Col 6");
    const QImage shot = frameWidget->grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(DialogArtifactPath("local_document_window.png"))));
    ASSERT_GT(view->fScreenLineCount, 5);
    for (long line = 0; line < view->fScreenLineCount && line < 60; ++line)
        EXPECT_NE(document->GetLineReference(line), nullptr) << line;
    const QPoint viewAt = view->GetWidget()->mapTo(frameWidget, QPoint(0, 0));
    const CDecorator& scheme = *document->GetDecorator();
    const QRgb paper = qRgb(GetRValue(scheme.GetPaletteColor(kColorBackground)),
                            GetGValue(scheme.GetPaletteColor(kColorBackground)),
                            GetBValue(scheme.GetPaletteColor(kColorBackground)));
    // Ink in the cells of "Line" on row 0, none after the end of the text.
    auto inkIn = [&](long row, long column) {
        int ink = 0;
        for (int y = 0; y < view->fLineHeight; ++y)
            for (int x = 0; x < view->fHMI; ++x) {
                const int px = viewAt.x() + static_cast<int>(view->fTextLeft + column * view->fHMI) + x;
                const int py = viewAt.y() + static_cast<int>(view->fTextTop + row * view->fLineHeight) + y;
                if (shot.pixel(px, py) != paper)
                    ++ink;
            }
        return ink;
    };
    EXPECT_GT(inkIn(0, 0), 0) << "L of Line";
    EXPECT_GT(inkIn(5, 1), 0) << "i of Line";
    EXPECT_EQ(inkIn(0, 40), 0) << "behind the text";

    // Opening the same file again brings this document forward; no second one, no message.
    OpenThroughTheQueue(path);
    EXPECT_EQ(fTemplate->GetDocumentCount(), 1);
    EXPECT_EQ(user.shown, std::vector<std::string>{});
    // A file that is not there is reported, and nothing opens.
    OpenThroughTheQueue(fFolder + "/absent.txt");
    EXPECT_EQ(fTemplate->GetDocumentCount(), 1);
    EXPECT_EQ(user.shown, std::vector<std::string>{"Unable to open the local file. No such file or directory."});

    // Closing the window of a changed document asks; Cancel keeps it, No closes it unsaved.
    Type(document, 0, 0, ">> ");
    user.shown.clear();
    user.buttons = {IDCANCEL};
    window->SendMessage(WM_CLOSE);
    EXPECT_EQ(user.shown, std::vector<std::string>{"Save changes to " + std::string(document->GetTitle()) + "?"});
    ASSERT_EQ(fTemplate->GetDocumentCount(), 1);
    user.buttons = {IDNO};
    window->SendMessage(WM_CLOSE);
    EXPECT_EQ(fTemplate->GetDocumentCount(), 0);
    EXPECT_EQ(Read(path), text);
}

} // namespace
