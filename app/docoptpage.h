// CDocOptionsPropertyPage: the file options of one document (its properties sheet) or the
// document defaults of one host type (the preference sheet, preference mode). The caller fills
// the public members before the sheet is shown and reads them after; in a document's sheet
// Apply hands the page to the document (ApplyNewOptions).
#pragma once

#include "platform/core/logfont.h"
#include "platform/ui/propsheet.h"

#include <memory>
#include <vector>

class CCOBXPropertyPage;
class CDecorator;
class CFont;
class CTabsPropertyPage;
class CTarnvaleDoc;

class CDocOptionsPropertyPage : public CPropertyPage {
public:
    CDocOptionsPropertyPage();
    ~CDocOptionsPropertyPage() override;

    int fAutoindent = 0;
    int fUseSpacesForTabs = 0;
    int fDisplayDetabbedColumn = 0;
    int fPreserveTrailingBlanks = 0;
    long fRecordLength = 0;            // 1..8172
    CFont* fFont = nullptr;            // the document's font; null when the page edits none
    LOGFONT fFontDescription{};
    BOOL fFontChanged = FALSE;
    BOOL fLanguageMode = TRUE;         // the Language list (host files); else Line termination
    BOOL fPreferenceMode = FALSE;
    long fLanguage = 0;
    long fInitialLanguage = 0;
    long fMaximumRecordLength = 0;     // above 256 the language list offers Data
    long fChangeCount = 0;
    int fInitialAutoindent = 0;
    int fInitialUseSpacesForTabs = 0;
    int fInitialDisplayDetabbedColumn = 0;
    int fInitialPreserveTrailingBlanks = 0;
    long fInitialRecordLength = 0;
    CString fInitialSchemeName;
    CString fSchemeName;
    long fInitialLineTermination = 0;
    long fHelpSelector = 210;          // 360, 361, 362 in the preference sheet
    long fLineTermination = 0;         // 0 LF, 1 CR LF, 2 CR
    CTabsPropertyPage* fTabsPage = nullptr;
    CTabsPropertyPage* fGuidesPage = nullptr;
    CCOBXPropertyPage* fCOBXPage = nullptr;
    CTarnvaleDoc* fApplyTarget = nullptr;
    std::unique_ptr<CDecorator> fColorScheme;   // a copy of the document's scheme

    // Takes a copy of the scheme.
    void SetColorScheme(const CDecorator& scheme);
    BOOL OnApply() override;
    void OnHelp() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    void FillLanguageList();
    void LockRecordLength();
    void Count(bool backToInitial);
    void CheckBoxClicked(int id, int& value, int initial);
    void LanguageChosen();
    void SchemeChosen();
    void LineTerminationChosen();
    void ChooseFont();
    void ChooseColors();

    std::vector<CString> fSchemeKeys;   // the Default colors list's entries, by index
};
