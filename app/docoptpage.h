// CDocOptionsPropertyPage: the file options of one document (its properties sheet) or the
// document defaults of one host type (the preference sheet, preference mode). The caller fills
// the values (documents/docpages.h) before the sheet is shown and reads them after; in a document's sheet
// Apply hands the page to the document (ApplyNewOptions).
#pragma once

#include "documents/docpages.h"

#include <vector>

class CDocOptionsPropertyPage : public CDocOptionsPageBase {
public:
    CDocOptionsPropertyPage();
    ~CDocOptionsPropertyPage() override;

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
