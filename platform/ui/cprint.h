// The system's print dialog and a device context that prints. The dialog passes through the one
// modal entry point (RunModal, kind PrintDialog), so tests answer it and may send the pages to a
// PDF file instead of a printer.
#pragma once

#include "platform/ui/cdc.h"
#include "platform/ui/msgbox.h"

#include <QSize>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CWnd;
class QPicture;
class QPrinter;

// A printer made by the printing module (platform/ui/printsupport.h), which deletes it too.
struct TPrinterDelete {
    void operator()(QPrinter* printer) const;
};
using TPrinterPtr = std::unique_ptr<QPrinter, TPrinterDelete>;

// PRINTDLG flags the program uses.
constexpr DWORD PD_ALLPAGES = 0x0;
constexpr DWORD PD_SELECTION = 0x1;
constexpr DWORD PD_PAGENUMS = 0x2;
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
    explicit CPrinterDC(TPrinterPtr printer);
    ~CPrinterDC() override;

    virtual int StartDoc(const char* documentName);
    virtual int StartPage();
    virtual int EndPage();
    virtual int EndDoc();
    virtual int AbortDoc();
    // GETPHYSPAGESIZE and GETPRINTINGOFFSET into *point; above 0 when known.
    virtual int Escape(int escape, POINT* point) const;
    int GetPageCount() const { return fPages; }
    // The pages to print, counted from 1 (0, 0: all of them).
    void SetPageRange(int from, int to)
    {
        fFromPage = from;
        fToPage = to;
    }
    int GetFromPage() const { return fFromPage; }
    int GetToPage() const { return fToPage; }

protected:
    int fPages = 0;

private:
    int fFromPage = 0;
    int fToPage = 0;
    TPrinterPtr fOwnedPrinter;
    QPrinter* fPrinter;
    std::unique_ptr<QPainter> fPrintPainter;
    bool fPageOpen = false;
    // Printing into a PDF file: the file named, and the file beside it that the pages go into
    // until they are all there (the named file is replaced only by a whole print).
    std::string fPdfTarget;
    std::string fPdfTemporary;
    int fPdfHandle = -1;   // the temporary file's, open (and locked) until it takes its place
    // Back to the file named, the temporary file gone (when it was not renamed).
    void EndPdfTemporary();
};

// The pages of a print preview: one recorded picture a page, in the device pixels of the preview
// device, shared by the device context that draws them and the window that shows them.
struct TPreviewPages {
    TPreviewPages();
    ~TPreviewPages();
    TPreviewPages(const TPreviewPages&) = delete;
    TPreviewPages& operator=(const TPreviewPages&) = delete;

    std::vector<std::unique_ptr<QPicture>> pages;   // finished pages, in order
    std::unique_ptr<QPicture> open;                 // the page being drawn
    QSize paper;                                    // page size in device pixels
    int dpi = 0;                                    // device pixels an inch
    bool ended = false;                             // the last page came
};

// A device context that draws the pages of a print into pictures for a preview instead of onto
// a printer; the page size is the system's default printer's paper.
class CPreviewDC : public CPrinterDC {
public:
    explicit CPreviewDC(std::shared_ptr<TPreviewPages> pages);
    ~CPreviewDC() override;

    int StartDoc(const char* documentName) override;
    int StartPage() override;
    int EndPage() override;
    int EndDoc() override;
    int AbortDoc() override;
    int Escape(int escape, POINT* point) const override;

private:
    std::shared_ptr<TPreviewPages> fStore;
    std::unique_ptr<QPainter> fPagePainter;
};

// Whether the system has a printer. With none the print dialog offers a PDF file to print into,
// whatever its flags say about printing to a file.
bool PrinterInstalled();
// Test support: 0 no printer, 1 a printer, -1 ask the system.
void SetPrinterInstalledForTesting(int installed);

// Test support for the system's default printer (CPrintDialog::GetDefaults): while a function is
// set, each GetDefaults asks it for the PDF file the default printer writes into, and an empty
// name means the system has no default printer. An empty function asks the system again.
void SetDefaultPrinterForTesting(std::function<CString()> pdfFile);

// The PDF file proposed when no printer is installed: the document's name (its last path part)
// with ".pdf", in the home folder.
CString ProposedPdfFile(const char* documentName);

// The print dialog: IDOK with a printer (or, with no printer installed, a PDF file) chosen, or IDCANCEL.
// The printers are reached through the printing module (platform/ui/printsupport.h): without it the
// dialog says why and gives IDCANCEL, GetDefaults gives FALSE and no printer is installed.
class CPrintDialog {
public:
    CPrintDialog(BOOL printSetupOnly, DWORD flags = PD_ALLPAGES, CWnd* parent = nullptr);
    ~CPrintDialog();
    CPrintDialog(const CPrintDialog&) = delete;
    CPrintDialog& operator=(const CPrintDialog&) = delete;

    int DoModal();
    // Takes the system's default printer without showing anything, as if the user had chosen it
    // (then GetPrinterDC and DetachPrinterDC give it); FALSE when there is no default printer.
    BOOL GetDefaults();
    // A device context for the printer chosen; the dialog keeps it (null before IDOK).
    CPrinterDC* GetPrinterDC();
    // Hands over a device context that owns the chosen printer (null before IDOK); the dialog
    // keeps nothing of it.
    std::unique_ptr<CPrinterDC> DetachPrinterDC();
    // Whether the user chose to print the selection.
    BOOL PrintSelection() const { return (m_pdFlags & PD_SELECTION) != 0; }
    // Whether the user chose a page range, and its first and last page (counted from 1).
    BOOL PrintRange() const { return (m_pdFlags & PD_PAGENUMS) != 0; }
    int GetFromPage() const { return fFromPage; }
    int GetToPage() const { return fToPage; }
    // The PDF file the pages go to (empty: a printer).
    const CString& GetOutputFile() const { return fFile; }
    // The name of what is printed; with no printer installed the PDF file proposed is named after it.
    void SetDocumentName(const char* name) { fDocumentName = name ? name : ""; }

    DWORD m_pdFlags;

private:
    CWnd* fParent;
    TPrinterPtr fPrinter;   // null when the printing module could not be opened
    std::unique_ptr<CPrinterDC> fDC;
    CString fFile;
    CString fDocumentName;
    int fFromPage = 0;
    int fToPage = 0;
    bool fChosen = false;
};
