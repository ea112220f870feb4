// What the host connection code asks of the running application (its errors go through
// foundation/foundservices.h): its command queue and scripts, its preferences and help, and the
// live connections with the documents open on them. The application registers its
// implementation when it is made; a program without one (a tool, a test of this folder alone)
// gets the plain behaviour written beside each service.
#pragma once

#include "foundation/editerror.h"
#include "host/logpane.h"
#include "platform/core/cstring.h"
#include "platform/core/logfont.h"
#include "platform/core/types.h"

#include <map>
#include <memory>

class CConnectionTemplate;
class CDialog;
class CKServerConnection;
class CObList;
class CTarnvaleDoc;
class CWinApp;

// The trace switches of the preferences that the connection code reads.
struct THostTraceOptions {
    bool fIncomingBuffers = false;
    bool fOutgoingBuffers = false;
    bool fIncomingMessages = false;
    bool fOutgoingMessages = false;
    bool fServer = false;             // ask the host server to trace
    bool fServerLogConsole = false;   // ... to its console
};

class CHostServices {
public:
    virtual ~CHostServices() = default;

    // --- Errors, the command queue and scripts ----------------------------------------------
    // Posts a command that shows the text after one idle pass (plain: a message box at once).
    virtual void PostInteraction(const CString& text) = 0;
    // Posts the host server's error dialog (plain: a message box at once).
    virtual void PostServerErrorDialog(long code, const char* text) = 0;
    // A message from the host the connection could not read: a message box at once; while a
    // script runs, nobody is there to answer one: the Script Control log and standard error.
    virtual void ReportUnreadableMessage(const CString& text) = 0;
    // Posts a login with the template copy, which the login command owns (plain: deleted).
    virtual void PostLogin(CConnectionTemplate* templateCopy) = 0;
    // Posts the opening of a host file through the template copy (owned by the command; plain:
    // deleted).
    virtual void PostOpenHostFile(CConnectionTemplate* templateCopy, const char* path, int openCopy, int readOnly,
                                  int forceUnnumbered) = 0;
    // Aborts the running script, if any.
    virtual void AbortScript() = 0;
    // Sends every open host document's pending changes (after a host command finished).
    virtual void PostAllDocuments() = 0;
    // Saves the document under the host name the directory dialog's Save As chose.
    virtual void SaveDocumentAs(CTarnvaleDoc* document, long flags, const char* name) = 0;

    // --- Preferences and help -----------------------------------------------------------------
    // The application object as the platform knows it: its preference file, its wait cursor.
    virtual CWinApp* Application() = 0;
    virtual WORD GetServerPort() = 0;
    virtual CString GetMPEServerName() = 0;
    virtual long GetMPEYarlomgrPub() = 0;
    virtual long GetMPEYarlomgrGroup() = 0;
    virtual THostTraceOptions GetTraceOptions() = 0;
    // The template file named in the preferences (empty: none) and the user's data folder.
    virtual CString GetConnTemplateFileSetting() = 0;
    virtual CString GetDataFolder() = 0;
    // Upper-cased colour scheme name -> scheme text.
    virtual std::map<CString, CString> GetColorSchemes() = 0;
    // The font the user chose for directory lists, null for the default.
    virtual const LOGFONT* GetDirectoryFont() = 0;
    // The preferred width, language and line ends of a new file on an HP-UX or an MPE host.
    virtual void GetDefaultNewOptions(bool unixHost, long& width, long& languageCode, long& lineTermination) = 0;
    // The code of the Data language, and the language list of a dialog's combo box (each item with
    // its code as item data, the code selected).
    virtual int GetDataLanguageCode() = 0;
    virtual void FillLanguageList(CDialog& dialog, int comboID, int code, bool includeData) = 0;
    // The language chosen in the combo box sets the record length box (imposed lengths disable it).
    virtual void LanguageChosen(CDialog& dialog, int comboID, int recordLengthID) = 0;
    virtual void GetContextHelp(const char* topic) = 0;
    // A new log pane for the host command panel.
    virtual std::unique_ptr<CLogPane> MakeLogPane() = 0;
    virtual void OpenHelpFile(const char* fileName) = 0;

    // --- Live connections and their documents -----------------------------------------------
    virtual BOOL IsExiting() = 0;
    virtual void AddConnection(CKServerConnection* connection) = 0;
    virtual void DeleteConnection(CKServerConnection* connection) = 0;
    // The live connection of that name, null when none.
    virtual CKServerConnection* FindConnection(const char* name) = 0;
    // The live connections (CKServerConnection, newest first).
    virtual const CObList& GetLiveConnections() = 0;
    // Closes (or keeps, disconnected, when they hold unsaved changes) the documents of a
    // connection that failed.
    virtual void CloseDocumentsForConnection(CKServerConnection* connection) = 0;
    // Asks the next idle pass to call DoAttention on every live connection.
    virtual void ConnectionWantsAttention() = 0;
};

// The services host asks for; null takes the registration back (the plain services answer).
// Returns the registration it replaces.
CHostServices* SetHostServices(CHostServices* services);
// The registered services, else the plain ones (never null).
CHostServices& GetHostServices();
