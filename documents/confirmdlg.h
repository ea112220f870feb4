// The confirmation dialogs of the editing commands and copy special: the undo warning (go on
// without undo?), the revert question (discard all changes?) and the special ways of copying.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"

class CUndoConfirmDialog : public CDialog {
public:
    explicit CUndoConfirmDialog(CWnd* parent = nullptr);
    // Loads the warning and the OK button's label from the string table.
    void Initialize(UINT messageId, UINT buttonId);

    CString fMessage;
    CString fButtonLabel;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
};

class CRevertConfirmDialog : public CDialog {
public:
    explicit CRevertConfirmDialog(CWnd* parent = nullptr);
    const char* HelpTopic() const { return "undoallmodifications"; }

    CString fQuestion;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
};

class CCopySpecialDialog : public CDialog {
public:
    explicit CCopySpecialDialog(CWnd* parent = nullptr);
    const char* HelpTopic() const { return "workaroundstoclipboardcacheproblem"; }

    int fExpandTabs = 0;                 // result: copy with tabs expanded
    int fCopyToLocalClipboard = 0;       // result: copy to the local clipboard
    bool fTabsCanBeExpanded = false;     // set by the caller
    bool fLocalClipboardAvailable = false;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
};
