// The application carries out what documents ask of the floors above them
// (documents/docservices.h): the views make the document window, the editor view, the print
// manager and the preview window (view/docviews.h); the application adds the main frame's
// activation of a document window and the pages of the properties sheet.
#include "app/docservicesimpl.h"

#include "app/cobxpage.h"
#include "app/docinfopage.h"
#include "app/docoptpage.h"
#include "app/mainfrm.h"
#include "app/tabspage.h"
#include "documents/docservices.h"
#include "platform/ui/cwinapp.h"
#include "view/docviews.h"

namespace {

class CTarnvaleDocumentServices : public CViewDocumentServices {
public:
    void ActivateDocWindow(CFrameWnd* window) override
    {
        if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
            frame->ActivateDocWindow(window);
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
