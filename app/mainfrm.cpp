#include "app/mainfrm.h"

#include "app/tarnvaleapp.h"

#include <QMainWindow>
#include <QMdiArea>

BOOL CMainFrame::LoadFrame(UINT /*resourceId*/, DWORD style)
{
    RECT rect;
    rect.right = 800;
    rect.bottom = 600;
    return CreateEx(0, nullptr, "Tarnvale", style & ~WS_VISIBLE & ~WS_CHILD, rect, nullptr, 0);
}

QWidget* CMainFrame::CreateWidget(QWidget* parentWidget, DWORD /*style*/)
{
    auto* window = new QMainWindow(parentWidget);
    window->setCentralWidget(new QMdiArea(window));
    return window;
}

void CMainFrame::OnClose()
{
    if (GetTarnvaleApp().IsExiting())
        DestroyWindow();
    else
        GetTarnvaleApp().OnAppExit();
}

void CMainFrame::PostNcDestroy()
{
    delete this;
}

BOOL CMainFrame::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return GetTarnvaleApp().OnCmdMsg(id, code, extra, handlerInfo);
}
