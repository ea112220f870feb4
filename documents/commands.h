// Editor command objects: the work that edits, host operations, file opening and scripts post to
// the application's command queue (CEditorApp::PostCommand). The application owns a command
// from the moment it is posted: it runs the preflight at idle time (perhaps over several passes
// while the lines the command needs come into the cache), then DoIt, and keeps an undoable command
// in the undo history of its document (or in the application's own undo queue when the command
// has no document).
#pragma once

#include "foundation/editerror.h"
#include "foundation/rorudline.h"
#include "host/tracker.h"
#include "platform/core/cobject.h"
#include "platform/core/collections.h"
#include "platform/core/cstring.h"
#include "platform/ui/cprint.h"
#include "documents/seldesc.h"

#include <cstdint>
#include <memory>
#include <vector>

class CConnectionTemplate;
class CTarnvaleDoc;
class CDocView;
class TUndoLineGroup;

// Progress of a command.
enum etCommandState : int32_t {
    kcsNew = 0,          // the base default (and the typing command's initial state)
    kcsWaiting = 1,      // preflight could not yet get its lines into the cache
    kcsReady = 2,        // preflight succeeded: DoIt may run
    kcsConstructed = 3,  // new, as most constructors leave it
    kcsDone = 4,         // DoIt or RedoIt completed
    kcsUndone = 5,       // UndoIt completed
    kcsRefused = 6       // preflight refused or was aborted; DoIt then does nothing
};

// Undo texts of the commands (string resources).
constexpr UINT IDS_UNDO_DELETE = 4096;
constexpr UINT IDS_UNDO_TYPING = 4097;
constexpr UINT IDS_UNDO_CUT = 4098;
constexpr UINT IDS_UNDO_PASTE = 4099;
constexpr UINT IDS_UNDO_COPY = 4100;
constexpr UINT IDS_UNDO_SET_TAB = 4101;
constexpr UINT IDS_UNDO_CLEAR_TAB = 4102;
constexpr UINT IDS_UNDO_CLEAR_ALL_TABS = 4103;
constexpr UINT IDS_UNDO_MOVE_TAB = 4104;
constexpr UINT IDS_UNDO_REMOVE_GUIDE = 4105;
constexpr UINT IDS_UNDO_ADD_GUIDE = 4106;
constexpr UINT IDS_UNDO_MOVE_GUIDE = 4107;
constexpr UINT IDS_UNDO_REPLACE = 4108;
constexpr UINT IDS_UNDO_ENTAB = 4109;
constexpr UINT IDS_UNDO_DETAB = 4110;
constexpr UINT IDS_UNDO_SHIFT_RIGHT = 4111;
constexpr UINT IDS_UNDO_SHIFT_LEFT = 4112;
constexpr UINT IDS_UNDO_COLUMN_INSERT = 4113;
constexpr UINT IDS_UNDO_SET_WIDTH = 4114;

// Messages and button texts of the undo warning (SafeUndoSetup and the typing command).
constexpr UINT IDS_UNDO_WARNING_NO_MEMORY = 173;   // "There will not be enough memory to undo ..."
constexpr UINT IDS_REDO_WARNING_NO_MEMORY = 174;   // "... to redo this operation. ..."
constexpr UINT IDS_UNDO_BUTTON_PASTE = 175;
constexpr UINT IDS_UNDO_BUTTON_DELETE = 176;
constexpr UINT IDS_UNDO_BUTTON_CONTINUE = 177;
constexpr UINT IDS_UNDO_BUTTON_UNDO_PASTE = 179;
constexpr UINT IDS_UNDO_BUTTON_CONTINUE2 = 377;

// The largest column: "to the end of the line".
constexpr long kEndOfLineColumn = 2147483647;

class TEditorCommand : public CObject {
public:
    // Both ranges empty streams, no undo text, state 0, no target, not undoable, changes nothing.
    TEditorCommand();
    // Deletes the owned lines and the undo group and makes the target forget the command.
    ~TEditorCommand() override;
    TEditorCommand(const TEditorCommand&) = delete;
    TEditorCommand& operator=(const TEditorCommand&) = delete;

