#include "platform/ui/cprint.h"

#include "platform/core/programmodule.h"
#include "platform/core/replacefile.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/printsupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPicture>
#include <QPrinter>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The page escapes of a device whose pages are drawn from the paper's corner (full page).
int PageEscape(int escape, QSize paper, POINT* point)
{
    if (escape == GETPHYSPAGESIZE) {
        point->x = paper.width();
        point->y = paper.height();
        return 1;
    }
    if (escape == GETPRINTINGOFFSET) {
        point->x = 0;
        point->y = 0;
        return 1;
    }
    return 0;
}

// Whether a PDF file was written to its end: the writer does not tell of a write that failed (a
// full disk), and a file cut short lacks its end-of-file mark.
bool PdfFileWhole(const QString& file)
{
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = pdf.size();
    if (size < 6 || !pdf.seek(std::max<qint64>(0, size - 64)))
        return false;
    return pdf.readAll().contains("%%EOF");
}

int& PrinterInstalledOverride()
{
    static int installed = -1;
    return installed;
}

std::function<CString()>& DefaultPrinterOverride()
{
    static std::function<CString()> pdfFile;
    return pdfFile;
}

// The printing module, opened when something is first printed: its functions, or null with the
// reason in error.
struct TPrintModule {
    const printsupport::Interface* api = nullptr;
    CString error;
};

const TPrintModule& PrintModule()
{
    static const TPrintModule module = [] {
        static const char kWhat[] = "The printing module";
        TPrintModule opened;
        const CString path = ModuleBesideProgram(printsupport::kModuleFileName);
        opened.api = OpenModuleOfThisBuild<printsupport::Interface>(
            path, printsupport::kEntryPoint, kWhat, opened.error,
            [](const printsupport::Interface& api) { return api.version == printsupport::kInterfaceVersion; });
        return opened;
    }();
    return module;
}

const printsupport::Interface* Printing() { return PrintModule().api; }

// A new printer at high resolution with the default printer's settings; null without the module.
TPrinterPtr NewPrinter()
{
    const printsupport::Interface* printing = Printing();
    return TPrinterPtr(printing ? printing->newPrinter() : nullptr);
}

} // namespace

void TPrinterDelete::operator()(QPrinter* printer) const
{
    if (printer && Printing())
        Printing()->deletePrinter(printer);
}

void SetDefaultPrinterForTesting(std::function<CString()> pdfFile) { DefaultPrinterOverride() = std::move(pdfFile); }

bool PrinterInstalled()
{
    if (PrinterInstalledOverride() >= 0)
        return PrinterInstalledOverride() != 0;
    return Printing() && Printing()->anyPrinter();
}

void SetPrinterInstalledForTesting(int installed) { PrinterInstalledOverride() = installed; }

