/*
 * Runs a tabbed dialog from a resource laid out in code. DoModal builds that resource from the
 * pages added so far, and OnInitDialog puts a tab widget where a placeholder item stands. ShowPage
 * makes a page's window at its first showing and sets it into its tab; SetActivePage, reached by
 * tab clicks and by callers, first lets the page being left refuse. ApplyPages serves both OK and
 * Apply. The sheet keeps plain pointers to pages it does not delete, so they must outlive it.
 */
#include "platform/ui/propsheet.h"

#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int kTabPlaceholder = 0x3020;   // where the tabs go
constexpr int kMargin = 7;                // dialog units around the tabs
constexpr int kTabHeader = 16;            // dialog units the tab row takes above a page
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

} // namespace

// --- CPropertyPage ------------------------------------------------------------------------------

CPropertyPage::CPropertyPage(const TDialogResource* resource) : CDialog(resource) {}

CString CPropertyPage::GetCaption() const
{
    if (!fCaption.IsEmpty())
        return fCaption;
    return CString(GetResource() && GetResource()->caption ? GetResource()->caption : "");
}

// A page not yet added to a sheet just keeps the mark.
void CPropertyPage::SetModified(BOOL changed)
{
    fModified = changed;
    if (fSheet)
        fSheet->PageModified();
}

// OnOK does nothing in CPropertyPage itself; a page that overrides it stores its data there, and
// its window stays open.
BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE;
}

// --- CPropertySheet -----------------------------------------------------------------------------

CPropertySheet::CPropertySheet(const char* caption, CWnd* parent, int selectPage)
    : CDialog(&fSheetResource, parent), fTitle(caption ? caption : ""), fFirstPage(selectPage)
{
}

CPropertySheet::~CPropertySheet()
{
    for (CPropertyPage* page : fPages)
        if (page && page->m_hWnd)
            page->DestroyWindow();
    if (m_hWnd)
        DestroyWindow();
}

// The order of the calls is the order of the tabs. Pages have to be added before DoModal, since
// the layout and the tabs are made from the list as it stands then.
void CPropertySheet::AddPage(CPropertyPage* page)
{
    if (!page)
        return;
    page->fSheet = this;
    fPages.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    if (index < 0 || index >= GetPageCount())
        return nullptr;
    return fPages[static_cast<size_t>(index)];
}

// "Font" with PSH_PROPTITLE is kept as "Properties for Font". Without a window the title is only
// stored, and the next run picks it up.
void CPropertySheet::SetTitle(const char* text, UINT style)
{
    fTitle = text ? text : "";
    if (style & PSH_PROPTITLE)
        fTitle = "Properties for " + fTitle;
    if (m_hWnd)
        SetWindowText(fTitle);
}

