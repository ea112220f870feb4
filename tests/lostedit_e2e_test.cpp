// Line changes the host never answers or keeps refusing, typed into a window with its keyboard:
// the lines stay in the window and reach the host, a save or close that cannot hold them says so
// and does not report them kept, and a window whose lines the host will not take stays on its
// session and offers every line of the file, fetched from the host, as a local file. The stand-in
// host server injects each fault; the test clock is moved past the reply time-out instead of
// waiting for it.
#include "tests/menutesthelp.h"
#include "tests/hostwaitlive.h"

#include "app/tarnvaleapp.h"

#include "host/hostsaveas.h"
#include "host/procmon.h"
#include "platform/core/tickcount.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "view/docwindow.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

using namespace conntest;

namespace {

const char* const kLostFile = "/home/ann/lost.txt";
const char* const kLostName = "hostd: /home/ann/lost.txt";

class LostEditLive : public THostWaitTest {
protected:
    void SetUp() override
    {
        THostWaitTest::SetUp();
        UseOwnDataFolder();
        fRunProgressWindows = true;
    }

    bool Start(const std::string& content, const std::vector<std::string>& options)
    {
        return StartServer("lostedit-e2e-", false, {{kLostFile, content, ""}}, false, options);
    }
    std::string HostFile() const { return ReadFile(fServer->root + kLostFile); }
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
    // Every line change has its answer, nothing is kept back and the document takes commands.
    bool Settled(CTarnvaleDoc* document)
    {
        return Until([&] {
            return !fHostDocs.Alive(document) ||
                   (document->GetDocState() == kdsOpenOnRemote && !document->IsBusy() &&
                    document->fLineEditsOut.empty() && !document->fKeepingRefusedLines &&
                    !GetTarnvaleApp().CommandsPending());
        });
    }
    // Types the text at the start of the line with the view's keyboard, then leaves the line.
    static void TypeAt(TShownDocument& shown, long line, const char* text, bool newLine = false)
    {
        shown.document->SetSelectionTo(TRCAddress{static_cast<int32_t>(line), 0});
        QTest::keyClicks(shown.view->GetWidget(), text);
        if (newLine)
            QTest::keyClick(shown.view->GetWidget(), Qt::Key_Return);
        shown.document->EndTyping();
    }
    void Choose(const char* item) { ChooseMenuItem(fFrame, "&File", item, true); }
};

// The host never answers one line change; what reveals it differs: a save answered after more
// typing, a close, no answer at all within the reply time-out, or a save under a new name. Each
// time the user is told, nothing reports the change saved, the line stays in the window, goes to
// the host again, and the next save (or close) writes it.
TEST_F(LostEditLive, AnUnansweredChangeIsNeverReportedKeptAndReachesTheHost)
{
    // Replace requests 1, 4, 6 and 8 of the session are never answered (nor carried out).
    const std::vector<std::string> lines = Numbered(8, "line %d");
    ASSERT_TRUE(Start(Joined(lines), {"--silence", "7:1", "--silence", "7:4", "--silence", "7:6", "--silence", "7:8"}));
    enum TReveal { kMoreTypingThenSave, kClose, kTimeout, kSaveAs };
    struct TCase {
        const char* name;
        TReveal reveal;
        long line;
    } cases[] = {
        {"more typing, then save", kMoreTypingThenSave, 1},
        {"close", kClose, 2},
        {"reply time-out", kTimeout, 4},
        {"save as", kSaveAs, 5},
    };
    std::vector<std::string> expected = lines;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TShownDocument shown = OpenShown(kLostFile);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        fShown.clear();
        const std::string saved = HostFile();
        TypeAt(shown, c.line, "lost ");
        ASSERT_FALSE(document->fLineEditsOut.empty());
        std::vector<std::string> model = expected;
        model[static_cast<size_t>(c.line)] = "lost " + model[static_cast<size_t>(c.line)];
        fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK; };
        switch (c.reveal) {
        case kMoreTypingThenSave:
            TypeAt(shown, c.line + 2, "more ");
            model[static_cast<size_t>(c.line + 2)] = "more " + model[static_cast<size_t>(c.line + 2)];
            Choose("&Save");
            break;
        case kClose: Choose("&Close"); break;
        case kTimeout:
            // Nothing else goes to the host: keep-alives and time pass, then the time-out.
            QTest::qWait(100);
            EXPECT_TRUE(fShown.empty()) << AllShown();
            PassTheTimeout();
            break;
        case kSaveAs:
            // The Host Save As dialog filled in with the keyboard, then OK.
            fAnswer = [](const TModalRequest& r) {
                if (r.kind != TModalRequest::Dialog || !r.dialog || r.id != IDD_HOST_SAVE_AS)
                    return IDOK;
                CDialog* dialog = r.dialog;
                QTimer::singleShot(0, [dialog] {
                    auto* edit = qobject_cast<QLineEdit*>(dialog->GetDlgItem(IDC_HSA_FILENAME)->GetWidget());
                    QTest::mouseClick(edit, Qt::LeftButton);
                    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(edit, "other.txt");
                    QTest::mouseClick(dialog->GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
                });
                return r.run();
            };
            Choose("Save &As...");
            break;
        }
        ASSERT_TRUE(Until([&] { return AnyShown("The host did not answer a change to"); })) << AllShown();
        EXPECT_TRUE(AnyShown(kLostName)) << AllShown();
        // A save done without the line says so; the close waits for the line.
        std::vector<std::string> onHost = Lines(saved);
        if (c.reveal == kMoreTypingThenSave) {
            EXPECT_TRUE(AnyShown("The file was saved without it")) << AllShown();
            onHost = model;
            onHost[static_cast<size_t>(c.line)] = expected[static_cast<size_t>(c.line)];
        } else if (c.reveal == kClose) {
            EXPECT_TRUE(AnyShown("The file was not closed")) << AllShown();
        } else if (c.reveal == kSaveAs) {
            EXPECT_TRUE(AnyShown("The file was not saved")) << AllShown();
            EXPECT_FALSE(std::filesystem::exists(fServer->root + "/home/ann/other.txt"));
        }
        ASSERT_TRUE(Settled(document));
        ASSERT_TRUE(fHostDocs.Alive(document)) << "the window with the only copy of the line stays";
        EXPECT_TRUE(document->IsModified());
        EXPECT_FALSE(document->IsReadOnly());
        EXPECT_EQ(document->GetTitle(), kLostName);
        EXPECT_EQ(LinesOf(document), model);
        EXPECT_EQ(HostFile(), Joined(onHost));
        // The line went to the host again: a save (or the close) writes every line.
        fShown.clear();
        if (c.reveal == kClose) {
            Choose("&Close");
            ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); })) << AllShown();
        } else {
            Choose("&Save");
            ASSERT_TRUE(Settled(document));
            EXPECT_FALSE(document->IsModified()) << AllShown();
        }
        EXPECT_EQ(HostFile(), Joined(model));
        expected = model;
        if (fHostDocs.Alive(document)) {
            document->DoFileClose();
            ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); }));
        }
    }
}

