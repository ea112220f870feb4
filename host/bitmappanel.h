// Small windows showing one of several bitmaps: the status bar's indicators, the directory
// browser's busy animation and sort marks.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/surface.h"

#include <memory>
#include <vector>

// A small window showing one of several bitmaps (each with an optional mask), or nothing.
class CBitmapPanel : public CWnd {
public:
    CBitmapPanel() = default;
    ~CBitmapPanel() override;
    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    // Loads count bitmaps (count -1: up to the first 0 id); masks may be null. False when one
    // cannot be loaded (a beep, and no bitmaps).
    virtual BOOL LoadBitmaps(const UINT* images, const UINT* masks, int count);
    BOOL LoadBitmaps(const UINT* images, int count) { return LoadBitmaps(images, nullptr, count); }
    // -1 hides the panel; a state outside the loaded ones is reported and changes nothing.
    virtual void SetState(int state);
    virtual void DeleteBitmaps();
    int GetState() const { return fState; }
    int GetNumberOfStates() const { return fNumberOfStates; }
    bool TranslateWidgetEvent(QEvent* event) override;

protected:
    void Paint(CDC& dc);

    int fNumberOfStates = 0;
    std::vector<std::unique_ptr<CBitmap>> fImages;
    std::vector<std::unique_ptr<CBitmap>> fMasks;
    int fState = -1;
    int fWidth = 0;
    int fHeight = 0;
    CWindowSurface fSurface{this};
};

// A panel that steps through its bitmaps on a timer.
class CAnimatedBitmapPanel : public CBitmapPanel {
public:
    void SetState(int state) override;
    void AutoGoose(UINT milliseconds);
    void Goose();
    void OffTheGoose();
    BOOL IsAnimating() const { return fTimer != 0; }

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    UINT_PTR fTimer = 0;
};
