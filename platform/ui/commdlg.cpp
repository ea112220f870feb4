#include "platform/ui/commdlg.h"

#include "platform/ui/cwnd.h"

#include <QColor>
#include <QColorDialog>
#include <QWidget>

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : fParent(parent)
{
    m_cc.rgbResult = initial & 0x00FFFFFF;
    m_cc.Flags = flags;
}

int CColorDialog::DoModal()
{
    COLORREF color = m_cc.rgbResult;
    TModalRequest request;
    request.kind = TModalRequest::ColorDialog;
    request.text = "Color";
    request.caption = "Color";
    request.type = MB_OKCANCEL;
    request.color = &color;
    COLORREF* custom = m_cc.lpCustColors;
    QWidget* parentWidget = fParent ? fParent->GetWidget() : nullptr;
    request.run = [&color, custom, parentWidget] {
        QColorDialog dialog(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF), parentWidget);
        if (custom)
            for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i)
                QColorDialog::setCustomColor(i, QColor(custom[i] & 0xFF, (custom[i] >> 8) & 0xFF, (custom[i] >> 16) & 0xFF));
        if (dialog.exec() != QDialog::Accepted)
            return IDCANCEL;
        const QColor chosen = dialog.selectedColor();
        color = COLORREF(chosen.red()) | (COLORREF(chosen.green()) << 8) | (COLORREF(chosen.blue()) << 16);
        if (custom)
            for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) {
                const QColor c = QColorDialog::customColor(i);
                custom[i] = COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
            }
        return IDOK;
    };
    const int answer = RunModal(request);
    if (answer == IDOK)
        m_cc.rgbResult = color & 0x00FFFFFF;
    return answer;
}
