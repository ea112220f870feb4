/*
 * Runs the dialogs for scripts: a file chooser built on Qt's own, a prompt with optional edit
 * field and Cancel button, and a manager that lists, adds and removes scripts. The tree keeps a
 * number in the user data of each row: the script's address on a top-level row, -1 on a
 * placeholder and 0 on a subroutine. Expanding, selecting and removing all depend on these values.
 * The tree doesn't own the scripts, so a row must go before its script is deleted. Selection
 * changes reach the manager dialog as a command message from the tree.
 */
#include "script/scriptdlgs.h"

#include "foundation/errtexts.h"
#include "platform/ui/cwinapp.h"
#include "resources/dialogs_script.h"
#include "resources/strings.h"
#include "script/script.h"
#include "script/scriptmgr.h"

#include <QApplication>
#include <QFileDialog>
#include <QTreeWidget>

#include <memory>

namespace {

const TDialogResource kFileDialog = {IDD_SCRIPT_FILE, "", 10, 10, "", 0, {}};

QString Q(const CString& text)
{
    return QString::fromLocal8Bit(text.GetString(), text.GetLength());
}

// "Name (*.a; *.b)|*.a; *.b|..." as a Qt filter list.
QString QtFilter(const CString& filter)
{
    // The list alternates description and patterns, and only the descriptions are kept, since Qt
    // reads the patterns from their parentheses. "A (*.a)|*.a|B (*.b)|*.b" becomes "A (*.a);;B
    // (*.b)". Empty parts are skipped, so closing bars do no harm, and a description without a
    // partner is dropped.
    const QStringList parts = Q(filter).split('|', Qt::SkipEmptyParts);
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    return filters.join(";;");
}

} // namespace

// --- The file dialog -------------------------------------------------------------------------------------

CScriptFileDialog::CScriptFileDialog(bool open, const char* defaultExtension, const char* title, const char* filter,
                                     bool multiple)
    : CDialog(&kFileDialog, nullptr), fOpen(open), fMultiple(multiple), fExtension(defaultExtension),
      fTitle(title), fFilter(filter)
{
}

int CScriptFileDialog::DoModal()
{
    // The object can be shown again, so paths from an earlier run must not remain.
    fPaths.clear();
    TModalRequest request;
    request.kind = TModalRequest::Dialog;
    request.id = IDD_SCRIPT_FILE;
    request.caption = fTitle;
    request.text = fTitle;
    request.dialog = this;
    request.run = [this] {
        // Qt widgets can't be created without an application object, so the answer is then Cancel.
        if (!qApp)
            return IDCANCEL;
        QFileDialog dialog(nullptr, Q(fTitle), QString(), QtFilter(fFilter));
        dialog.setAcceptMode(fOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // The multiple flag counts only when opening. Saving uses AnyFile so that a name that
        // doesn't exist yet can be entered.
        dialog.setFileMode(!fOpen ? QFileDialog::AnyFile
                                  : fMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        // Drops one leading dot: ".ksl" becomes "ksl".
        dialog.setDefaultSuffix(Q(fExtension).remove(0, Q(fExtension).startsWith('.') ? 1 : 0));
        if (dialog.exec() != QDialog::Accepted)
            return IDCANCEL;
        for (const QString& file : dialog.selectedFiles())
            fPaths.emplace_back(file.toLocal8Bit().constData());
        return IDOK;
    };
    const int answer = RunModal(request);
    if (answer != IDOK)
        fPaths.clear();
    // OK without a path is turned into Cancel, so a caller that gets IDOK has at least one path.
    return answer == IDOK && !fPaths.empty() ? IDOK : IDCANCEL;
}

// --- The prompt dialog ---------------------------------------------------------------------------------

CGenericDialog::CGenericDialog(CWnd* parent) : CDialog(FindScriptDialogResource(IDD_SCRIPT_PROMPT), parent) {}

// The edit text travels both ways, but the message is only written to the dialog, never read back.
void CGenericDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_PROMPT_EDIT, fEditText);
    if (!dx->m_bSaveAndValidate)
        SetDlgItemText(IDC_PROMPT_MESSAGE, fMessage);
}

BOOL CGenericDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!fShowCancel) {
        ShowDlgItem(IDCANCEL, FALSE);
        const RECT ok = GetDlgItemRect(IDOK);
        const SIZE client = GetDialogSize();
        // Without Cancel, the OK button is centred at its old height: in a dialog 200 wide, a
        // button of width 50 gets its left edge at 75.
        MoveDlgItem(IDOK, (client.cx - (ok.right - ok.left)) / 2, ok.top);
    }
    if (!fShowEdit)
        ShowDlgItem(IDC_PROMPT_EDIT, FALSE);
    return TRUE;
}

// --- The tree of scripts ----------------------------------------------------------------------------------

