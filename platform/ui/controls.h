// Child controls made in code at pixel positions: scroll bars, static texts and bitmap buttons.
#pragma once

#include "platform/ui/cdc.h"
#include "platform/ui/cwnd.h"

// Scroll bar styles.
constexpr DWORD SBS_HORZ = 0x0;
constexpr DWORD SBS_VERT = 0x1;
// Static text styles.
constexpr DWORD SS_RIGHT_ALIGN = 0x2;

class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetScrollRange(int minimum, int maximum, BOOL redraw = TRUE);
    void GetScrollRange(int* minimum, int* maximum) const;
    int SetScrollPos(int position, BOOL redraw = TRUE);
    int GetScrollPos() const;
    BOOL IsVertical() const { return fVertical; }
    // The position of the last notification (full 32 bits; the message's high word holds 16).
    int GetTrackPos() const { return fTrackPos; }
    // Whether the mouse holds the thumb (pressed on it and not yet let go), and where the thumb
    // stands meanwhile.
    BOOL IsThumbHeld() const;
    int GetThumbPos() const;

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;

private:
    // Sends WM_VSCROLL / WM_HSCROLL (code, position) to the parent, the bar's handle in lParam.
    void Notify(int code, int position);

    BOOL fVertical = FALSE;
    int fTrackPos = 0;
};

class CStatic : public CWnd {
public:
    BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetFont(const CFont* font);
    // The text as shown.
    CString GetText() const;
    void SetText(const char* text);

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;
};

// A push button showing a bitmap for each of its states (up, pressed, disabled).
class CBitmapButton : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL LoadBitmaps(UINT up, UINT pressed, UINT disabled);
    // Clicks arrive as WM_COMMAND (id, BN_CLICKED) at the parent.
    void Click();

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;

private:
    CBitmap fUp, fPressed, fDisabled;
};
