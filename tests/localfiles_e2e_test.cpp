// Local files with the real start-up: a new file typed into and saved through the keys ends its
// lines as this system's files do and raises no internal-check alarm, a start removes the
// temporary file of a save that was killed, and nothing else, and Ctrl+S over a file another
// program added to since it was read asks before it overwrites it.
#include "app/apptesting.h"
#include "app/mainfrm.h"
#include "documents/doctmpl.h"
#include "text/localfed.h"
#include "documents/tarnldoc.h"
#include "foundation/icc.h"
#include "view/tarnevw.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A save that is killed while it writes its temporary file, as a crash or a kill -9 would.
class TKilledSave : public TLocalFileEditor {
public:
    TKilledSave() : TLocalFileEditor(8172) {}

protected:
    bool CopyTextToFile(int handle, char* staging, int32_t& fill, const char* text, int32_t length,
                        TLocalEditError& error) override
    {
        (void)staging, (void)fill, (void)error;
        (void)!write(handle, text, static_cast<size_t>(length));
        raise(SIGKILL);
        return false;
    }
};

class LocalFiles : public AppFixture {
protected:
    void TearDown() override
    {
        if (fStarted)
            fApp.ExitInstance();
        AppFixture::TearDown();
    }
    BOOL Start()
    {
        const char* args[] = {"tarnvale", "-n"};
        fApp.SetCommandLine(2, const_cast<char**>(args));
        fStarted = fApp.InitInstance();
        return fStarted;
    }
    CWKLocalDoc* FirstLocalDocument()
    {
        CTarnvaleDocTemplate* local = fApp.GetLocalDocTemplate();
        POSITION pos = local ? local->GetFirstDocPosition() : nullptr;
        return pos ? dynamic_cast<CWKLocalDoc*>(local->GetNextDoc(pos)) : nullptr;
    }

    CTarnvaleApp fApp;
    bool fStarted = false;
};

} // namespace

TEST_F(LocalFiles, ANewFileTypedAndSavedThroughTheKeysEndsItsLinesInLFWithoutAnAlarm)
{
    const std::string path = fTemp.Path() + "/hello.txt";
    std::vector<std::string> fileDialogs;
    TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::FileDialog) {
            fileDialogs.push_back(r.path ? r.path->GetString() : "");
            *r.path = path.c_str();
            return IDOK;
        }
        if (r.kind == TModalRequest::MessageBox)
            fShown.push_back(r.text.GetString());
        return r.kind == TModalRequest::Dialog ? IDCANCEL : IDOK;   // the tip of the day is closed
    });
    ASSERT_TRUE(Start());
    auto* frame = dynamic_cast<CMainFrame*>(fApp.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    frame->ShowWindow(SW_SHOW);
    frame->GetWidget()->activateWindow();
    QApplication::setActiveWindow(frame->GetWidget());
    QApplication::processEvents();
    frame->OnIdleUpdateCmdUI();

    // Ctrl+N: a new local file in a window of its own.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : frame->GetWidget(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(PumpMessagesUntil([&] {
        fApp.DispatchCommand();
        return FirstLocalDocument() != nullptr;
    }, 5000));
    CWKLocalDoc* document = FirstLocalDocument();
    ASSERT_TRUE(document->IsNewFile());
    POSITION pos = document->GetFirstViewPosition();
    auto* view = dynamic_cast<CTarnvaleView*>(document->GetNextView(pos));
    ASSERT_NE(view, nullptr);
    view->GetWidget()->setFocus();
    QApplication::processEvents();

    // Typed, then a second line, then Ctrl+S, which asks for the name.
    QTest::keyClicks(view->GetWidget(), "hello world");
    QTest::keyClick(view->GetWidget(), Qt::Key_Return);
    QTest::keyClicks(view->GetWidget(), "second");
    frame->OnIdleUpdateCmdUI();
    QTest::keyClick(view->GetWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(PumpMessagesUntil([&] {
        fApp.DispatchCommand();
        return !fileDialogs.empty() && !document->IsModified();
    }, 5000));
    EXPECT_EQ(ReadBytes(path), "hello world\nsecond\n");
    EXPECT_TRUE(fShown.empty()) << fShown.front();
    // The internal checks log nothing: the file and the document agreed all along.
    const std::string log = ReadBytes(ICC_GetLogFilename());
    EXPECT_EQ(log.find("out of sync"), std::string::npos) << log;
    SetModalResponder(previous);
}

