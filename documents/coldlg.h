// The column dialogs: insert text in a column, delete columns, shift columns, over the selection
// or the entire file. Each validates what is typed and hands the numbers back in its members;
// the document builds the command. Column numbers are 1-based as shown to the user.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"

// What the three dialogs share: whether a selection can be chosen, the column bounds, the choice
// of selection or entire file.
class CColumnDialogBase : public CDialog {
public:
    CColumnDialogBase(UINT resourceId, CWnd* parent);

    virtual void SetSelectionAvailable(BOOL available) { fSelectionAvailable = available; }
    // Converts and checks the columns typed; false (after its message) when refused.
    virtual BOOL ColumnsOK() = 0;
    virtual const char* HelpTopic() const = 0;

    BOOL fSelectionAvailable = TRUE;
    int fMinimumColumn = 1;
    int fMaximumColumn = 32767;
    int fSelectionOnly = 0;     // result

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    // A column that must be given: refused like a column below the minimum when it is empty.
    BOOL ConvertRequiredColumn(const CString& text, int* column) const;
    // Reads the dialog's own results once the columns passed (the shift direction).
    virtual void TakeResults() {}
};

class CInsertColumnDialog : public CColumnDialogBase {
public:
    explicit CInsertColumnDialog(CWnd* parent = nullptr);
    BOOL ColumnsOK() override;
    const char* HelpTopic() const override { return "insertingtextincolumns"; }

    CString fText;
    CString fAtColumnText;
    int fAtColumn = -1;
    CString fRightMarginText;
    int fRightMargin = -1;

protected:
    void DoDataExchange(CDataExchange* dx) override;
};

class CDeleteColumnDialog : public CColumnDialogBase {
public:
    explicit CDeleteColumnDialog(CWnd* parent = nullptr);
    BOOL ColumnsOK() override;
    const char* HelpTopic() const override { return "deletingtextincolumns"; }

    CString fFromText;
    int fFromColumn = -1;
    CString fToText;
    int fToColumn = -1;         // -1: the document takes the "From:" column
    int fFillWithSpaces = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
};

class CShiftColumnDialog : public CColumnDialogBase {
public:
    explicit CShiftColumnDialog(CWnd* parent = nullptr);
    BOOL ColumnsOK() override;
    virtual void OnHelpButton();
    const char* HelpTopic() const override { return "shiftingtextincolumns"; }

    CString fCountText = "1";
    int fCount = 1;             // -1 when the box was left empty
    int fDirection = 1;         // 1 right, 0 left; set by the caller

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    void TakeResults() override;
};
