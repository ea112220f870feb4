// CSearchDialog: the one find-and-replace dialog of the process. It edits, validates and
// remembers the settings of a search (and its recent searches); the document searches.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"

#include <vector>

enum etSearchReplaceOption { srFind = 1, srReplace = 2 };
enum etSRSelectionOption { srHasSelection = 1, srNoSelection = 2 };

// One recent search: the text and the four flags it was made with.
struct TRecentSearch {
    CString fText;
    int fSmart = 0;
    int fIgnoreCase = 0;
    int fMatchPattern = 0;
    int fRegularExpression = 0;
};

class CSearchDialog : public CDialog {
public:
    // The result of "&Don't Search": the settings are kept, nothing is searched.
    static constexpr int kDontSearch = 1028;

    explicit CSearchDialog(CWnd* parent = nullptr);

    virtual void SetMode(etSearchReplaceOption mode);
    virtual void SetSelectionOption(etSRSelectionOption option);
    // Saves and validates the controls and puts the search at the front of the recent list.
    virtual void UpdateRecentSearchesList();
    // Fills the combo box's list with the recent searches (newest first).
    virtual void SetRecentSearches();
    // Converts the column boxes when searching in columns; false (after a message) when refused.
    virtual BOOL SearchBetweenOK();
    BOOL OnInitDialog() override;
    // Saves the dialog's place when it loses the focus.
    bool TranslateWidgetEvent(QEvent* event) override;

    // The context help topic of "&Help".
    const char* HelpTopic() const;

    etSearchReplaceOption fMode = srFind;
    etSRSelectionOption fSelectionOption = srNoSelection;
    CString fSearchText;
    CString fReplaceText;
    int fMatchPattern = 0;
    int fIgnoreCase = 0;
    int fSmart = 0;
    int fRegularExpression = 0;
    int fSearchBetween = 0;
    CString fLeftColumnText;
    CString fRightColumnText;
    int fLeftColumn = -1;
    int fRightColumn = -1;
    int fEntireFile = 0;
    int fSelectionOnly = 1;
    int fReverse = 0;
    int fMinimumColumn = 1;
    int fMaximumColumn = 32767;
    int fRegularExpressionsAllowed = 0;
    int fColumnsAllowed = 0;
    std::vector<TRecentSearch> fRecentSearches;   // newest first
    const size_t fRecentLimit;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    void OnChangeSearchText();
    void OnSearchBetween();
    void OnChooseRecentSearch();
    void OnSearchButton(int reverse);
    void OnDontSearch();
    // Applies the rule that the three pattern options exclude each other.
    void ApplyPatternExclusion();
    void OnPatternOption(int id);

    // Where the resource places the search box, its label and the replace label (pixels),
    // taken at the first showing.
    bool fLayoutTaken = false;
    POINT fSearchBoxPlace{};
    POINT fSearchLabelPlace{};
    POINT fReplaceLabelPlace{};
};
