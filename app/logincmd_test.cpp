// The login command of the application's queue against the stand-in host server: the follow-up
// it carries is posted only after a successful login, a second login for a template that went
// live meanwhile goes straight to its follow-up, and a cancelled login tells the waiting script.
#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "host/conntmpl.h"
#include "host/connlist.h"
#include "host/logintesthelp.h"
#include "script/scriptmgr.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace logintest;

// A script manager that counts what the login reports to it.
class TWaitingScript : public CScriptManager {
public:
    BOOL Running() override { return TRUE; }
    void ReportClientCompletion() override { ++fCompletions; }
    void AbortScript() override { ++fAborts; }
    int fCompletions = 0;
    int fAborts = 0;
};

class LoginCommand : public TLoginTest {};

TEST_F(LoginCommand, ACancelledLoginCommandTellsTheWaitingScriptItHasEnded)
{
    TScriptedServer server("", true);   // takes the logon and never answers
    SetServerPort(server.Port());
    TWaitingScript script;
    CScriptManager* savedManager = gScriptManager;
    gScriptManager = &script;
    fPrevious = SetModalResponder([&](const TModalRequest& r) {
        auto* dialog = dynamic_cast<CLoginDialog*>(r.dialog);
        if (!dialog)
            return IDOK;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            server.Step();
            if (dialog->GetErrorString() == "Awaiting welcome...")
                dialog->ClickDlgItem(IDCANCEL);
        });
        ticker.start(20);
        return r.run();
    });
    TEditorLoginCommand command(new CConnectionTemplate(Template("silent", kTemplateTypeHPUX, "ann", "secret")), nullptr);
    EXPECT_EQ(command.DoIt(), IDCANCEL);
    gScriptManager = savedManager;
    EXPECT_EQ(script.fCompletions, 1);
    EXPECT_EQ(script.fAborts, 0);
    EXPECT_EQ(GetTarnvaleApp().FindConnection("silent"), nullptr);
}

TEST_F(LoginCommand, ASecondLoginQueuedForALiveTemplateGoesStraightToItsFollowUp)
{
    TLoginHost server({"--hpux"});
    Use(server);
    struct TCounted : TEditorCommand {
        explicit TCounted(int* d) : deleted(d) {}
        ~TCounted() override { ++*deleted; }
        int* deleted;
    };
    int dialogs = 0;
    fPrevious = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::Dialog)
            ++dialogs;
        return r.run ? r.run() : IDOK;
    });
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    // Both were queued while the template was not live yet.
    int deleted = 0;
    TEditorLoginCommand first(new CConnectionTemplate(Template("twice", kTemplateTypeHPUX, "ann", "secret")),
                              new TCounted(&deleted));
    TEditorLoginCommand second(new CConnectionTemplate(Template("TWICE", kTemplateTypeHPUX, "ann", "secret")),
                               new TCounted(&deleted));
    EXPECT_EQ(first.DoIt(), IDOK);
    CKServerConnection* live = GetTarnvaleApp().FindConnection("twice");
    ASSERT_NE(live, nullptr);
    fConnections.push_back(live);
    EXPECT_EQ(second.DoIt(), IDOK);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(GetTarnvaleApp().FindConnection("twice"), live);
    int named = 0;
    for (CConnectionIterator it; CKServerConnection* c = it.GetNextConnection();)
        named += c->GetConnectionName().CompareNoCase("twice") == 0 ? 1 : 0;
    EXPECT_EQ(named, 1);
    EXPECT_EQ(second.GetFollowUp(), nullptr);   // handed to the queue
    EXPECT_EQ(deleted, 0);
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    EXPECT_EQ(deleted, 2);
}

TEST_F(LoginCommand, LoginCommandPostsItsFollowUpOnlyAfterSuccess)
{
    TLoginHost server({"--hpux"});
    Use(server);
    struct TCounted : TEditorCommand {
        explicit TCounted(int* d) : deleted(d) {}
        ~TCounted() override { ++*deleted; }
        int* deleted;
    };
    // The command's dialog stays open after a failure: the user cancels it once it shows one.
    fPrevious = SetModalResponder([](const TModalRequest& r) {
        auto* dialog = dynamic_cast<CLoginDialog*>(r.dialog);
        if (!dialog)
            return IDOK;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [dialog] {
            if (dialog->IsAborted())
                dialog->ClickDlgItem(IDCANCEL);
        });
        ticker.start(20);
        return r.run();
    });
    GetTarnvaleApp().FlushPendingCommands(nullptr);

    int deleted = 0;
    {
        TEditorLoginCommand bad(new CConnectionTemplate(Template("cmdbad", kTemplateTypeHPUX, "ann", "wrong")),
                                new TCounted(&deleted));
        EXPECT_EQ(bad.DoIt(), IDCANCEL);
        EXPECT_EQ(bad.GetFollowUp(), nullptr);
        EXPECT_EQ(deleted, 1);   // dropped, not posted
    }
    {
        TEditorLoginCommand good(new CConnectionTemplate(Template("cmdgood", kTemplateTypeHPUX, "ann", "secret")),
                                 new TCounted(&deleted));
        EXPECT_EQ(good.DoIt(), IDOK);
        EXPECT_EQ(good.GetFollowUp(), nullptr);   // handed to the queue
    }
    EXPECT_EQ(deleted, 1);
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    EXPECT_EQ(deleted, 2);
    if (CKServerConnection* c = GetTarnvaleApp().FindConnection("cmdgood"))
        fConnections.push_back(c);
}

} // namespace
