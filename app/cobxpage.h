// CCOBXPropertyPage: the "COBX" page of a document's properties: the change tag's date format,
// prefix and suffix with a preview of the tag, and whether tags are displayed. The document
// fills the current and initial values and reads the current ones when the page is applied.
#pragma once

#include "documents/docpages.h"

class CCOBXPropertyPage : public CCOBXPageBase {
public:
    CCOBXPropertyPage();

    void Enable(BOOL enable) override;
    // The tag the page's values make.
    CString GetTagPreview() const;

    BOOL fInitialized = FALSE;
    long fChangeCount = 0;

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
