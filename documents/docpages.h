// The pages of a document's properties sheet as the document fills and reads them: the values of
// each page, which the document sets before the sheet is shown and takes back when a page is
// applied. The application's pages (Options, COBX, Info, Tabs and Guides) derive from these and
// bring the controls; the document's services (documents/docservices.h) make them.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/logfont.h"
#include "platform/ui/propsheet.h"

#include <memory>

class CDecorator;
class CFont;
class CRulerBar;
class CTarnvaleDoc;

// A set of column stops (tab stops or guide columns), one bit per column: column c (1-based) is
// bit 0x80 >> ((c - 1) % 8) of byte (c - 1) / 8.
class CTabsPageBase : public CPropertyPage {
public:
    using CPropertyPage::CPropertyPage;
    ~CTabsPageBase() override;

    // Takes the map (and deletes it with the page when owns is set), of count columns.
    void SetStopMap(unsigned char* map, long count, BOOL owns);

    unsigned char* fStopMap = nullptr;
    BOOL fOwnsMap = FALSE;
    long fColumnCount = 0;
    CString fTitle;
    UINT fTitleId = 0;                    // 352 tabs, 353 guides
    CRulerBar* fSettingRuler = nullptr;   // the front view's ruler while the page is active
    CTarnvaleDoc* fDocument = nullptr;
};

// The change tag's date format, prefix and suffix, and whether tags are displayed.
class CCOBXPageBase : public CPropertyPage {
public:
    using CPropertyPage::CPropertyPage;

    // Enables or disables the page's controls (a COBX document's page only is enabled).
    virtual void Enable(BOOL enable) = 0;
    BOOL IsEnabled() const { return fEnabled; }

    long fDateFormat = 0;
    long fInitialDateFormat = 0;
    CString fPrefix;
    CString fInitialPrefix;
    CString fSuffix;
    CString fInitialSuffix;
    int fDisplayTags = 0;
    int fInitialDisplayTags = 0;
    BOOL fEnabled = FALSE;
    CTarnvaleDoc* fDocument = nullptr;   // not owned
};

// Facts about a document, listed when the page is first shown.
class CDocInfoPageBase : public CPropertyPage {
public:
    using CPropertyPage::CPropertyPage;

    // Keeps the document and its actual file name.
    void InitDocInfo(CTarnvaleDoc* document);

    CString fFileInfo;
    CTarnvaleDoc* fDocument = nullptr;
};

// The file options of one document (its properties sheet) or the document defaults of one host
// type (the preference sheet, preference mode).
class CDocOptionsPageBase : public CPropertyPage {
public:
    using CPropertyPage::CPropertyPage;
    ~CDocOptionsPageBase() override;

    // Takes a copy of the scheme.
    void SetColorScheme(const CDecorator& scheme);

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
    CTabsPageBase* fTabsPage = nullptr;
    CTabsPageBase* fGuidesPage = nullptr;
    CCOBXPageBase* fCOBXPage = nullptr;
    CTarnvaleDoc* fApplyTarget = nullptr;
    std::unique_ptr<CDecorator> fColorScheme;   // a copy of the document's scheme
};

// The pages of one properties sheet, in the sheet's order.
struct TDocSheetPages {
    std::unique_ptr<CDocOptionsPageBase> options;
    std::unique_ptr<CCOBXPageBase> cobx;
    std::unique_ptr<CDocInfoPageBase> info;
    std::unique_ptr<CTabsPageBase> tabs;
    std::unique_ptr<CTabsPageBase> guides;
};
