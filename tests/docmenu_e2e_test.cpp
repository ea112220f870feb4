// The commands of a document's menus, sent through the main frame's command routing as a menu
// choice sends them, on a file of the stand-in host server and on a local file: each case looks
// at the outcome on the screen's selection, the clipboard, the file or the host command panel.
// Then the close command with its two flags: saving, dropping the changes, a host that answers
// late and a host that refuses the close.
#include "tests/viewtesthelp.h"

#include "app/apptesting.h"
#include "documents/clipmgr.h"
#include "documents/commands.h"
#include "documents/doctmpl.h"
#include "documents/finddlg.h"
#include "documents/tarnedoc.h"
#include "host/hostcmdpanel.h"
#include "host/ksvrconn.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/cmdui.h"
#include "resources/dialogs_edit.h"

#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace conntest;

namespace {

const char* const kMenuFile = "/home/ann/menu.txt";
const std::vector<std::string> kMenuLines = {
    "alpha /home/ann/other.txt", "beta one", "gamma", "beta two", "echo from-host", "delta",
};

CSelectionDescriptor Range(long startRow, long startColumn, long endRow, long endColumn)
{
    return CSelectionDescriptor(startRow, startColumn, endRow, endColumn, 0, -1);
}

std::string Describe(const CSelectionDescriptor& s)
{
    return std::to_string(s.fStart.line) + "," + std::to_string(s.fStart.column) + "-" + std::to_string(s.fEnd.line) +
           "," + std::to_string(s.fEnd.column);
}

// The find dialog serves every document of the process and keeps what was typed into it (the
// Replace case types into it): each test starts with the dialog as the program first makes it, and
// leaves it so for the next.
void MakeTheFindDialogAnew()
{
    delete CTarnvaleDoc::fgSearchDialog;
    CTarnvaleDoc::fgSearchDialog = new CSearchDialog;
}

class DocumentMenuLive : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        MakeTheFindDialogAnew();
        if (!gClipboardManager) {
            gClipboardManager = new CClipboardManager;
            gClipboardManager->Initialize(nullptr);
            fOwnClipboard = true;
        }
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            fShown.push_back(r.text.GetString());
            if (fAnswer)
                return fAnswer(r);
            return r.kind == TModalRequest::Dialog ? IDCANCEL : IDOK;
        });
    }
    void TearDown() override
    {
        fAnswer = nullptr;
        SetModalResponder(fPrevious);
        TDocWindowTest::TearDown();
        MakeTheFindDialogAnew();
        if (fOwnClipboard) {
            delete gClipboardManager;
            gClipboardManager = nullptr;
        }
    }

    bool Start(const std::vector<std::string>& options = {})
    {
        return StartServer("docmenu-e2e-", false,
                           {{kMenuFile, Joined(kMenuLines), ""}, {"/home/ann/other.txt", "other\n", ""}}, false, options);
    }
    std::string HostFile(const std::string& path) const { return ReadFile(fServer->root + path); }

    // Chooses the menu item: the main frame routes it to the active document's window.
    void Choose(UINT id) { fFrame->SendMessage(WM_COMMAND, id, 0); }
    // The item's state as the menu shows it.
    CCmdUI Item(UINT id)
    {
        CCmdUI ui;
        ui.m_nID = id;
        fFrame->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        return ui;
    }
    // Runs the posted commands until the document is gone or idle on the host.
    bool Settled(CTarnvaleDoc* document)
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        return PumpMessagesUntil(
            [&] {
                app.DispatchCommand();
                return !app.CommandsPending() &&
                       (!fHostDocs.Alive(document) || (document->GetDocState() == kdsOpenOnRemote &&
                                                       !document->IsBusy() && document->Quiescent()));
            },
            5000);
    }
    // Types the text at the position with the keyboard of the document's view.
    static void TypeAt(TShownDocument& shown, long line, long column, const char* text)
    {
        shown.document->SetSelectionTo(TRCAddress{static_cast<int32_t>(line), static_cast<int32_t>(column)});
        QTest::keyClicks(shown.view->GetWidget(), text);
        shown.document->EndTyping();
    }
    // Drops the document without saving and waits until it is gone.
    void Drop(CTarnvaleDoc* document)
    {
        if (!fHostDocs.Alive(document))
            return;
        fAnswer = nullptr;
        document->DoFileClose(1, 0);
        Settled(document);
    }

    // One menu choice: the selection first, what the user did before, the answers to the dialogs
    // and boxes it shows, and what the outcome must be.
    struct TCase {
        const char* name;
        UINT id;
        CSelectionDescriptor selection;
        std::function<void(TShownDocument&)> before;
        std::function<int(const TModalRequest&)> answer;
        std::function<void(TShownDocument&)> check;
    };
    // The commands that work the same on host and local documents.
    std::vector<TCase> CommonCases()
    {
        return {
            {"Select all", 32793, Range(2, 1, 2, 1), nullptr, nullptr,
             [](TShownDocument& s) { EXPECT_EQ(Describe(s.document->GetSelection()), "0,0-5,5"); }},
            {"Go to line", 32788, Range(0, 0, 0, 0), nullptr,
             [](const TModalRequest& r) {
                 if (r.id != IDD_GOTO_LINE || !r.dialog)
                     return IDCANCEL;
                 r.dialog->TypeDlgItemText(IDC_GOTO_NUMBER, "4");
                 return IDOK;
             },
             [](TShownDocument& s) { EXPECT_EQ(s.document->GetSelection().fStart.line, 3); }},
            {"Go to last position", 32787, Range(2, 0, 2, 5),
             [this](TShownDocument& s) {
                 Choose(32786);   // Save position
                 s.document->SetSelectionTo(TRCAddress{5, 1});
                 EXPECT_TRUE(Item(32787).fEnabled);
             },
             nullptr,
             [this](TShownDocument& s) {
                 EXPECT_EQ(Describe(s.document->GetSelection()), "2,0-2,5");
                 EXPECT_FALSE(Item(32787).fEnabled);   // the stack is empty again
             }},
            {"Exchange position", 32827, Range(1, 0, 1, 4),
             [this](TShownDocument& s) {
                 Choose(32786);
                 s.document->SetSelectionTo(TRCAddress{5, 0});
             },
             nullptr,
             [](TShownDocument& s) {
                 EXPECT_EQ(Describe(s.document->GetSelection()), "1,0-1,4");
                 CSelectionDescriptor top;
                 ASSERT_TRUE(s.document->GetTopOfSelectionStack(&top));
                 EXPECT_EQ(Describe(top), "5,0-5,0");
             }},
            {"Select to saved position", 32883, Range(1, 2, 1, 2),
             [this](TShownDocument& s) {
                 Choose(32786);
                 s.document->SetSelectionTo(TRCAddress{3, 4});
             },
             nullptr, [](TShownDocument& s) { EXPECT_EQ(Describe(s.document->GetSelection()), "1,2-3,4"); }},
            {"Show invisibles", 32851, Range(0, 0, 0, 0), nullptr, nullptr,
             [this](TShownDocument& s) {
                 EXPECT_TRUE(s.document->KShowInvisibles());
                 EXPECT_EQ(Item(32851).fChecked, 1);
             }},
            {"Copy pathname", 32871, Range(0, 0, 0, 0), [](TShownDocument&) { sysclip::SetText("before"); }, nullptr,
             [](TShownDocument& s) {
                 std::string text;
                 ASSERT_TRUE(sysclip::GetText(text));
                 EXPECT_EQ(text, std::string(s.document->GetActualFilename()));
                 EXPECT_NE(text.find("menu.txt"), std::string::npos);
             }},
            {"Find previous selection", 32825, Range(3, 0, 3, 4),
             [this](TShownDocument&) {
                 EXPECT_EQ(std::string(Item(32825).fText), "Fi&nd previous \"beta\"\tCtrl+Shift+H");
             },
             nullptr, [](TShownDocument& s) { EXPECT_EQ(Describe(s.document->GetSelection()), "1,0-1,4"); }},
            {"Replace", 57641, Range(0, 0, 0, 0), nullptr,
             [](const TModalRequest& r) {
                 if (r.id != IDD_SEARCH || !r.dialog)
                     return IDOK;   // the count of replacements
                 EXPECT_EQ(std::string(r.dialog->GetDlgItemText(IDC_SEARCH_FORWARD)), "&Replace");
                 r.dialog->TypeDlgItemText(IDC_SEARCH_TEXT, "beta");
                 r.dialog->TypeDlgItemText(IDC_SEARCH_REPLACE_TEXT, "BETA");
                 r.dialog->ClickDlgItem(IDC_ENTIRE_FILE);
                 return IDC_SEARCH_FORWARD;
             },
             [](TShownDocument& s) {
                 ASSERT_TRUE(AllLinesCached(s.document));
                 EXPECT_EQ(LineOf(s.document, 1), "BETA one");
                 EXPECT_EQ(LineOf(s.document, 3), "BETA two");
                 EXPECT_EQ(LineOf(s.document, 0), kMenuLines[0]);
             }},
        };
    }
    // Chooses the case's command in the shown document and checks its outcome.
    void RunCase(const TCase& c, TShownDocument& shown)
    {
        CTarnvaleDoc* document = shown.document;
        document->SetSelectionTo(c.selection, nullptr);
        if (c.before)
            c.before(shown);
        ASSERT_TRUE(Settled(document));
        EXPECT_TRUE(Item(c.id).fEnabled);
        fAnswer = c.answer;
        Choose(c.id);
        ASSERT_TRUE(Settled(document));
        c.check(shown);
        fAnswer = nullptr;
    }

    TModalResponder fPrevious;
    bool fOwnClipboard = false;
    std::vector<std::string> fShown;
    std::function<int(const TModalRequest&)> fAnswer;
};