    // Preflight: state 2, true. False keeps the command current; it is asked again (through
    // PreflightDone) at the next idle pass.
    virtual int Preflight();
    // Asked at each idle pass while the command waits; the base asks Preflight again.
    virtual int PreflightDone();
    // A waiting command (state 1) becomes refused (state 6).
    virtual void AbortPreflight();
    // The perform phase. Every real command overrides it; the base only records state 4. The
    // result is the command's own (the login command gives its dialog's result); the queue
    // does not use it.
    virtual int DoIt();
    // Does nothing.
    virtual void UndoIt();
    // Calls DoIt.
    virtual void RedoIt();
    // False only for an undoable command on a host document that is not quiescent or takes no
    // commands now.
    virtual int UndoReady();
    virtual int RedoReady();
    virtual void Commit();
    // The undo text ("delete", "paste" ...).
    virtual CString& GetBuzzword();
    virtual int IsUndoable();
    virtual int ChangesDocument();
    virtual etCommandState GetState();
    virtual CTarnvaleDoc* GetTarget();
    // Sets the error's type to 0 and answers true; commands that validate before posting
    // override it.
    virtual bool IsValidCommand(CEditError& error);
    // Makes the undo copy of a range of a local document (into *out, or into the command's own
    // undo group when out is null); false when the user chose not to go on without undo.
    virtual int SafeUndoSetup(UINT messageID, UINT buttonID, const CSelectionDescriptor& range,
                              TUndoLineGroup** out);
    // Tells the views which lines changed: first line, old and new line counts.
    virtual void PrepareDisplayUpdate(long firstLine, long oldCount, long newCount);
    // Whether deleting the range keeps the joined line within the document's text width.
    virtual int DeletionOK(CSelectionDescriptor range);
    // Brings the first and last line of a range into the cache; true when both are there.
    virtual int PreflightRange(TRCAddress first, TRCAddress last);
    // Clips a range to the document.
    virtual void PinSelectionToValidRange(CSelectionDescriptor& range);

    // The target closed: the command no longer refers to it.
    void ForgetTarget() { fTarget = nullptr; }
    // The lines the command carries (TCoreRorudLine*, owned).
    CPtrList& GetOwnedLines() { return fLines; }
    // The column or tab request the command sent to the host (its number in the target's
    // sequence), 0 when none.
    long GetSentRequest() const { return fSentRequest; }
    // Keeps the number of the column or tab request the last call sent, when it sent one.
    void NoteRequestSent(long before);

protected:
    CSelectionDescriptor fInitialRange;      // where the command started (mostly the selection)
    CSelectionDescriptor fResultRange;       // the working range, or the range of the result
    CString fUndoText;                       // short name of the action for the Undo menu item
    etCommandState fCommandState = kcsNew;
    CTarnvaleDoc* fTarget = nullptr;         // null for commands bound to no document
    int32_t fUndoable = 0;                   // goes into the undo history after DoIt
    int32_t fChangesDocument = 0;            // changes the text or layout of the target
    CDocView* fView = nullptr;               // the view that issued the command, or null
    CPtrList fLines;                         // TCoreRorudLine*, owned
    TUndoLineGroup* fUndoLineGroup = nullptr; // local undo copy, owned
    long fSentRequest = 0;
};

// --- Document, file, navigation and script commands ------------------------------------------
// None of them is undoable.

// Opens (or, with an empty path, creates) a host file through the host document template.
class TEditorOpenCommand : public TEditorCommand {
public:
    // Takes over the template copy. a = open a copy, b = read-only, c = force unnumbered,
    // d = host language code, e = record length, f = open minimised, g = keep out of the recent
    // files, h = close without a save prompt.
    TEditorOpenCommand(CConnectionTemplate* templateCopy, const char* path, int a, int b, int c, long d, long e,
                       BYTE f, BYTE g, BYTE h);
    ~TEditorOpenCommand() override;
    int DoIt() override;

    CConnectionTemplate* GetTemplate() const { return fTemplate; }
    const CString& GetPath() const { return fPath; }
    // Template name, ":" and the path.
    CString GetFullName() const;

    CConnectionTemplate* fTemplate;   // owned
    CString fPath;
    int fOpenCopy, fReadOnly, fForceUnnumbered;
    long fRecordLength, fLanguage;    // stored as e, d
    BYTE fMinimised, fKeepOutOfRecent, fNoSavePrompt;
};

// Opens the directory browser of the template's live connection.
class TEditorOpenDirCommand : public TEditorOpenCommand {
public:
    TEditorOpenDirCommand(CConnectionTemplate* templateCopy, const char* path, int openCopy, int readOnly,
                          const char* directoryText);
    int DoIt() override;

    CString fDirectoryText;   // the wildcard
    int32_t fReserved = 0;
};

// Hands a document to the directory browser of the template's live connection (host Save As).
class TEditorSaveDirCommand : public TEditorOpenCommand {
public:
    TEditorSaveDirCommand(CConnectionTemplate* templateCopy, CTarnvaleDoc* document, const char* path);
    int DoIt() override;
};

// Opens (or, with an empty path, creates) a local file through the local document template.
class TEditorOpenLocalCommand : public TEditorCommand {
public:
    TEditorOpenLocalCommand(const char* path, int readOnly, int openCopy, BYTE minimised, BYTE keepOutOfRecent,
                            BYTE noSavePrompt);
    int DoIt() override;