// A script saves while the host has not answered the change typed before: the save does not
// keep the line, so the script's Save ends with an error and the script goes no further; the
// line stays in the window and the next save writes it.
TEST_F(LostEditLive, AScriptsSaveWithoutTheChangeEndsWithAnError)
{
    const std::vector<std::string> lines = Numbered(6, "line %d");
    ASSERT_TRUE(Start(Joined(lines), {"--silence", "7:1"}));
    TShownDocument shown = OpenShown(kLostFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    CTarnvaleApp& app = GetTarnvaleApp();
    TypeAt(shown, 1, "lost ");
    // The scripts' Application object and their manager, as start-up makes them.
    auto* application = new CAppProxyObject(&app);
    ASSERT_TRUE(application->InitTables());
    CScriptManager* previous = gScriptManager;
    auto* manager = new CScriptManager(application);
    gScriptManager = manager;
    const char* text = "d = YARLO.activefile;\nx = d.Save();\nd.Select(StartLine: 4, StartColumn: 1, EndLine: 4, EndColumn: 2);\n";
    CMemoryScriptLineSource source(text);
    auto* script = new CScript;
    ASSERT_FALSE(script->CompileFromLineSource(nullptr, &source).Error());
    script->Initialize();
    fShown.clear();
    app.RunTransientScript(script);
    const bool ended = Until([&] { return !gScriptManager->Running(); });
    EXPECT_TRUE(ended) << AllShown();
    if (!ended)
        gScriptManager->AbortScript();
    gScriptManager = previous;
    delete manager;
    delete script;
    application->Release();
    EXPECT_NE(document->GetSelection().fStart.line, 3) << "the script went on after its Save";
    ASSERT_TRUE(Until([&] { return AnyShown("The host did not answer a change to"); })) << AllShown();
    ASSERT_TRUE(Settled(document));
    EXPECT_TRUE(document->IsModified());
    std::vector<std::string> model = lines;
    model[1] = "lost " + model[1];
    EXPECT_EQ(LinesOf(document), model);
    EXPECT_EQ(HostFile(), Joined(lines));
    Choose("&Save");
    ASSERT_TRUE(Settled(document));
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(HostFile(), Joined(model));
}

// The host refuses a change, and the same lines sent again once more: the window stays on its
// session, editable, and sends them again; a further change and a save give the host every line.
TEST_F(LostEditLive, TwoRefusalsThenAnEditAndASaveGiveTheHostEveryLine)
{
    const std::vector<std::string> lines = Numbered(8, "line %d");
    ASSERT_TRUE(Start(Joined(lines), {"--fail", "7:17:2"}));
    TShownDocument shown = OpenShown(kLostFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    fShown.clear();
    TypeAt(shown, 2, "kept ");
    ASSERT_TRUE(Until([&] { return fShown.size() >= 2; })) << AllShown();
    ASSERT_TRUE(Settled(document));
    EXPECT_TRUE(AnyShown("The host refused a change to " + std::string(kLostName) + ": ")) << AllShown();
    EXPECT_FALSE(AnyShown("read-only")) << AllShown();
    EXPECT_FALSE(document->IsReadOnly());
    EXPECT_FALSE(document->IsDisconnected());
    EXPECT_EQ(document->GetTitle(), kLostName);
    std::vector<std::string> model = lines;
    model[2] = "kept " + model[2];
    EXPECT_EQ(LinesOf(document), model);
    TypeAt(shown, 5, "more ");
    model[5] = "more " + model[5];
    Choose("&Save");
    ASSERT_TRUE(Settled(document));
    EXPECT_FALSE(document->IsModified()) << AllShown();
    EXPECT_EQ(HostFile(), Joined(model));
}

// A file far bigger than the window's cache; the host refuses a change that adds a line every
// time it is sent. The window stays on its live session, read-only, and says what happened; a
// save is refused with a message; closing offers a local copy, which holds every line of the
// file: the kept lines from the window, all the others fetched from the host.
TEST_F(LostEditLive, AWindowTheHostWillNotTakeOffersACopyWithEveryLine)
{
    const long count = 60000;
    const std::vector<std::string> lines = Numbered(count, "line %d of a file far bigger than the cache");
    ASSERT_TRUE(Start(Joined(lines), {"--fail", "7:17"}));
    TShownDocument shown = OpenShown(kLostFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    fShown.clear();
    TypeAt(shown, 3, "kept", true);
    ASSERT_TRUE(Until([&] { return document->IsReadOnly() != FALSE && !GetTarnvaleApp().CommandsPending(); }))
        << AllShown();
    ASSERT_TRUE(Until([&] { return document->GetDocState() == kdsOpenOnRemote && !document->IsBusy(); }));
    EXPECT_TRUE(AnyShown("The host refused a change to " + std::string(kLostName))) << AllShown();
    EXPECT_TRUE(AnyShown("read-only")) << AllShown();
    EXPECT_FALSE(document->IsDisconnected());
    EXPECT_EQ(document->GetTitle(), kLostName);
    EXPECT_NE(GetTarnvaleApp().FindConnection("hostd"), nullptr);
    std::vector<std::string> model = lines;
    model.insert(model.begin() + 4, model[3]);
    model[3] = "kept";
    EXPECT_EQ(document->GetLineCount(), count + 1);
    // The window holds only a small part of the file.
    long held = 0;
    for (long i = 0; i < document->GetLineCount(); ++i)
        held += document->GetLineReference(i) != nullptr;
    EXPECT_LT(held, count / 4);

    // Saving would keep the host's copy without the line: refused, with a message.
    fShown.clear();
    Choose("&Save");
    ASSERT_TRUE(Until([&] { return AnyShown("cannot be saved on the host"); })) << AllShown();
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(HostFile(), Joined(lines));

    // Close: the text goes to a local file with every line; the host's copy is left as it was.
    fShown.clear();
    fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK; };
    Choose("&Close");
    ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); }, 60000)) << AllShown();
    EXPECT_TRUE(AnyShown("as a local file?")) << AllShown();
    EXPECT_FALSE(AnyShown("connection was lost")) << AllShown();
    EXPECT_FALSE(AnyShown("did not hold these lines")) << AllShown();
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(fDataFolder + "/Recovered"))
        copies.push_back(entry.path().string());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0], fDataFolder + "/Recovered/lost.txt");
    EXPECT_TRUE(AnyShown("saved in the local file " + copies[0])) << AllShown();
    const std::string copy = ReadFile(copies[0]);
    EXPECT_EQ(copy.size(), Joined(model).size());
    EXPECT_TRUE(copy == Joined(model));
    EXPECT_EQ(HostFile(), Joined(lines));
}

} // namespace
