// CCOBXPropertyPage: the "COBX" page of a document's properties: the change tag's date format,
// prefix and suffix with a preview of the tag, and whether tags are displayed. The document
// fills the current and initial values and reads the current ones when the page is applied.
#pragma once

#include "platform/ui/propsheet.h"

class CTarnvaleDoc;

class CCOBXPropertyPage : public CPropertyPage {
public:
    CCOBXPropertyPage();

    // Enables or disables the page's controls (a COBX document's page only is enabled).
    void Enable(BOOL enable);
    BOOL IsEnabled() const { return fEnabled; }
    // The tag the page's values make.
    CString GetTagPreview() const;

    long fDateFormat = 0;
    long fInitialDateFormat = 0;
    CString fPrefix;
    CString fInitialPrefix;
    CString fSuffix;
    CString fInitialSuffix;
    int fDisplayTags = 0;
    int fInitialDisplayTags = 0;
    BOOL fEnabled = FALSE;
    BOOL fInitialized = FALSE;
    long fChangeCount = 0;
    CTarnvaleDoc* fDocument = nullptr;   // not owned

    BOOL OnApply() override;
    void OnHelp() override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    void OnEnabled();
    void UpdateCOBXTag();
    void Count(bool backToInitial);
};
