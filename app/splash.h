// CSplashBox: the start-up box (dialog 269, "Yarlo Startup") that shows which start-up script or
// language file is being processed, lists the errors of a language file and waits for Continue.
#pragma once

#include "platform/ui/cdialog.h"

class QEventLoop;

constexpr UINT IDD_SPLASH = 269;
constexpr int IDC_SPLASH_PROGRESS = 1281;
constexpr int IDC_SPLASH_CONTINUE = 1280;

class CSplashBox : public CDialog {
public:
    CSplashBox();
    // Makes the box, shown, with a white background. A start that loads nothing (-n) has nothing
    // to show in it and leaves it unmade until it has (a progress text, or Continue to wait for).
    BOOL Create();
    void SetProgressMessage(const char* text);
    void AppendLineToProgressMessage(const char* line);
    // Makes the box tall enough for the whole progress text (up to the screen's height).
    void FitProgressText();
    CString GetProgressMessage() const { return GetDlgItemText(IDC_SPLASH_PROGRESS); }
    // Shows Continue and waits (through the modal entry point) until it is pressed.
    void BeModal();

protected:
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    // Makes the box if Create asked for it and it is not made yet; false when there is none.
    bool Made();

    bool fWanted = false;
    QEventLoop* fWaiting = nullptr;
};

// The language manager's error callback: the error goes into the box as a new line, and the box
// waits for Continue.
void LanguageErrorProcess(void* box, int32_t line, const char* text, int32_t length);
