// The column ruler: a band 42 pixels high across the top of an editor view that numbers the
// visible columns and marks the document's tab stops and guide columns. Dragging a stop moves it,
// dragging it off the ruler removes it, dragging a tool icon onto a column adds one, and a double
// click toggles a tab stop. CRulerBar draws and tracks the mouse; CRulerBarWindow binds it to a
// view and its document.
#pragma once

#include "documents/tabcommand.h"
#include "platform/ui/cdc.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/surface.h"

class CTarnvaleDoc;
class CTarnvaleView;

// Height of the ruler band, pixels.
constexpr int kRulerHeight = 42;


class CRulerBar : public CWnd {
public:
    explicit CRulerBar(CWnd* owner);
    ~CRulerBar() override;

    virtual BOOL Create(const RECT& rect, UINT id);
    // The column of the tab band (the lowest 12 rows) or guide band (lowest 16) under the point; -1.
    virtual long WhichTabControl(CPoint point);
    virtual long WhichGuideControl(CPoint point);
    virtual void SetTab(long column) { (void)column; }
    virtual void ClearTab(long column) { (void)column; }
    virtual void ToggleTab(long column) { (void)column; }
    virtual void MoveTab(long from, long to) { (void)from, (void)to; }
    virtual void SetGuide(long column) { (void)column; }
    virtual void ClearGuide(long column) { (void)column; }
    virtual void MoveGuide(long from, long to) { (void)from, (void)to; }
    // Draws the ruler with the stops of the two bit sets and the language's column offset.
    virtual void Paint(CDC& dc, const unsigned char* tabs, const unsigned char* guides, long offset);
    virtual void DoPaint(CDC& dc) { (void)dc; }
    virtual void PrepareGeometry() {}

    void OnLButtonDown(CPoint point);
    void OnLButtonUp(CPoint point);
    void OnLButtonDblClk(CPoint point);
    void OnCancelMode();
    int GetMode() const { return fMode; }
    bool TranslateWidgetEvent(QEvent* event) override;
    CWindowSurface& GetSurface() { return fSurface; }

    // Geometry of the columns shown, as PrepareGeometry fills it.
    long fFirstColumn = 0;
    long fFirstX = 0;
    long fColumnWidth = 0;
    long fColumnCount = 0;

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;

    CWnd* fOwner;
    CRect fGuideTool{24, 4, 37, 17};
    CRect fTabTool{6, 4, 19, 17};
    CFont fFont;
    CBitmap fGuideToolBitmap;
    CBitmap fTabToolBitmap;
    CBitmap fTabMarkBitmap;
    CBitmap fGuideMarkBitmap;
    long fPressIndex = -1;
    int fMode = 0;
    CWindowSurface fSurface{this};

private:
    long ColumnAt(CPoint point, int band);
};

class CRulerBarWindow : public CRulerBar {
public:
    explicit CRulerBarWindow(CTarnvaleView* view);
    void PrepareGeometry() override;
    void DoPaint(CDC& dc) override;
    void SetTab(long column) override;
    void ClearTab(long column) override;
    void ToggleTab(long column) override;
    void MoveTab(long from, long to) override;
    void SetGuide(long column) override;
    void ClearGuide(long column) override;
    void MoveGuide(long from, long to) override;

private:
    // Applies one edit of the tab stops (guides when guides is set) to the document.
    void EditStops(bool guides, etTabCommand kind, long column, long to);

    CTarnvaleView* fView;
    CTarnvaleDoc* fDocument;
};

// Whether column c is set in a stops bit set.
inline bool StopSet(const unsigned char* bits, long c)
{
    return bits && c >= 0 && c < 1022L * 8 && (bits[c / 8] & (0x80 >> (c % 8))) != 0;
}
