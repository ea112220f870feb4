/*
 * Runs a modal dialog that lists window titles and gives back the index of the row the user
 * settled on. The dialog is built from an in-memory template and fills its list box when it opens.
 * It keeps one index, fChoice, which starts as the caller's current row and is overwritten when OK
 * is handled. A double click takes the same path as OK, so both pass one check that a row is
 * selected.
 */
#include "app/mainfrm_selwin.h"

#include "platform/ui/cdialog.h"
#include "platform/ui/dlgtemplates.h"

#include <QListWidget>

namespace {

using dialogstyle::kChild;
using dialogstyle::kTab;

constexpr UINT IDD_SELECT_WINDOW = 331;
constexpr int IDC_SELECT_WINDOW_LIST = 1401;

const TDialogResource kSelectWindow = {
    IDD_SELECT_WINDOW, "Select Window", 330, 152, "MS Sans Serif", 8,
    {
        {"Static", -1, "&Select window:", 7, 7, 260, 8, kChild},
        {"ListBox", IDC_SELECT_WINDOW_LIST, "", 7, 18, 260, 127, kTab | LBS_NOTIFY},
        {"Button", IDOK, "OK", 273, 18, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", IDCANCEL, "Cancel", 273, 36, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kSelectWindowEntry(kSelectWindow);

class CSelectWindowDialog : public CDialog {
public:
    CSelectWindowDialog(const std::vector<CString>& titles, int current, CWnd* parent)
        : CDialog(&kSelectWindow, parent), fTitles(titles), fChoice(current)
    {
    }
    int Choice() const { return fChoice; }

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        for (const CString& title : fTitles)
            ListAddString(IDC_SELECT_WINDOW_LIST, title.GetString());
        // Titles are mostly long paths that differ at their ends: each shows its beginning and
        // its end with the middle left out, and whole in its tip.
        if (CWnd* item = GetDlgItem(IDC_SELECT_WINDOW_LIST))
            if (auto* list = qobject_cast<QListWidget*>(item->GetWidget())) {
                list->setTextElideMode(Qt::ElideMiddle);
                list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                for (int row = 0; row < list->count(); ++row)
                    list->item(row)->setToolTip(list->item(row)->text());
            }
        // A negative current index selects the first row instead.
        ListSetCurSel(IDC_SELECT_WINDOW_LIST, fChoice >= 0 ? fChoice : 0);
        GotoDlgCtrl(IDC_SELECT_WINDOW_LIST);
        // FALSE says the focus has been set here; TRUE would let the dialog code move it to its
        // default control.
        return FALSE;
    }
    void OnOK() override
    {
        fChoice = ListGetCurSel(IDC_SELECT_WINDOW_LIST);
        // With no row selected the index is negative and the dialog stays open.
        if (fChoice >= 0)
            EndDialog(IDOK);
    }
    BOOL OnControlNotify(UINT id, UINT code) override
    {
        if (static_cast<int>(id) == IDC_SELECT_WINDOW_LIST && code == LBN_DBLCLK) {
            OnOK();
            return TRUE;
        }
        return CDialog::OnControlNotify(id, code);
    }

private:
    std::vector<CString> fTitles;
    int fChoice;
};

} // namespace

int ChooseDocumentWindow(const std::vector<CString>& titles, int current, CWnd* parent)
{
    CSelectWindowDialog dialog(titles, current, parent);
    // Choice() counts only after IDOK: after a cancel it may still hold the current row it started
    // with.
    return dialog.DoModal() == IDOK ? dialog.Choice() : -1;
}
