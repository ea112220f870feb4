// CPropertySheet and CPropertyPage: a tabbed dialog whose pages are dialogs of their own.
//
// A page is made when it is first shown (OnInitDialog once), told when it becomes active
// (OnSetActive) and when it is left (OnKillActive: its data is taken and validated; a refusal
// keeps it). OK takes the active page's data, then asks every page made so far to apply
// (OnApply; a refusal keeps the sheet open on that page) and ends the sheet with IDOK; Cancel
// tells the pages made so far (OnReset) and ends with IDCANCEL. Apply (unless the sheet has
// none) does what OK does without closing; it is enabled while a page is marked modified
// (SetModified). Help asks the active page (OnHelp).
//
// The sheet runs through the one modal entry point like any dialog (RunModal); a responder
// drives it with SetActivePage, the pages' controls and ClickDlgItem on the sheet's buttons.
#pragma once

#include "platform/ui/cdialog.h"

#include <vector>

constexpr int ID_APPLY_NOW = 0x3021;
constexpr int IDC_SHEET_HELP = 9;          // the sheet's Help button (IDHELP)
constexpr DWORD PSH_NOAPPLYNOW = 0x0080;
constexpr DWORD PSH_PROPTITLE = 0x0001;

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    // The page's resource (its caption is the tab's text unless SetCaption names another).
    explicit CPropertyPage(const TDialogResource* resource);

    // The tab's text.
    void SetCaption(const char* caption) { fCaption = caption; }
    CString GetCaption() const;
    // Marks the page changed or unchanged; the sheet's Apply follows.
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return fModified; }
    CPropertySheet* GetSheet() const { return fSheet; }

    virtual BOOL OnSetActive() { return TRUE; }
    // Takes the page's data (UpdateData); false keeps the page.
    virtual BOOL OnKillActive() { return UpdateData(TRUE); }
    // OK or Apply: OnOK, then accepted. False keeps the sheet open on this page.
    virtual BOOL OnApply();
    // Cancel: OnCancel.
    virtual void OnReset() { OnCancel(); }
    // The sheet's Help while the page is active.
    virtual void OnHelp() {}

protected:
    // A page does not end anything by itself: OK and Cancel are the sheet's.
    void OnOK() override {}
    void OnCancel() override {}

private:
    friend class CPropertySheet;
    CPropertySheet* fSheet = nullptr;
    CString fCaption;
    BOOL fModified = FALSE;
};

class CPropertySheet : public CDialog {
public:
    explicit CPropertySheet(const char* caption, CWnd* parent = nullptr, int selectPage = 0);
    ~CPropertySheet() override;

    // The pages stay the caller's.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(fPages.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const { return GetPage(fActive); }
    int GetActiveIndex() const { return fActive; }
    // Leaves the active page (which may refuse) and shows the other; the user's tab click.
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    // The title; with PSH_PROPTITLE it reads "Properties for" the text.
    void SetTitle(const char* text, UINT style = 0);
    CString GetTitle() const { return fTitle; }
    BOOL IsApplyEnabled() const;
    // Lays out the sheet for its pages and runs it (see above).
    int DoModal() override;

    DWORD fFlags = 0;   // PSH_NOAPPLYNOW

protected:
    BOOL OnInitDialog() override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;
    // Takes the active page's data and applies every page made so far.
    BOOL ApplyPages();

private:
    friend class CPropertyPage;
    void PageModified();
    BOOL ShowPage(int index);
    void BuildResource();

    TDialogResource fSheetResource;
    CString fTitle;
    std::vector<CPropertyPage*> fPages;
    std::vector<QWidget*> fTabs;
    class QTabWidget* fTabWidget = nullptr;
    int fActive = -1;
    int fFirstPage = 0;
    bool fSwitching = false;
};