// One item of a menu opened the way the menu bar opens it: its text without the mnemonic and
// whether it can be chosen.
struct TMenuItem {
    std::string text;
    bool enabled;
    bool operator==(const TMenuItem&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TMenuItem& item)
{
    return out << item.text << (item.enabled ? "" : " (grey)");
}

std::vector<TMenuItem> Items(QMenu* menu)
{
    std::vector<TMenuItem> items;
    if (!menu)
        return items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            items.push_back({action->text().remove('&').toStdString(), action->isEnabled()});
    return items;
}

// Opens the top menu of the main frame by its title; the submenu of that title in it when one
// is named.
QMenu* OpenMenu(CMainFrame* frame, const char* title, const char* submenu = nullptr)
{
    QMenu* menu = nullptr;
    for (QAction* action : frame->GetQMenuBar()->actions())
        if (action->text() == QLatin1String(title))
            menu = action->menu();
    if (!menu)
        return nullptr;
    Q_EMIT menu->aboutToShow();
    if (!submenu)
        return menu;
    for (QAction* action : menu->actions())
        if (action->text() == QLatin1String(submenu) && action->menu()) {
            Q_EMIT action->menu()->aboutToShow();
            return action->menu();
        }
    return nullptr;
}

// The Column submenu and the Text menu as the user finds them on the active document.
std::vector<TMenuItem> ColumnAndTabItems(CMainFrame* frame)
{
    // The idle pass puts up the menu bar of the document windows.
    frame->OnIdleUpdateCmdUI();
    std::vector<TMenuItem> items = Items(OpenMenu(frame, "&Edit", "C&olumn"));
    for (const TMenuItem& item : Items(OpenMenu(frame, "&Text")))
        items.push_back(item);
    return items;
}

std::vector<TMenuItem> Expected(bool del, bool ins, bool shift, const char* detab, bool detabOn, const char* entab,
                                bool entabOn, bool shiftTabs)
{
    return {{"Delete...", del},   {"Insert...", ins},    {"Shift...", shift},      {detab, detabOn},
            {entab, entabOn},     {"Shift left", shiftTabs}, {"Shift right", shiftTabs}};
}

// The column and tab commands of the Edit and Text menus, opened on the document in each state
// a user meets: their texts follow the selection and their enabling follows the document; while
// the document waits for the host nothing there can be chosen.
TEST_F(DocumentMenuLive, TheColumnAndTabCommandsFollowTheSelectionAndAreGreyWhileTheDocumentIsBusy)
{
    ASSERT_TRUE(Start());
    TShownDocument shown = OpenShown(kMenuFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    ASSERT_TRUE(Settled(document));
    struct TCase {
        const char* name;
        CSelectionDescriptor selection;
        std::function<void()> before;
        std::vector<TMenuItem> expected;
    };
    const std::vector<TCase> cases = {
        {"caret", Range(1, 2, 1, 2), nullptr,
         Expected(true, true, true, "Detab file", true, "Entab file", true, true)},
        {"lines selected", Range(1, 0, 3, 2), nullptr,
         Expected(true, true, true, "Detab selected lines", true, "Entab selected lines", true, true)},
        {"rectangle", CSelectionDescriptor(1, 2, 3, 5, 2, 5), nullptr,
         Expected(true, true, true, "Detab selected lines", true, "Entab selected lines", true, false)},
        {"tabs typed as blanks", Range(1, 2, 1, 2), [document] { document->fConvertTabsToSpaces = TRUE; },
         Expected(true, true, true, "Detab file", true, "Entab", false, true)},
        // A width change sent to the host and not answered yet.
        {"waiting for the host", Range(1, 2, 1, 2), [document] { document->SetDocumentWidth(60); },
         Expected(false, false, false, "Detab", false, "Entab", false, false)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        document->SetSelectionTo(c.selection, nullptr);
        if (c.before)
            c.before();
        EXPECT_EQ(ColumnAndTabItems(fFrame), c.expected);
        document->fConvertTabsToSpaces = FALSE;
        ASSERT_TRUE(Settled(document));
    }
    EXPECT_EQ(document->GetDocumentWidth(), 60);
    Drop(document);
}

// A host that offers only some column operations: the others stay grey.
TEST_F(DocumentMenuLive, TheColumnAndTabCommandsFollowTheHostsCapabilities)
{
    // Bits 0 (delete) and 2 (shift) only: no insert, no detab, no entab.
    ASSERT_TRUE(Start({"--capability", "106=5"}));
    TShownDocument shown = OpenShown(kMenuFile);
    ASSERT_NE(shown.document, nullptr);
    ASSERT_TRUE(Settled(shown.document));
    shown.document->SetSelectionTo(Range(1, 2, 1, 2), nullptr);
    EXPECT_EQ(ColumnAndTabItems(fFrame), Expected(true, false, true, "Detab", false, "Entab", false, true));
    Drop(shown.document);
}

// Each command of the document's menus, chosen from a fresh copy of the same file.
TEST_F(DocumentMenuLive, EachMenuCommandDoesItsWork)
{
    ASSERT_TRUE(Start({"--allow-commands"}));
    const std::string original = Joined(kMenuLines);
    std::vector<TCase> cases = CommonCases();
    const TCase hostOnly[] = {
        {"Revert", 32794, Range(0, 0, 0, 0), [](TShownDocument& s) { TypeAt(s, 1, 0, "changed "); },
         [](const TModalRequest& r) { return r.id == IDD_REVERT_CONFIRM ? IDOK : IDCANCEL; },
         [&](TShownDocument& s) {
             EXPECT_FALSE(s.document->IsModified());
             // The lines come back from the host.
             ASSERT_TRUE(AllLinesCached(s.document));
             EXPECT_EQ(LineOf(s.document, 1), "beta one");
             EXPECT_EQ(HostFile(kMenuFile), original);
         }},
        {"Copy special to the local clipboard", 32870, Range(1, 0, 1, 8),
         [](TShownDocument&) { sysclip::SetText("before"); },
         [](const TModalRequest& r) {
             if (r.id != IDD_COPY_SPECIAL || !r.dialog)
                 return IDCANCEL;
             r.dialog->ClickDlgItem(IDC_COPY_LOCAL);
             return IDOK;
         },
         [](TShownDocument&) {
             std::string text;
             ASSERT_TRUE(sysclip::GetText(text));
             EXPECT_EQ(text, "beta one");
         }},
        {"Open selection", 32814, Range(0, 6, 0, 25),
         [this](TShownDocument&) { EXPECT_EQ(std::string(Item(32814).fText), "&Open \"/home/ann/other.txt\"\tCtrl+D"); },
         nullptr,
         [this](TShownDocument&) {
             CTarnvaleDoc* other = nullptr;
             ASSERT_TRUE(PumpMessagesUntil(
                 [&] {
                     GetTarnvaleApp().DispatchCommand();
                     CDocTemplate* hostDocs = GetTarnvaleApp().fDocTemplates[0];
                     for (POSITION d = hostDocs->GetFirstDocPosition(); d;)
                         if (auto* doc = dynamic_cast<CTarnvaleDoc*>(hostDocs->GetNextDocument(d));
                             doc && doc->GetActualFilename() == "/home/ann/other.txt" && doc->GetLineReference(0))
                             other = doc;
                     return other != nullptr;
                 },
                 5000));
             EXPECT_EQ(LineOf(other, 0), "other");
             Drop(other);
         }},
        {"Run selection on host", 32879, Range(4, 0, 4, 14),
         [this](TShownDocument&) { EXPECT_EQ(std::string(Item(32879).fText), "Run selection on &host"); }, nullptr,
         [](TShownDocument& s) {
             CHostCommandControlPanel* panel = s.document->GetConnection()->GetHostCommandPanel();
             ASSERT_NE(panel, nullptr);
             ASSERT_TRUE(PumpMessagesUntil([&] { return !panel->IsCommandInProgress(); }, 10000));
             bool found = false;
             for (int i = 0; i < panel->GetLogLineCount(); ++i)
                 found = found || panel->GetLogLine(i) == "from-host";
             EXPECT_TRUE(found);
             EXPECT_TRUE(panel->IsWindowVisible());
         }},
        {"Save", 57603, Range(0, 0, 0, 0), [](TShownDocument& s) { TypeAt(s, 2, 0, "saved "); }, nullptr,
         [&](TShownDocument& s) {
             EXPECT_FALSE(s.document->IsModified());
             EXPECT_NE(HostFile(kMenuFile).find("\nsaved gamma\n"), std::string::npos);
         }},
        {"Close, saving the changes", 57602, Range(0, 0, 0, 0), [](TShownDocument& s) { TypeAt(s, 5, 0, "last "); },
         [](const TModalRequest&) { return IDYES; },
         [&](TShownDocument& s) {
             EXPECT_FALSE(fHostDocs.Alive(s.document));
             EXPECT_NE(HostFile(kMenuFile).find("\nlast delta\n"), std::string::npos);
         }},
        {"Close, cancelled", 57602, Range(0, 0, 0, 0), [](TShownDocument& s) { TypeAt(s, 5, 0, "kept "); },
         [](const TModalRequest&) { return IDCANCEL; },
         [&](TShownDocument& s) {
             ASSERT_TRUE(fHostDocs.Alive(s.document));
             EXPECT_TRUE(s.document->IsModified());
             EXPECT_EQ(LineOf(s.document, 5), "kept delta");
             EXPECT_EQ(HostFile(kMenuFile), original);
         }},
    };
    cases.insert(cases.end(), std::begin(hostOnly), std::end(hostOnly));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(fServer->root + kMenuFile, original);
        fShown.clear();
        TShownDocument shown = OpenShown(kMenuFile);
        ASSERT_NE(shown.document, nullptr);
        RunCase(c, shown);
        Drop(shown.document);
        ASSERT_FALSE(fHostDocs.Alive(shown.document));
    }
}

// The close command: the first flag saves the changes first, the second drops them; on an
// unchanged document neither is sent. The document goes when the host has answered.
TEST_F(DocumentMenuLive, TheCloseCommandSavesOrDropsAsItsFlagsSay)
{
    ASSERT_TRUE(Start());
    const std::string original = Joined(kMenuLines);
    struct TCase {
        const char* name;
        long save, discard;
        bool modified;
        long flagsSent;   // save and discard flags of the request
        bool saved;
    } cases[] = {
        {"save", 1, 0, true, kCloseSaveFirst, true},
        {"discard", 0, 1, true, kCloseDiscard, false},
        {"both: discard wins", 1, 1, true, kCloseDiscard, false},
        {"unchanged", 1, 0, false, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(fServer->root + kMenuFile, original);
        TShownDocument shown = OpenShown(kMenuFile);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        if (c.modified)
            TypeAt(shown, 0, 0, "new ");
        ASSERT_TRUE(Settled(document));
        GetTarnvaleApp().PostCommand(new TEditorCloseCommand(c.save, c.discard, document));
        GetTarnvaleApp().DispatchCommand();
        EXPECT_EQ(document->GetDocState(), kdsClosing);
        EXPECT_EQ(document->GetCloseFlags() & (kCloseSaveFirst | kCloseDiscard), c.flagsSent);
        ASSERT_TRUE(Settled(document));
        EXPECT_FALSE(fHostDocs.Alive(document));
        EXPECT_EQ(HostFile(kMenuFile), c.saved ? "new " + original : original);
        EXPECT_TRUE(fShown.empty()) << fShown.front();
    }
}

// A host that answers late: the close command returns at once and the document waits, refusing
// edits; a second close meanwhile offers to force the close instead of sending another.
TEST_F(DocumentMenuLive, ACloseWhileTheHostAnswersLateWaitsForTheAnswer)
{
    ASSERT_TRUE(Start({"--delay-ms", "300"}));
    TShownDocument shown = OpenShown(kMenuFile, 10000);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    TypeAt(shown, 1, 0, "late ");
    ASSERT_TRUE(Settled(document));
    CTarnvaleApp& app = GetTarnvaleApp();
    app.PostCommand(new TEditorCloseCommand(1, 0, document));
    app.DispatchCommand();
    EXPECT_FALSE(app.CommandsPending());
    ASSERT_TRUE(fHostDocs.Alive(document));
    EXPECT_EQ(document->GetDocState(), kdsClosing);
    EXPECT_FALSE(document->CommandsAllowed());
    // Closed again before the answer: the force-close question, answered "keep waiting".
    fAnswer = [](const TModalRequest&) { return IDCANCEL; };
    app.PostCommand(new TEditorCloseCommand(1, 0, document));
    app.DispatchCommand();
    EXPECT_EQ(fShown.size(), 1u);
    fAnswer = nullptr;
    ASSERT_TRUE(PumpMessagesUntil([&] { return !fHostDocs.Alive(document); }, 10000));
    EXPECT_NE(HostFile(kMenuFile).find("\nlate beta one\n"), std::string::npos);
}

// A host that refuses the close: the user is told the changes would be lost and asked; Cancel
// keeps the document open with its changes, No drops it; the file on the host stays as it was.
TEST_F(DocumentMenuLive, ACloseTheHostRefusesAsksWhetherToCloseAnyway)
{
    ASSERT_TRUE(Start({"--fail", "22:14:3:disk full"}));
    const std::string original = Joined(kMenuLines);
    struct TCase {
        int answer;
        bool closed;
    } cases[] = {{IDCANCEL, false}, {IDNO, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.answer);
        fShown.clear();
        TShownDocument shown = OpenShown(kMenuFile);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        TypeAt(shown, 3, 0, "refused ");
        ASSERT_TRUE(Settled(document));
        fAnswer = [&](const TModalRequest&) { return c.answer; };
        GetTarnvaleApp().PostCommand(new TEditorCloseCommand(1, 0, document));
        ASSERT_TRUE(Settled(document));
        ASSERT_EQ(fShown.size(), 1u);
        EXPECT_NE(fShown[0].find("disk full"), std::string::npos) << fShown[0];
        EXPECT_NE(fShown[0].find("the changes are lost"), std::string::npos) << fShown[0];
        EXPECT_EQ(fHostDocs.Alive(document), !c.closed);
        EXPECT_EQ(HostFile(kMenuFile), original);
        if (!c.closed) {
            EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
            EXPECT_TRUE(document->IsModified());
            EXPECT_EQ(LineOf(document, 3), "refused beta two");
        }
        Drop(document);
    }
}

// The same menu on a local document: the commands answer from the local file at once, the
// host-only items stay disabled, and Save and Revert act on the file on disk.
TEST_F(DocumentMenuLive, EachMenuCommandOfALocalDocumentDoesItsWork)
{
    TTempFolder folder;
    const std::string path = folder.Path() + "/menu.txt";
    const std::string original = Joined(kMenuLines);
    CTarnvaleApp& app = GetTarnvaleApp();
    CTarnvaleDocTemplate* savedLocal = app.fDocTemplates[1];
    auto* localDocs = new CLocalDocTemplate;
    app.fDocTemplates[1] = localDocs;
    std::vector<TCase> cases = CommonCases();
    const TCase localOnly[] = {
        {"Copy special", 32870, Range(3, 0, 3, 8), [](TShownDocument&) { sysclip::SetText("before"); },
         [](const TModalRequest& r) { return r.id == IDD_COPY_SPECIAL ? IDOK : IDCANCEL; },
         [](TShownDocument&) {
             std::string text;
             ASSERT_TRUE(sysclip::GetText(text));
             EXPECT_EQ(text, "beta two");
         }},
        {"Revert", 32794, Range(0, 0, 0, 0), [](TShownDocument& s) { TypeAt(s, 1, 0, "changed "); },
         [](const TModalRequest& r) { return r.id == IDD_REVERT_CONFIRM ? IDOK : IDCANCEL; },
         [&](TShownDocument& s) {
             EXPECT_FALSE(s.document->IsModified());
             EXPECT_EQ(LineOf(s.document, 1), "beta one");
             EXPECT_EQ(ReadFile(path), original);
         }},
        {"Save", 57603, Range(0, 0, 0, 0), [](TShownDocument& s) { TypeAt(s, 2, 0, "saved "); }, nullptr,
         [&](TShownDocument& s) {
             EXPECT_FALSE(s.document->IsModified());
             EXPECT_NE(ReadFile(path).find("\nsaved gamma\n"), std::string::npos);
         }},
    };
    cases.insert(cases.end(), std::begin(localOnly), std::end(localOnly));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, original);
        TShownDocument shown;
        shown.document = localDocs->OpenDocumentFile(path.c_str(), 0, 0, FALSE, FALSE, FALSE);
        ASSERT_NE(shown.document, nullptr);
        POSITION pos = shown.document->GetFirstViewPosition();
        shown.view = dynamic_cast<CTarnvaleView*>(shown.document->GetNextView(pos));
        ASSERT_NE(shown.view, nullptr);
        shown.window = dynamic_cast<CTarnvaleDocWindow*>(shown.view->GetParentFrame());
        ASSERT_NE(shown.window, nullptr);
        ASSERT_TRUE(WaitForScreen(shown));
        // Host-only items stay disabled on a local document.
        EXPECT_FALSE(Item(32879).fEnabled);
        EXPECT_FALSE(Item(32809).fEnabled);
        RunCase(c, shown);
        shown.document->DoFileClose(1, 0);
    }
    EXPECT_EQ(localDocs->GetDocumentCount(), 0);
    app.fDocTemplates[1] = savedLocal;
    delete localDocs;
}

} // namespace
