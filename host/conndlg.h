// CConnListDialog: where the user creates, changes and removes connection templates, and makes
// a temporary template for a one-time connection. Changes go to the application's list at once;
// the caller writes the template file when the dialog returns non-zero.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"

class CConnectionTemplate;

class CConnListDialog : public CDialog {
public:
    // Option 1 shows the Temporary check box.
    explicit CConnListDialog(int temporaryOption, CWnd* parent = nullptr);

    // Whether the Temporary box was ticked (read after DoModal).
    BOOL IsTemporaryMode() const { return fTemporaryMode; }

    virtual void UpdateControlsFromTemplate(const CConnectionTemplate& connectionTemplate);
    // False (and the template unchanged) when the input is refused.
    virtual BOOL UpdateTemplateFromControls(CConnectionTemplate& connectionTemplate);
    virtual void SetFlagFromCheckboxState(CConnectionTemplate& connectionTemplate, const char* key, BOOL state);
    virtual void SetDisplayForUnix();
    virtual void SetDisplayForMPE();
    virtual CConnectionTemplate* FindConnectionByName(const char* name);
    virtual BOOL ConnectionNameUnique();
    virtual BOOL ConnectionNameOK();
    virtual BOOL SaveOK();
    virtual void UpdateSaveControls();
    virtual void ChangeCancelToDone();
    // Adds one name to a combo box.
    void AddStringToList(const char* text, int comboID);

    // Counts temporary templates during the program run.
    static long fgTemporaryCount;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;       // the save button
    void OnCancel() override;   // Cancel or Done: ends with the current result
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    void OnSave();
    void OnRemove();
    void ShowEmptyTemplate(long type);
    long SelectedType() const;
    CString TypedName() const;
    int PasswordIndexOfEdit(int id) const;
    int PasswordIndexOfPrompt(int id) const;

    BOOL fTemporaryOption;
    BOOL fTemporaryMode = FALSE;
    BOOL fWebServer = FALSE;
    CString fWebPublic;
    CString fWebUser;
    CString fColorScheme;
    CString fLastSelectedName;
    long fShownType = 0;
    BOOL fSelectionUnchanged = FALSE;
    BOOL fOptionsChanged = FALSE;
    int fDialogResult = 0;
    // Per password edit (session, user, account, group): still the stored password (shown as
    // "!!!!!!!!"), whatever its text.
    BOOL fPasswordUnchanged[4] = {FALSE, FALSE, FALSE, FALSE};
};

// The web-server settings of a template (reached from the list's Details button).
class CConnectionDetailsDialog : public CDialog {
public:
    CConnectionDetailsDialog(const char* connectionName, CWnd* parent = nullptr);

    // In: the settings shown; out after OK: the settings chosen.
    BOOL fWebServer = FALSE;
    CString fPublicRoot;
    CString fUserRoot;
    // Something was changed in the dialog.
    BOOL fChanged = FALSE;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    void EnableRoots();
    CString fConnectionName;
};
