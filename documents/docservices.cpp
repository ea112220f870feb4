#include "documents/docservices.h"

#include "app/mainfrm.h"
#include "documents/tarnedoc.h"
#include "platform/ui/cwinapp.h"

namespace {
CTarnvaleDoc* gLastActivated = nullptr;
}

void ActivateDocument(CTarnvaleDoc* document)
{
    gLastActivated = document;
    if (!document)
        return;
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    POSITION pos = document->GetFirstViewPosition();
    CView* view = pos ? document->GetNextView(pos) : nullptr;
    if (frame && view)
        frame->ActivateDocWindow(view->GetParentFrame());
}

CTarnvaleDoc* LastActivatedDocument() { return gLastActivated; }
