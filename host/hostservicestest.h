// A stand-in for the application's host services in the tests of this folder: registered for its
// lifetime, it hands every service to the services registered before it, except the answers a
// test sets (the template file, the server and its trace switches).
#pragma once

#include "host/hostservices.h"
#include "platform/core/collections.h"

#include <optional>
#include <string>
#include <vector>

class THostServicesStandIn : public CHostServices {
public:
    THostServicesStandIn() : fPrevious(SetHostServices(this)) {}
    ~THostServicesStandIn() override { SetHostServices(fPrevious); }
    THostServicesStandIn(const THostServicesStandIn&) = delete;
    THostServicesStandIn& operator=(const THostServicesStandIn&) = delete;

    std::optional<CString> fConnTemplateFile;
    std::optional<WORD> fServerPort;
    std::optional<CString> fMPEServerName;
    std::optional<long> fMPEYarlomgrPub;
    std::optional<long> fMPEYarlomgrGroup;
    std::optional<THostTraceOptions> fTraceOptions;
    // With fRecordHelp the help asked for is kept here instead of being shown.
    bool fRecordHelp = false;
    std::vector<std::string> fHelpTopics;
    std::vector<std::string> fHelpFiles;

    void PostInteraction(const CString& text) override { Next().PostInteraction(text); }
    void PostServerErrorDialog(long code, const char* text) override { Next().PostServerErrorDialog(code, text); }
    void ReportUnreadableMessage(const CString& text) override { Next().ReportUnreadableMessage(text); }
    void PostLogin(CConnectionTemplate* templateCopy) override { Next().PostLogin(templateCopy); }
    void PostOpenHostFile(CConnectionTemplate* templateCopy, const char* path, int openCopy, int readOnly,
                          int forceUnnumbered) override
    {
        Next().PostOpenHostFile(templateCopy, path, openCopy, readOnly, forceUnnumbered);
    }
    void AbortScript() override { Next().AbortScript(); }
    void PostAllDocuments() override { Next().PostAllDocuments(); }
    void SaveDocumentAs(CTarnvaleDoc* document, long flags, const char* name) override
    {
        Next().SaveDocumentAs(document, flags, name);
    }

    CWinApp* Application() override { return Next().Application(); }
    WORD GetServerPort() override { return fServerPort ? *fServerPort : Next().GetServerPort(); }
    CString GetMPEServerName() override { return fMPEServerName ? *fMPEServerName : Next().GetMPEServerName(); }
    long GetMPEYarlomgrPub() override { return fMPEYarlomgrPub ? *fMPEYarlomgrPub : Next().GetMPEYarlomgrPub(); }
    long GetMPEYarlomgrGroup() override
    {
        return fMPEYarlomgrGroup ? *fMPEYarlomgrGroup : Next().GetMPEYarlomgrGroup();
    }
    THostTraceOptions GetTraceOptions() override
    {
        ++fTraceOptionReads;
        return fTraceOptions ? *fTraceOptions : Next().GetTraceOptions();
    }
    // How often the trace switches were read.
    int fTraceOptionReads = 0;
    CString GetConnTemplateFileSetting() override
    {
        return fConnTemplateFile ? *fConnTemplateFile : Next().GetConnTemplateFileSetting();
    }
    CString GetDataFolder() override { return Next().GetDataFolder(); }
    std::map<CString, CString> GetColorSchemes() override { return Next().GetColorSchemes(); }
    const LOGFONT* GetDirectoryFont() override { return Next().GetDirectoryFont(); }
    void GetDefaultNewOptions(bool unixHost, long& width, long& languageCode, long& lineTermination) override
    {
        Next().GetDefaultNewOptions(unixHost, width, languageCode, lineTermination);
    }
    int GetDataLanguageCode() override { return Next().GetDataLanguageCode(); }
    void FillLanguageList(CDialog& dialog, int comboID, int code, bool includeData) override
    {
        Next().FillLanguageList(dialog, comboID, code, includeData);
    }
    void LanguageChosen(CDialog& dialog, int comboID, int recordLengthID) override
    {
        Next().LanguageChosen(dialog, comboID, recordLengthID);
    }
    void GetContextHelp(const char* topic) override
    {
        if (fRecordHelp)
            fHelpTopics.push_back(topic);
        else
            Next().GetContextHelp(topic);
    }
    std::unique_ptr<CLogPane> MakeLogPane() override { return Next().MakeLogPane(); }
    void OpenHelpFile(const char* fileName) override
    {
        if (fRecordHelp)
            fHelpFiles.push_back(fileName);
        else
            Next().OpenHelpFile(fileName);
    }

    BOOL IsExiting() override { return Next().IsExiting(); }
    void AddConnection(CKServerConnection* connection) override { Next().AddConnection(connection); }
    void DeleteConnection(CKServerConnection* connection) override { Next().DeleteConnection(connection); }
    CKServerConnection* FindConnection(const char* name) override { return Next().FindConnection(name); }
    const CObList& GetLiveConnections() override { return Next().GetLiveConnections(); }
    void CloseDocumentsForConnection(CKServerConnection* connection) override
    {
        Next().CloseDocumentsForConnection(connection);
    }
    void ConnectionWantsAttention() override { Next().ConnectionWantsAttention(); }

private:
    CHostServices& Next()
    {
        if (fPrevious)
            return *fPrevious;
        // Without a registration before this one the plain services answer.
        SetHostServices(nullptr);
        CHostServices& plain = GetHostServices();
        SetHostServices(this);
        return plain;
    }

    CHostServices* fPrevious;
};
