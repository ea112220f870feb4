// CWindowSurface: the retained drawing of one window. It keeps a backing image of the window's
// client area with Win32 semantics: InvalidateRect adds to the dirty region, the next paint first
// lets the window draw its dirty region into the image (a paint DC clipped to it), then shows the
// image. A client DC draws straight into the image outside any paint, so inverting a selection
// or drawing a track line works as on the original platform. The window's caret (one per window
// here) is shown over the image, inverting its rectangle in its colour while it blinks on.
//
// A window that draws owns a surface and hands its widget's events to HandleEvent first (from
// its TranslateWidgetEvent).
#pragma once

#include "platform/ui/cdc.h"

#include <functional>
#include <memory>
#include <vector>

class CWnd;
class QEvent;
class QImage;
class QRegion;
class QTimer;

class CWindowSurface {
public:
    explicit CWindowSurface(CWnd* owner);
    ~CWindowSurface();
    CWindowSurface(const CWindowSurface&) = delete;
    CWindowSurface& operator=(const CWindowSurface&) = delete;

    // Draws the dirty part of the client area (dc is clipped to it; dirty is its bounding box).
    std::function<void(CDC& dc, const RECT& dirty)> fOnPaint;

    // Handles paint events; true when the event was taken.
    bool HandleEvent(QEvent* event);

    void InvalidateRect(const RECT* rect);   // null: the whole client area
    void ValidateRect(const RECT* rect);     // null: everything
    BOOL GetUpdateRect(RECT* rect) const;    // the dirty region's box; false when clean
    void UpdateWindow();                     // paints what is dirty now
    void GetClientRect(RECT* rect) const;
    // The backing image, sized to the client area (made on first use).
    QImage* GetImage();

    // The caret: a width x height block shown by inverting the pixels beneath it in color (a
    // caret over a background of colour B shows as B xor color). Show and hide are counted.
    void CreateCaret(int width, int height, COLORREF color);
    void DestroyCaret();
    void ShowCaret();
    void HideCaret();
    void SetCaretPos(int x, int y);
    POINT GetCaretPos() const { return fCaretPos; }
    BOOL HasCaret() const { return fCaretMade; }
    // Made, shown (show count above hide count) and not hidden by the blink.
    BOOL IsCaretVisible() const;
    SIZE GetCaretSize() const { return SIZE{fCaretWidth, fCaretHeight}; }

    // The overlay: lines shown over the window's pixels without entering the backing image, so a
    // repaint beneath them neither spoils them nor leaves them behind (track lines of a drag).
    // Each line goes from (x0, y0) to (x1, y1) in black, solid or dotted (PS_SOLID, PS_DOT).
    struct TOverlayLine {
        int x0, y0, x1, y1;
        int style;
    };
    void SetOverlay(const std::vector<TOverlayLine>& lines);
    void ClearOverlay() { SetOverlay({}); }
    const std::vector<TOverlayLine>& GetOverlay() const { return fOverlay; }

private:
    friend class CClientDC;
    void EnsureImage();
    void ShowChange(const RECT& rect);
    void CaretChanged();

    CWnd* fOwner;
    std::unique_ptr<QImage> fImage;
    std::unique_ptr<QRegion> fDirty;
    bool fPainting = false;
    bool fCaretMade = false;
    int fCaretShown = 0;   // shows minus hides
    bool fBlinkOn = true;
    int fCaretWidth = 0, fCaretHeight = 0;
    COLORREF fCaretColor = 0;
    POINT fCaretPos{};
    QTimer* fBlink = nullptr;
    std::vector<TOverlayLine> fOverlay;
};

// A DC that draws into a window's backing image now; what it drew is shown when it goes.
class CClientDC : public CImageDC {
public:
    explicit CClientDC(CWindowSurface& surface);
    ~CClientDC() override;

private:
    CWindowSurface& fSurface;
};