BOOL CScriptListTree::Create(const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_BORDER, rect, parent, id);
}

QWidget* CScriptListTree::CreateWidget(QWidget* parentWidget, DWORD)
{
    auto* tree = new QTreeWidget(parentWidget);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    // With the tree as context object, Qt drops both connections when the tree is destroyed. The
    // handlers use this object, so it must live as long as the widget.
    QObject::connect(tree, &QTreeWidget::itemExpanded, tree, [this, tree](QTreeWidgetItem* item) {
        // The index is -1 for a row that isn't top-level, and Expand ignores that.
        Expand(tree->indexOfTopLevelItem(item));
    });
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree, [this] {
        // The low word holds the control id and the high word the code 1.
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID()), 1), 0);
    });
    return tree;
}

// Replaces all rows, so the selection and any listed subroutines are lost. Without a widget or an
// iterator the old rows stay.
void CScriptListTree::PopulateTree(CLLIterator* scripts)
{
    auto* tree = static_cast<QTreeWidget*>(GetWidget());
    if (!tree || !scripts)
        return;
    tree->clear();
    while (auto* script = static_cast<CScript*>(scripts->Next())) {
        auto* item = new QTreeWidgetItem(tree, QStringList(QString::fromLatin1(script->GetName())));
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(reinterpret_cast<intptr_t>(script)));
        // The placeholder child gives the row its expansion arrow; the real subroutines are read
        // only when the row is first opened.
        if (script->GetExternalSubroutineCount() > 0) {
            auto* placeholder = new QTreeWidgetItem(item, QStringList(item->text(0)));
            placeholder->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(-1));
        }
    }
}

void CScriptListTree::Expand(int index)
{
    QTreeWidgetItem* item = Item(index, -1);
    // The -1 marks a row not filled yet. Once it is gone, later expansions return here and don't
    // list the subroutines twice.
    if (!item || item->childCount() == 0 || item->child(0)->data(0, Qt::UserRole).toLongLong() != -1)
        return;
    auto* script = reinterpret_cast<CScript*>(static_cast<intptr_t>(item->data(0, Qt::UserRole).toLongLong()));
    // takeChild hands the item over to the caller, so it must be deleted here.
    delete item->takeChild(0);
    std::unique_ptr<CScript::CSubroutineIterator> subs(script->GetSubroutineIterator());
    while (auto* symbol = static_cast<CSymbolTableEntry*>(subs->Next())) {
        const char* name = symbol->fName.StringRef() ? symbol->fName.StringRef() : "";
        CString text;
        // A command handler is shown without the first three characters of its name, set into a
        // resource text: "abcOpen" supplies "Open". A name of three characters or fewer supplies
        // an empty string.
        if (symbol->fType == kSymCommandHandler)
            text.Format(LoadResourceText(371).GetString(), std::strlen(name) > 3 ? name + 3 : "");
        else
            text = name;
        auto* child = new QTreeWidgetItem(item, QStringList(QString::fromLatin1(text.GetString(), text.GetLength())));
        child->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(0));
    }
    // Opens the row when Expand is called directly. If this signals another expansion, the
    // placeholder check above ends it.
    item->setExpanded(true);
}

// A child of -1 means the script row itself. An index out of range or a missing widget gives null,
// which the accessors below turn into an empty result.
QTreeWidgetItem* CScriptListTree::Item(int index, int child) const
{
    auto* tree = static_cast<QTreeWidget*>(GetWidget());
    QTreeWidgetItem* item = tree && index >= 0 ? tree->topLevelItem(index) : nullptr;
    if (item && child >= 0)
        item = child < item->childCount() ? item->child(child) : nullptr;
    return item;
}

int CScriptListTree::GetScriptCount() const
{
    auto* tree = static_cast<QTreeWidget*>(GetWidget());
    return tree ? tree->topLevelItemCount() : 0;
}

CString CScriptListTree::GetItemText(int index, int child) const
{
    QTreeWidgetItem* item = Item(index, child);
    return item ? CString(item->text(0).toLatin1().constData()) : CString();
}

// A script not expanded yet counts 1 if it has subroutines, because the placeholder is included.
int CScriptListTree::GetChildCount(int index) const
{
    QTreeWidgetItem* item = Item(index, -1);
    return item ? item->childCount() : 0;
}

void CScriptListTree::Select(int index, int child)
{
    auto* tree = static_cast<QTreeWidget*>(GetWidget());
    if (QTreeWidgetItem* item = Item(index, child); tree && item)
        tree->setCurrentItem(item);
}

