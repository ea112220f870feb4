// CConnTemplateProxyObject: the script-visible ConnectionTemplate object of one saved connection
// template: its name, host, logon settings, colour scheme, autologon and web-server settings.
// The template makes it on first demand and vacates it when the template is destroyed.
#pragma once

#include "script/scriptproxy.h"

class CConnectionTemplate;

class CConnTemplateProxyObject : public TZuboScriptProxy<CConnTemplateProxyObject> {
public:
    static constexpr long kDescriptorResource = 246;
    static const Row kMethodTable[];
    // What a stored password reads as; writing it back keeps the stored password.
    static constexpr const char* kPasswordMask = "******";

    explicit CConnTemplateProxyObject(CConnectionTemplate* connectionTemplate);

    CConnectionTemplate* GetRealObject() const { return fTemplate; }
    // "Connection template " and the template's name, "???" once it is gone.
    CString GetIDString() override;
    bool GetProperty(etSymbolType& type, utSymbolValue& value, long id) override;
    bool SetProperty(etSymbolType type, utSymbolValue value, long id) override;

    bool SetLoginInformation(tProxyMethodCall& call);
    bool Rename(tProxyMethodCall& call);

    // Applies a logon record to the template; every check comes before any change. False with
    // the error number (158 to 162) set.
    static bool SetLoginInformationFromRecord(const CScriptRecord* record, CConnectionTemplate* connectionTemplate,
                                              CScriptError& error);
    // The logon record of a template; passwords are never shown.
    static CScriptRecord* MakeLogonRecord(const CConnectionTemplate* connectionTemplate);
    // A template name trimmed of blanks; error 143 when it is empty, longer than 30 characters
    // or has a ":", 163 when a template of that name exists.
    static bool CheckNewTemplateName(const TDynString* name, CString& trimmed, CScriptError& error);
    // Fails a call whose change of the template list could not be stored in the template file:
    // the trappable error 213 with the reason the store gave. Always false.
    static bool FailNotStored(CScriptError& error);

private:
    CConnectionTemplate* fTemplate;
};