    CString fPath;
    int fReadOnly, fOpenCopy;
    BYTE fMinimised, fKeepOutOfRecent, fNoSavePrompt;
};

// Runs the Open Host File dialog from the queue (again after a failed open: recovery mode).
class TEditorInitiateRemoteOpenCommand : public TEditorCommand {
public:
    explicit TEditorInitiateRemoteOpenCommand(BYTE recovery);
    int DoIt() override;

    BYTE fRecovery;
};

// Shows a message (after one idle pass, so that the screen is up to date).
class TEditorInteractCommand : public TEditorCommand {
public:
    TEditorInteractCommand();
    explicit TEditorInteractCommand(const CString& text);
    explicit TEditorInteractCommand(const char* text);
    explicit TEditorInteractCommand(UINT stringID);
    int DoIt() override;
    const CString& GetMessageText() const { return fMessageText; }

protected:
    CString fMessageText;
};

// Asks whether to close a document the host could not close properly.
class TEditorCloseConfirmCommand : public TEditorInteractCommand {
public:
    TEditorCloseConfirmCommand(const CString& text, CTarnvaleDoc* document);
    int DoIt() override;
};

// The host refused to save a document's changes on its close: asks whether to keep the text as a
// local file before the window goes (the default), to drop the changes, or to keep the window.
class TEditorRefusedSaveCommand : public TEditorInteractCommand {
public:
    TEditorRefusedSaveCommand(const CString& text, CTarnvaleDoc* document);
    int DoIt() override;
};

// Asks whether to overwrite an existing host file on a close with Save As.
class TEditorOverwriteConfirmCommand : public TEditorCloseConfirmCommand {
public:
    TEditorOverwriteConfirmCommand(const CString& text, long saveAsFlags, CTarnvaleDoc* document);
    int DoIt() override;

    long fSaveAsFlags;
};

// Closes a document.
class TEditorCloseCommand : public TEditorCommand {
public:
    TEditorCloseCommand(long firstFlag, long secondFlag, CTarnvaleDoc* document);
    int DoIt() override;

    long fFirstFlag, fSecondFlag;
};

// Reverts a document to its last saved state.
class TEditorRevertCommand : public TEditorCommand {
public:
    explicit TEditorRevertCommand(CTarnvaleDoc* document);
    int DoIt() override;
};

// Goes to a line.
class TEditorGotoLineCommand : public TEditorCommand {
public:
    TEditorGotoLineCommand(long line, long targetClass, CTarnvaleDoc* document);
    int DoIt() override;

    long fLine;
    long fTargetClass;   // etGotoTargetClass
};

// Puts the caret at the end of the last line.
class TEditorGotoEndCommand : public TEditorCommand {
public:
    explicit TEditorGotoEndCommand(CTarnvaleDoc* document);
    int Preflight() override;
    int DoIt() override;
};

// Selects the whole document.
class TEditorSelectAllCommand : public TEditorGotoEndCommand {
public:
    explicit TEditorSelectAllCommand(CTarnvaleDoc* document);
    int DoIt() override;
};

// Selects a range once its end lines are cached.
class TEditorSetSelectionCommand : public TEditorCommand {
public:
    TEditorSetSelectionCommand(CTarnvaleDoc* document, const CSelectionDescriptor& selection);
    int Preflight() override;
    int DoIt() override;

    CSelectionDescriptor fSelection;
};

// Applies a saved view layout.
class TEditorSetViewsCommand : public TEditorCommand {
public:
    TEditorSetViewsCommand(CTarnvaleDoc* document, const char* configuration);
    int DoIt() override;

    CString fConfiguration;
};

// Prints lines of a host document on a host printer.
class TEditorPrintOnHostCommand : public TEditorCommand {
public:
    TEditorPrintOnHostCommand(CTarnvaleDoc* document, const char* listCommand, long firstLine, long lastLine,
                              int lineNumbers, int shift);
    // A command dropped before it ran tells its document (a script may wait for the print).
    ~TEditorPrintOnHostCommand() override;
    int DoIt() override;

    CString fListCommand;
    int fLineNumbers, fShift;
};

// Prints lines of a document on a local printer (or into a PDF file): performing it starts the
// document's print. The command owns the printer's device context until then.
class TEditorPrintLocalCommand : public TEditorCommand {
public:
    TEditorPrintLocalCommand(CTarnvaleDoc* document, long firstLine, long lastLine, std::unique_ptr<CPrinterDC> dc,
                             void* deviceMode);
    // A command dropped before it ran tells its document (a script may wait for the print).
    ~TEditorPrintLocalCommand() override;
    int DoIt() override;

    std::unique_ptr<CPrinterDC> fDC;
    void* fDeviceMode;
};

