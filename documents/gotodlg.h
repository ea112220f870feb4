// CGotoDialog: asks for the line or record number to go to. The document keeps one and shows it
// again and again, so the last text and target type carry over.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"

class CGotoDialog : public CDialog {
public:
    // The target of "last" (and "]"): the last record.
    static constexpr long kLastTarget = 2147483647;

    explicit CGotoDialog(CWnd* parent = nullptr);

    // The file keeps line numbers: the target type starts as line number.
    void FileIsNumbered() { fRecordKind = 0; }
    // The file has only records: the target type starts as record number.
    void FileIsUnnumbered() { fRecordKind = 1; }
    // No choice of target type (local documents have only record numbers).
    void HideTargetTypeSelection() { fHideTargetType = 1; }

    const char* HelpTopic() const { return "findingarecordnumber"; }

    int fRecordKind = 1;        // 1 record number, 0 line number
    int fHideTargetType = 0;
    CString fText;
    int fIsLineNumber = 0;      // result: the target is a line number (scaled by 1000)
    long fTarget = 0;           // result

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
};
