/*
 * Lets scripts read and change a saved connection template. Property writes go straight to the
 * template, while the logon settings and the name are changed by methods that also store the
 * template list and put the old state back when storing fails. Logon settings travel as a record:
 * MakeLogonRecord builds it with masks for stored passwords, and SetLoginInformationFromRecord
 * accepts the same shape, so a script can read a record, alter one item and hand it back. The
 * static helpers work on a template, record or name alone and need no script object.
 */
#include "script/conntmplproxy.h"

#include "host/connlist.h"
#include "host/conntmpl.h"
#include "script/scriptmgr.h"
#include "script/scriptrecord.h"

namespace {

constexpr long kName = FourCharCode("name"), kHostName = FourCharCode("hnam"), kLogon = FourCharCode("linf"),
               kColorScheme = FourCharCode("csch"), kAutologon = FourCharCode("alog"),
               kWebServer = FourCharCode("web?"), kWebPublic = FourCharCode("wpd "),
               kWebUser = FourCharCode("wusd");

// Both the remote and the direct type count as MPE; the callers treat each other type as Unix.
bool IsMPE(const CConnectionTemplate* t)
{
    return t->fType == kTemplateTypeMPERemote || t->fType == kTemplateTypeMPEDirect;
}

// A String item's text; false when the item is missing or not a String.
bool StringItem(const CScriptRecord* record, const char* name, CString& text)
{
    const CScriptRecordItem* item = record->GetAt(name);
    if (!item || item->fType != kSymString || !item->fValue.fString)
        return false;
    text = CString(item->fValue.fString->StringRef(), item->fValue.fString->GetLength());
    return true;
}

// What a password item reads: the mask when one is stored, "?" when it is asked at logon.
const char* PasswordText(const CString& stored, const CConnectionTemplate* t, const char* promptKey)
{
    // A stored password takes precedence over the prompt flag. An empty result means neither
    // applies, and writing it back leaves an empty password with the prompt off.
    if (t->IsStoredPassword(stored, promptKey))
        return CConnTemplateProxyObject::kPasswordMask;
    return t->IsFlagSet(promptKey) ? "?" : "";
}

} // namespace

const CConnTemplateProxyObject::Row CConnTemplateProxyObject::kMethodTable[] = {
    {FourCharCode("SINF"), &CConnTemplateProxyObject::SetLoginInformation},
    {FourCharCode("RENM"), &CConnTemplateProxyObject::Rename},
    {0, nullptr},
};

CConnTemplateProxyObject::CConnTemplateProxyObject(CConnectionTemplate* connectionTemplate)
    : TZuboScriptProxy(connectionTemplate), fTemplate(connectionTemplate)
{
}

CString CConnTemplateProxyObject::GetIDString()
{
    CString text = "Connection template ";
    text += IsOrphan() ? CString("???") : fTemplate->fName;
    return text;
}

// The item set depends on the template's type, and SetLoginInformationFromRecord looks items up by
// these exact names, so a renamed item must change in both places. The record is newly allocated
// and passes to the caller.
CScriptRecord* CConnTemplateProxyObject::MakeLogonRecord(const CConnectionTemplate* t)
{
    auto* record = new CScriptRecord;
    CString session, user, group, account;
    // The plain passwords are fetched only so that PasswordText can tell whether one is stored;
    // the record receives the mask, "?" or an empty text.
    t->GetPasswords(session, user, group, account);
    if (IsMPE(t)) {
        record->AddItem(TDynString("ConnectionType"), "MPE");
        record->AddItem(TDynString("Firewall"), static_cast<int32_t>(t->fType == kTemplateTypeMPEDirect ? 1 : 0));
        record->AddItem(TDynString("Hello"), t->fLogon);
        record->AddItem(TDynString("Sessionpass"), PasswordText(session, t, "PS"));
        record->AddItem(TDynString("Userpass"), PasswordText(user, t, "PU"));
        record->AddItem(TDynString("Grouppass"), PasswordText(group, t, "PG"));
        record->AddItem(TDynString("Accountpass"), PasswordText(account, t, "PA"));
    } else {
        record->AddItem(TDynString("ConnectionType"), "Unix");
        record->AddItem(TDynString("UserName"), t->fLogon);
        // A Unix logon has one password, which uses the session slot and its "PS" key.
        record->AddItem(TDynString("Password"), PasswordText(session, t, "PS"));
        record->AddItem(TDynString("InitialDirectory"), t->GetInitialDirectory());
    }
    WipeString(session);
    WipeString(user);
    WipeString(group);
    WipeString(account);
    return record;
}