// Runs (or only compiles) a document as a script.
class TEditorRunDocBasedScriptCommand : public TEditorCommand {
public:
    TEditorRunDocBasedScriptCommand(CTarnvaleDoc* document, int compileAndGo);
    int Preflight() override;
    int DoIt() override;

    int fCompileAndGo;
};

// Saves the compiled form of a document's script.
class TEditorSaveDocBasedScriptCommand : public TEditorCommand {
public:
    TEditorSaveDocBasedScriptCommand(CTarnvaleDoc* document, const char* fileName);
    int Preflight() override;
    int DoIt() override;

    CString fFileName;   // may be empty: asked for
};

// Loads and runs a script file (the -r option of the command line).
class TEditorRunFileBasedScriptCommand : public TEditorCommand {
public:
    explicit TEditorRunFileBasedScriptCommand(const CString& fileName);
    int DoIt() override;
    const CString& GetFileName() const { return fFileName; }

private:
    CString fFileName;
};

class TEditorSystemCommand;

// The tracker of a host system or execute command: hands each reply to its command.
class TSystemCommandTXTracker : public TTXTracker {
public:
    explicit TSystemCommandTXTracker(TEditorSystemCommand* command) : fCommand(command) {}
    void OnReceivedMessage(DWORD* message, long length) override;

private:
    TEditorSystemCommand* fCommand;
};

// Runs one command on the host through the live connection of that name (the command line's
// -s) and records the host's answer as the application's last system-command result. The whole
// work happens in the preflight, which sends the request and then waits for the answer; DoIt
// does nothing. Destroying the command asks the main window to close.
class TEditorSystemCommand : public TEditorCommand {
public:
    TEditorSystemCommand(const char* connectionName, const char* command);
    ~TEditorSystemCommand() override;
    // Sends the request; false while the answer is awaited.
    int Preflight() override;
    // The done flag once a request was sent (or could not be).
    int PreflightDone() override;
    int DoIt() override;
    virtual void OnReceivedMessage(DWORD* message, long length);

    CString fCommandText;
    CString fConnectionName;
    TSystemCommandTXTracker* fTracker = nullptr;   // owned
    int32_t fSent = 0;
    int32_t fDone = 0;

protected:
    virtual int32_t RequestCode() const;
    // The request could not be made or sent, or there is no connection: the result says so and
    // the command finishes.
    void Fail(long errorCode, const CString& text);
};

// Runs one command on the host as an execute command (the command line's -x). Its replies
// stream in; the last one carries the exit code. The server's error, the exit code, the error
// lines and the output lines become the application's last system-command result, which the
// command line writes to its result files.
class TEditorXeqCommand : public TEditorSystemCommand {
public:
    using TEditorSystemCommand::TEditorSystemCommand;
    void OnReceivedMessage(DWORD* message, long length) override;

    int32_t fCommandHandle = 0;
    long fErrorCode = 0;
    long fExitCode = 0;
    CString fErrorText;
    CString fOutput;

protected:
    int32_t RequestCode() const override;
};

// Runs a program of this machine with its arguments, optionally waiting for it and recording its
// exit code. The program is started directly with the argument list: no command interpreter
// sees the arguments, so their characters reach the program as they are.
class TEditorXeqDOSCommand : public TEditorCommand {
public:
    TEditorXeqDOSCommand(const char* program, const CStringList& arguments, BYTE wait);
    // The arguments as one text, split at blanks outside double quotes.
    TEditorXeqDOSCommand(const char* program, const char* arguments, BYTE wait);
    int DoIt() override;

    CString fProgram;
    CStringList fArguments;
    BYTE fWait;
};

// Opens a file or an address with the desktop's program for it; a program with parameters is
// started directly with them.
class TEditorXeqShellCommand : public TEditorCommand {
public:
    TEditorXeqShellCommand(const char* target, const char* parameters);
    int DoIt() override;

    CString fTarget;
    CString fParameters;
};

// Logs in with a template and then posts the request it carries.
class TEditorLoginCommand : public TEditorCommand {
public:
    // Owns both the template copy and the follow-up command (which may be null).
    TEditorLoginCommand(CConnectionTemplate* templateCopy, TEditorCommand* followUp);
    ~TEditorLoginCommand() override;
    TEditorLoginCommand(const TEditorLoginCommand&) = delete;
    TEditorLoginCommand& operator=(const TEditorLoginCommand&) = delete;
    // Runs the login dialog for the template; on success posts the follow-up command (or, without
    // one, reports the client operation as complete); on failure deletes the follow-up and aborts
    // the running script. The login dialog's result (IDOK, IDCANCEL, or 0 after a failure).
    int DoIt() override;
    CConnectionTemplate* GetTemplate() const { return fTemplate; }
    TEditorCommand* GetFollowUp() const { return fFollowUp; }

private:
    CConnectionTemplate* fTemplate;
    TEditorCommand* fFollowUp;
};


