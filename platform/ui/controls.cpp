/*
 * Wraps Qt's scroll bar, label and tool button as Win32-style child windows. Each class supplies
 * its Qt widget from a CreateWidget override, and the other methods reach that widget again
 * through GetWidget, doing nothing or giving an empty result when it is missing. User input
 * travels from a Qt signal to a message sent to the parent window: scroll actions through Notify,
 * button clicks through Click. Calls such as SetScrollRange, SetText and LoadBitmaps act on the
 * widget, so they take effect there only after Create.
 */
#include "platform/ui/controls.h"

#include "platform/ui/input.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>

#include <array>
#include <map>

namespace {
constexpr UINT kClicked = 0;   // BN_CLICKED
}

// --- CScrollBar -------------------------------------------------------------------------------------

QWidget* CScrollBar::CreateWidget(QWidget* parentWidget, DWORD style)
{
    // Set before the signals are connected, since Notify picks WM_VSCROLL or WM_HSCROLL by it.
    fVertical = (style & SBS_VERT) != 0;
    auto* bar = new QScrollBar(fVertical ? Qt::Vertical : Qt::Horizontal, parentWidget);
    // The bar's actions reach its parent as WM_VSCROLL / WM_HSCROLL with the code in the low word
    // and the position in the high word, each action followed by SB_ENDSCROLL when it ends.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, bar](int action) {
        // Qt emits actionTriggered after moving sliderPosition() but before value() follows. With
        // value 10 and a single step of 1, SB_LINEDOWN carries 11 while value() still gives 10.
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: Notify(SB_LINEDOWN, bar->sliderPosition()); break;
        case QAbstractSlider::SliderSingleStepSub: Notify(SB_LINEUP, bar->sliderPosition()); break;
        case QAbstractSlider::SliderPageStepAdd: Notify(SB_PAGEDOWN, bar->sliderPosition()); break;
        case QAbstractSlider::SliderPageStepSub: Notify(SB_PAGEUP, bar->sliderPosition()); break;
        case QAbstractSlider::SliderToMinimum: Notify(SB_TOP, bar->sliderPosition()); break;
        case QAbstractSlider::SliderToMaximum: Notify(SB_BOTTOM, bar->sliderPosition()); break;
        // Returns rather than breaks, so that a drag is not ended after every move; sliderReleased
        // sends the ending.
        case QAbstractSlider::SliderMove: Notify(SB_THUMBTRACK, bar->sliderPosition()); return;
        default: return;
        }
        // While the thumb is held, the ending is left to its release.
        if (!bar->isSliderDown())
            Notify(SB_ENDSCROLL, bar->value());
    });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this, bar] {
        Notify(SB_THUMBPOSITION, bar->sliderPosition());
        Notify(SB_ENDSCROLL, bar->value());
    });
    return bar;
}

void CScrollBar::Notify(int code, int position)
{
    // Stored before the message goes out, so the parent's handler can already read the full
    // position from GetTrackPos. For position 70000 the high word holds 4464 (70000 - 65536).
    fTrackPos = position;
    if (CWnd* parent = GetParent())
        parent->SendMessage(fVertical ? WM_VSCROLL : WM_HSCROLL,
                            MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(position)),
                            reinterpret_cast<LPARAM>(m_hWnd));
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "SCROLLBAR", nullptr, style | WS_CHILD, rect, parent, id);
}

void CScrollBar::SetScrollRange(int minimum, int maximum, BOOL)
{
    // Qt pulls the current value into the new range; a maximum below the minimum leaves the
    // minimum as the sole legal value.
    if (auto* bar = qobject_cast<QScrollBar*>(GetWidget()))
        bar->setRange(minimum, maximum);
}

void CScrollBar::GetScrollRange(int* minimum, int* maximum) const
{
    auto* bar = qobject_cast<QScrollBar*>(GetWidget());
    // Either pointer may be null when the caller wants just the other bound.
    if (minimum)
        *minimum = bar ? bar->minimum() : 0;
    if (maximum)
        *maximum = bar ? bar->maximum() : 0;
}

int CScrollBar::SetScrollPos(int position, BOOL)
{
    auto* bar = qobject_cast<QScrollBar*>(GetWidget());
    if (!bar)
        return 0;
    const int previous = bar->value();
    // Keeps valueChanged from reaching listeners when code moves the bar; the bar still redraws.
    // Qt clamps the position: with a range of 0 to 100, 150 becomes 100.
    const QSignalBlocker quiet(bar);
    bar->setValue(position);
    return previous;
}

