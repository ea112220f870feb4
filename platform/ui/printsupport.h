// The system's printers as the print dialog and the printer device context reach them: through a
// small module of its own (tarnvale-print.so, built from platform/ui/printmodule/) that is opened
// from the program's folder when something is first printed, so that a start of the program does
// not load the printing library. Both sides are built together; the version guards against a
// module left over from another build. A printer made here is deleted here (DeletePrinter).
#pragma once

#include <QSize>
#include <QSizeF>
#include <QString>

class QPrinter;
class QWidget;

namespace printsupport {

inline constexpr int kInterfaceVersion = 1;
inline constexpr const char kModuleFileName[] = "tarnvale-print.so";
inline constexpr const char kEntryPoint[] = "tarnvale_print_interface";

// One showing of the system's print dialog: what it offers, and what the person chose.
struct DialogRun {
    bool offerSelection = false;   // the Selection choice
    bool offerPageRange = false;   // a page range (pages 1 to 99999)
    bool offerFile = false;        // printing to a file
    bool selectionFirst = false;   // the Selection choice made beforehand
    bool noPrinter = false;        // no printer: the pages go to the PDF file in `file`
    QString file;                  // in: the PDF file proposed; out: the PDF file chosen, if any
    bool toPdf = false;            // out: the pages go to a PDF file
    bool selection = false;        // out: the Selection choice taken
    bool pageRange = false;        // out: a page range chosen, fromPage to toPage
    int fromPage = 0;
    int toPage = 0;
};

struct Interface {
    int version;
    // Whether the system has a printer.
    bool (*anyPrinter)();
    // A printer at high resolution with the default printer's settings.
    QPrinter* (*newPrinter)();
    // The system's default printer at high resolution; null when there is none.
    QPrinter* (*newDefaultPrinter)();
    void (*deletePrinter)(QPrinter* printer);
    void (*setDocName)(QPrinter* printer, const QString& name);
    void (*setFullPage)(QPrinter* printer, bool fullPage);
    bool (*newPage)(QPrinter* printer);
    bool (*abort)(QPrinter* printer);
    // The pages go to that PDF file instead of a printer.
    void (*printToPdf)(QPrinter* printer, const QString& file);
    // The PDF file the pages go to; empty when they go to a printer.
    QString (*pdfFile)(const QPrinter* printer);
    // The paper in the device's pixels.
    QSize (*paperPixels)(const QPrinter* printer);
    // The whole paper of the default printer, in points.
    QSizeF (*defaultPaperPoints)();
    // Shows the dialog for that printer (modal); true when the person printed.
    bool (*runDialog)(QPrinter* printer, QWidget* parent, DialogRun& run);
};

} // namespace printsupport
