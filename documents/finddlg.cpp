/*
 * Runs the find and replace dialog: it loads the search settings into the controls, keeps the
 * options consistent while the user works, and hands the checked settings back in public fields.
 * The caller sets mode, selection option, column limits and allowed features before showing it,
 * because OnInitDialog reads them once to build the layout. A search button first copies the
 * controls to the fields and records the search, then checks the columns, and closes the dialog
 * only if they pass. The object keeps its fields and recent searches between showings.
 */
#include "documents/finddlg.h"
#include "documents/editorapp.h"
#include "documents/winplace.h"

#include "foundation/msgformat.h"
#include "resources/dialogs.h"
#include "resources/dialogs_edit.h"
#include "resources/strings.h"

#include <QEvent>

#include <cstring>

namespace {

constexpr UINT IDS_FIND_CAPTION = 249;
constexpr UINT IDS_REPLACE_CAPTION = 250;
constexpr UINT IDS_REPLACE_BUTTON = 257;
constexpr UINT IDS_SELECTION_ONLY = 276;
constexpr UINT IDS_FROM_CURRENT_LOCATION = 277;
constexpr UINT IDS_LEFT_GREATER_THAN_RIGHT = 342;
constexpr UINT IDS_SEARCH_FORWARD = 451;

POINT TopLeft(const RECT& r) { return POINT{r.left, r.top}; }

} // namespace

// The limit is a const member, fixed here at 15 entries for the life of the dialog object.
CSearchDialog::CSearchDialog(CWnd* parent) : CDialog(FindDialogResource(IDD_SEARCH), parent), fRecentLimit(15) {}

// Takes effect on the layout, caption and button texts at the next OnInitDialog; a call during a
// showing does not rearrange the controls.
void CSearchDialog::SetMode(etSearchReplaceOption mode)
{
    fMode = mode;
}

void CSearchDialog::SetSelectionOption(etSRSelectionOption option)
{
    fSelectionOption = option;
}

const char* CSearchDialog::HelpTopic() const
{
    return fMode == srReplace ? "commonreplaceoperations" : "definingthetermsofasearch";
}

void CSearchDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Check(dx, IDC_SEARCH_MATCH_PATTERN, fMatchPattern);
    DDX_Check(dx, IDC_SEARCH_IGNORE_CASE, fIgnoreCase);
    DDX_Check(dx, IDC_SEARCH_SMART, fSmart);
    DDX_Text(dx, IDC_SEARCH_TEXT, fSearchText);
    DDX_Check(dx, IDC_SEARCH_IN_COLUMNS, fSearchBetween);
    DDX_Text(dx, IDC_SEARCH_REPLACE_TEXT, fReplaceText);
    DDX_Check(dx, IDC_ENTIRE_FILE, fEntireFile);
    DDX_Check(dx, IDC_SELECTION_ONLY, fSelectionOnly);
    // The columns are first taken as plain text. These two fields are therefore already up to date
    // if the integer checks below fail, and SearchBetweenOK can work from them.
    DDX_Text(dx, IDC_SEARCH_LEFT_COLUMN, fLeftColumnText);
    DDX_Text(dx, IDC_SEARCH_RIGHT_COLUMN, fRightColumnText);
    DDX_Check(dx, IDC_SEARCH_REGEX, fRegularExpression);
    if (!fSearchBetween || !dx->m_bSaveAndValidate)
        return;
    // The column boxes as integers: the left from 1 to the right column (or 32767 without one).
    int left = 0;
    // Stays -1 when the right box is blank, which means no right limit.
    int right = -1;
    DDX_Text(dx, IDC_SEARCH_LEFT_COLUMN, left);
    CString rightText = fRightColumnText;
    rightText.Trim();
    if (!rightText.IsEmpty()) {
        DDX_Text(dx, IDC_SEARCH_RIGHT_COLUMN, right);
        // Both boxes have been read by now, so each range check must first name its own control;
        // otherwise a bad left column would be blamed on the right box. With left 10 and right 5
        // the first check wants 1 to 5 and refuses the 10.
        dx->PrepareCtrl(IDC_SEARCH_LEFT_COLUMN);
        DDV_MinMaxInt(dx, left, 1, right);
        dx->PrepareCtrl(IDC_SEARCH_RIGHT_COLUMN);
        DDV_MinMaxInt(dx, right, left, 32767);
    } else {
        dx->PrepareCtrl(IDC_SEARCH_LEFT_COLUMN);
        DDV_MinMaxInt(dx, left, 1, 32767);
    }
    fLeftColumn = left;
    fRightColumn = right;
}

