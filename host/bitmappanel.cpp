/*
 * Draws one bitmap out of a loaded set in a small child window, and can step through the set on a
 * timer. LoadBitmaps fills fImages and fMasks, SetState picks the index kept in fState, and the
 * surface's paint callback draws that index through Paint. An fState of -1 means nothing is shown
 * and the window is hidden. The animated panel changes state through the base class's SetState, so
 * that its own override, which stops the timer on -1, is not entered again.
 */
#include "host/bitmappanel.h"

#include "foundation/icc.h"
#include "platform/ui/sound.h"
#include "resources/bitmaps.h"

#include <QEvent>
#include <QImage>
#include <QWidget>

namespace {

constexpr UINT_PTR kBitmapPanelAnimationTimer = 1;

} // namespace

// --- CBitmapPanel -----------------------------------------------------------------------------------

CBitmapPanel::~CBitmapPanel()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CBitmapPanel::Create(const RECT& rect, CWnd* parent, UINT id)
{
    if (!CreateEx(0, "BitmapPanel", nullptr, WS_CHILD, rect, parent, id))
        return FALSE;
    // Qt does not clear the background of a widget with this attribute, so Paint has to cover the
    // whole area itself.
    GetWidget()->setAttribute(Qt::WA_OpaquePaintEvent);
    fWidth = rect.right - rect.left;
    fHeight = rect.bottom - rect.top;
    fSurface.fOnPaint = [this](CDC& dc, const RECT&) { Paint(dc); };
    return TRUE;
}

bool CBitmapPanel::TranslateWidgetEvent(QEvent* event)
{
    if (fSurface.HandleEvent(event))
        return true;
    return CWnd::TranslateWidgetEvent(event);
}

BOOL CBitmapPanel::LoadBitmaps(const UINT* images, const UINT* masks, int count)
{
    // The old set goes first, so a failed load leaves the panel empty rather than showing the
    // previous bitmaps.
    DeleteBitmaps();
    if (count == 0 || !images)
        return TRUE;
    // The ids run up to a 0 entry: {5, 6, 0} gives a count of 2. A list that starts with 0 is
    // reported but still counts as success.
    if (count == -1) {
        count = 0;
        while (images[count] != 0)
            ++count;
        if (count < 1) {
            ICC_Check(kICCShowAndContinue, "%s: bitmapCount = %ld.", "CBitmapPanel::LoadBitmaps", static_cast<long>(count));
            return TRUE;
        }
    }
    fNumberOfStates = count;
    for (int i = 0; i < count; ++i) {
        auto image = std::make_unique<CBitmap>();
        if (!image->LoadXpm(FindBitmapResource(images[i] & 0xFFFF))) {
            MessageBeep(2);
            DeleteBitmaps();
            return FALSE;
        }
        fImages.push_back(std::move(image));
    }
    // A mask list needs an entry for every image, since its own end is not looked for. After a
    // successful load fMasks is either empty or as long as fImages, which lets Paint use one index
    // for both.
    for (int i = 0; masks && i < count; ++i) {
        auto mask = std::make_unique<CBitmap>();
        if (!mask->LoadXpm(FindBitmapResource(masks[i] & 0xFFFF))) {
            MessageBeep(2);
            DeleteBitmaps();
            return FALSE;
        }
        fMasks.push_back(std::move(mask));
    }
    return TRUE;
}

void CBitmapPanel::DeleteBitmaps()
{
    fImages.clear();
    fMasks.clear();
    fNumberOfStates = 0;
    fState = -1;
    if (m_hWnd)
        ShowWindow(SW_HIDE);
}

void CBitmapPanel::SetState(int state)
{
    if (state < -1 || state >= fNumberOfStates) {
        ICC_Check(kICCLogOnly, "%s: newState = %ld fNumberOfStates = %ld.", "CBitmapPanel::SetState",
                  static_cast<long>(state), static_cast<long>(fNumberOfStates));
        // Too large a state is ignored, while one below -1 goes on and hides the panel as -1 does.
        if (state >= 0)
            return;
    }
    if (state < 0) {
        if (fState != -1) {
            fState = -1;
            if (m_hWnd)
                ShowWindow(SW_HIDE);
        }
        return;
    }
    // fState must still hold the old state here: this test and the next one compare against it.
    if (state != fState)
        fSurface.InvalidateRect(nullptr);
    if (fState < 0 && m_hWnd)
        ShowWindow(SW_SHOW);
    fState = state;
}

void CBitmapPanel::Paint(CDC& dc)
{
    dc.FillSolidRect(RECT{0, 0, fWidth, fHeight}, RGB(240, 240, 240));
    if (fState < 0 || fState >= fNumberOfStates)
        return;
    const QImage* image = fImages[static_cast<size_t>(fState)]->GetImage();
    const QImage* mask = fMasks.empty() ? nullptr : fMasks[static_cast<size_t>(fState)]->GetImage();
    if (!image)
        return;
    // With a mask, the image shows where the mask is dark; without one, where the image is not white.
    QImage shown(image->size(), QImage::Format_ARGB32);
    shown.fill(Qt::transparent);
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            // The mask is read at the image's own coordinates, so it must be at least as large as
            // the image.
            const bool opaque = mask ? qGray(mask->pixel(x, y)) < 128 : image->pixel(x, y) != qRgb(255, 255, 255);
            if (opaque)
                shown.setPixel(x, y, image->pixel(x, y));
        }
    CBitmap bitmap;
    bitmap.CreateBitmap(shown.width(), shown.height());
    *bitmap.GetImage() = shown;
    dc.DrawBitmap(bitmap, 0, 0);
}

// --- CAnimatedBitmapPanel ----------------------------------------------------------------------------

void CAnimatedBitmapPanel::SetState(int state)
{
    if (state == -1)
        OffTheGoose();
    CBitmapPanel::SetState(state);
}

void CAnimatedBitmapPanel::AutoGoose(UINT milliseconds)
{
    // A running animation keeps its timer and interval; a second call does not change the speed.
    if (fTimer)
        return;
    fTimer = SetTimer(kBitmapPanelAnimationTimer, milliseconds);
    CBitmapPanel::SetState(0);
}

void CAnimatedBitmapPanel::Goose()
{
    // Wraps round at the end: with 4 bitmaps, state 3 is followed by 0. A hidden panel is not
    // advanced.
    if (fState >= 0 && fNumberOfStates > 0)
        CBitmapPanel::SetState((fState + 1) % fNumberOfStates);
}

void CAnimatedBitmapPanel::OffTheGoose()
{
    if (fTimer)
        KillTimer(fTimer);
    fTimer = 0;
    CBitmapPanel::SetState(-1);
}

void CAnimatedBitmapPanel::OnTimer(UINT_PTR id)
{
    if (id == kBitmapPanelAnimationTimer && fState >= 0)
        Goose();
}

void CAnimatedBitmapPanel::OnDestroy()
{
    if (fTimer)
        KillTimer(fTimer);
    fTimer = 0;
    CBitmapPanel::OnDestroy();
}
