// CSplashBox: the start-up box (dialog 269, "Yarlo Startup") that shows which start-up script or
// language file is being processed, lists the errors of a language file and waits for Continue.
#pragma once

#include "platform/ui/cdialog.h"

#include <QElapsedTimer>

class QEventLoop;

constexpr UINT IDD_SPLASH = 269;
constexpr int IDC_SPLASH_PROGRESS = 1281;
constexpr int IDC_SPLASH_CONTINUE = 1280;

class CSplashBox : public CDialog {
public:
    CSplashBox();
    // Readies the box. Its window is made, shown, with a white background and the progress text,
    // once a person could see it: before start-up waits on it or asks a question over it
    // (ShowNow), or when the loading has gone on for a while. Nothing paints a window while
    // start-up runs, so a start that loads quickly and smoothly builds no box at all.
    BOOL Create();
    void SetProgressMessage(const char* text);
    void AppendLineToProgressMessage(const char* line);
    // Makes the box tall enough for the whole progress text (up to the screen's height).
    void FitProgressText();
    CString GetProgressMessage() const;
    // Makes and shows the box now (when it was created): a question is about to be asked over it.
    void ShowNow();
    // Shows Continue and waits (through the modal entry point) until it is pressed.
    void BeModal();
    BOOL DestroyWindow() override;

    // How long the loading goes on before a progress text makes the box (kShowAfterMs unless a
    // test sets another).
    static constexpr int kShowAfterMs = 400;
    void SetShowAfterForTesting(int milliseconds) { fShowAfterMs = milliseconds; }

protected:
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    // Makes the box if Create asked for it and it is not made yet; false when there is none.
    bool Made();

    bool fWanted = false;
    CString fProgress;          // the progress text, also while the box is not made
    QElapsedTimer fSince;       // since Create
    int fShowAfterMs = kShowAfterMs;
    QEventLoop* fWaiting = nullptr;
};

// The language manager's error callback: the error goes into the box as a new line, and the box
// waits for Continue.
void LanguageErrorProcess(void* box, int32_t line, const char* text, int32_t length);
