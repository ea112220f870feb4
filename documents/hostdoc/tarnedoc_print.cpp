// Printing a document on a local printer: the print and page-setup commands and the steps of a
// print, one batch of lines per step message.
#include "documents/editorapp.h"
#include "documents/commands.h"
#include "documents/docprint.h"
#include "documents/docservices.h"
#include "documents/pagesetup.h"
#include "documents/tarnedoc.h"
#include "platform/ui/cmdui.h"

#include <algorithm>

namespace {

constexpr UINT kStrPrinting = 229;   // "Printing..."
// PRINTDLG flags of the print dialog: with and without the Selection choice; both offer a page
// range.
constexpr DWORD kPrintWithSelection = 0x140001;
constexpr DWORD kPrintWithoutSelection = 0x140004;
constexpr const char* kBadPageRange =
    "The page range is not valid: the first page must be 1 or more, and the last page no less than the first.";
constexpr const char* kAlreadyPrinting = "The document is being printed: it can be printed again once that print has ended.";
constexpr const char* kPrintNotStarted = "The print could not be started.";
constexpr const char* kPrintStopped = "The print could not go on: the document has no window to print from.";
constexpr const char* kPrintDropped =
    "The print of %s did not start: it was dropped with the document's other waiting commands.";

// A string resource.
CString PrintText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

CKPageSetupDialog* CTarnvaleDoc::GetPageSetup()
{
    if (!fPageSetup) {
        fPageSetup = std::make_unique<CKPageSetupDialog>();
        GetEditorApp().SetPageDefaults(fPageSetup.get());
    }
    return fPageSetup.get();
}

void CTarnvaleDoc::OnFilePrint()
{
    GetPageSetup();
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    const bool selection = GetSelection(startRow, startColumn, endRow, endColumn) != 0;
    CPrintDialog dialog(FALSE, selection ? kPrintWithSelection : kPrintWithoutSelection);
    dialog.SetDocumentName(GetTitle());
    if (dialog.DoModal() != IDOK)
        return;
    if (dialog.PrintRange() && (dialog.GetFromPage() < 1 || dialog.GetToPage() < dialog.GetFromPage())) {
        AfxMessageBox(kBadPageRange, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    long first = 0;
    long last = GetLineCount() - 1;
    if (selection && dialog.PrintSelection()) {
        first = std::min(startRow, endRow);
        last = std::max(startRow, endRow);
        const long lastColumn = endRow >= startRow ? endColumn : startColumn;
        // A selection that ends at the start of a line does not print that line.
        if (last > first && lastColumn == 0)
            --last;
        last = std::min(last, GetLineCount() - 1);
    }
    std::unique_ptr<CPrinterDC> dc = dialog.DetachPrinterDC();
    if (!dc)
        return;
    GetEditorApp().PostCommand(new TEditorPrintLocalCommand(this, first, last, std::move(dc), nullptr));
}

void CTarnvaleDoc::OnUpdateFilePrint(CCmdUI* ui)
{
    if (ui && CommandsAllowed())
        ui->Enable(TRUE);
}

void CTarnvaleDoc::OnFilePrintSetup()
{
    CKPageSetupDialog* setup = GetPageSetup();
    if (setup->DoModal() == IDOK)
        GetEditorApp().UpdatePageDefaults(setup);
}

BOOL CTarnvaleDoc::StartPrinting(long first, long last, std::unique_ptr<CPrinterDC> dc, void* deviceMode)
{
    // A print that does not start leaves its reason as the last error, which a script waiting
    // for the print takes as its result; the user is told of a second print here, and of a
    // printer's refusal by the printer's own report.
    fPrintFailure.Empty();
    const auto notStarted = [this](const char* reason, bool tellUser) {
        CString text = reason;
        fPrintFailure = text;
        const CEditError error(yeCommandFailed, 0, scoNothing, &text);
        if (tellUser || !GetEditorApp().IsInteractive())
            GetEditorApp().ReportEditError(error, mdoShowNow);
        TellScriptPrintEnded();
        return FALSE;
    };
    if (fPrintManager) {
        // One print at a time: the new job is dropped with its device context.
        return notStarted(kAlreadyPrinting, true);
    }
    CKPageSetupDialog* setup = GetPageSetup();
    fPrintManager = GetDocumentServices().MakePrintManager(this, setup, first, last, GetTranslator(), std::move(dc));
    fPrintStepPosted = FALSE;
    if (!fPrintManager) {
        // Nothing here prints (a program without the printing floor): the job never starts.
        return notStarted(kPrintNotStarted, false);
    }
    if (!fPrintManager->DoPrintSetup(deviceMode) || !fPrintManager->StartPrinting()) {
        // The manager owns the device context: both go, once. A script waiting for the print
        // goes on. A printer that refused a page of the first batch is told here; one that
        // refused the job has told already.
        bool cancelled = false;
        const CString failure = fPrintManager->GetFailure(&cancelled);
        fPrintManager.reset();
        if (!failure.IsEmpty())
            return notStarted(failure, !cancelled);
        return notStarted(kPrintNotStarted, false);
    }
    if (!fPrintManager->IsJobStarted()) {
        // The first batch held the whole range.
        CleanUpAfterPrinting();
        return TRUE;
    }
    fActivityString = PrintText(kStrPrinting);
    fPrintStepPosted = FALSE;
    ResumePrinting();
    // No idle pass is run from here: this runs inside the dispatch of the print command, and an
    // idle pass would dispatch the next queued command and resume a waiting script (which may
    // close this document) before the print command has returned. The next idle pass shows the
    // status.
    return TRUE;
}

void CTarnvaleDoc::ResumePrinting()
{
    if (!fPrintManager || fPrintStepPosted)
        return;
    CView* view = GetFrontmostView();
    CFrameWnd* frame = view ? view->GetParentFrame() : nullptr;
    if (!frame || !frame->GetSafeHwnd()) {
        // Nowhere to send the steps: the print cannot go on, and a script waiting for it is told.
        fPrintFailure = kPrintStopped;
        if (!GetEditorApp().IsInteractive()) {
            CString text = kPrintStopped;
            GetEditorApp().ReportEditError(CEditError(yeCommandFailed, 0, scoNothing, &text), mdoShowNow);
        }
        fPrintManager->AbortPrinting();
        CleanUpAfterPrinting();
        return;
    }
    // The step goes through the main window when there is one, which hands it to the frame.
    CWnd* main = AfxGetMainWnd();
    const WPARAM target = reinterpret_cast<WPARAM>(frame->GetSafeHwnd());
    if (main && main->GetSafeHwnd() && main != frame)
        main->PostMessage(WM_GOOSE_PRINTER, target, 0);
    else
        frame->PostMessage(WM_GOOSE_PRINTER, target, 0);
    fPrintStepPosted = TRUE;
}

void CTarnvaleDoc::GoosePrinter()
{
    fPrintStepPosted = FALSE;
    if (!fPrintManager)
        return;
    bool fullBatch = false;
    if (!fPrintManager->ContinuePrinting(&fullBatch)) {
        // Ended, or stopped short: then a script waiting for the print gets its reason, and so
        // does the user (unless it was the user who cancelled the job at the printer), once the
        // print is cleaned up.
        bool cancelled = false;
        CString failure = fPrintManager->GetFailure(&cancelled);
        fPrintManager->EndPrinting();
        fPrintFailure = failure;
        CleanUpAfterPrinting();
        if (!failure.IsEmpty() && (!cancelled || !GetEditorApp().IsInteractive()))
            GetEditorApp().ReportEditError(CEditError(yeCommandFailed, 0, scoNothing, &failure), mdoShowNow);
        return;
    }
    if (fPrintPreview && fPreviewing)
        fPrintPreview->Refresh();
    // Only the next step is asked for: nothing here runs other messages, which could close the
    // document under the print. A step that waits for host lines is asked for when they come.
    if (fullBatch)
        ResumePrinting();
}

void CTarnvaleDoc::TellScriptPrintEnded()
{
    // A script that prints waits for the end of the print, on host and local documents alike.
    NotifyScriptProxy();
}

void CTarnvaleDoc::PrintCommandDropped()
{
    fPrintFailure.Format(kPrintDropped, GetUIName().GetString());
    TellScriptPrintEnded();
}

CString CTarnvaleDoc::TakePrintFailure()
{
    CString failure = fPrintFailure;
    fPrintFailure.Empty();
    return failure;
}

void CTarnvaleDoc::CleanUpAfterPrinting()
{
    fPrintManager.reset();
    fPrintStepPosted = FALSE;
    TellScriptPrintEnded();
    if (fPreviewing) {
        fPreviewing = FALSE;
        if (fPrintPreview)
            fPrintPreview->Refresh();
    }
    if (fActivityString == PrintText(kStrPrinting))
        fActivityString.Empty();
    UpdateAllViews(nullptr, kHintLayout, nullptr);
}

void CTarnvaleDoc::OnFilePrintPreview()
{
    // One print or preview at a time.
    if (fPrintManager)
        return;
    GetPageSetup();
    ClosePrintPreview();
    auto pages = std::make_shared<TPreviewPages>();
    fPrintPreview = GetDocumentServices().MakePrintPreview(this, pages);
    if (!fPrintPreview)
        return;
    fPrintPreview->Show();
    fPreviewing = TRUE;
    // The pages are drawn in the steps of a print; a preview that fails to start shows none.
    if (!StartPrinting(0, GetLineCount() - 1, std::make_unique<CPreviewDC>(pages), nullptr))
        fPreviewing = FALSE;
    if (fPrintPreview)
        fPrintPreview->Refresh();
}

void CTarnvaleDoc::ClosePrintPreview()
{
    if (fPreviewing && fPrintManager) {
        fPrintManager->AbortPrinting();
        CleanUpAfterPrinting();
    }
    fPreviewing = FALSE;
    fPrintPreview.reset();
}
