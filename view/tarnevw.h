// CTarnvaleView: the editor view of a document.
#pragma once

#include "platform/ui/cdocument.h"

#include <vector>

class CTarnvaleDoc;

// provisional: drawing, caret, selection, scrolling, keyboard and mouse are missing. The view
// records every update hint it receives and, after its initial update and after a layout hint,
// asks its document for the lines it would draw (fTopLine, fVisibleLines rows), as painting will.
class CTarnvaleView : public CView {
public:
    struct THint {
        long code;
        long firstLine;   // -1 when the hint had no object
        long count;
    };

    CTarnvaleView() = default;

    CTarnvaleDoc* GetTarnvaleDocument() const;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    // The line the caret is on.
    virtual long GetCurrentLine() const { return fCurrentLine; }
    // Asks the document for the visible lines; its result.
    int AskForVisibleLines();

    std::vector<THint> fHints;
    long fTopLine = 0;
    long fVisibleLines = 40;
    long fCurrentLine = 0;
    int fLastLinesResult = 0;
};
