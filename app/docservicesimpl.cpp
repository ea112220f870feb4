// The application carries out what documents ask of the floors above them
// (documents/docservices.h): the document window and the editor view, the main frame's
// activation of a document window, the print manager and the preview window, and the pages of
// the properties sheet.
#include "app/docservicesimpl.h"

#include "app/cobxpage.h"
#include "app/docinfopage.h"
#include "app/docoptpage.h"
#include "app/mainfrm.h"
#include "app/tabspage.h"
#include "documents/docservices.h"
#include "platform/ui/cwinapp.h"
#include "view/docwindow.h"
#include "view/printmgr.h"
#include "view/printpreview.h"
#include "view/tarnevw.h"

namespace {

class CTarnvaleDocumentServices : public CDocumentServices {
public:
    CFrameWnd* MakeDocWindow() override { return new CTarnvaleDocWindow; }
    CView* MakeDocView() override { return new CTarnvaleView; }
    void ActivateDocWindow(CFrameWnd* window) override
    {
        if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
            frame->ActivateDocWindow(window);
    }

    std::unique_ptr<CDocumentPrint> MakePrintManager(CTarnvaleDoc* document, const CKPageSetupDialog* setup, long first,
                                                     long last, TCharsetTranslator* translator,
                                                     std::unique_ptr<CPrinterDC> dc) override
    {
        return std::make_unique<CPrintManager>(document, setup, first, last, translator, std::move(dc));
    }
    std::unique_ptr<CDocumentPreview> MakePrintPreview(CTarnvaleDoc* document,
                                                       std::shared_ptr<TPreviewPages> pages) override
    {
        return std::make_unique<CPrintPreviewWnd>(document, std::move(pages));
    }

    TDocSheetPages MakeDocSheetPages() override
    {
        TDocSheetPages pages;
        pages.options = std::make_unique<CDocOptionsPropertyPage>();
        pages.cobx = std::make_unique<CCOBXPropertyPage>();
        pages.info = std::make_unique<CDocInfoPropertyPage>();
        pages.tabs = std::make_unique<CTabsPropertyPage>();
        pages.guides = std::make_unique<CTabsPropertyPage>();
        return pages;
    }
};

} // namespace

void RegisterDocumentServices()
{
    static CTarnvaleDocumentServices services;
    SetDocumentServices(&services);
}
