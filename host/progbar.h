// CKWProgressBar: the progress bar of the progress windows. With a range it fills from the left
// in proportion to the current value; with equal bounds it is indeterminate and a slanted stripe
// pattern moves along it one step at each Goose.
#pragma once

#include "platform/ui/cdc.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/surface.h"

#include <memory>

// Width of the stripe pattern in pixels, and the steps of its animation (0 to 34).
constexpr int kProgressPatternWidth = 36;
constexpr int kProgressAnimationSteps = 35;

class CKWProgressBar : public CWnd {
public:
    CKWProgressBar();
    ~CKWProgressBar() override;

    virtual void SetRange(long low, long high);
    // Returns the previous value; the same value changes nothing.
    virtual long SetCurrentValue(long value);
    virtual long GetCurrentValue() const { return fValue; }
    virtual void Goose();

    // Draws the bar into a client area of width x height.
    void Paint(CDC* dc, int width, int height);

protected:
    bool TranslateWidgetEvent(QEvent* event) override;

public:

    bool IsIndeterminate() const { return fIndeterminate; }
    int GetAnimationStep() const { return fStep; }
    // Repaints asked for since the bar was made.
    int GetRepaintCount() const { return fRepaints; }
    // Where the first copy of the pattern goes at the current step.
    int PatternOrigin() const { return 2 * fStep - 69; }

private:
    void Repaint();
    // Columns the fill covers in a client area of this width (0: none).
    long FilledWidth(int width) const;
    void MakePattern(int height);

    long fLow = 0;
    long fHigh = 0;
    long fValue = 0;
    bool fIndeterminate = false;
    int fStep = 0;
    std::unique_ptr<CBitmap> fPattern;   // made at the first indeterminate paint
    int fRepaints = 0;
    CWindowSurface fSurface{this};       // the bar's pixels between paints
};