int CScrollBar::GetScrollPos() const
{
    auto* bar = qobject_cast<QScrollBar*>(GetWidget());
    return bar ? bar->value() : 0;
}

BOOL CScrollBar::IsThumbHeld() const
{
    auto* bar = qobject_cast<QScrollBar*>(GetWidget());
    return bar && bar->isSliderDown();
}

int CScrollBar::GetThumbPos() const
{
    auto* bar = qobject_cast<QScrollBar*>(GetWidget());
    return bar ? bar->sliderPosition() : 0;
}

// --- CStatic ------------------------------------------------------------------------------------------

QWidget* CStatic::CreateWidget(QWidget* parentWidget, DWORD style)
{
    auto* label = new QLabel(parentWidget);
    label->setAlignment(((style & SS_RIGHT_ALIGN) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return label;
}

BOOL CStatic::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CreateEx(0, "STATIC", nullptr, style | WS_CHILD, rect, parent, id))
        return FALSE;
    // Set after CreateEx, because SetText needs the label to exist.
    SetText(text);
    return TRUE;
}

void CStatic::SetFont(const CFont* font)
{
    // The widget keeps its own QFont copy, so the CFont need not outlive this call.
    if (font && font->GetQFont() && GetWidget())
        GetWidget()->setFont(*font->GetQFont());
}

CString CStatic::GetText() const
{
    auto* label = qobject_cast<QLabel*>(GetWidget());
    // Latin-1 in both directions maps one byte to one character, so text given to SetText comes
    // back with the same bytes.
    return label ? CString(label->text().toLatin1().toStdString()) : CString();
}

void CStatic::SetText(const char* text)
{
    if (auto* label = qobject_cast<QLabel*>(GetWidget()))
        label->setText(QString::fromLatin1(text ? text : ""));
}

// --- CBitmapButton ---------------------------------------------------------------------------------

QWidget* CBitmapButton::CreateWidget(QWidget* parentWidget, DWORD)
{
    auto* button = new QToolButton(parentWidget);
    button->setAutoRaise(true);
    QObject::connect(button, &QToolButton::clicked, button, [this] { Click(); });
    return button;
}

BOOL CBitmapButton::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "BUTTON", nullptr, style | WS_CHILD, rect, parent, id);
}

BOOL CBitmapButton::LoadBitmaps(UINT up, UINT pressed, UINT disabled)
{
    // Stops at the first bitmap that fails to load, leaving the button's icon as it was.
    if (!fUp.LoadBitmap(up) || !fPressed.LoadBitmap(pressed) || !fDisabled.LoadBitmap(disabled))
        return FALSE;
    if (auto* button = qobject_cast<QToolButton*>(GetWidget())) {
        // One icon for each set of pictures, shared by every button that shows them: the style
        // keeps what it scales of an icon's pixmaps for as long as its cache has room, so an icon
        // made anew for each window's button would leave a scaled copy behind for every window
        // ever opened. Dropped with the application.
        static std::map<std::array<UINT, 3>, QIcon>* icons = nullptr;
        if (!icons) {
            icons = new std::map<std::array<UINT, 3>, QIcon>;
            // Runs while the application object is being destroyed, so the pixmaps do not outlive
            // it. The pointer is reset so that a later call would build a new map.
            qAddPostRoutine([] {
                delete icons;
                icons = nullptr;
            });
        }
        // A set of ids not seen before gets a null icon here, which is filled once; later buttons
        // with the same three ids reuse it.
        QIcon& icon = (*icons)[{up, pressed, disabled}];
        if (icon.isNull()) {
            icon.addPixmap(QPixmap::fromImage(*fUp.GetImage()), QIcon::Normal);
            icon.addPixmap(QPixmap::fromImage(*fPressed.GetImage()), QIcon::Active);
            icon.addPixmap(QPixmap::fromImage(*fDisabled.GetImage()), QIcon::Disabled);
        }
        button->setIcon(icon);
        button->setIconSize(QSize(16, 16));
    }
    return TRUE;
}

void CBitmapButton::Click()
{
    // Click is public and can be called without the mouse, so the enabled state is checked here
    // too.
    if (!IsWindowEnabled())
        return;
    // With BN_CLICKED as 0 in the high word, wParam equals the control id: a button with id 5
    // sends 5.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), kClicked), 0);
}