// On false both arguments keep their values. For a script row child becomes -1, the same
// convention that Item takes.
bool CScriptListTree::GetSelection(int& index, int& child) const
{
    auto* tree = static_cast<QTreeWidget*>(GetWidget());
    QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
    if (!item)
        return false;
    if (QTreeWidgetItem* parent = item->parent()) {
        index = tree->indexOfTopLevelItem(parent);
        child = parent->indexOfChild(item);
    } else {
        index = tree->indexOfTopLevelItem(item);
        child = -1;
    }
    return true;
}

// A result of 0 means either a subroutine or no such row.
intptr_t CScriptListTree::GetItemData(int index, int child) const
{
    QTreeWidgetItem* item = Item(index, child);
    return item ? static_cast<intptr_t>(item->data(0, Qt::UserRole).toLongLong()) : 0;
}

// Deleting a Qt item also removes it from the tree together with its children; the script it
// refers to isn't touched. A missing row is a null pointer, for which delete does nothing.
void CScriptListTree::DeleteItem(int index)
{
    delete Item(index, -1);
}

// --- The Scripts dialog -----------------------------------------------------------------------------------

CScriptManagementDialog::CScriptManagementDialog(CWnd* parent)
    : CDialog(FindScriptDialogResource(IDD_MANAGE_SCRIPTS), parent)
{
}

BOOL CScriptManagementDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The tree takes the place of its placeholder in the template.
    const RECT rect = GetDlgItemRect(IDC_SCRIPT_TREE);
    ShowDlgItem(IDC_SCRIPT_TREE, FALSE);
    // The tree takes over the id of the hidden placeholder, and OnControlNotify recognises its
    // messages by that id.
    fTree.Create(rect, this, IDC_SCRIPT_TREE);
    if (gScriptManager) {
        std::unique_ptr<CScriptIterator> scripts(gScriptManager->GetScriptIterator());
        fTree.PopulateTree(scripts.get());
    }
    EnableDlgItem(IDC_SCRIPT_REMOVE, FALSE);
    return TRUE;
}

void CScriptManagementDialog::OnDestroy()
{
    fTree.DestroyWindow();
    CDialog::OnDestroy();
}

BOOL CScriptManagementDialog::OnControlNotify(UINT id, UINT code)
{
    // The tree is tested first and with any code, while the buttons react only to a click.
    if (id == IDC_SCRIPT_TREE) {
        OnSelectionChanged();
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_SCRIPT_ADD) {
        OnAdd();
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_SCRIPT_REMOVE) {
        OnRemove();
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

void CScriptManagementDialog::OnSelectionChanged()
{
    // Only a script itself can be removed, not a subroutine or a placeholder.
    int index = -1, child = -1;
    // GetSelection must come first, as it sets the indexes that GetItemData reads.
    EnableDlgItem(IDC_SCRIPT_REMOVE, fTree.GetSelection(index, child) && fTree.GetItemData(index, child) > 0);
}

void CScriptManagementDialog::OnAdd()
{
    CScriptFileDialog dialog(true, ".ksl", LoadResourceText(367), LoadResourceText(366), true);
    if (dialog.DoModal() != IDOK)
        return;
    if (!gScriptManager)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool loaded = false;
    // Every file is tried; each one that fails is reported and the next one is loaded.
    for (const CString& path : dialog.GetPaths()) {
        CScriptError error = gScriptManager->LoadScriptFile(path);
        if (error.Error()) {
            // Qt stacks override cursors, so the wait cursor is taken off before the error is
            // shown and put back after it. One remains for the final restore on either path.
            QApplication::restoreOverrideCursor();
            // An error whose number isn't positive is passed over without a message.
            if (error.fNumber > 0) {
                if (error.fScriptName.IsEmpty())
                    error.fScriptName = path;
                DisplayScriptCompileError(error);
            }
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            loaded = true;
        }
    }
    // One loaded file is enough to rebuild the list. The rebuild clears the selection, hence the
    // disabled Remove button.
    if (loaded) {
        std::unique_ptr<CScriptIterator> scripts(gScriptManager->GetScriptIterator());
        fTree.PopulateTree(scripts.get());
        EnableDlgItem(IDC_SCRIPT_REMOVE, FALSE);
    }
    QApplication::restoreOverrideCursor();
}

void CScriptManagementDialog::OnRemove()
{
    int index = -1, child = -1;
    if (!fTree.GetSelection(index, child) || child >= 0)
        return;
    const intptr_t data = fTree.GetItemData(index, -1);
    if (data <= 0 || !gScriptManager)
        return;
    auto* script = reinterpret_cast<CScript*>(data);
    // If the manager refuses, both the row and the script stay as they are.
    if (!gScriptManager->RemoveScript(script))
        return;
    // After the manager has let go of the script, the row goes first and the script second, so no
    // row holds the address of a deleted script.
    fTree.DeleteItem(index);
    delete script;
    // Deleting the row may leave another one current or none, so the Remove button is set again.
    OnSelectionChanged();
}
