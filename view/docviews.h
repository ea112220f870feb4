// The views' side of what documents ask of the floors above them (documents/docservices.h): the
// document window, the editor view, the print manager and the preview window. A program without
// a main frame or a properties sheet (a test of the views) registers these as they are; the
// application adds the main frame's activation and the sheet's pages.
#pragma once

#include "documents/docservices.h"

class CViewDocumentServices : public CDocumentServices {
public:
    CFrameWnd* MakeDocWindow() override;
    CView* MakeDocView() override;
    // Without a main frame there is no window to bring forward.
    void ActivateDocWindow(CFrameWnd* window) override;
    std::unique_ptr<CDocumentPrint> MakePrintManager(CTarnvaleDoc* document, const CKPageSetupDialog* setup, long first,
                                                     long last, TCharsetTranslator* translator,
                                                     std::unique_ptr<CPrinterDC> dc) override;
    std::unique_ptr<CDocumentPreview> MakePrintPreview(CTarnvaleDoc* document,
                                                       std::shared_ptr<TPreviewPages> pages) override;
    // Without the application's pages the sheet has none.
    TDocSheetPages MakeDocSheetPages() override;
};
