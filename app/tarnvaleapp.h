// CTarnvaleApp: the one application object (theApp), holder of the process-wide managers, the
// preference values and the services every part of the program calls.
#pragma once

#include "platform/core/cstring.h"
#include "foundation/editerror.h"
#include "platform/core/collections.h"

class CCmdTarget;
class TEditorCommand;

class CTarnvaleApp {
public:
    CTarnvaleApp() = default;
    virtual ~CTarnvaleApp() = default;

    // Error reporting (app/apperrors.cpp).
    // Records the error as the last error and delivers it: aborts the running script for the
    // abort option; with no script running shows it at once (mdoShowNow) or through the command
    // queue (mdoShowLater); with a script running reports completion for the complete option.
    void ReportEditError(const CEditError& error, etMessageDisplayOption displayOption);
    // A copy of the last error; with clear set the last error is cleared after the copy is taken.
    CEditError GetLastError(BOOL clear);
    // Sets the last error's type to 0.
    void ClearLastError();
    // The reaction to a refused keystroke: beeps, and shows the message from the fourth refusal
    // in a row with the same message on.
    void ExpressMinorRegretsToUser(long messageNumber);
    // Queues a message command for a host server error: the given text, else the server error
    // text of the code.
    void PostServerErrorDialog(long code, const char* text);
    // True when no script is running.
    BOOL IsInteractive();
    // provisional: the command queue adds the command at the head of the pending list; flushing
    // the redo histories of undoable commands and the dispatch are still missing.
    virtual void PostCommand(TEditorCommand* command);
    // provisional: deletes every pending command (the match on a target document is missing).
    void FlushPendingCommands(CCmdTarget* target);
    // provisional: aborts the running script; stopping a watched local command and clearing the
    // single-step and pause flags are still missing.
    void AbortScript();
    // provisional: the whole-file preferences of local files (LoadLocalFiles, and
    // LocalFileMemoryLimit in kilobytes) with their defaults; reading them from the INI file and
    // the preference sheet are missing.
    long GetLoadLocalFiles() const { return fLoadLocalFiles; }
    long GetLocalFileMemoryLimit() const { return fLocalFileMemoryLimit; }
    long fLoadLocalFiles = 0;
    long fLocalFileMemoryLimit = 32;

protected:
    CEditError fLastError;              // the last reported error (type 0 at start)
    long fLastRegretMessage = 0;        // message of the last refused keystroke
    int fRegretCount = 0;               // refusals in a row with that message
    CObList fPendingCommands;           // provisional: commands waiting for dispatch, newest first

public:
};

extern CTarnvaleApp theApp;
