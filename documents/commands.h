// Editor command objects: the work that edits, host operations, file opening and scripts post to
// the application's command queue.
#pragma once

#include "platform/core/cobject.h"
#include "platform/core/cstring.h"

// provisional: the base of the editor commands; preflight, perform, undo, redo, commit, state
// and target are still missing (only ownership through the queue exists so far).
class TEditorCommand : public CObject {
public:
    TEditorCommand() = default;
    ~TEditorCommand() override = default;
};

// provisional: the message command; its perform (one idle pass, then a message box with the text
// and an OK button) and its other constructors (C text, string resource id, nothing) are missing.
class TEditorInteractCommand : public TEditorCommand {
public:
    explicit TEditorInteractCommand(const CString& text) : fMessageText(text) {}
    const CString& GetMessageText() const { return fMessageText; }

private:
    CString fMessageText;
};

// provisional: the command that loads and runs a script file; loading through the script manager
// and running it are missing (only the file name is kept).
class TEditorRunFileBasedScriptCommand : public TEditorCommand {
public:
    explicit TEditorRunFileBasedScriptCommand(const CString& fileName) : fFileName(fileName) {}
    const CString& GetFileName() const { return fFileName; }

private:
    CString fFileName;
};
