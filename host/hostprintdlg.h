// The Print on Host dialog: the host device, the range (the whole file or the selection) and
// the listing's format. It only gathers the values; the document sends the list request.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"

class CKServerConnection;

constexpr UINT IDD_HOST_PRINT = 182;
enum : int {
    IDC_HP_DEVICE = 1171,
    IDC_HP_ALL = 1036,
    IDC_HP_SELECTION = 1167,
    IDC_HP_LINE_NUMBERS = 1104,
    IDC_HP_SHIFT = 1170,
    IDC_HP_HELP = 1173,
};

class CHostPrintDialog : public CDialog {
public:
    enum : int { kPrintAll = 0, kPrintSelection = 1 };
    explicit CHostPrintDialog(CWnd* parent = nullptr);
    // Before the dialog runs: whether a selection can be printed, and the connection whose
    // server information says which format options the host offers.
    virtual void Initialize(BOOL selectionExists, CKServerConnection* connection);

    CString fDevice;
    int fRange = -1;
    int fLineNumbers = 0;
    int fShiftListing = 0;
    BOOL fSelectionExists = FALSE;
    CKServerConnection* fConnection = nullptr;   // not owned

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
};
