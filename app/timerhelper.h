// CTimerHelper: the hidden window that owns the one-second timer; each tick calls
// CTarnvaleApp::Tick.
#pragma once

#include "platform/ui/cwnd.h"

class CTarnvaleApp;

class CTimerHelper : public CWnd {
public:
    explicit CTimerHelper(CTarnvaleApp* app) : fApp(app) {}
    ~CTimerHelper() override = default;

    // Starts timer 1 with the interval when no timer runs; returns the running timer's number
    // (0 when the system gave none).
    UINT_PTR StartTimer(UINT elapse);
    // The running timer's number, 0 when none.
    UINT_PTR GetTimerNumber() const { return fTimerNumber; }

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    CTarnvaleApp* fApp;
    UINT_PTR fTimerNumber = 0;
};
