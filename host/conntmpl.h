// CConnectionTemplate: the saved description of how to reach one host (name, host name, logon,
// passwords, host type and a small map of two-letter options), and CConnTemplateList, the list
// the application keeps and writes to the template file.
//
// Passwords are plain in memory and scrambled (CCrypt version 1) in the file; every copy of a
// password string is wiped before its memory is given back.
#pragma once

#include "platform/core/cobject.h"
#include "platform/core/collections.h"
#include "platform/core/cstring.h"

#include <cstdint>
#include <map>
#include <string>

class CArchive;
class CConnTemplateProxyObject;
class CWinApp;

// Host types of a template.
constexpr long kTemplateTypeHPUX = 0;         // HP-UX: connect to the server port, txLogon
constexpr long kTemplateTypeMPERemote = 1;    // MPE: start the server through the remote process service
constexpr long kTemplateTypeMPEDirect = 3;    // MPE: connect to the server port, txLogon with MPE tags
constexpr long kTemplateTypeHPUXOther = 4;    // treated as HP-UX by the password helpers

// Longest passwords a template keeps.
constexpr int kMaxSessionPassword = 16;
constexpr int kMaxOtherPassword = 8;

// Overwrites a text's bytes (its whole capacity) before emptying it.
void WipeString(CString& text);

class CConnectionTemplate : public CObject {
    DECLARE_SERIAL(CConnectionTemplate)
public:
    CConnectionTemplate();
    // Copies every field except the script object.
    CConnectionTemplate(const CConnectionTemplate& other);
    CConnectionTemplate& operator=(const CConnectionTemplate& other);
    // Wipes the passwords and detaches the script object.
    ~CConnectionTemplate() override;

    // Loading reads the five fields and the option map (unscrambling the passwords); storing
    // writes them with the passwords scrambled. A temporary template stores nothing.
    void Serialize(CArchive& ar) override;

    // Option flags: on when the key is present, whatever its value.
    BOOL IsFlagSet(const char* key) const;
    // On stores "T"; off removes the key.
    void SetFlag(const char* key, BOOL on);
    BOOL Autologon() const { return IsFlagSet("AL"); }
    // Any password is to be asked for before a login.
    BOOL NeedPasswordPrompt() const;

    // True for the types the password helpers treat as HP-UX (0 and 4).
    BOOL IsHPUXType() const { return fType == kTemplateTypeHPUX || fType == kTemplateTypeHPUXOther; }
    // Stores the passwords, cutting the session password to 16 and the others to 8 characters:
    // MPE types as "user;group;account;session", HP-UX types the first argument alone.
    void SetPasswords(const char* session, const char* user, const char* group, const char* account);
    // The reverse; for HP-UX types the whole password string is the session output.
    void GetPasswords(CString& session, CString& user, CString& group, CString& account) const;
    // Letters of the passwords stored and not prompted (MPE: S, U, A, G; HP-UX: "U").
    CString StoredPasswords() const;
    // Letters of the prompted passwords in the same order.
    CString PromptedPasswords() const;
    // The password is not empty and its prompt key is off.
    BOOL IsStoredPassword(const char* password, const char* promptKey) const;
    // Asks for the prompted passwords (Enter Passwords dialog); true when nothing is to be asked
    // or the user pressed OK.
    BOOL FillPromptedPasswords();

    // Named options; getters give an empty text when the key is absent (the translator name
    // gives "HP Roman-8"); an empty value removes the key.
    CString GetTranslator() const;
    void SetTranslator(const char* name);
    CString GetInitialDirectory() const { return GetOption("UD"); }
    void SetInitialDirectory(const char* directory) { SetOption("UD", directory); }
    BOOL IsWebServerConnection() const { return IsFlagSet("WS"); }
    void SetWebServerFlag(BOOL on) { SetFlag("WS", on); }
    CString GetWebServerUserDirectory() const { return GetOption("WU"); }
    void SetWebServerUserDirectory(const char* directory) { SetOption("WU", directory); }
    CString GetWebServerPublicDirectory() const { return GetOption("WP"); }
    void SetWebServerPublicDirectory(const char* directory) { SetOption("WP", directory); }
    CString GetColorSchemeName() const { return GetOption("CS"); }
    void SetColorSchemeName(const char* name) { SetOption("CS", name); }

    // The script ConnectionTemplate object, made on the first call holding the template's own
    // reference; no call adds one for the caller.
    CConnTemplateProxyObject* GetProxy();

    CString GetOption(const char* key) const;
    void SetOption(const char* key, const char* value);

    CString fName;            // the template's name (the name of connections opened with it)
    CString fHostName;        // host to connect to
    CString fLogon;           // logon text
    CString fPasswords;       // password string, plain in memory
    long fType = 0;           // 0 HP-UX, 1 MPE with remote start, 3 MPE direct
    CMapStringToString fOptions;   // two-letter keys
    BOOL fTemporary = FALSE;  // never written to the file
    CConnTemplateProxyObject* fProxy = nullptr;   // script object, not copied
};

// The application's templates, in list order; the list owns them.
class CConnTemplateList : public CObject {
    DECLARE_SERIAL(CConnTemplateList)
public:
    CConnTemplateList() = default;
    ~CConnTemplateList() override;
    CConnTemplateList(const CConnTemplateList&) = delete;
    CConnTemplateList& operator=(const CConnTemplateList&) = delete;

