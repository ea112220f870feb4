/*
 * Starts at most one timer, passes each tick to the application object and stops the timer before
 * the window is gone.
 */
#include "app/timerhelper.h"

#include "app/tarnvaleapp.h"

UINT_PTR CTimerHelper::StartTimer(UINT elapse)
{
    if (fTimerNumber == 0)
        fTimerNumber = SetTimer(1, elapse);
    return fTimerNumber;
}

void CTimerHelper::OnTimer(UINT_PTR id)
{
    if (fApp)
        fApp->Tick();
    CWnd::OnTimer(id);
}

void CTimerHelper::OnDestroy()
{
    if (fTimerNumber != 0) {
        KillTimer(fTimerNumber);
        fTimerNumber = 0;
    }
    CWnd::OnDestroy();
}
