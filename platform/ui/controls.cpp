#include "platform/ui/controls.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>

namespace {
constexpr UINT kClicked = 0;   // BN_CLICKED
}

// --- CScrollBar -------------------------------------------------------------------------------------

QWidget* CScrollBar::CreateWidget(QWidget* parentWidget, DWORD style)
{
    fVertical = (style & SBS_VERT) != 0;
    return new QScrollBar(fVertical ? Qt::Vertical : Qt::Horizontal, parentWidget);
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, "SCROLLBAR", nullptr, style | WS_CHILD, rect, parent, id);
}

void CScrollBar::SetScrollRange(int minimum, int maximum, BOOL)
{
    if (auto* bar = qobject_cast<QScrollBar*>(GetWidget()))
        bar->setRange(minimum, maximum);
}

void CScrollBar::GetScrollRange(int* minimum, int* maximum) const
{
    auto* bar = qobject_cast<QScrollBar*>(GetWidget());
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
    const QSignalBlocker quiet(bar);
    bar->setValue(position);
    return previous;
}

int CScrollBar::GetScrollPos() const
{
    auto* bar = qobject_cast<QScrollBar*>(GetWidget());
    return bar ? bar->value() : 0;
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
    SetText(text);
    return TRUE;
}

void CStatic::SetFont(const CFont* font)
{
    if (font && font->GetQFont() && GetWidget())
        GetWidget()->setFont(*font->GetQFont());
}

CString CStatic::GetText() const
{
    auto* label = qobject_cast<QLabel*>(GetWidget());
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
    if (!fUp.LoadBitmap(up) || !fPressed.LoadBitmap(pressed) || !fDisabled.LoadBitmap(disabled))
        return FALSE;
    if (auto* button = qobject_cast<QToolButton*>(GetWidget())) {
        QIcon icon;
        icon.addPixmap(QPixmap::fromImage(*fUp.GetImage()), QIcon::Normal);
        icon.addPixmap(QPixmap::fromImage(*fPressed.GetImage()), QIcon::Active);
        icon.addPixmap(QPixmap::fromImage(*fDisabled.GetImage()), QIcon::Disabled);
        button->setIcon(icon);
        button->setIconSize(QSize(16, 16));
    }
    return TRUE;
}

void CBitmapButton::Click()
{
    if (!IsWindowEnabled())
        return;
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), kClicked), 0);
}