BOOL CSearchDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    PositionDialogWithSavedCoordinates("Find", this);

    // Taken once, so the scaling for replace mode always starts from the same places and does not
    // build on an earlier move.
    if (!fLayoutTaken) {
        fSearchBoxPlace = TopLeft(GetDlgItemRect(IDC_SEARCH_TEXT));
        fSearchLabelPlace = TopLeft(GetDlgItemRect(IDC_SEARCH_LABEL));
        fReplaceLabelPlace = TopLeft(GetDlgItemRect(IDC_SEARCH_REPLACE_LABEL));
        fLayoutTaken = true;
    }

    if (fColumnsAllowed) {
        EnableDlgItem(IDC_SEARCH_IN_COLUMNS, TRUE);
    } else {
        // The base class has already loaded the check box from the field, so both are cleared.
        // This must happen before OnSearchBetween below, which reads the check box to enable the
        // column boxes.
        EnableDlgItem(IDC_SEARCH_IN_COLUMNS, FALSE);
        CheckDlgButton(IDC_SEARCH_IN_COLUMNS, BST_UNCHECKED);
        fSearchBetween = 0;
    }
    if (fRegularExpressionsAllowed) {
        ShowDlgItem(IDC_SEARCH_REGEX, TRUE);
    } else {
        // Cleared before ApplyPatternExclusion runs. A hidden but checked box would otherwise win
        // over smart search and disable the options the user can see.
        ShowDlgItem(IDC_SEARCH_REGEX, FALSE);
        CheckDlgButton(IDC_SEARCH_REGEX, BST_UNCHECKED);
        fRegularExpression = 0;
    }

    EnableDlgItem(IDC_SEARCH_RESULTS_HERE, FALSE);
    EnableDlgItem(IDC_SEARCH_RESULTS_NEW, FALSE);
    OnSearchBetween();
    SetRecentSearches();
    ApplyPatternExclusion();

    ShowDlgItem(IDC_SEARCH_RESULTS_GROUP, FALSE);
    ShowDlgItem(IDC_SEARCH_RESULTS_HERE, FALSE);
    ShowDlgItem(IDC_SEARCH_RESULTS_NEW, FALSE);
    if (fMode == srReplace) {
        ShowDlgItem(IDC_SEARCH_REPLACE_LABEL, TRUE);
        ShowDlgItem(IDC_SEARCH_REPLACE_TEXT, TRUE);
        // Replace mode spreads two rows around the single row of find mode. With a search label at
        // y 30, it moves up to 30 * 2 / 3 = 20 and the replace label goes to 30 * 3 / 2 + 2 = 47.
        // Both replace controls take their height from the search controls, not from their own
        // place in the resource.
        MoveDlgItem(IDC_SEARCH_LABEL, fSearchLabelPlace.x, fSearchLabelPlace.y * 2 / 3);
        MoveDlgItem(IDC_SEARCH_TEXT, fSearchBoxPlace.x, fSearchBoxPlace.y * 2 / 3);
        MoveDlgItem(IDC_SEARCH_REPLACE_LABEL, fReplaceLabelPlace.x, fSearchLabelPlace.y * 3 / 2 + 2);
        MoveDlgItem(IDC_SEARCH_REPLACE_TEXT, fSearchBoxPlace.x, fSearchBoxPlace.y * 3 / 2 + 2);
        SetWindowText(LoadResourceText(IDS_REPLACE_CAPTION));
        SetDlgItemText(IDC_SEARCH_FORWARD, LoadResourceText(IDS_REPLACE_BUTTON));
        ShowDlgItem(IDC_SEARCH_DONT_SEARCH, FALSE);
        ShowDlgItem(IDC_SEARCH_REVERSE, FALSE);
    } else {
        ShowDlgItem(IDC_SEARCH_REPLACE_LABEL, FALSE);
        ShowDlgItem(IDC_SEARCH_REPLACE_TEXT, FALSE);
        // Puts the search row back explicitly, undoing the shift of an earlier showing in replace
        // mode.
        MoveDlgItem(IDC_SEARCH_LABEL, fSearchLabelPlace.x, fSearchLabelPlace.y);
        MoveDlgItem(IDC_SEARCH_TEXT, fSearchBoxPlace.x, fSearchBoxPlace.y);
        SetWindowText(LoadResourceText(IDS_FIND_CAPTION));
        SetDlgItemText(IDC_SEARCH_FORWARD, LoadResourceText(IDS_SEARCH_FORWARD));
        ShowDlgItem(IDC_SEARCH_DONT_SEARCH, TRUE);
        ShowDlgItem(IDC_SEARCH_REVERSE, TRUE);
    }
    SetDefID(IDC_SEARCH_FORWARD);
    // The search buttons follow the search text in either mode: nothing is searched for an
    // empty text.
    OnChangeSearchText();

    SetDlgItemText(IDC_SELECTION_ONLY,
                   LoadResourceText(fSelectionOption == srHasSelection ? IDS_SELECTION_ONLY : IDS_FROM_CURRENT_LOCATION));
    GotoDlgCtrl(IDC_SEARCH_TEXT);
    // FALSE tells the dialog framework that the focus has been set here; TRUE would let it move
    // the focus to the first control.
    return FALSE;
}

