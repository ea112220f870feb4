#include "platform/ui/cprint.h"

#include "platform/ui/cwnd.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

CPrinterDC::CPrinterDC(QPrinter* printer) : fPrinter(printer) {}

CPrinterDC::CPrinterDC(std::unique_ptr<QPrinter> printer) : fOwnedPrinter(std::move(printer)), fPrinter(fOwnedPrinter.get())
{
}

CPrinterDC::~CPrinterDC()
{
    if (fPrintPainter && fPrintPainter->isActive())
        AbortDoc();
}

int CPrinterDC::StartDoc(const char* documentName)
{
    if (!fPrinter || (fPrintPainter && fPrintPainter->isActive()))
        return -1;
    fPrinter->setDocName(QString::fromLatin1(documentName ? documentName : ""));
    fPrintPainter = std::make_unique<QPainter>();
    if (!fPrintPainter->begin(fPrinter)) {
        fPrintPainter.reset();
        return -1;
    }
    SetPainter(fPrintPainter.get());
    SetPrinting(TRUE);
    fPages = 0;
    return 1;
}

int CPrinterDC::StartPage()
{
    if (!fPrintPainter || !fPrintPainter->isActive() || fPageOpen)
        return -1;
    // The painter stands on the first page from the start; each later page is a new one.
    if (fPages > 0 && !fPrinter->newPage())
        return -1;
    fPageOpen = true;
    ++fPages;
    return 1;
}

int CPrinterDC::EndPage()
{
    if (!fPageOpen)
        return -1;
    fPageOpen = false;
    return 1;
}

int CPrinterDC::EndDoc()
{
    if (!fPrintPainter || !fPrintPainter->isActive())
        return -1;
    fPageOpen = false;
    SetPainter(nullptr);
    const bool ended = fPrintPainter->end();
    fPrintPainter.reset();
    return ended ? 1 : -1;
}

int CPrinterDC::AbortDoc()
{
    if (!fPrintPainter)
        return -1;
    fPrinter->abort();
    SetPainter(nullptr);
    fPrintPainter->end();
    fPrintPainter.reset();
    fPageOpen = false;
    return 1;
}

int CPrinterDC::Escape(int escape, POINT* point) const
{
    if (!fPrinter || !point)
        return 0;
    if (escape == GETPHYSPAGESIZE) {
        const QRect paper = fPrinter->paperRect(QPrinter::DevicePixel).toRect();
        point->x = paper.width();
        point->y = paper.height();
        return 1;
    }
    if (escape == GETPRINTINGOFFSET) {
        // The pages are drawn from the paper's corner (full page).
        point->x = 0;
        point->y = 0;
        return 1;
    }
    return 0;
}

CPrintDialog::CPrintDialog(BOOL, DWORD flags, CWnd* parent)
    : m_pdFlags(flags), fParent(parent), fPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    fPrinter->setFullPage(true);
}

CPrintDialog::~CPrintDialog()
{
    fDC.reset();
}

int CPrintDialog::DoModal()
{
    TModalRequest request;
    request.kind = TModalRequest::PrintDialog;
    request.text = "Print";
    request.caption = "Print";
    request.type = MB_OKCANCEL;
    CString file;
    request.file = &file;
    // The Selection choice is the user's to make: it comes back set only when taken.
    DWORD chosenFlags = m_pdFlags & ~PD_SELECTION;
    request.printFlags = &chosenFlags;
    QPrinter* printer = fPrinter.get();
    QWidget* parentWidget = fParent ? fParent->GetWidget() : nullptr;
    const DWORD flags = m_pdFlags;
    DWORD* chosen = &chosenFlags;
    request.run = [printer, parentWidget, flags, chosen] {
        QPrintDialog dialog(printer, parentWidget);
        QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintShowPageSize;
        if (!(flags & PD_NOSELECTION))
            options |= QAbstractPrintDialog::PrintSelection;
        if (!(flags & PD_NOPAGENUMS))
            options |= QAbstractPrintDialog::PrintPageRange;
        if (!(flags & (PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE)))
            options |= QAbstractPrintDialog::PrintToFile;
        dialog.setOptions(options);
        if (!(flags & PD_NOSELECTION) && (flags & PD_SELECTION))
            dialog.setPrintRange(QAbstractPrintDialog::Selection);
        if (dialog.exec() != QDialog::Accepted)
            return IDCANCEL;
        if (dialog.printRange() == QAbstractPrintDialog::Selection)
            *chosen |= PD_SELECTION;
        return IDOK;
    };
    const int answer = RunModal(request);
    if (answer != IDOK)
        return IDCANCEL;
    fFile = file;
    m_pdFlags = (m_pdFlags & PD_NOSELECTION) ? (chosenFlags & ~PD_SELECTION) : chosenFlags;
    if (!fFile.IsEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromLocal8Bit(fFile.GetString()));
    }
    fChosen = true;
    return IDOK;
}

CPrinterDC* CPrintDialog::GetPrinterDC()
{
    if (!fChosen)
        return nullptr;
    if (!fDC)
        fDC = std::make_unique<CPrinterDC>(fPrinter.get());
    return fDC.get();
}

std::unique_ptr<CPrinterDC> CPrintDialog::DetachPrinterDC()
{
    if (!fChosen || !fPrinter)
        return nullptr;
    fDC.reset();
    fChosen = false;
    return std::make_unique<CPrinterDC>(std::move(fPrinter));
}
