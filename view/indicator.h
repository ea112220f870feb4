// CIndicatorWindow: the small floating label an editor view shows beside its vertical scroll bar
// while the thumb is dragged (the line the thumb stands for). One label serves every view.
#pragma once

#include "platform/ui/cdc.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/surface.h"

class CIndicatorWindow : public CWnd {
public:
    // Minimum width and height in pixels; a right-aligned label grows to the left of its x.
    CIndicatorWindow(int minimumWidth, int height, BOOL rightAligned);
    ~CIndicatorWindow() override;

    // Shows the text with the label's top at y and its left edge (right edge when right-aligned)
    // at x, in screen coordinates; the first call makes the window and its font.
    virtual void Update(int x, int y, const char* text);
    virtual void Hide();

    int GetCurrentWidth() const { return fCurrentWidth; }
    const CString& GetText() const { return fText; }
    BOOL IsReady() const { return fReady; }
    bool TranslateWidgetEvent(QEvent* event) override;

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;

private:
    void Paint(CDC& dc);

    int fMinimumWidth;
    int fCurrentWidth;
    int fHeight;
    BOOL fRightAligned;
    CString fText;
    CFont fFont;
    BOOL fReady = FALSE;
    CWindowSurface fSurface{this};
};