    // Storing writes the count of templates that are not temporary (2 bytes) and one object
    // record for each; loading reads the count and appends each object read.
    void Serialize(CArchive& ar) override;

    int GetCount() const { return fTemplates.GetCount(); }
    // Template i in list order (0-based), null when out of range.
    CConnectionTemplate* GetAt(int index) const;
    // The position of a template, -1 when it is not in the list.
    int IndexOf(const CConnectionTemplate* connectionTemplate) const;
    void Append(CConnectionTemplate* connectionTemplate) { fTemplates.AddTail(connectionTemplate); }
    // Puts the template at that position (at the end when the list is shorter).
    void InsertAt(int index, CConnectionTemplate* connectionTemplate);
    // Takes the template out of the list (not deleted); false when it is not there.
    BOOL Remove(CConnectionTemplate* connectionTemplate);
    // Deletes every template.
    void DeleteAll();

    // Whether the last load met a file it could not use (unreadable, damaged, of another version
    // or another file ID): the next store then keeps that file as a ".bad" copy before writing.
    BOOL fLoadFailed = FALSE;

    // The templates as this copy last read them from the file or wrote them to it: a key per
    // template (its name without regard to case, and which of the templates of that name it is)
    // and a fingerprint of its fields. Storing compares the list and the file with it to tell
    // what this copy changed from what other running copies changed meanwhile.
    std::map<std::string, uint64_t> fOnFile;

private:
    CObList fTemplates;
};

// The fixed ConnectionID value of the INI file that accepts a template file of any ID (a file
// IDs never reaches it: they run from 0 to 32767).
constexpr long kConnectionIDAcceptAny = 99999;

// Reads the template file into the (empty) list, with the messages of a file that is not valid,
// of the wrong version or damaged; the INI value ConnectionID of [TarnvaleDefaults] is read
// through app. A missing file gives no templates and no message. Always returns true.
//
// Several running copies may share the file: loading and storing hold an advisory lock on
// "<path>.lock" while they read or write it, and show their messages once it is given back. A
// copy waits a few seconds at most for another to give the lock back (in the event loop, so that
// a request to end the program is taken up meanwhile); then the user is asked whether to wait
// again or to go on, and the question goes by itself, the wait going on, once the other copy lets
// go: a load told to go on reads the file without the lock (a store replaces it whole by a
// rename), a store gives up (returning false) and the list keeps its changes. When nobody can
// answer (CConnTemplateWaitHooks), nothing is asked: after the same wait a load reads the file
// without the lock and a store gives up, and the hooks are told why. A wait stops at once when
// the program is being ended, as if nobody answered. Loading first removes the temporary files
// ("<path>.<process id>.tmp") that stores of copies no longer running left behind, and accepts
// the file ID that a store which stopped half-way announced in ConnectionIDNext (making it the
// ConnectionID).
BOOL LoadConnTemplateFile(CConnTemplateList& list, const char* path, CWinApp& app);
// Writes the list to the file through a temporary file (owner-only) renamed over it. The file is
// read again first and merged with the list, so that what other copies stored since this copy
// last read or wrote it is kept:
//   - a template only the other copies added, changed or deleted takes their version (a template
//     this copy had not changed and that is gone from the file is dropped from the list);
//   - a template this copy added or changed keeps this copy's version, even when another copy
//     changed or deleted it meanwhile;
//   - a template this copy deleted (or renamed) stays deleted, unless another copy changed it
//     meanwhile: that change is kept;
//   - when both added a template of the same name with other fields, this copy's is kept under
//     the next free name "<name> 2", "<name> 3", ...
// The list becomes what was written. The new file ID is announced as ConnectionIDNext before
// the rename and becomes the ConnectionID after it, so that the file always matches one of the
// two. Failures are reported with string 29; the result says whether the file was written.
BOOL StoreConnTemplateFile(CConnTemplateList& list, const char* path, CWinApp& app);

// Tests: the points of loading and storing where a test may hold or stop the process.
enum TConnTemplateStep {
    ctsLockBusy,      // another copy holds the file's lock: this one waits for it
    ctsTempWritten,   // the temporary file is complete, its ID announced; not renamed yet
    ctsRenamed,       // the new file is in place; its ID not yet the ConnectionID
};
void SetConnTemplateStepHook(void (*hook)(TConnTemplateStep step));
// Tests: how long a load or store waits for another copy's lock before it asks (5000 ms).
void SetConnTemplateLockWait(int milliseconds);

// What a wait for another copy's lock asks of the program around it. The application registers
// its own; without one a person answers every question and nothing ends a wait early.
class CConnTemplateWaitHooks {
public:
    virtual ~CConnTemplateWaitHooks() = default;
    // Whether nobody can answer a question now (a script runs, or the run ends by itself).
    virtual bool NobodyToAnswer() = 0;
    // Whether the program is being ended: a wait gives up at once.
    virtual bool Ending() = 0;
    // Says what a wait nobody was asked about came to (why a store gave up, say).
    virtual void Tell(const CString& text) = 0;
};
// Registers the hooks (null: none); returns the registration it replaces.
CConnTemplateWaitHooks* SetConnTemplateWaitHooks(CConnTemplateWaitHooks* hooks);

// Why the last StoreConnTemplateFile of this process that returned false did not store: the text
// its hooks were told, or the general failure of a store that was reported otherwise (a box) or
// that the user chose. Empty after a store that stored.
CString GetConnTemplateStoreProblem();
