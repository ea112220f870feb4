// The Open Host File dialog driven through the modal responder, and the application's requests
// to open host files by name.
#include "documents/remopen.h"

#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "documents/doctmpl.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "platform/ui/msgbox.h"
#include "script/appproxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class TAppPeek : public CTarnvaleApp {
public:
    static CObList& Pending() { return GetTarnvaleApp().*(&TAppPeek::fPendingCommands); }
};

// A temporary INI file for the application's profile, two templates in the application's list
// and a responder that lets each test act in the dialog.
class OpenHostDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/remopen-ini-XXXXXX";
        int fd = ::mkstemp(pattern);
        ASSERT_GE(fd, 0);
        ::close(fd);
        fIni = pattern;
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedProfile = app.m_strProfileName;
        app.m_strProfileName = fIni.c_str();

        fAlpha = AddTemplate("Alpha", "alpha.example", kTemplateTypeHPUX);
        fAlpha->SetInitialDirectory("/home/ann/src");
        fBeta = AddTemplate("Beta", "beta.example", kTemplateTypeMPEDirect);
        RemoteOpenDialog::fgLastFileName.Empty();
        RemoteOpenDialog::fgLastConnectionName.Empty();

        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            if (r.kind == TModalRequest::Dialog) {
                auto* dialog = dynamic_cast<RemoteOpenDialog*>(r.dialog);
                if (dialog && fAct)
                    return fAct(*dialog);
                return IDCANCEL;
            }
            fBoxes.push_back(r.text.GetString());
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        for (CConnectionTemplate* t : fAdded) {
            GetConnTemplateList().Remove(t);
            delete t;
        }
        GetTarnvaleApp().m_strProfileName = fSavedProfile;
        std::remove(fIni.c_str());
    }

    CConnectionTemplate* AddTemplate(const char* name, const char* host, long type)
    {
        auto* t = new CConnectionTemplate;
        t->fName = name;
        t->fHostName = host;
        t->fType = type;
        t->fLogon = "ann";
        GetConnTemplateList().Append(t);
        fAdded.push_back(t);
        return t;
    }

    std::string Selected(RemoteOpenDialog& d)
    {
        int index = d.ComboGetCurSel(IDC_RO_CONNECTION);
        return index == CB_ERR ? "" : d.ComboGetLBText(IDC_RO_CONNECTION, index).GetString();
    }

    std::string fIni;
    CString fSavedProfile;
    CConnectionTemplate* fAlpha = nullptr;
    CConnectionTemplate* fBeta = nullptr;
    std::vector<CConnectionTemplate*> fAdded;
    TModalResponder fPrevious;
    std::function<int(RemoteOpenDialog&)> fAct;
    std::vector<std::string> fBoxes;
};

TEST_F(OpenHostDialog, TheCurrentConnectionIsPreselectedAndOpenWaitsForAName)
{
    WriteCurrentConnectionName("alpha");   // names compare case-blind
    RemoteOpenDialog dialog;
    fAct = [&](RemoteOpenDialog& d) {
        EXPECT_EQ(Selected(d), "Alpha");
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_HOST), "(alpha.example)");
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_DIRECTORY_TEXT), "Directory: /home/ann/src/");
        EXPECT_TRUE(d.IsDlgItemVisible(IDC_RO_LENGTH));   // HP-UX template, not live
        EXPECT_FALSE(d.IsDlgItemEnabled(IDOK));
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_RO_DIRECTORY));

        d.TypeDlgItemText(IDC_RO_FILENAME, "a.txt");
        EXPECT_TRUE(d.IsDlgItemEnabled(IDOK));
        EXPECT_EQ(d.GetDefID(), IDOK);
        // A wildcard makes Enter open the directory browser instead.
        d.TypeDlgItemText(IDC_RO_WILDCARD, "*.c");
        EXPECT_FALSE(d.IsDlgItemEnabled(IDOK));
        EXPECT_EQ(d.GetDefID(), IDC_RO_DIRECTORY);
        d.TypeDlgItemText(IDC_RO_WILDCARD, "");
        EXPECT_TRUE(d.IsDlgItemEnabled(IDOK));

        // An MPE template that is not live has no record length.
        d.ChooseDlgItem(IDC_RO_CONNECTION, d.ComboFindStringExact(IDC_RO_CONNECTION, "Beta"));
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_HOST), "(beta.example)");
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_RO_LENGTH));
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_DIRECTORY_TEXT), "");
        d.ClickDlgItem(IDOK);
        return IDOK;
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // The dialog hands back a copy of its own, never the list's template.
    ASSERT_NE(dialog.fTemplate, nullptr);
    EXPECT_NE(dialog.fTemplate, fBeta);
    EXPECT_EQ(dialog.fTemplate->fName, "Beta");
    EXPECT_EQ(dialog.fFileName, "a.txt");
    EXPECT_EQ(dialog.fRecordLength, 0);
    EXPECT_EQ(RemoteOpenDialog::fgLastFileName, "a.txt");
    EXPECT_EQ(RemoteOpenDialog::fgLastConnectionName, "Beta");
    EXPECT_EQ(GetTarnvaleApp().GetProfileString("Remote Open", "File1", ""), "a.txt");
}

