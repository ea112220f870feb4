#include "view/tarnevw.h"

#include "documents/tarnedoc.h"
#include "view/updatehint.h"

CTarnvaleDoc* CTarnvaleView::GetTarnvaleDocument() const { return dynamic_cast<CTarnvaleDoc*>(GetDocument()); }

void CTarnvaleView::OnInitialUpdate() { AskForVisibleLines(); }

void CTarnvaleView::OnUpdate(CView* /*sender*/, LPARAM hint, CObject* hintObject)
{
    const auto* update = dynamic_cast<const CUpdateHint*>(hintObject);
    fHints.push_back({static_cast<long>(hint), update ? static_cast<long>(update->fFirstLine) : -1,
                      update ? static_cast<long>(update->fCount) : 0});
    if (hint == kHintLayout)
        AskForVisibleLines();
}

int CTarnvaleView::AskForVisibleLines()
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    fLastLinesResult = document ? document->GetLinesForDisplay(fTopLine, fVisibleLines) : 0;
    return fLastLinesResult;
}
