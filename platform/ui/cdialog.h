// CDialog: a dialog built from a dialog resource (caption, size in dialog units, font and
// controls with class, id, text, rectangle and style) over Qt widgets, its controls reached by
// id, and the data exchange between controls and members (DDX/DDV).
//
// DoModal passes the dialog through the one modal entry point (RunModal): a test responder sees
// the request with the dialog in it, may read and fill its controls and act as the user
// (ClickDlgItem, TypeDlgItemText, ChooseDlgItem), may run the dialog's own modal loop (the
// request's run), and answers with the button pressed last. Without a responder the dialog is
// shown and its modal loop runs until EndDialog.
//
// Notifications (WM_COMMAND to OnControlNotify) come only from the user's actions: clicking a
// button, typing into an edit or the edit of a combo box, choosing a combo box item, moving the
// focus into an edit. Setting a
// control's text or state from code notifies nobody.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/msgbox.h"

#include <map>
#include <memory>
#include <vector>

class QEventLoop;
class QWidget;

// Control styles the layer acts on.
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_AUTO3STATE = 0x6;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_OWNERDRAW = 0xB;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD ES_PASSWORD = 0x20;
constexpr DWORD ES_AUTOHSCROLL = 0x80;
constexpr DWORD ES_NUMBER = 0x2000;   // digits only
constexpr DWORD CBS_DROPDOWN = 0x2;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
constexpr DWORD CBS_SORT = 0x100;
constexpr DWORD LBS_NOTIFY = 0x1;
constexpr DWORD LBS_SORT = 0x2;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;

// Notification codes (high word of WM_COMMAND's wParam).
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_EDITCHANGE = 5;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_DBLCLK = 2;
constexpr UINT UDN_DELTAPOS = 0x0722;   // an up-down control's arrow (GetUpDownDelta: the step)

// Check states.
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr UINT BST_INDETERMINATE = 2;

constexpr int CB_ERR = -1;
constexpr int LB_ERR = -1;

// One control of a dialog resource; the rectangle is in dialog units.
struct TDialogItem {
    const char* className;   // "Button", "Edit", "ComboBox", "ListBox" or "Static"; other
                             // classes stand for custom controls (an empty placeholder)
    int id;
    const char* text;
    int x, y, cx, cy;
    DWORD style;
};

// A dialog resource.
struct TDialogResource {
    UINT id;
    const char* caption;
    int cx, cy;              // size in dialog units
    const char* fontName;
    int fontSize;
    std::vector<TDialogItem> items;
};

class CDialog;
class CDC;

// The state of one data exchange (UpdateData).
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    // Marks the control the next checks are about.
    void PrepareCtrl(int id) { m_idLastControl = id; }
    // Refuses the exchange: the control gets the focus and UpdateData returns false.
    [[noreturn]] void Fail();

    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    int m_idLastControl = 0;
};

// Text of an edit or combo box.
void DDX_Text(CDataExchange* dx, int id, CString& value);
// An integer in an edit; refused with message 61712 ("Please enter an integer.").
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
// An integer range; refused with message 61714 ("Please enter an integer between %1 and %2.").
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum);
void DDV_MinMaxLong(CDataExchange* dx, long value, long minimum, long maximum);
// The selected string of a list box (empty when none); setting it selects the first item that
// starts with the text, case-blind.
void DDX_LBString(CDataExchange* dx, int id, CString& value);
// A check box state (0 or 1; 2 for the third state of a three-state box).
void DDX_Check(CDataExchange* dx, int id, int& value);
// The checked button of the radio group that starts at id (-1 when none).
void DDX_Radio(CDataExchange* dx, int id, int& value);

