// CDocView: what a document asks of its editor views besides the update hints: show a new
// selection and scroll it into sight, flash a range, the caret's line, the ruler and the number
// columns, and the word the user pointed at. The editor view implements it beside being a CView;
// a document finds it among its views with dynamic_cast<CDocView*>.
#pragma once

#include "documents/seldesc.h"
#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CDocView {
public:
    virtual ~CDocView() = default;

    // --- Selection and attention -------------------------------------------------------------
    // The document's side of a selection change reaches every view here.
    virtual void SetSelectionTo(const CSelectionDescriptor& selection) = 0;
    // The selection's corners; false when the view has none to give.
    virtual BOOL GetSelection(long& startLine, long& startColumn, long& endLine, long& endColumn) const = 0;
    virtual void ScrollSelectionIntoView() = 0;
    // Flashes the range for a moment (a matching bracket).
    virtual void AttentionHighlight(const CSelectionDescriptor& range) = 0;

    // --- Queries -----------------------------------------------------------------------------
    // The caret line, or the start line of a selection.
    virtual long GetCurrentLine() const = 0;
    // The caret's line and column, or the selection's extent, as the status bar shows it.
    virtual void GetLineNumberString(CString& text) = 0;
    // The word the context menu found under the caret (empty when none), and forgetting it.
    virtual CString GetVirtualSelection() const = 0;
    virtual void ResetVirtualSelection() = 0;

    // --- Ruler and number columns ------------------------------------------------------------
    virtual BOOL IsDisplayingRuler() const = 0;
    virtual void ShowRulerBar() = 0;
    virtual void HideRulerBar() = 0;
    virtual BOOL IsDisplayingLineNumbers() const = 0;
    virtual BOOL IsDisplayingRecordNumbers() const = 0;
    virtual void ShowLineNumbers() = 0;
    virtual void HideNumbers() = 0;
};
