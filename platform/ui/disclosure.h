// CDisclosureTriangle: a small child control showing a triangle that points right (closed) or
// down (open). A click flips it and tells the parent as a push button does (WM_COMMAND with the
// control id, notification 0, and the control's handle); BM_GETCHECK answers the state.
#pragma once

#include "platform/ui/cwnd.h"

class CDC;

class CDisclosureTriangle : public CWnd {
public:
    CDisclosureTriangle() = default;

    // Makes the control with the style plus WS_CHILD, no title.
    virtual BOOL Create(const RECT& rect, DWORD style, CWnd* parent, UINT id);
    // Sets the state (1 open, 0 closed) without drawing it again.
    void SetDisclosure(BOOL open) { fOpen = open != FALSE; }
    BOOL GetDisclosure() const { return fOpen; }

    // The name of the control's window class, registered by the first Create of the process
    // (empty before it).
    static const CString& GetClassName();

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    friend class TDisclosureWidget;
    void OnPaint(CDC* dc, int width, int height);
    // The left button was released at (x, y) in client coordinates.
    void OnLButtonUp(int x, int y);

    bool fOpen = false;
    UINT fControlID = 0;
};