// All sizes are dialog units. A largest page of 252 x 218 gives tabs of 256 x 238, a sheet 270
// wide, buttons at 252 and a height of 273.
void CPropertySheet::BuildResource()
{
    // The tabs take the size of the largest page; the buttons sit in a row below them.
    int pageWidth = 200, pageHeight = 100;
    for (CPropertyPage* page : fPages) {
        if (const TDialogResource* r = page->GetResource()) {
            pageWidth = std::max(pageWidth, r->cx);
            pageHeight = std::max(pageHeight, r->cy);
        }
    }
    const int tabsWidth = pageWidth + 4;
    const int tabsHeight = pageHeight + kTabHeader + 4;
    const int width = tabsWidth + 2 * kMargin;
    const int buttonsTop = kMargin + tabsHeight + kMargin;
    fSheetResource.id = 0;
    fSheetResource.caption = fTitle.GetString();
    fSheetResource.cx = width;
    fSheetResource.cy = buttonsTop + kButtonHeight + kMargin;
    fSheetResource.fontName = "MS Sans Serif";
    fSheetResource.fontSize = 8;
    // The resource is kept between runs, so a second DoModal would otherwise add every item twice.
    fSheetResource.items.clear();
    fSheetResource.items.push_back({"SysTabControl32", kTabPlaceholder, "", kMargin, kMargin, tabsWidth, tabsHeight, WS_CHILD});
    std::vector<std::pair<int, const char*>> buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    if (!(fFlags & PSH_NOAPPLYNOW))
        buttons.push_back({ID_APPLY_NOW, "&Apply"});
    buttons.push_back({IDC_SHEET_HELP, "Help"});
    // The row ends at the right margin; the last 4 takes back the gap after the last button. With
    // a width of 270 and four buttons x starts at 51, and the row ends at 263.
    int x = width - kMargin - static_cast<int>(buttons.size()) * (kButtonWidth + 4) + 4;
    for (const auto& [id, text] : buttons) {
        DWORD style = kButton | (id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        // Apply starts disabled; PageModified enables it.
        if (id == ID_APPLY_NOW)
            style |= WS_DISABLED;
        fSheetResource.items.push_back({"Button", id, text, x, buttonsTop, kButtonWidth, kButtonHeight, style});
        x += kButtonWidth + 4;
    }
}

int CPropertySheet::DoModal()
{
    BuildResource();
    return CDialog::DoModal();
}

void CPropertySheet::OnDestroy()
{
    // The pages' windows live inside the sheet's: they go first.
    for (CPropertyPage* page : fPages)
        if (page->m_hWnd)
            page->DestroyWindow();
    // The tab widgets belong to the sheet's widget through Qt's parent links, so the pointers are
    // dropped here, not deleted. fActive is left alone and still names the last page after the
    // sheet has closed.
    fTabWidget = nullptr;
    fTabs.clear();
    CDialog::OnDestroy();
}

BOOL CPropertySheet::OnInitDialog()
{
    QWidget* sheet = GetWidget();
    if (!sheet)
        return FALSE;
    sheet->setWindowTitle(QString::fromLatin1(fTitle.GetString()));
    const RECT area = GetDlgItemRect(kTabPlaceholder);
    ShowDlgItem(kTabPlaceholder, FALSE);
    fTabWidget = new QTabWidget(sheet);
    fTabWidget->setGeometry(area.left, area.top, area.right - area.left, area.bottom - area.top);
    fTabs.clear();
    // The tabs start as empty widgets, one for each page at the same index; ShowPage fills them.
    for (CPropertyPage* page : fPages) {
        auto* tab = new QWidget;
        fTabWidget->addTab(tab, QString::fromLatin1(page->GetCaption().GetString()));
        fTabs.push_back(tab);
    }
    fTabWidget->show();
    // Connected only after the tabs are in: adding the first tab already raises currentChanged,
    // which would activate a page too early. Using the tab widget as context ends the connection
    // with it.
    QObject::connect(fTabWidget, &QTabWidget::currentChanged, fTabWidget, [this](int index) {
        if (!fSwitching && index != fActive)
            SetActivePage(index);
    });
    // Clears the index of an earlier run, so no page counts as active while the first one is being
    // made.
    fActive = -1;
    // A start page out of range falls back to the first, as 5 does with three pages.
    const int first = fFirstPage >= 0 && fFirstPage < GetPageCount() ? fFirstPage : 0;
    if (!fPages.empty())
        ShowPage(first);
    return TRUE;
}

// Does not ask the page being left; that is up to the caller. When the page's window cannot be
// made, fActive stays as it was.
BOOL CPropertySheet::ShowPage(int index)
{
    CPropertyPage* page = GetPage(index);
    if (!page)
        return FALSE;
    if (!page->m_hWnd) {
        if (!page->CreateAsChild(this))
            return FALSE;
        QWidget* widget = page->GetWidget();
        widget->setParent(fTabs[static_cast<size_t>(index)], Qt::Widget);
        widget->move(0, 0);
        // Qt hides a widget when its parent changes, so it has to be shown again.
        widget->show();
    }
    fActive = index;
    // setCurrentIndex raises currentChanged before it returns; the flag keeps the handler from
    // taking that for a click.
    fSwitching = true;
    if (fTabWidget)
        fTabWidget->setCurrentIndex(index);
    fSwitching = false;
    page->OnSetActive();
    return TRUE;
}

BOOL CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return FALSE;
    if (index == fActive)
        return TRUE;
    if (CPropertyPage* current = GetActivePage()) {
        if (!current->OnKillActive()) {
            // After a click the tab bar has already moved, so it is set back to the page that
            // refused to be left.
            fSwitching = true;
            if (fTabWidget)
                fTabWidget->setCurrentIndex(fActive);
            fSwitching = false;
            return FALSE;
        }
    }
    return ShowPage(index);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page)
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (fPages[static_cast<size_t>(i)] == page)
            return SetActivePage(i);
    return FALSE;
}

BOOL CPropertySheet::IsApplyEnabled() const { return HasDlgItem(ID_APPLY_NOW) && IsDlgItemEnabled(ID_APPLY_NOW); }

void CPropertySheet::PageModified()
{
    if (!m_hWnd || !HasDlgItem(ID_APPLY_NOW))
        return;
    bool any = false;
    // Pages without a window do not count, as ApplyPages would not reach them either.
    for (CPropertyPage* page : fPages)
        any = any || (page->m_hWnd && page->IsModified());
    EnableDlgItem(ID_APPLY_NOW, any);
}

BOOL CPropertySheet::ApplyPages()
{
    if (CPropertyPage* current = GetActivePage())
        if (!current->OnKillActive())
            return FALSE;
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* page = fPages[static_cast<size_t>(i)];
        if (!page->m_hWnd)
            continue;
        if (!page->OnApply()) {
            // ShowPage is used rather than SetActivePage because the active page's data was taken
            // above and need not be asked for again.
            if (i != fActive)
                ShowPage(i);
            return FALSE;
        }
    }
    // The marks go only once all pages have accepted. If the third page refuses, the first two
    // have applied but keep their marks, and the next try applies them again.
    for (CPropertyPage* page : fPages)
        page->fModified = FALSE;
    PageModified();
    return TRUE;
}

void CPropertySheet::OnOK()
{
    if (ApplyPages())
        EndDialog(IDOK);
}

void CPropertySheet::OnCancel()
{
    for (CPropertyPage* page : fPages)
        if (page->m_hWnd)
            page->OnReset();
    EndDialog(IDCANCEL);
}

BOOL CPropertySheet::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && static_cast<int>(id) == ID_APPLY_NOW) {
        // ApplyPages has told the active page that it is being left; as it stays in view, it is
        // told that it is active again.
        if (ApplyPages() && GetActivePage())
            GetActivePage()->OnSetActive();
        return TRUE;
    }
    if (code == BN_CLICKED && static_cast<int>(id) == IDC_SHEET_HELP) {
        if (CPropertyPage* page = GetActivePage())
            page->OnHelp();
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}
