// The printing module (tarnvale-print.so): the printers and the print dialog of the printing
// library, handed to the program through platform/ui/printsupport.h. It is opened when something
// is first printed only.
#include "platform/core/moduleentry.h"
#include "platform/ui/printsupport.h"

#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

bool AnyPrinter() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

QPrinter* NewPrinter() { return new QPrinter(QPrinter::HighResolution); }

// The default is looked up afresh at each call, so a change of the system's default printer shows
// at the next one.
QPrinter* NewDefaultPrinter()
{
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull())
        return nullptr;
    return new QPrinter(printer, QPrinter::HighResolution);
}

void DeletePrinter(QPrinter* printer) { delete printer; }

void SetDocName(QPrinter* printer, const QString& name) { printer->setDocName(name); }

void SetFullPage(QPrinter* printer, bool fullPage) { printer->setFullPage(fullPage); }

bool NewPage(QPrinter* printer) { return printer->newPage(); }

bool Abort(QPrinter* printer) { return printer->abort(); }

// Qt picks PDF by itself only for a name that ends in .pdf; setting the format makes a file of any
// other name a PDF too.
void PrintToPdf(QPrinter* printer, const QString& file)
{
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
}

// The format decides, not the file name alone, because a printer with native output can carry an
// output file name as well.
QString PdfFile(const QPrinter* printer)
{
    return printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
}

// paperRect covers the whole sheet, margins included, and toRect rounds its sides to whole pixels.
QSize PaperPixels(const QPrinter* printer) { return printer->paperRect(QPrinter::DevicePixel).toRect().size(); }

// The printer lives only for this call and prints nothing; it is there to be asked for its page
// layout. A4 comes out as 595 x 842.
QSizeF DefaultPaperPoints()
{
    const QPrinter printer(QPrinter::HighResolution);
    return printer.pageLayout().fullRectPoints().size();
}

bool RunDialog(QPrinter* printer, QWidget* parent, printsupport::DialogRun& run)
{
    // The PDF output is set before the dialog is made, so that the dialog starts from it. It stays
    // set on the printer even when the dialog is then cancelled.
    if (run.noPrinter)
        PrintToPdf(printer, run.file);
    QPrintDialog dialog(printer, parent);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintShowPageSize;
    if (run.offerSelection)
        options |= QAbstractPrintDialog::PrintSelection;
    if (run.offerPageRange)
        options |= QAbstractPrintDialog::PrintPageRange;
    if (run.offerFile)
        options |= QAbstractPrintDialog::PrintToFile;
    // setOptions replaces the whole set, so Qt's own default choices go unless they were added
    // above.
    dialog.setOptions(options);
    // setMinMax also turns the page range choice on, so it must not be called when no range is
    // offered.
    if (run.offerPageRange)
        dialog.setMinMax(1, 99999);
    if (run.offerSelection && run.selectionFirst)
        dialog.setPrintRange(QAbstractPrintDialog::Selection);
    // On a cancel the results in run keep the values they came with.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The file the person chose (or kept) in the dialog.
    run.toPdf = printer->outputFormat() == QPrinter::PdfFormat;
    if (run.toPdf)
        run.file = printer->outputFileName();
    // At most one of the two is true; both are false when all pages are printed. The page numbers
    // are written for a range only.
    run.selection = dialog.printRange() == QAbstractPrintDialog::Selection;
    run.pageRange = dialog.printRange() == QAbstractPrintDialog::PageRange;
    if (run.pageRange) {
        run.fromPage = dialog.fromPage();
        run.toPage = dialog.toPage();
    }
    return true;
}

// The entries are matched by position, so their order must be that of Interface. Neighbours of the
// same signature, such as NewPage and Abort, could be swapped without an error from the compiler.
const printsupport::Interface kInterface = {
    printsupport::kInterfaceVersion, &AnyPrinter, &NewPrinter, &NewDefaultPrinter, &DeletePrinter,
    &SetDocName, &SetFullPage, &NewPage, &Abort, &PrintToPdf, &PdfFile, &PaperPixels, &DefaultPaperPoints,
    &RunDialog,
};

} // namespace

TARNVALE_MODULE_ENTRY(tarnvale_print_interface);

const void* tarnvale_print_interface()
{
    return &kInterface;
}
