// The small modal dialogs of scripting: the Scripts dialog that lists, adds and removes loaded
// scripts, the prompt dialog of DIALOG, and the file dialog that picks script files.
#pragma once

#include "platform/ui/cdialog.h"

#include <vector>

class CLLIterator;
class CScript;
class QTreeWidgetItem;

constexpr UINT IDD_SCRIPT_PROMPT = 184;
constexpr int IDC_PROMPT_EDIT = 1000;
constexpr int IDC_PROMPT_MESSAGE = 1056;

constexpr UINT IDD_MANAGE_SCRIPTS = 216;
constexpr int IDC_SCRIPT_TREE = 1213;
constexpr int IDC_SCRIPT_REMOVE = 1214;
constexpr int IDC_SCRIPT_ADD = 1215;

// The file dialog (open or save) for script files. It passes through the one modal entry point
// as a dialog request; a responder picks the files with SetPaths and answers IDOK.
constexpr UINT IDD_SCRIPT_FILE = 0x7F01;
class CScriptFileDialog : public CDialog {
public:
    CScriptFileDialog(bool open, const char* defaultExtension, const char* title, const char* filter,
                      bool multiple);
    int DoModal() override;
    void SetPaths(std::vector<CString> paths) { fPaths = std::move(paths); }
    const std::vector<CString>& GetPaths() const { return fPaths; }
    bool IsOpenDialog() const { return fOpen; }

private:
    bool fOpen;
    bool fMultiple;
    CString fExtension;
    CString fTitle;
    CString fFilter;
    std::vector<CString> fPaths;
};

// The prompt dialog of DIALOG: a message, OK, an optional Cancel and an optional edit box.
class CGenericDialog : public CDialog {
public:
    explicit CGenericDialog(CWnd* parent);

    CString fEditText;
    CString fMessage;
    int fShowCancel = 0;
    int fShowEdit = 0;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
};

// The tree of loaded scripts: a top-level item per script (data: the script), a placeholder
// child (data -1) under a script with subroutines until it is expanded, and then one child per
// subroutine (data 0).
class CScriptListTree : public CWnd {
public:
    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    void PopulateTree(CLLIterator* scripts);
    // Expands a top-level item: its placeholder gives way to the subroutines.
    void Expand(int index);
    int GetScriptCount() const;
    CString GetItemText(int index, int child = -1) const;
    int GetChildCount(int index) const;
    // The selection: the top-level index and child index (-1 for the script item itself).
    void Select(int index, int child = -1);
    bool GetSelection(int& index, int& child) const;
    // The item's data: the script, -1 for a placeholder, 0 for a subroutine.
    intptr_t GetItemData(int index, int child = -1) const;
    void DeleteItem(int index);

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;

private:
    QTreeWidgetItem* Item(int index, int child) const;
};

class CScriptManagementDialog : public CDialog {
public:
    explicit CScriptManagementDialog(CWnd* parent = nullptr);
    CScriptListTree& GetTree() { return fTree; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    void OnDestroy() override;

public:
    void OnAdd();
    void OnRemove();
    void OnSelectionChanged();

private:
    CScriptListTree fTree;
};