TEST_F(LocalFiles, AStartRemovesTheTemporaryFileOfAKilledSaveAndNothingElse)
{
    const std::string folder = fTemp.Path() + "/work";
    const std::string notes = UserFolder() + "/SAVING";   // where the program notes its saves
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(UserFolder());
    const std::string path = folder + "/victim.txt";
    WriteBytes(path, "one\ntwo\nthree\n");

    // A save of the last run was killed while it wrote.
    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        TLocalFileEditor::SetSaveNotesFolder(notes);
        TKilledSave editor;
        if (editor.OpenFile(path.c_str(), kLocalReadWrite).IsError())
            _exit(1);
        editor.ReplaceLine(0, "ONE", 3, nullptr, nullptr);
        editor.SaveFile(nullptr, 0, 0);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::string> made = Entries(folder);
    ASSERT_EQ(made.size(), 2u);
    const std::string leftover = made[0] == "victim.txt" ? made[1] : made[0];
    ASSERT_EQ(leftover.compare(0, 2, "KS"), 0) << leftover;
    ASSERT_EQ(Entries(notes).size(), 1u);

    // Files that are not that save's: a look-alike of another program, one of the same pattern
    // no note names, one named by a note of a process that still runs, and a file that a note
    // of the dead process names but that is no temporary file of the file it saved.
    const std::string sameKind = "KSZZZZZZ" + leftover.substr(8);
    const std::string running = "KSYYYYYY" + leftover.substr(8);
    for (const std::string& name : {std::string("KSABCDEF.TMP"), sameKind, running, std::string("other.txt")})
        WriteBytes(folder + "/" + name, "not ours\n");
    auto note = [&](const std::string& name, const std::string& temporary) {
        WriteBytes(notes + "/" + name, folder + "/" + temporary + std::string(1, '\0') + path + std::string(1, '\0'));
    };
    note("1-1", running);                                   // pid 1 runs
    note(std::to_string(saver) + "-99", "other.txt");       // the dead saver's pid

    ASSERT_TRUE(Start());
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"KSABCDEF.TMP", running, sameKind, "other.txt", "victim.txt"}));
    for (const std::string& name : {std::string("KSABCDEF.TMP"), sameKind, running, std::string("other.txt")})
        EXPECT_EQ(ReadBytes(folder + "/" + name), "not ours\n") << name;
    EXPECT_EQ(ReadBytes(path), "one\ntwo\nthree\n");
    EXPECT_EQ(Entries(notes), std::vector<std::string>{"1-1"});
    EXPECT_TRUE(fShown.empty()) << fShown.front();
}

// Saves of files with two names (hard links) were killed while they wrote the new text over the
// files' own bytes, where the whole text waits beside the file under the name such a save gives
// it. The start names the text of a file that holds part of it, on standard error, and keeps it;
// the text of a file that holds it whole by then goes, as does every note.
TEST_F(LocalFiles, AStartNamesAndKeepsTheWholeTextOfASaveKilledWhileItWroteOverAFile)
{
    const std::string folder = fTemp.Path() + "/work";
    const std::string notes = UserFolder() + "/SAVING";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(UserFolder());
    const std::string oldText = "one\ntwo\nthree\n", newText = "ONE\nTWO\nthree\n";
    struct Linked {
        std::string path;
        std::string shown;      // what the file holds after the kill
        std::string finished;   // the whole text's name
    } files[] = {
        {folder + "/torn.txt", newText.substr(0, 6) + oldText.substr(6), ""},
        {folder + "/written.txt", newText, ""},
    };
    for (Linked& file : files) {
        WriteBytes(file.path, oldText);
        ASSERT_EQ(link(file.path.c_str(), (file.path + ".second").c_str()), 0);
        const std::vector<std::string> before = Entries(folder);
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            TLocalFileEditor::SetSaveNotesFolder(notes);
            TKilledSave editor;
            if (editor.OpenFile(file.path.c_str(), kLocalReadWrite).IsError())
                _exit(1);
            editor.SaveFile(nullptr, 0, 0);
            _exit(2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(saver, &status, 0), saver);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // Its temporary file as it is once the whole text is in it and the file's bytes are
        // being written over.
        std::vector<std::string> made;
        for (const std::string& name : Entries(folder))
            if (std::find(before.begin(), before.end(), name) == before.end())
                made.push_back(name);
        ASSERT_EQ(made.size(), 1u);
        ASSERT_EQ(made[0].substr(made[0].size() - 4), ".TMP");
        file.finished = made[0].substr(0, made[0].size() - 4) + ".NEW";
        ASSERT_EQ(rename((folder + "/" + made[0]).c_str(), (folder + "/" + file.finished).c_str()), 0);
        WriteBytes(folder + "/" + file.finished, newText);
        std::fstream(file.path, std::ios::binary | std::ios::in | std::ios::out) << file.shown;
        ASSERT_EQ(ReadBytes(file.path + ".second"), file.shown);
    }
    ASSERT_EQ(Entries(notes).size(), 2u);

    // Standard error, while the program starts.
    const std::string said = fTemp.Path() + "/stderr.txt";
    fflush(stderr);
    const int kept = dup(STDERR_FILENO);
    const int sink = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(sink, 0);
    dup2(sink, STDERR_FILENO);
    close(sink);
    const BOOL started = Start();
    fflush(stderr);
    dup2(kept, STDERR_FILENO);
    close(kept);
    ASSERT_TRUE(started);

    const std::string text = ReadBytes(said);
    const std::string torn = folder + "/" + files[0].finished;
    EXPECT_NE(text.find("The text of " + files[0].path + " was saved in the local file " + torn + "."),
              std::string::npos) << text;
    EXPECT_EQ(text.find(files[1].finished), std::string::npos) << text;
    EXPECT_EQ(ReadBytes(torn), newText);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{files[0].finished, "torn.txt", "torn.txt.second",
                                                         "written.txt", "written.txt.second"}));
    EXPECT_EQ(ReadBytes(files[0].path), files[0].shown);
    EXPECT_EQ(ReadBytes(files[1].path), newText);
    EXPECT_TRUE(Entries(notes).empty());
    EXPECT_TRUE(fShown.empty()) << fShown.front();
}

