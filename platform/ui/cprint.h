// The system's print dialog and a device context that prints. The dialog passes through the one
// modal entry point (RunModal, kind PrintDialog), so tests answer it and may send the pages to a
// PDF file instead of a printer.
#pragma once

#include "platform/ui/cdc.h"
#include "platform/ui/msgbox.h"

#include <memory>

class CWnd;
class QPrinter;

// PRINTDLG flags the program uses.
constexpr DWORD PD_ALLPAGES = 0x0;
constexpr DWORD PD_SELECTION = 0x1;
constexpr DWORD PD_NOSELECTION = 0x4;
constexpr DWORD PD_NOPAGENUMS = 0x8;
constexpr DWORD PD_RETURNDC = 0x100;
constexpr DWORD PD_DISABLEPRINTTOFILE = 0x80000;
constexpr DWORD PD_HIDEPRINTTOFILE = 0x100000;

// Escapes of the printer device context.
constexpr int GETPHYSPAGESIZE = 12;
constexpr int GETPRINTINGOFFSET = 13;

// A device context over a printer: the document and its pages start and end as on the original
// platform (StartDoc, StartPage, EndPage, EndDoc; each returns a value above 0 when it worked).
// Drawing is in device pixels from the page's top-left corner.
class CPrinterDC : public CDC {
public:
    explicit CPrinterDC(QPrinter* printer);
    // A device context that owns its printer.
    explicit CPrinterDC(std::unique_ptr<QPrinter> printer);
    ~CPrinterDC() override;

    int StartDoc(const char* documentName);
    int StartPage();
    int EndPage();
    int EndDoc();
    int AbortDoc();
    // GETPHYSPAGESIZE and GETPRINTINGOFFSET into *point; above 0 when known.
    int Escape(int escape, POINT* point) const;
    int GetPageCount() const { return fPages; }

private:
    std::unique_ptr<QPrinter> fOwnedPrinter;
    QPrinter* fPrinter;
    std::unique_ptr<QPainter> fPrintPainter;
    bool fPageOpen = false;
    int fPages = 0;
};

// The print dialog: IDOK with a printer chosen, or IDCANCEL.
class CPrintDialog {
public:
    CPrintDialog(BOOL printSetupOnly, DWORD flags = PD_ALLPAGES, CWnd* parent = nullptr);
    ~CPrintDialog();
    CPrintDialog(const CPrintDialog&) = delete;
    CPrintDialog& operator=(const CPrintDialog&) = delete;

    int DoModal();
    // A device context for the printer chosen; the dialog keeps it (null before IDOK).
    CPrinterDC* GetPrinterDC();
    // Hands over a device context that owns the chosen printer (null before IDOK); the dialog
    // keeps nothing of it.
    std::unique_ptr<CPrinterDC> DetachPrinterDC();
    // Whether the user chose to print the selection.
    BOOL PrintSelection() const { return (m_pdFlags & PD_SELECTION) != 0; }
    // The PDF file the pages go to (empty: a printer).
    const CString& GetOutputFile() const { return fFile; }

    DWORD m_pdFlags;

private:
    CWnd* fParent;
    std::unique_ptr<QPrinter> fPrinter;
    std::unique_ptr<CPrinterDC> fDC;
    CString fFile;
    bool fChosen = false;
};
