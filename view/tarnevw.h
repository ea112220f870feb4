// CTarnvaleView: the editor view of a document. It shows the document's lines in a fixed-pitch
// font, drawn by the document's language rules in the colours of its scheme, inverts the
// selection's region over them, flashes an attention highlight and keeps a caret. Its document
// reaches it through CDocView (documents/docview.h) and the update hints.
//
// A view without a window (documents driven without a screen) still asks its document for the
// lines it would show, so that the document's line requests behave as with a screen.
#pragma once

#include "foundation/rorudline.h"
#include "platform/ui/cdc.h"
#include "platform/ui/cdocument.h"
#include "platform/ui/surface.h"
#include "view/ruler.h"
#include "documents/docview.h"
#include "documents/seldesc.h"

#include <memory>
#include <vector>

class CTarnvaleDoc;
class CFont;

// Window timer of the attention highlight.
constexpr UINT_PTR kAttentionTimer = 16724;
// Window timer that scrolls while a drag is outside the text.
constexpr UINT_PTR kAutoScrollTimer = 16723;
// The view's own scroll code: scroll by the signed amount passed as the position.
constexpr int kScrollBy = 4096;
// Mouse modes of a gesture.
enum etMouseMode : long { kMouseCharacters = 1, kMouseWords = 2, kMouseLines = 3, kMouseRectangle = 4 };

class CScrollBar;
class TEditorTypingCommand;
// Rows a view without a window asks for.
constexpr long kRowsWithoutWindow = 40;

class CTarnvaleView : public CView, public CDocView {
public:
    // A hint as the view received it (kept for inspection).
    struct THint {
        long code;
        long firstLine;   // -1 when the hint had no object
        long count;
    };

    CTarnvaleView() = default;
    explicit CTarnvaleView(bool viewerMode) : fViewerMode(viewerMode) {}
    ~CTarnvaleView() override;

    CTarnvaleDoc* GetTarnvaleDocument() const;

    // --- Framework ------------------------------------------------------------------------------
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    bool TranslateWidgetEvent(QEvent* event) override;

    // --- Geometry ---------------------------------------------------------------------------------
    void ComputeDisplayMetrics(CDC* dc);
    CPoint RCToClient(long line, long column, bool pin);
    CPoint RCToClient(TRCAddress address, bool pin) { return RCToClient(address.line, address.column, pin); }
    TRCAddress ClientToRC(int x, int y);
    TRCAddress ClientToVisualRC(int x, int y) const;
    void PinToTextArea(CPoint* point) const;
    void PinToTextArea(RECT* rect) const;
    // (left text margin + 10 columns + 1, 3 rows + top + 1), or (0, 0) before metrics exist.
    CPoint CalcMinSize() const;
    // The other view shows this view's top line.
    void MakeThisOneLikeMe(CTarnvaleView* other);

    // --- Drawing ------------------------------------------------------------------------------
    void OnDraw(CDC* dc);
    void RenderLineNumber(CDC* dc, int y, long line);
    BOOL DoEraseBkgnd(CDC* dc);
    void ResetOffscreenBuffer();
    void InvalidateRect(const RECT* rect) { fSurface.InvalidateRect(rect); }
    CWindowSurface& GetSurface() { return fSurface; }

    // --- Selection and attention ----------------------------------------------------------------
    // The document's side of a selection change reaches every view here.
    void SetSelectionTo(const CSelectionDescriptor& selection) override;
    // Nonzero when a region was made (possibly empty while lines are missing).
    int CalculateSelectionRegion(const CSelectionDescriptor& selection, long displayStartLine, CRgn& region);
    void RethinkHighlight(bool redraw);
    void InitializeSelectionRegion();
    void AttentionHighlight(const CSelectionDescriptor& range) override;
    void RelaxAttention();
    void InvalidateAttention();
    const CSelectionDescriptor& GetSelection() const { return fSelection; }
    bool IsCaretSelection() const;

    // --- Caret --------------------------------------------------------------------------------
    void SetUpCaret();
    void CreateViewCaret(int width, int height);
    void ForceCaretOn();
    void ForceCaretOff();
    void SetCaretOn();
    void SetCaretOff();
    void UpdateCaretPos();
    void UpdateCaretPos(TRCAddress address);
    CPoint GetScreenRelativeCaret() { return RCToClient(fCaret, false); }
    bool HazeltineCursor() const;
    bool KOverwriteMode();

    // --- Queries -----------------------------------------------------------------------------
    // The caret line, or the start line of a selection.
    long GetCurrentLine() const override;
    long GetFirstLine() const { return fCurrentStartingLine; }
    // The caret's line and column, or the selection's extent, as the status bar shows it.
    void GetLineNumberString(CString& text) override;
    void ShowLineNumbers() override;
    void HideNumbers() override;
    BOOL IsDisplayingLineNumbers() const override { return fShowLineNumbers; }
    BOOL IsDisplayingRecordNumbers() const override { return fShowRecordNumbers; }
    // Asks the document for the lines the view shows; its answer.
    int AskForVisibleLines();
    long GetLineCount() const { return fScreenLineCount; }
    BOOL GetSelection(long& startLine, long& startColumn, long& endLine, long& endColumn) const override;