TEST_F(OpenHostDialog, WithoutACurrentConnectionNothingIsSelected)
{
    RemoteOpenDialog dialog;
    fAct = [&](RemoteOpenDialog& d) {
        EXPECT_EQ(Selected(d), "");
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_HOST), "");
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_DIRECTORY_TEXT), "");
        EXPECT_FALSE(d.IsDlgItemEnabled(IDOK));
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_RO_DIRECTORY));
        d.TypeDlgItemText(IDC_RO_FILENAME, "a.txt");
        EXPECT_FALSE(d.IsDlgItemEnabled(IDOK));
        return IDCANCEL;
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.fTemplate, nullptr);
}

TEST_F(OpenHostDialog, LongDirectoriesAreShortenedInTheMiddle)
{
    struct {
        std::string directory;   // without the trailing "/"
        std::string shown;
    } cases[] = {
        {"/" + std::string(32, 'a'), "/" + std::string(32, 'a') + "/"},   // 34 with the "/": whole
        {"/" + std::string(33, 'b'), "/" + std::string(16, 'b') + "..." + std::string(16, 'b') + "/"},
    };
    WriteCurrentConnectionName("Alpha");
    for (const auto& c : cases) {
        fAlpha->SetInitialDirectory(c.directory.c_str());
        RemoteOpenDialog dialog;
        fAct = [&](RemoteOpenDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(IDC_RO_DIRECTORY_TEXT), ("Directory: " + c.shown).c_str());
            return IDCANCEL;
        };
        dialog.DoModal();
    }
}

TEST_F(OpenHostDialog, ATemplateRemovedInTheConnectionListIsNotKept)
{
    RemoteOpenDialog dialog;
    bool listShown = false;
    fAct = [&](RemoteOpenDialog& d) {
        d.ChooseDlgItem(IDC_RO_CONNECTION, d.ComboFindStringExact(IDC_RO_CONNECTION, "Beta"));
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_RO_DIRECTORY));
        // The connection list dialog: the user removes the selected template.
        TModalResponder outer = SetModalResponder([&](const TModalRequest& r) {
            listShown = true;
            GetConnTemplateList().Remove(fBeta);
            delete fBeta;
            fAdded.erase(std::find(fAdded.begin(), fAdded.end(), fBeta));
            fBeta = nullptr;
            r.dialog->EndDialog(0);   // nothing to store
            return 0;
        });
        d.ClickDlgItem(IDC_RO_CREATE);
        SetModalResponder(outer);
        EXPECT_EQ(Selected(d), "");
        EXPECT_EQ(d.ComboFindStringExact(IDC_RO_CONNECTION, "Beta"), CB_ERR);
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_RO_DIRECTORY));
        // Directory can no longer copy the template that is gone.
        d.ClickDlgItem(IDC_RO_DIRECTORY);
        EXPECT_FALSE(d.IsEnded());
        return IDCANCEL;
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(listShown);
    EXPECT_EQ(dialog.fTemplate, nullptr);
}

TEST_F(OpenHostDialog, ABadRecordLengthIsRefusedAndTheDialogStays)
{
    WriteCurrentConnectionName("Alpha");
    RemoteOpenDialog dialog;
    fAct = [&](RemoteOpenDialog& d) {
        d.TypeDlgItemText(IDC_RO_FILENAME, "data.dat");
        for (const char* bad : {"9000", "0", "-3", "abc"}) {
            d.TypeDlgItemText(IDC_RO_LENGTH, bad);
            d.ClickDlgItem(IDOK);
            EXPECT_FALSE(d.IsEnded()) << bad;
            EXPECT_EQ(d.GetDlgItemText(IDC_RO_LENGTH), "") << bad;
        }
        d.TypeDlgItemText(IDC_RO_LENGTH, " 8172 ");
        d.ClickDlgItem(IDOK);
        return IDOK;
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.fRecordLength, 8172);
    ASSERT_EQ(fBoxes.size(), 4u);
    EXPECT_EQ(fBoxes[0], "Specified length is negative or is greater than 8172.");
}