CString ProposedPdfFile(const char* documentName)
{
    QString name = QString::fromLocal8Bit(documentName ? documentName : "").trimmed();
    // "host: /path/file" and "/path/file" give "file".
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char(':')));
    if (cut >= 0)
        name = name.mid(cut + 1).trimmed();
    name.replace(QLatin1Char('*'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("print");
    const QString home = QDir::homePath();
    const QByteArray path = (home + QLatin1Char('/') + name + QStringLiteral(".pdf")).toLocal8Bit();
    return CString(path.constData(), static_cast<int>(path.size()));
}

CPrinterDC::CPrinterDC(QPrinter* printer) : fPrinter(printer) {}

CPrinterDC::CPrinterDC(TPrinterPtr printer) : fOwnedPrinter(std::move(printer)), fPrinter(fOwnedPrinter.get())
{
}

CPrinterDC::~CPrinterDC()
{
    if (fPrintPainter && fPrintPainter->isActive())
        AbortDoc();
}

int CPrinterDC::StartDoc(const char* documentName)
{
    if (!fPrinter || !Printing() || (fPrintPainter && fPrintPainter->isActive()))
        return -1;
    Printing()->setDocName(fPrinter, QString::fromLatin1(documentName ? documentName : ""));
    // A print into a file goes into one beside it, which takes its name once the print is whole:
    // a print that fails (a full disk) leaves the file that was there.
    const QString target = Printing()->pdfFile(fPrinter);
    if (!target.isEmpty()) {
        const QByteArray path = target.toLocal8Bit();
        struct stat st {};
        if (::stat(path.constData(), &st) != 0 || S_ISREG(st.st_mode)) {
            std::string temporary;
            const int fd = OpenReplacement(path.constData(), &temporary);
            if (fd < 0)
                return -1;
            if (temporary.empty()) {
                ::close(fd);   // no file can be made beside it: the print goes into the file itself
            } else {
                fPdfHandle = fd;
                fPdfTarget = path.toStdString();
                fPdfTemporary = temporary;
                Printing()->printToPdf(fPrinter, QString::fromLocal8Bit(temporary.c_str()));
            }
        }
    }
    fPrintPainter = std::make_unique<QPainter>();
    if (!fPrintPainter->begin(fPrinter)) {
        fPrintPainter.reset();
        EndPdfTemporary();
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
    if (fPages > 0 && !Printing()->newPage(fPrinter))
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
    // A PDF file cut short is no print: it goes, and the job ends as one out of disc space.
    const QString file = fPrinter && Printing() ? Printing()->pdfFile(fPrinter) : QString();
    if (ended && !file.isEmpty() && !PdfFileWhole(file)) {
        QFile::remove(file);
        EndPdfTemporary();
        return -4;
    }
    if (ended && !fPdfTemporary.empty()) {
        // Whole: synced to the disk and in the named file's place.
        const int fd = fPdfHandle;
        fPdfHandle = -1;
        const bool renamed = FinishReplacement(fd, fPdfTemporary, fPdfTarget.c_str(), true);
        const int error = errno;
        fPdfTemporary.clear();
        EndPdfTemporary();
        if (!renamed)
            return error == ENOSPC || error == EFBIG || error == EDQUOT ? -4 : -1;
        return 1;
    }
    EndPdfTemporary();
    return ended ? 1 : -1;
}

void CPrinterDC::EndPdfTemporary()
{
    if (fPdfHandle >= 0)
        ::close(fPdfHandle);
    fPdfHandle = -1;
    if (!fPdfTemporary.empty())
        ::unlink(fPdfTemporary.c_str());
    if (!fPdfTarget.empty() && fPrinter && Printing())
        Printing()->printToPdf(fPrinter, QString::fromLocal8Bit(fPdfTarget.c_str()));
    fPdfTemporary.clear();
    fPdfTarget.clear();
}

int CPrinterDC::AbortDoc()
{
    if (!fPrintPainter)
        return -1;
    Printing()->abort(fPrinter);
    SetPainter(nullptr);
    fPrintPainter->end();
    fPrintPainter.reset();
    fPageOpen = false;
    // An abandoned job leaves no file behind, as a cancelled spool job leaves no paper.
    const QString file = Printing()->pdfFile(fPrinter);
    if (!file.isEmpty() && fPdfTemporary.empty())
        QFile::remove(file);
    EndPdfTemporary();
    return 1;
}

int CPrinterDC::Escape(int escape, POINT* point) const
{
    if (!fPrinter || !point || !Printing())
        return 0;
    return PageEscape(escape, Printing()->paperPixels(fPrinter), point);
}

CPrintDialog::CPrintDialog(BOOL, DWORD flags, CWnd* parent)
    : m_pdFlags(flags), fParent(parent), fPrinter(NewPrinter())
{
    if (fPrinter)
        Printing()->setFullPage(fPrinter.get(), true);
}

CPrintDialog::~CPrintDialog()
{
    fDC.reset();
}

int CPrintDialog::DoModal()
{
    if (!fPrinter) {
        AfxMessageBox(PrintModule().error, MB_OK | MB_ICONEXCLAMATION);
        return IDCANCEL;
    }
    TModalRequest request;
    request.kind = TModalRequest::PrintDialog;
    request.text = "Print";
    request.caption = "Print";
    request.type = MB_OKCANCEL;
    // With no printer the pages go to a PDF file: one is proposed, and the dialog offers to change it.
    const bool noPrinter = !PrinterInstalled();
    CString file;
    if (noPrinter)
        file = ProposedPdfFile(fDocumentName);
    request.file = &file;
    CString* fileOut = &file;
    // The Selection choice is the user's to make: it comes back set only when taken.
    DWORD chosenFlags = m_pdFlags & ~PD_SELECTION;
    request.printFlags = &chosenFlags;
    QPrinter* printer = fPrinter.get();
    QWidget* parentWidget = fParent ? fParent->GetWidget() : CWnd::OwnerOfTopLevel(nullptr);
    const DWORD flags = m_pdFlags;
    DWORD* chosen = &chosenFlags;
    int fromPage = 0, toPage = 0;
    request.fromPage = &fromPage;
    request.toPage = &toPage;
    int* from = &fromPage;
    int* to = &toPage;
    request.run = [printer, parentWidget, flags, chosen, from, to, noPrinter, fileOut] {
        printsupport::DialogRun run;
        run.offerSelection = !(flags & PD_NOSELECTION);
        run.offerPageRange = !(flags & PD_NOPAGENUMS);
        run.offerFile = noPrinter || !(flags & (PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE));
        run.selectionFirst = (flags & PD_SELECTION) != 0;
        run.noPrinter = noPrinter;
        run.file = QString::fromLocal8Bit(fileOut->GetString(), fileOut->GetLength());
        if (!Printing()->runDialog(printer, parentWidget, run))
            return IDCANCEL;
        // The file the person chose (or kept) in the dialog.
        if (run.toPdf) {
            const QByteArray chosenFile = run.file.toLocal8Bit();
            *fileOut = CString(chosenFile.constData(), static_cast<int>(chosenFile.size()));
        }
        if (run.selection)
            *chosen |= PD_SELECTION;
        if (run.pageRange) {
            *chosen |= PD_PAGENUMS;
            *from = run.fromPage;
            *to = run.toPage;
        }
        return IDOK;
    };
    const int answer = RunModal(request);
    if (answer != IDOK)
        return IDCANCEL;
    if (noPrinter && file.IsEmpty()) {
        // Nothing to print on: no printer, and no file named.
        AfxMessageBox("No printer is installed: name a PDF file to print into.", MB_OK | MB_ICONEXCLAMATION);
        return IDCANCEL;
    }
    fFile = file;
    m_pdFlags = (m_pdFlags & PD_NOSELECTION) ? (chosenFlags & ~PD_SELECTION) : chosenFlags;
    if (m_pdFlags & PD_NOPAGENUMS)
        m_pdFlags &= ~PD_PAGENUMS;
    // The pages as typed: the caller judges them (a range may start beyond the last page).
    fFromPage = (m_pdFlags & PD_PAGENUMS) ? fromPage : 0;
    fToPage = (m_pdFlags & PD_PAGENUMS) ? toPage : 0;
    if (!fFile.IsEmpty())
        Printing()->printToPdf(printer, QString::fromLocal8Bit(fFile.GetString()));
    fChosen = true;
    return IDOK;
}

BOOL CPrintDialog::GetDefaults()
{
    fChosen = false;
    fDC.reset();
    fFile.Empty();
    fFromPage = fToPage = 0;
    m_pdFlags &= ~(PD_SELECTION | PD_PAGENUMS);
    if (const std::function<CString()>& override = DefaultPrinterOverride()) {
        const CString file = override();
        if (file.IsEmpty())
            return FALSE;
        TPrinterPtr printer = NewPrinter();
        if (!printer)
            return FALSE;
        fPrinter = std::move(printer);
        Printing()->printToPdf(fPrinter.get(), QString::fromLocal8Bit(file.GetString(), file.GetLength()));
        fFile = file;
    } else {
        TPrinterPtr printer(Printing() ? Printing()->newDefaultPrinter() : nullptr);
        if (!printer)
            return FALSE;
        fPrinter = std::move(printer);
    }
    Printing()->setFullPage(fPrinter.get(), true);
    fChosen = true;
    return TRUE;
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
    auto dc = std::make_unique<CPrinterDC>(std::move(fPrinter));
    dc->SetPageRange(fFromPage, fToPage);
    return dc;
}

// --- Print preview ------------------------------------------------------------------------------

TPreviewPages::TPreviewPages() = default;
TPreviewPages::~TPreviewPages() = default;

CPreviewDC::CPreviewDC(std::shared_ptr<TPreviewPages> pages) : CPrinterDC(static_cast<QPrinter*>(nullptr)), fStore(std::move(pages))
{
}

CPreviewDC::~CPreviewDC()
{
    if (fPagePainter && fPagePainter->isActive())
        AbortDoc();
}

int CPreviewDC::StartDoc(const char*)
{
    if (!fStore || !Printing() || (fPagePainter && fPagePainter->isActive()))
        return -1;
    // The paper of the default printer, in the pictures' own pixels.
    const QSizeF points = Printing()->defaultPaperPoints();
    fStore->open = std::make_unique<QPicture>();
    fPagePainter = std::make_unique<QPainter>();
    if (!fPagePainter->begin(fStore->open.get())) {
        fPagePainter.reset();
        return -1;
    }
    fStore->dpi = fStore->open->logicalDpiX();
    fStore->paper = QSize(qRound(points.width() * fStore->dpi / 72.0), qRound(points.height() * fStore->dpi / 72.0));
    fStore->pages.clear();
    fStore->ended = false;
    SetPainter(fPagePainter.get());
    SetPrinting(TRUE);
    fPages = 0;
    return 1;
}

int CPreviewDC::StartPage()
{
    if (!fPagePainter || !fPagePainter->isActive())
        return -1;
    ++fPages;
    return 1;
}

int CPreviewDC::EndPage()
{
    if (!fPagePainter || !fPagePainter->isActive() || static_cast<int>(fStore->pages.size()) >= fPages)
        return -1;
    // The page is kept; the painter goes on to a clean picture for the next one.
    fPagePainter->end();
    fStore->pages.push_back(std::move(fStore->open));
    fStore->open = std::make_unique<QPicture>();
    if (!fPagePainter->begin(fStore->open.get()))
        return -1;
    return 1;
}

int CPreviewDC::EndDoc()
{
    if (!fPagePainter)
        return -1;
    SetPainter(nullptr);
    if (fPagePainter->isActive())
        fPagePainter->end();
    fPagePainter.reset();
    fStore->open.reset();
    fStore->ended = true;
    return 1;
}

int CPreviewDC::AbortDoc() { return EndDoc(); }

int CPreviewDC::Escape(int escape, POINT* point) const
{
    if (!point || !fStore || fStore->dpi <= 0)
        return 0;
    return PageEscape(escape, fStore->paper, point);
}