class CDialog : public CWnd {
public:
    // The resource stays the caller's (a static table).
    explicit CDialog(const TDialogResource* resource, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally (see above); returns the EndDialog result, -1 when the dialog
    // could not be made.
    virtual int DoModal();
    // Makes the dialog and its controls without running it (modeless use and tests).
    BOOL CreateDialogWindow();
    // Ends the modal loop with the result (the dialog is destroyed when DoModal returns).
    void EndDialog(int result);
    BOOL IsEnded() const { return fEnded; }
    int GetResult() const { return fResult; }
    UINT GetTemplateID() const { return fResource ? fResource->id : 0; }
    const TDialogResource* GetResource() const { return fResource; }

    // Exchanges the members with the controls; false when the input was refused.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // Controls by id.
    CWnd* GetDlgItem(int id);
    BOOL HasDlgItem(int id) const { return fItems.count(id) != 0; }
    void SetDlgItemText(int id, const char* text);
    int GetDlgItemText(int id, CString& text) const;
    CString GetDlgItemText(int id) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void EnableDlgItem(int id, BOOL enable);
    BOOL IsDlgItemEnabled(int id) const;
    void ShowDlgItem(int id, BOOL show);
    BOOL IsDlgItemVisible(int id) const;   // not hidden (whether the dialog itself shows or not)
    // Removes a control for good.
    void DestroyDlgItem(int id);
    // Makes a child window created in code (not in the resource) a control of the dialog under
    // its id, so that the calls above reach it.
    void AddDlgItem(int id, CWnd* control);
    // Control rectangle in pixels relative to the dialog; moving it.
    RECT GetDlgItemRect(int id) const;
    void MoveDlgItem(int id, int x, int y);
    // The dialog's client size in pixels; changing it.
    SIZE GetDialogSize() const;
    void SetDialogSize(int cx, int cy);
    // The default push button.
    void SetDefID(int id);
    int GetDefID() const { return fDefID; }
    void GotoDlgCtrl(int id);
    int GetFocusID() const { return fFocusID; }

    // Combo boxes.
    int ComboAddString(int id, const char* text);          // sorted place for CBS_SORT; the index
    int ComboInsertString(int id, int index, const char* text);
    int ComboDeleteString(int id, int index);               // remaining count, CB_ERR
    void ComboResetContent(int id);
    int ComboGetCount(int id) const;
    int ComboGetCurSel(int id) const;                       // CB_ERR when none
    void ComboSetCurSel(int id, int index);                 // -1 clears the selection
    CString ComboGetLBText(int id, int index) const;
    void ComboSetItemData(int id, int index, DWORD_PTR data);
    DWORD_PTR ComboGetItemData(int id, int index) const;
    int ComboFindStringExact(int id, const char* text) const;   // case-blind, CB_ERR

    // List boxes.
    int ListAddString(int id, const char* text);            // sorted place for LBS_SORT; the index
    void ListResetContent(int id);
    int ListGetCount(int id) const;                         // LB_ERR when no list box
    int ListGetCurSel(int id) const;                        // LB_ERR when none
    void ListSetCurSel(int id, int index);                  // -1 clears the selection
    CString ListGetText(int id, int index) const;
    int ListFindStringExact(int id, const char* text) const;   // case-blind, LB_ERR
    // Tab stops of a list box, in dialog units from its left edge: a tab in an item's text moves
    // what follows to the next stop.
    void ListSetTabStops(int id, int count, const int* stops);
    // A width in pixels as horizontal dialog units of this dialog's font.
    int DialogUnitsFromPixels(int pixels) const;

    // Edits: selects the characters from start up to end (-1: to the end of the text); the
    // selection (start, end), both the caret position when nothing is selected.
    void EditSetSel(int id, int start, int end);
    void EditGetSel(int id, int& start, int& end) const;

    // Owner-drawn buttons: asks for the button to be drawn again (OnDrawItem).
    void InvalidateDlgItem(int id);

    // The user's actions (for responders; the widgets do the same).
    void ClickDlgItem(int id);
    void TypeDlgItemText(int id, const char* text);
    // Moves the focus into a control (Tab or a click); an edit tells its dialog (EN_SETFOCUS).
    void FocusDlgItem(int id);
    // Chooses an item of a combo box or a list box.
    void ChooseDlgItem(int id, int index);
    // Double-clicks an item of a list box (it is chosen first).
    void DoubleClickDlgItem(int id, int index);

    // Sliders ("msctls_trackbar32"): range and position; the user drags it to a position.
    void SliderSetRange(int id, int minimum, int maximum);
    void SliderSetPos(int id, int position);
    int SliderGetPos(int id) const;
    void SlideDlgItem(int id, int position);
    // Up-down controls ("msctls_updown32"): range and position; an arrow press sends
    // UDN_DELTAPOS with the step (+1 up, -1 down) in GetUpDownDelta and leaves the position to
    // the handler.
    void UpDownSetRange(int id, int minimum, int maximum);
    void UpDownSetPos(int id, int position);
    int UpDownGetPos(int id) const;
    void UpDownGetRange(int id, int& minimum, int& maximum) const;
    int GetUpDownDelta() const { return fUpDownDelta; }
    void SpinDlgItem(int id, int delta);
    // List boxes with tab stops: a row's text is split at its tabs and each part drawn from the
    // next stop (in dialog units from the left edge).
    void ListSetTabStops(int id, const std::vector<int>& stops);
    // The dialog's horizontal base unit in pixels (a quarter of it is one dialog unit).
    int GetDialogBaseUnitX() const;
    int DialogUnitsToPixelsX(int units) const;

    // Makes the dialog as a child window of parent (a property page inside its sheet) and fills
    // its controls (OnInitDialog), without running it.
    BOOL CreateAsChild(CWnd* parent);

protected:
    // Fills the controls (UpdateData(FALSE)); the result is not used here.
    virtual BOOL OnInitDialog();
    // OK: takes the data (UpdateData(TRUE)) and ends with IDOK when accepted.
    virtual void OnOK();
    // Cancel: ends with IDCANCEL.
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    // A control's notification (WM_COMMAND); true when handled. The base sends IDOK clicks to
    // OnOK and IDCANCEL clicks to OnCancel.
    virtual BOOL OnControlNotify(UINT id, UINT code);
    // Draws an owner-drawn button (BS_OWNERDRAW) into its rectangle (0, 0, width, height).
    virtual void OnDrawItem(int id, CDC* dc, const RECT& rect);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnDestroy() override;

private:
    QWidget* Item(int id) const;
    void Notify(int id, UINT code);
    friend class TOwnerDrawButton;
    friend class TEditFocusFilter;
    int RunModalLoop();

    const TDialogResource* fResource;
    CWnd* fParentWnd;
    std::map<int, QWidget*> fItems;
    std::map<int, DWORD> fItemStyles;
    std::map<int, std::vector<DWORD_PTR>> fItemData;   // combo boxes: item data by index
    std::map<int, std::unique_ptr<CWnd>> fItemWnds;    // made by GetDlgItem
    bool fEnded = false;
    int fResult = 0;
    int fDefID = IDOK;
    int fFocusID = 0;
    QEventLoop* fLoop = nullptr;
    bool fFilling = false;
    bool fChild = false;
    int fUpDownDelta = 0;
    std::map<int, std::pair<int, int>> fUpDownRange;
    std::map<int, int> fUpDownPos;
};
