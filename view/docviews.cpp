/*
 * Constructs the views' own windows and print objects and returns them as the base types that the
 * documents work with, while the two services that need more than views do nothing or return an
 * empty result.
 */
#include "view/docviews.h"

#include "documents/docpages.h"
#include "view/docwindow.h"
#include "view/printmgr.h"
#include "view/printpreview.h"
#include "view/tarnevw.h"

CFrameWnd* CViewDocumentServices::MakeDocWindow()
{
    // Only the frame object exists so far; InitialUpdateFrame or CreateDocumentWindow makes its
    // window.
    return new CTarnvaleDocWindow;
}

CView* CViewDocumentServices::MakeDocView()
{
    return new CTarnvaleView;
}

void CViewDocumentServices::ActivateDocWindow(CFrameWnd* /*window*/) {}

std::unique_ptr<CDocumentPrint> CViewDocumentServices::MakePrintManager(CTarnvaleDoc* document,
                                                                        const CKPageSetupDialog* setup, long first,
                                                                        long last, TCharsetTranslator* translator,
                                                                        std::unique_ptr<CPrinterDC> dc)
{
    // A unique pointer cannot be copied, so the printer context has to be moved on.
    return std::make_unique<CPrintManager>(document, setup, first, last, translator, std::move(dc));
}

std::unique_ptr<CDocumentPreview> CViewDocumentServices::MakePrintPreview(CTarnvaleDoc* document,
                                                                          std::shared_ptr<TPreviewPages> pages)
{
    return std::make_unique<CPrintPreviewWnd>(document, std::move(pages));
}

TDocSheetPages CViewDocumentServices::MakeDocSheetPages()
{
    return {};
}