// Works in two phases: the record is first read into local variables, then the template is
// changed. Error 158 stands for the connection type, 159 for the logon, 160 for a password item,
// 161 for the initial directory and 162 for the firewall item.
bool CConnTemplateProxyObject::SetLoginInformationFromRecord(const CScriptRecord* record, CConnectionTemplate* t,
                                                             CScriptError& error)
{
    const auto fail = [&error](long number) {
        error.fNumber = number;
        return false;
    };
    CString type;
    if (!record || !StringItem(record, "ConnectionType", type))
        return fail(158);
    // Case is ignored, so "unix" and "mpe" are accepted as well.
    const bool mpe = type.CompareNoCase("MPE") == 0;
    if (!mpe && type.CompareNoCase("Unix") != 0)
        return fail(158);

    CString logon;
    // The logon must have text. Password items may be empty but must be present as Strings.
    if (!StringItem(record, mpe ? "Hello" : "UserName", logon) || logon.IsEmpty())
        return fail(159);
    // The passwords in the order session, user, group, account (HP-UX: one).
    static const char* const kMPEItems[4] = {"Sessionpass", "Userpass", "Grouppass", "Accountpass"};
    // Runs parallel to kMPEItems and to the argument order of GetPasswords and SetPasswords;
    // reordering one array alone would attach a password to the wrong prompt flag.
    static const char* const kPromptKeys[4] = {"PS", "PU", "PG", "PA"};
    const int count = mpe ? 4 : 1;
    CString given[4];
    for (int i = 0; i < count; ++i)
        if (!StringItem(record, mpe ? kMPEItems[i] : "Password", given[i])) {
            // All four slots are wiped, since items before the failing one may already hold a
            // password.
            for (CString& p : given)
                WipeString(p);
            return fail(160);
        }
    long firewall = 0;
    CString directory;
    if (mpe) {
        const CScriptRecordItem* item = record->GetAt("Firewall");
        if (!item || (item->fType != kSymInteger && item->fType != kSymFloat)) {
            for (CString& p : given)
                WipeString(p);
            return fail(162);
        }
        // Either kind of number counts as true when it is not zero: a Float of 0.5 gives 1,
        // because it is compared with 0.0 and not cut to an integer.
        firewall = item->fType == kSymInteger ? item->fValue.fInteger != 0 : item->fValue.fFloat != 0.0;
    } else if (!StringItem(record, "InitialDirectory", directory)) {
        for (CString& p : given)
            WipeString(p);
        return fail(161);
    }

    // Every check passed: change the template. A mask read back from LogonInformation keeps the
    // password stored for that kind.
    CString stored[4];
    t->GetPasswords(stored[0], stored[1], stored[2], stored[3]);
    // Must be taken before fType is overwritten. Read afterwards it would equal mpe in every case,
    // and the mask test below could no longer notice a change of kind.
    const bool wasMPE = IsMPE(t);
    t->fLogon = logon;
    // Firewall only chooses between the two MPE types, so switching it leaves wasMPE == mpe true
    // and masks still keep their passwords.
    t->fType = mpe ? (firewall ? kTemplateTypeMPEDirect : kTemplateTypeMPERemote) : kTemplateTypeHPUX;
    if (!mpe)
        t->SetInitialDirectory(directory);
    CString passwords[4];
    for (int i = 0; i < count; ++i) {
        const bool ask = given[i] == "?";
        // The mask counts only while the kind stays the same, because slot 0 holds the session
        // password of an MPE logon but the sole password of a Unix one.
        const bool keep = given[i] == kPasswordMask && wasMPE == mpe;
        // The three cases, for a stored "abc": "?" turns the prompt on and empties the password;
        // the mask leaves both "abc" and the flag as they were; "new" turns the prompt off and
        // replaces the password.
        t->SetFlag(kPromptKeys[i], ask || (keep && t->IsFlagSet(kPromptKeys[i])));
        passwords[i] = ask ? CString() : keep ? stored[i] : given[i];
    }
    // For Unix the last three slots are still empty here, so the user, group and account passwords
    // of a former MPE logon are not carried over.
    t->SetPasswords(passwords[0], passwords[1], passwords[2], passwords[3]);
    for (int i = 0; i < 4; ++i) {
        WipeString(given[i]);
        WipeString(stored[i]);
        WipeString(passwords[i]);
    }
    return true;
}

// A null name is handled as an empty one and gives 143. Only blanks are trimmed, and the
// 30-character limit applies to what remains.
bool CConnTemplateProxyObject::CheckNewTemplateName(const TDynString* name, CString& trimmed, CScriptError& error)
{
    trimmed = name ? CString(name->StringRef(), name->GetLength()) : CString();
    trimmed.TrimLeft(' ');
    trimmed.TrimRight(' ');
    // Set ahead of the checks so that either error can name the offending text; emptied again on
    // success.
    error.fStringParameter = trimmed;
    if (trimmed.IsEmpty() || trimmed.GetLength() > 30 || trimmed.Find(':') >= 0) {
        error.fNumber = 143;
        return false;
    }
    // Searched with the trimmed name, so "Test " collides with an existing "Test".
    if (FindConnectionByName(trimmed)) {
        error.fNumber = 163;
        return false;
    }
    error.fStringParameter.Empty();
    return true;
}