// A file another program adds lines to while the editor shows it (a log), then Ctrl+S: the save
// asks before it drops the added lines. Cancel writes nothing and keeps the document modified;
// OK writes the edited text.
TEST_F(LocalFiles, CtrlSOverAFileAddedToSinceItWasReadAsksBeforeOverwritingIt)
{
    const std::string path = fTemp.Path() + "/app.log";
    std::string original;
    for (int i = 0; i < 20; ++i)
        original += "entry " + std::to_string(i) + "\n";
    WriteBytes(path, original);
    std::vector<std::string> questions;
    int answer = IDCANCEL;
    TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::MessageBox) {
            fShown.push_back(r.text.GetString());
            if (r.text.Find("newer") >= 0) {
                questions.push_back(r.text.GetString());
                return answer;
            }
            return IDOK;
        }
        return r.kind == TModalRequest::Dialog ? IDCANCEL : IDOK;   // the tip of the day is closed
    });
    ASSERT_TRUE(Start());
    auto* frame = dynamic_cast<CMainFrame*>(fApp.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    frame->ShowWindow(SW_SHOW);
    QApplication::setActiveWindow(frame->GetWidget());
    auto* local = dynamic_cast<CLocalDocTemplate*>(fApp.GetLocalDocTemplate());
    ASSERT_NE(local, nullptr);
    ASSERT_NE(local->OpenDocumentFile(path.c_str(), 0, 0, FALSE, TRUE, FALSE), nullptr);
    CWKLocalDoc* document = FirstLocalDocument();
    ASSERT_NE(document, nullptr);
    POSITION pos = document->GetFirstViewPosition();
    auto* view = dynamic_cast<CTarnvaleView*>(document->GetNextView(pos));
    ASSERT_NE(view, nullptr);
    view->GetWidget()->setFocus();
    QApplication::processEvents();

    // Typed at the start of the first line, while another program appends to the file.
    QTest::keyClicks(view->GetWidget(), "new ");
    ASSERT_TRUE(document->IsModified());
    {
        std::ofstream log(path, std::ios::binary | std::ios::app);
        log << "appended by the logger\n";
    }
    const std::string grown = original + "appended by the logger\n";
    frame->OnIdleUpdateCmdUI();

    // Cancel: nothing written, the document still modified.
    QTest::keyClick(view->GetWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(PumpMessagesUntil([&] {
        fApp.DispatchCommand();
        return !questions.empty();
    }, 5000));
    EXPECT_EQ(questions[0], "Saved " + path + " is newer than current copy. Overwrite anyway?");
    EXPECT_EQ(ReadBytes(path), grown);
    EXPECT_TRUE(document->IsModified());

    // OK: the edited text is written.
    answer = IDOK;
    frame->OnIdleUpdateCmdUI();
    QTest::keyClick(view->GetWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(PumpMessagesUntil([&] {
        fApp.DispatchCommand();
        return questions.size() == 2 && !document->IsModified();
    }, 5000));
    EXPECT_EQ(ReadBytes(path), "new " + original);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(fShown.size(), 2u) << fShown.back();
    SetModalResponder(previous);
}