TEST_F(OpenHostDialog, RecoveryModeComesBackWithTheLastConnectionAndName)
{
    RemoteOpenDialog::fgLastFileName = "/tmp/x.txt";
    RemoteOpenDialog::fgLastConnectionName = "BETA";
    RemoteOpenDialog dialog;
    dialog.SetRecoveryMode(TRUE);
    fAct = [&](RemoteOpenDialog& d) {
        EXPECT_EQ(Selected(d), "Beta");
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_FILENAME), "/tmp/x.txt");
        EXPECT_TRUE(d.IsDlgItemEnabled(IDOK));
        return IDCANCEL;
    };
    dialog.DoModal();
}

TEST_F(OpenHostDialog, TheRecentNamesKeepFifteenNewestFirstWithoutDuplicates)
{
    RemoteOpenDialog dialog;
    for (int i = 1; i <= 16; ++i) {
        dialog.fFileName.Format("f%d", i);
        dialog.UpdateRecentFilesList();
    }
    dialog.fFileName = "f10";
    dialog.UpdateRecentFilesList();
    CTarnvaleApp& app = GetTarnvaleApp();
    EXPECT_EQ(app.GetProfileString("Remote Open", "File1", ""), "f10");
    EXPECT_EQ(app.GetProfileString("Remote Open", "File2", ""), "f16");
    EXPECT_EQ(app.GetProfileString("Remote Open", "File15", ""), "f2");   // f1 dropped
    EXPECT_EQ(dialog.fRecentFiles.GetCount(), 15);

    // Loading skips empty keys; the list box holds the names in order.
    app.WriteProfileString("Remote Open", "File3", "");
    fAct = [&](RemoteOpenDialog& d) {
        EXPECT_EQ(d.ComboGetCount(IDC_RO_FILENAME), 14);
        EXPECT_EQ(d.ComboGetLBText(IDC_RO_FILENAME, 0), "f10");
        d.ChooseDlgItem(IDC_RO_FILENAME, 1);
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_FILENAME), "f16");
        return IDCANCEL;
    };
    RemoteOpenDialog shown;
    shown.DoModal();
}

// --- The application's open requests -----------------------------------------------------------------

TEST_F(OpenHostDialog, OpenHostPostsAFileOrADirectoryOpenBehindALogin)
{
    struct {
        const char* name;
        int button;
        bool directory;
    } cases[] = {
        {"src/main.c", IDOK, false},
        {"src/", IDOK, true},   // a name ending in "/" asks for the directory
        {"", IDC_RO_DIRECTORY, true},
    };
    WriteCurrentConnectionName("Alpha");
    CTarnvaleApp& app = GetTarnvaleApp();
    CTarnvaleDocTemplate* saved = app.fDocTemplates[0];
    CRemoteDocTemplate hostDocuments;
    app.fDocTemplates[0] = &hostDocuments;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fAct = [&](RemoteOpenDialog& d) {
            d.TypeDlgItemText(IDC_RO_FILENAME, c.name);
            d.ClickDlgItem(c.button);
            return c.button;
        };
        GetTarnvaleApp().DoOpenRemote(FALSE);
        CObList& pending = TAppPeek::Pending();
        ASSERT_EQ(pending.GetCount(), 1);
        auto* login = dynamic_cast<TEditorLoginCommand*>(pending.GetHead());
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->GetTemplate()->fName, "Alpha");
        auto* open = dynamic_cast<TEditorOpenCommand*>(login->GetFollowUp());
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(dynamic_cast<TEditorOpenDirCommand*>(open) != nullptr, c.directory);
        EXPECT_EQ(open->GetFullName(), CString("Alpha:") + c.name);
        // Every command has its own template copy.
        EXPECT_NE(open->GetTemplate(), login->GetTemplate());
        EXPECT_NE(open->GetTemplate(), fAlpha);
        GetTarnvaleApp().FlushPendingCommands(nullptr);
    }
    app.fDocTemplates[0] = saved;
    EXPECT_EQ(GetCurrentConnectionName(), "Alpha");
}