    // --- Mouse and keyboard (tarnevw_input.cpp) ----------------------------------------------------
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnKeyDown(UINT key, bool shift, bool control);
    void OnChar(UINT character, bool shift, bool control);
    BOOL CalculateMoveRight(TRCAddress from, TRCAddress& to, bool byWord);
    BOOL CalculateMoveLeft(TRCAddress from, TRCAddress& to, bool byWord);
    BOOL CalculateMoveUp(TRCAddress from, TRCAddress& to);
    BOOL CalculateMoveDown(TRCAddress from, TRCAddress& to);
    void AutoScroll(TRCAddress address);
    TEditorTypingCommand* CurrentTypingCommand();
    void InsertOneCharacter(short character);
    void DeleteSelection();
    // The address a click at the point means (the press's rules on line ends and Ctrl).
    TRCAddress ClickAddress(CPoint point, bool control);

    // --- Scrolling, updates and commands (tarnevw_scroll.cpp) --------------------------------------
    void OnVScroll(int code, long position, CScrollBar* bar);
    void DoVScroll(int code, long position, CScrollBar* bar);
    void OnHScroll(int code, long position, CScrollBar* bar);
    void RepositionVerticalScrollBar(long line);
    void RepositionHorizontalScrollBar(long column);
    void ManageScrollBarEnabling();
    long CalculateVPosFromLine(long line);
    long CalculateLineFromVpos(long position, long rangeMaximum);
    long CalculateHPosFromChar(long column, long maxLeft);
    long CalculateCharFromHPos(long position, long rangeMaximum, long maxLeft);
    void ScrollPointIntoView(TRCAddress address);
    void ScrollSelectionIntoView() override;
    BOOL IsPointInView(TRCAddress address);
    CScrollBar* GetScrollBarCtrl(int bar) const;
    void SetScrollRanges();
    void SetScreenRelativeCaret(CPoint point);
    // View commands (Clear, Ruler, Line numbers, Split): true when the command was the view's.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    // Whether the view command is enabled now.
    BOOL IsCommandEnabled(UINT id);
    // Builds the context menu for a right click at the point (client coordinates).
    void BuildContextMenu(class CMenu& menu, CPoint point);
    // The word the context menu found under the caret (empty when none); the find and open
    // commands take it when there is no selection.
    CString GetVirtualSelection() const override { return fVirtualSelection; }
    CString GetVirtuallySelectedURL() const { return fVirtualURL; }
    void ResetVirtualSelection() override
    {
        fVirtualSelection.Empty();
        fVirtualURL.Empty();
    }

    // --- Ruler (ruler.cpp) --------------------------------------------------------------------------
    void ShowRulerBar() override;
    void HideRulerBar() override;
    BOOL IsDisplayingRuler() const override { return fRulerBar != nullptr; }
    CRulerBarWindow* GetRulerBar() const { return fRulerBar.get(); }
    CRulerBar* GetSettingRuler();
    void DestroySettingRuler();

    // Fields, in the order of the view's model.
    long fLineHeight = 0;            // 0: metrics not computed yet
    long fHMI = 0;
    long fCurrentStartingLine = 0;
    long fScreenLineCount = 0;
    long fCurrentStartingChar = 0;
    long fScreenCharCount = 0;
    long fTextLeft = 5;
    long fTextTop = 0;
    TRCAddress fCaret{0, 0};
    CSelectionDescriptor fSelection;
    BOOL fHighlightIncomplete = FALSE;
    CSelectionDescriptor fAttention;
    BYTE fAttentionOn = 0;
    CRgn fSelectionRegion;
    BOOL fShowLineNumbers = FALSE;
    BOOL fShowRecordNumbers = FALSE;
    bool fViewerMode = false;
    bool fRulerWanted = false;   // the preference asks for the ruler; the view had no room for it yet
    BYTE fMouseActivated = 0;
    BOOL fTracking = FALSE;
    long fActiveEnd = 0;
    TRCAddress fAnchor{0, 0};
    TRCAddress fLastMouseAddress{0, 0};
    DWORD fLastClickTime = 0;
    BOOL fClickRecorded = FALSE;
    long fMouseMode = kMouseCharacters;
    BOOL fAutoScrollRunning = FALSE;
    long fLastVScrollPos = 0;
    CString fVirtualSelection;
    CString fVirtualURL;

    std::vector<THint> fHints;       // every hint received, in order
    int fLastLinesResult = 0;        // the document's answer to the last request for lines

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;
    int OnCreate(LPCREATESTRUCT createStruct) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void OnSetFocus();
    void OnKillFocus();

private:
    CFont* ViewFont() const;
    COLORREF Palette(int entry) const;
    void InvertOnClient(const CRgn& region);
    bool HasWindowFocus() const;

    void ExtendStream(TRCAddress a, TRCAddress b);
    void CollapseTo(TRCAddress address);
    void CaretMovedTo(TRCAddress address);
    void PageKey(bool down, bool shift);
    void ArrowKey(UINT key, bool shift, bool control);
    void HomeEndKey(bool end, bool shift, bool control);
    void ForwardDelete();
    // A caret standing in the change-tag area of a line whose tags the document keeps: says so
    // (the tag-area message) and answers true; what was to go there goes nowhere.
    bool RefusedAtKeptTag();
    void TypeCharacter(UINT character, bool shift);
    void ShiftLines(bool shift);
    void ScrollLinesBy(long lines) { DoVScroll(kScrollBy, lines, nullptr); }
    void ScrollColumnsTo(long column);
    static bool IsViewCommand(UINT id);
    void OnEditPaste();

    CWindowSurface fSurface{this};
    std::unique_ptr<CImageDC> fOffscreen;
    std::unique_ptr<CRulerBarWindow> fRulerBar;
    std::unique_ptr<CRulerBar> fSettingRuler;
    DWORD fLastMoveTick = 0;
    bool fCurrentlyUnsatisfied = false;
};
