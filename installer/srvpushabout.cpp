/*
 * Shows the about box and fits the program's icon to its label once the controls exist, before the
 * base class finishes setting up the dialog.
 */
#include "installer/srvpushabout.h"

#include "installer/srvpushres.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QStyle>

#include <algorithm>

CSrvpushAboutDlg::CSrvpushAboutDlg(CWnd* parent) : CDialog(&SrvpushAboutResource(), parent) {}

BOOL CSrvpushAboutDlg::OnInitDialog()
{
    if (!m_hWnd && !CreateDialogWindow())
        return FALSE;
    // The program's icon beside its name: the window's own when it has one.
    CWnd* item = GetDlgItem(IDC_SRVPUSH_ABOUT_ICON);
    if (auto* label = item ? qobject_cast<QLabel*>(item->GetWidget()) : nullptr) {
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = label->style()->standardIcon(QStyle::SP_ComputerIcon);
        // The smaller side bounds the icon: a label of 48 by 32 gets one of at most 32 by 32.
        label->setPixmap(icon.pixmap(std::min(label->width(), label->height())));
    }
    return CDialog::OnInitDialog();
}