bool CSearchDialog::TranslateWidgetEvent(QEvent* event)
{
    // The dialog keeps its place for the next showing whenever it loses the focus.
    if (event->type() == QEvent::WindowDeactivate && GetSafeHwnd())
        SaveWindowPosition("Find", this);
    // The event goes on to the base class in either case; saving the place does not consume it.
    return CDialog::TranslateWidgetEvent(event);
}

// The text is not trimmed, so a single blank is enough to enable the buttons. Reverse also needs
// find mode.
void CSearchDialog::OnChangeSearchText()
{
    const BOOL any = !GetDlgItemText(IDC_SEARCH_TEXT).IsEmpty();
    EnableDlgItem(IDC_SEARCH_FORWARD, any);
    EnableDlgItem(IDC_SEARCH_DONT_SEARCH, any);
    EnableDlgItem(IDC_SEARCH_REVERSE, any && fMode == srFind);
}

void CSearchDialog::OnSearchBetween()
{
    if (IsDlgButtonChecked(IDC_SEARCH_IN_COLUMNS)) {
        EnableDlgItem(IDC_SEARCH_LEFT_COLUMN, TRUE);
        EnableDlgItem(IDC_SEARCH_RIGHT_COLUMN, TRUE);
        // A negative column means none was given, so the box is shown blank instead of as -1.
        // Unchecking disables the boxes but leaves their text.
        if (fLeftColumn < 0)
            SetDlgItemText(IDC_SEARCH_LEFT_COLUMN, "");
        if (fRightColumn < 0)
            SetDlgItemText(IDC_SEARCH_RIGHT_COLUMN, "");
    } else {
        EnableDlgItem(IDC_SEARCH_LEFT_COLUMN, FALSE);
        EnableDlgItem(IDC_SEARCH_RIGHT_COLUMN, FALSE);
    }
}

