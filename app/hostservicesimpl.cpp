// The application carries out what the host connection code asks of it (host/hostservices.h):
// each service hands over to the application object of the run.
#include "app/hostservicesimpl.h"

#include "app/hostprefs.h"
#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "documents/tarnedoc.h"
#include "host/conntmpl.h"
#include "host/hostservices.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/msgbox.h"
#include "script/connproxy.h"
#include "script/scriptmgr.h"
#include "foundation/errtexts.h"
#include "script/scriptpanel.h"
#include "documents/language.h"

#include <cstdio>

namespace {

// The dialog's combo box and edit as the language helpers reach them.
struct TLanguageCombo {
    CDialog& d;
    int id;
    void ResetContent() { d.ComboResetContent(id); }
    int AddString(const char* text) { return d.ComboAddString(id, text); }
    void SetItemData(int index, uintptr_t data) { d.ComboSetItemData(id, index, data); }
    int GetCount() const { return d.ComboGetCount(id); }
    uintptr_t GetItemData(int index) const { return d.ComboGetItemData(id, index); }
    void SetCurSel(int index) { d.ComboSetCurSel(id, index); }
    int GetCurSel() const { return d.ComboGetCurSel(id); }
};
struct TRecordLengthEdit {
    CDialog& d;
    int id;
    void SetWindowText(const char* text) { d.SetDlgItemText(id, text); }
    void EnableWindow(BOOL enable) { d.EnableDlgItem(id, enable); }
};

class CTarnvaleHostServices : public CHostServices {
public:
    // What the connection has to tell (its end, the host's refusal of the session) would be a
    // box that holds a running script, and an unattended run with it, until someone answers it.
    // While a script runs it goes to the Script Control log instead: the script's waiting method
    // gets the failure as an error it can trap.
    void PostInteraction(const CString& text) override
    {
        if (LoggedForScript(text))
            return;
        GetTarnvaleApp().PostCommand(new TEditorInteractCommand(text));
    }
    void PostServerErrorDialog(long code, const char* text) override
    {
        if (LoggedForScript(text ? CString(text) : ServerErrorText(code)))
            return;
        GetTarnvaleApp().PostServerErrorDialog(code, text);
    }
    void ReportUnreadableMessage(const CString& text) override
    {
        if (!LoggedForScript(text))
            AfxMessageBox(text, MB_OK);
    }
    void PostLogin(CConnectionTemplate* templateCopy) override
    {
        GetTarnvaleApp().PostCommand(new TEditorLoginCommand(templateCopy, nullptr));
    }
    void PostOpenHostFile(CConnectionTemplate* templateCopy, const char* path, int openCopy, int readOnly,
                          int forceUnnumbered) override
    {
        GetTarnvaleApp().PostCommand(
            new TEditorOpenCommand(templateCopy, path, openCopy, readOnly, forceUnnumbered, 0, 0, 0, 0, 0));
    }
    // A failed login: a login run for a script ends with the failure, which the one that ran it
    // hands to the script as an error it can trap (the open or connection it waits for fails).
    void AbortScript() override
    {
        if (!GetTarnvaleApp().IsInteractive())
            return;
        GetTarnvaleApp().AbortScript();
    }
    void PostAllDocuments() override { GetTarnvaleApp().PostAllDocuments(); }
    void SaveDocumentAs(CTarnvaleDoc* document, long flags, const char* name) override
    {
        document->DoFileSaveAs(flags, name);
    }

    CWinApp* Application() override { return &GetTarnvaleApp(); }
    WORD GetServerPort() override { return GetTarnvaleApp().GetServerPort(); }
    CString GetMPEServerName() override { return GetTarnvaleApp().GetMPEServerName(); }
    long GetMPEYarlomgrPub() override { return GetTarnvaleApp().GetMPEYarlomgrPub(); }
    long GetMPEYarlomgrGroup() override { return GetTarnvaleApp().GetMPEYarlomgrGroup(); }
    THostTraceOptions GetTraceOptions() override
    {
        const CTarnvaleApp& app = GetTarnvaleApp();
        THostTraceOptions options;
        options.fIncomingBuffers = app.fTraceIncomingBuffers != 0;
        options.fOutgoingBuffers = app.fTraceOutgoingBuffers != 0;
        options.fIncomingMessages = app.fTraceIncomingMessages != 0;
        options.fOutgoingMessages = app.fTraceOutgoingMessages != 0;
        options.fServer = app.fTraceServer != 0;
        options.fServerLogConsole = app.fTraceServerLogConsole != 0;
        return options;
    }
    CString GetConnTemplateFileSetting() override { return GetTarnvaleApp().fConnTemplateFilename; }
    CString GetDataFolder() override { return GetTarnvaleApp().fDataFolder; }
    std::map<CString, CString> GetColorSchemes() override { return GetTarnvaleApp().fColorSchemes; }
    const LOGFONT* GetDirectoryFont() override { return GetTarnvaleApp().GetDirectoryFont(); }
    void GetDefaultNewOptions(bool unixHost, long& width, long& languageCode, long& lineTermination) override
    {
        GetTarnvaleApp().GetDefaultNewOptions(unixHost ? kPrefSystemUnix : kPrefSystemMPE, width, languageCode,
                                              lineTermination);
    }
    int GetDataLanguageCode() override { return kLanguageData; }
    void FillLanguageList(CDialog& dialog, int comboID, int code, bool includeData) override
    {
        TLanguageCombo combo{dialog, comboID};
        CLanguage::PopulateLanguageComboBox(combo, code, includeData);
    }
    void LanguageChosen(CDialog& dialog, int comboID, int recordLengthID) override
    {
        TLanguageCombo combo{dialog, comboID};
        TRecordLengthEdit edit{dialog, recordLengthID};
        CLanguage::HandleLangAndRecordModifications(edit, combo);
    }
    void GetContextHelp(const char* topic) override { GetTarnvaleApp().GetContextHelp(topic); }
    std::unique_ptr<CLogPane> MakeLogPane() override { return std::make_unique<CLogger>(); }
    void OpenHelpFile(const char* fileName) override { GetTarnvaleApp().OpenHelpFile(fileName); }

    // Also on standard error: a run with nobody at the desk (a -q run started by a scheduler or
    // a shell) says there what went wrong on the host.
    static bool LoggedForScript(const CString& text)
    {
        if (GetTarnvaleApp().IsInteractive() || !gScriptManager)
            return false;
        gScriptManager->WriteLog(text.GetString(), text.GetLength());
        std::fprintf(stderr, "tarnvale: %s\n", text.GetString());
        std::fflush(stderr);
        return true;
    }

    BOOL IsExiting() override { return GetTarnvaleApp().IsExiting(); }
    void AddConnection(CKServerConnection* connection) override { GetTarnvaleApp().AddConnection(connection); }
    void DeleteConnection(CKServerConnection* connection) override { GetTarnvaleApp().DeleteConnection(connection); }
    CKServerConnection* FindConnection(const char* name) override { return GetTarnvaleApp().FindConnection(name); }
    const CObList& GetLiveConnections() override { return GetTarnvaleApp().fLiveConnections; }
    void CloseDocumentsForConnection(CKServerConnection* connection) override
    {
        GetTarnvaleApp().CloseDocumentsForConnection(connection);
    }
    void ConnectionWantsAttention() override { GetTarnvaleApp().ConnectionWantsAttention(); }
};

} // namespace

void RegisterHostServices()
{
    static CTarnvaleHostServices services;
    SetHostServices(&services);
    RegisterHostScriptObserver();
}