bool CConnTemplateProxyObject::FailNotStored(CScriptError& error)
{
    const CString problem = GetConnTemplateStoreProblem();
    error.fNumber = 213;
    error.fStringParameter = problem;
    error.fMessageText = problem;
    // This helper is static and may run without a script manager; the line number is then left
    // alone.
    if (gScriptManager)
        error.fLine = gScriptManager->CurrentLine();
    return false;
}

bool CConnTemplateProxyObject::GetProperty(etSymbolType& type, utSymbolValue& value, long id)
{
    if (IsOrphan())
        return false;
    switch (id) {
    case kName: LoadFieldAsProperty(type, value, fTemplate->fName); return true;
    case kHostName: LoadFieldAsProperty(type, value, fTemplate->fHostName); return true;
    // Each read builds a new record, so a script that changes items in it does not touch the
    // template until it passes the record to SetLoginInformation.
    case kLogon:
        type = kSymRecord;
        value.fRecord = MakeLogonRecord(fTemplate);
        return true;
    case kColorScheme: LoadFieldAsProperty(type, value, fTemplate->GetColorSchemeName()); return true;
    case kAutologon: LoadFieldAsProperty(type, value, fTemplate->Autologon() ? 1 : 0); return true;
    case kWebServer: LoadFieldAsProperty(type, value, fTemplate->IsWebServerConnection() ? 1 : 0); return true;
    case kWebPublic: LoadFieldAsProperty(type, value, fTemplate->GetWebServerPublicDirectory()); return true;
    case kWebUser: LoadFieldAsProperty(type, value, fTemplate->GetWebServerUserDirectory()); return true;
    default: return false;
    }
}

bool CConnTemplateProxyObject::SetProperty(etSymbolType type, utSymbolValue value, long id)
{
    if (IsOrphan())
        return false;
    CString text;
    int flag = 0;
    switch (id) {
    case kHostName:
        // Another kind is accepted and changes nothing.
        if (StorePropertyIntoField(type, value, text))
            fTemplate->fHostName = text;
        return true;
    case kColorScheme:
        if (!StorePropertyIntoField(type, value, text))
            return false;
        fTemplate->SetColorSchemeName(text);
        return true;
    case kWebPublic:
        if (!StorePropertyIntoField(type, value, text))
            return false;
        fTemplate->SetWebServerPublicDirectory(text);
        return true;
    case kWebUser:
        if (!StorePropertyIntoField(type, value, text))
            return false;
        fTemplate->SetWebServerUserDirectory(text);
        return true;
    case kAutologon:
        if (!StorePropertyIntoField(type, value, flag))
            return false;
        fTemplate->SetFlag("AL", flag);
        return true;
    case kWebServer:
        if (!StorePropertyIntoField(type, value, flag))
            return false;
        fTemplate->SetWebServerFlag(flag);
        return true;
    // The name and the logon record end here too: they are changed through Rename and
    // SetLoginInformation, which check and store them.
    default: return false;
    }
}

bool CConnTemplateProxyObject::SetLoginInformation(tProxyMethodCall& call)
{
    if (IsOrphan())
        return FailGone(call.error);
    // The kind is settled first because fRecord is meaningful only for a record value.
    if (call.Kind(0) != kSymRecord) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    // A copy of the whole template is needed, since applying a record can change the logon, type,
    // directory, prompt flags and passwords together.
    const CConnectionTemplate before(*fTemplate);
    // No restoring is needed on this path, as a refused record has changed nothing.
    if (!SetLoginInformationFromRecord(call.Arg(0).fValue.fRecord, fTemplate, call.error))
        return false;
    if (!StoreConnectionTemplates()) {
        // The template stays what the file holds.
        *fTemplate = before;
        return FailNotStored(call.error);
    }
    call.ReturnInteger(1);
    return true;
}

bool CConnTemplateProxyObject::Rename(tProxyMethodCall& call)
{
    if (IsOrphan())
        return FailGone(call.error);
    if (call.Kind(0) != kSymString) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    CString name;
    if (!CheckNewTemplateName(call.Arg(0).fValue.fString, name, call.error))
        return false;
    // The name is the sole field changed here, so it alone is kept for putting back.
    const CString before = fTemplate->fName;
    fTemplate->fName = name;
    if (!StoreConnectionTemplates()) {
        // The template keeps the name the file holds.
        fTemplate->fName = before;
        return FailNotStored(call.error);
    }
    return true;
}