void CSearchDialog::ApplyPatternExclusion()
{
    // The order is the priority: if match pattern and smart are both checked, match pattern is
    // found first and smart is cleared. With none checked, all three stay enabled.
    const int all[] = {IDC_SEARCH_MATCH_PATTERN, IDC_SEARCH_REGEX, IDC_SEARCH_SMART};
    int chosen = 0;
    for (int id : all)
        if (!chosen && IsDlgButtonChecked(id))
            chosen = id;
    for (int id : all) {
        EnableDlgItem(id, chosen == 0 || chosen == id);
        CheckDlgButton(id, chosen == id ? BST_CHECKED : BST_UNCHECKED);
    }
}

// Here the option just clicked wins, whatever its place in the order. Unchecking it enables the
// other two again but does not restore a check they had before.
void CSearchDialog::OnPatternOption(int id)
{
    const int all[] = {IDC_SEARCH_MATCH_PATTERN, IDC_SEARCH_REGEX, IDC_SEARCH_SMART};
    const bool checked = IsDlgButtonChecked(id) == BST_CHECKED;
    for (int other : all) {
        if (other == id)
            continue;
        EnableDlgItem(other, !checked);
        if (checked)
            CheckDlgButton(other, BST_UNCHECKED);
    }
}

void CSearchDialog::SetRecentSearches()
{
    // The typed text is saved around the refill and put back. If there was none, the newest search
    // is preselected, and the buttons are updated by hand to match.
    const CString keep = GetDlgItemText(IDC_SEARCH_TEXT);
    ComboResetContent(IDC_SEARCH_TEXT);
    for (const TRecentSearch& entry : fRecentSearches)
        ComboAddString(IDC_SEARCH_TEXT, entry.fText);
    SetDlgItemText(IDC_SEARCH_TEXT, keep);
    if (keep.IsEmpty() && !fRecentSearches.empty()) {
        ComboSetCurSel(IDC_SEARCH_TEXT, 0);
        OnChangeSearchText();
    }
}

void CSearchDialog::OnChooseRecentSearch()
{
    const int index = ComboGetCurSel(IDC_SEARCH_TEXT);
    // No selection gives a negative index; that, or an index beyond the vector, leaves the
    // controls unchanged.
    if (index < 0 || static_cast<size_t>(index) >= fRecentSearches.size())
        return;
    const TRecentSearch& entry = fRecentSearches[static_cast<size_t>(index)];
    CheckDlgButton(IDC_SEARCH_SMART, entry.fSmart ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_SEARCH_MATCH_PATTERN, entry.fMatchPattern ? BST_CHECKED : BST_UNCHECKED);
    // A regular expression is taken over only where the host side can search with one.
    CheckDlgButton(IDC_SEARCH_REGEX,
                   entry.fRegularExpression && fRegularExpressionsAllowed ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_SEARCH_IGNORE_CASE, entry.fIgnoreCase ? BST_CHECKED : BST_UNCHECKED);
    // Runs after all three pattern boxes are set, so that it can disable the two that were not
    // chosen.
    ApplyPatternExclusion();
    SetDlgItemText(IDC_SEARCH_TEXT, entry.fText);
    OnChangeSearchText();
}

void CSearchDialog::UpdateRecentSearchesList()
{
    // When the controls do not validate, the list stays as it was: a left column of "abc" with
    // column search on records nothing.
    if (!UpdateData(TRUE))
        return;
    TRecentSearch search;
    search.fText = fSearchText;
    search.fSmart = fSmart;
    search.fIgnoreCase = fIgnoreCase;
    search.fMatchPattern = fMatchPattern;
    search.fRegularExpression = fRegularExpression;
    for (auto it = fRecentSearches.begin(); it != fRecentSearches.end(); ++it) {
        // Length and bytes are compared, so "alpha" and "Alpha" are different searches. All four
        // flags must match too; the replace text and the columns play no part.
        if (it->fText.GetLength() == search.fText.GetLength() &&
            std::memcmp(it->fText.GetString(), search.fText.GetString(), static_cast<size_t>(search.fText.GetLength())) == 0 &&
            it->fSmart == search.fSmart && it->fIgnoreCase == search.fIgnoreCase &&
            it->fMatchPattern == search.fMatchPattern && it->fRegularExpression == search.fRegularExpression) {
            // Erasing invalidates the iterator, so the function must return without continuing the
            // loop. The size does not change, so no other entry is dropped.
            fRecentSearches.erase(it);
            fRecentSearches.insert(fRecentSearches.begin(), search);
            return;
        }
    }
    // Makes room first: with 15 entries the oldest, at the back, goes and the new one brings the
    // count back to 15.
    if (fRecentSearches.size() >= fRecentLimit)
        fRecentSearches.pop_back();
    fRecentSearches.insert(fRecentSearches.begin(), search);
}