TEST_F(OpenHostDialog, FullyQualifiedNamesSplitAtTheFirstColon)
{
    struct {
        const char* text;
        BOOL result;
        const char* connection;
        const char* path;
    } cases[] = {
        {"alpha:/u/a.txt", TRUE, "Alpha", "/u/a.txt"},
        {"Alpha:", TRUE, "Alpha", ""},
        {"Alpha:C:x:y", TRUE, "Alpha", "C:x:y"},
        {":/u/a.txt", FALSE, "", ":/u/a.txt"},
        {"/u/a.txt", FALSE, "", "/u/a.txt"},
        {"Gamma:/u/a.txt", FALSE, "", "/u/a.txt"},
    };
    for (const auto& c : cases) {
        CString connection = "stale", path;
        EXPECT_EQ(GetTarnvaleApp().ParseFullyQualifiedName(c.text, connection, path), c.result) << c.text;
        EXPECT_EQ(connection, c.connection) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
    }
    EXPECT_FALSE(GetTarnvaleApp().TryToOpenFullyQualifiedFilename("Gamma:/u/a.txt"));
    EXPECT_TRUE(TAppPeek::Pending().IsEmpty());
}

TEST_F(OpenHostDialog, ACancelledPasswordPromptPostsNothing)
{
    fAlpha->SetFlag("PU", TRUE);   // the user's password is asked at each login
    fAct = nullptr;                // the prompt is cancelled
    EXPECT_TRUE(GetTarnvaleApp().TryToOpenFullyQualifiedFilename("Alpha:/u/a.txt"));
    EXPECT_EQ(GetTarnvaleApp().OpenFile("Alpha", "/u/a.txt", 0, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(TAppPeek::Pending().IsEmpty());
}

TEST_F(OpenHostDialog, AFailedOpenBringsTheDialogBackInRecoveryMode)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    struct {
        etYarloError type;
        BOOL noScriptNotification;
        BOOL reopen;
        bool posted;
    } cases[] = {
        {yeOpenFailed, FALSE, TRUE, true},
        {yeOpenFailed, FALSE, FALSE, false},
        {yeOpenFailed, TRUE, TRUE, false},
        {yeNoError, FALSE, TRUE, false},
    };
    struct TAppObject : CAppProxyObject {
        TAppObject() : CAppProxyObject(nullptr) {}
        void FinishPendingOpen(const CEditError&, CScriptProxyObject*) override { ++fFinished; }
        int fFinished = 0;
    } appObject;
    CAppProxyObject* savedProxy = app.fAppProxy;
    app.fAppProxy = &appObject;
    for (const auto& c : cases) {
        fBoxes.clear();
        appObject.fFinished = 0;
        CString text = "Error opening x.";
        app.FinishDocOpen(CEditError(c.type, 0, scoAbort, &text), nullptr, c.noScriptNotification, c.reopen);
        EXPECT_EQ(fBoxes.size(), c.type == yeNoError ? 0u : 1u);
        CObList& pending = TAppPeek::Pending();
        EXPECT_EQ(!pending.IsEmpty() && dynamic_cast<TEditorInitiateRemoteOpenCommand*>(pending.GetHead()), c.posted);
        // A script waiting for the open is told, unless the open asked for no notification.
        EXPECT_EQ(appObject.fFinished, c.noScriptNotification ? 0 : 1);
        app.FlushPendingCommands(nullptr);
    }
    app.fAppProxy = savedProxy;
}

TEST_F(OpenHostDialog, NewFileRefusesUnknownConnectionsAndOpensNewFilesOtherwise)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    try {
        app.NewFile("Gamma", 9, 80, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (CEditError& error) {
        EXPECT_EQ(error.fType, yeNoSuchConnection);
        EXPECT_EQ(error.GetErrorMessage(), "There is no connection named \"Gamma\".");
    }
    app.NewFile("alpha", 9, 80, 0, 1);
    ASSERT_EQ(TAppPeek::Pending().GetCount(), 1);
    auto* login = dynamic_cast<TEditorLoginCommand*>(TAppPeek::Pending().GetHead());
    ASSERT_NE(login, nullptr);
    auto* open = dynamic_cast<TEditorOpenCommand*>(login->GetFollowUp());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->GetPath(), "");
    EXPECT_EQ(open->fLanguage, 9);
    EXPECT_EQ(open->fRecordLength, 80);
    EXPECT_EQ(open->fNoSavePrompt, 1);
}

} // namespace
