// The system's common dialogs that the program shows. Each passes through the one modal entry
// point (RunModal), so tests answer it with a scripted choice.
#pragma once

#include "platform/core/types.h"
#include "platform/ui/msgbox.h"

class CWnd;

// CHOOSECOLOR flags the program uses.
constexpr DWORD CC_RGBINIT = 0x1;
constexpr DWORD CC_FULLOPEN = 0x2;
constexpr DWORD CC_SOLIDCOLOR = 0x80;

struct CHOOSECOLOR {
    COLORREF rgbResult = 0;            // the starting colour, then the chosen one
    COLORREF* lpCustColors = nullptr;  // 16 custom colours shared by the program's colour dialogs
    DWORD Flags = 0;
};

// The colour dialog.
class CColorDialog {
public:
    explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
    // IDOK with the chosen colour in GetColor, or IDCANCEL.
    int DoModal();
    COLORREF GetColor() const { return m_cc.rgbResult; }

    CHOOSECOLOR m_cc;

private:
    CWnd* fParent;
};