BOOL CSearchDialog::SearchBetweenOK()
{
    if (!fSearchBetween)
        return TRUE;
    // Checks against the document's own limits, where DoDataExchange allows up to 32767. With a
    // maximum of 80, a left column of 90 passes there and is refused here.
    if (!ConvertColumn(fLeftColumnText, &fLeftColumn, fMinimumColumn, fMaximumColumn))
        return FALSE;
    if (!ConvertColumn(fRightColumnText, &fRightColumn, fMinimumColumn, fMaximumColumn))
        return FALSE;
    // -1 is an open right end and is not compared. Equal columns are accepted.
    if (fRightColumn != -1 && fRightColumn < fLeftColumn) {
        AfxMessageBox(LoadResourceText(IDS_LEFT_GREATER_THAN_RIGHT), MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    return TRUE;
}

void CSearchDialog::OnSearchButton(int reverse)
{
    // Must come first: its UpdateData copies the controls into the fields that SearchBetweenOK
    // reads. Its failure is not returned, so a bad entry can lead to a second message from the
    // column check or from OnOK.
    UpdateRecentSearchesList();
    fReverse = reverse;
    if (SearchBetweenOK())
        OnOK();
}

void CSearchDialog::OnDontSearch()
{
    UpdateRecentSearchesList();
    // UpdateRecentSearchesList returns nothing, so the controls are validated again here to decide
    // whether the dialog may close. The separate result lets the caller tell this from a search.
    if (UpdateData(TRUE))
        EndDialog(kDontSearch);
}

BOOL CSearchDialog::OnControlNotify(UINT id, UINT code)
{
    const int control = static_cast<int>(id);
    if (control == IDC_SEARCH_TEXT) {
        if (code == CBN_EDITCHANGE)
            OnChangeSearchText();
        else if (code == CBN_SELCHANGE)
            OnChooseRecentSearch();
        return TRUE;
    }
    if (code != BN_CLICKED)
        return CDialog::OnControlNotify(id, code);
    // A button the user cannot reach now (disabled, or hidden in this mode) does nothing.
    const bool usable = IsDlgItemEnabled(control) && IsDlgItemVisible(control);
    // An unusable button still returns TRUE, so the click ends here and does not reach the base
    // class.
    switch (control) {
    case IDC_SEARCH_FORWARD:
        if (usable)
            OnSearchButton(0);
        return TRUE;
    case IDC_SEARCH_REVERSE:
        if (usable)
            OnSearchButton(1);
        return TRUE;
    case IDC_SEARCH_DONT_SEARCH:
        if (usable)
            OnDontSearch();
        return TRUE;
    case IDOK:
        return TRUE;   // no such button: Enter presses the default button, "&Search Forward"
    case IDC_SEARCH_IN_COLUMNS:
        OnSearchBetween();
        return TRUE;
    case IDC_SEARCH_MATCH_PATTERN:
    case IDC_SEARCH_SMART:
    case IDC_SEARCH_REGEX:
        OnPatternOption(control);
        return TRUE;
    case IDC_EDIT_HELP:
        GetEditorApp().GetContextHelp(HelpTopic());
        return TRUE;
    default:
        return CDialog::OnControlNotify(id, code);
    }
}
