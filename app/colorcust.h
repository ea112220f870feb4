// CColorCustomizer: the dialog in which the user edits, saves, deletes and picks colour schemes.
// It works on a copy of the scheme it is given; the application keeps the stored schemes.
#pragma once

#include "platform/ui/cdialog.h"
#include "documents/decorator.h"

#include <memory>

class CColorCustomizer : public CDialog {
public:
    explicit CColorCustomizer(CWnd* parent = nullptr);
    ~CColorCustomizer() override;

    // The first call makes the working copy; later calls assign to it.
    void SetDecorator(const CDecorator& scheme);
    // The working copy (owned by the dialog; null before SetDecorator).
    CDecorator* GetDecorator() const { return fDecorator.get(); }

    // The colour button of each palette entry, and the entry of a button (-1 when none).
    static int ButtonForEntry(int entry);
    static int EntryForButton(int id);

protected:
    BOOL OnInitDialog() override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    void OnDrawItem(int id, CDC* dc, const RECT& rect) override;

private:
    void FillList();
    void NameEdited();
    void UpdateSaveButton();
    void ChooseColor(int entry);
    void SchemeChosen(bool andClose);
    void Save();
    void Delete();
    void RedrawColorButtons();
    CString TrimmedName() const;
    static bool ValidName(const CString& name);

    std::unique_ptr<CDecorator> fDecorator;
};
