// The system's common dialogs that the program shows. Each passes through the one modal entry
// point (RunModal), so tests answer it with a scripted choice.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/logfont.h"
#include "platform/core/types.h"
#include "platform/ui/msgbox.h"

#include <vector>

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

// OPENFILENAME flags the program uses.
constexpr DWORD OFN_READONLY = 0x1;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;

// The file dialog, to choose a file to open or a name to save under. The filter is a list of
// "description|pattern;pattern|" pairs ending in "||".
class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr, CWnd* parent = nullptr);
    // IDOK with the chosen file in GetPathName, or IDCANCEL (a failure leaves its number for
    // CommDlgExtendedError).
    int DoModal();
    // The chosen path (the starting name before DoModal), with the default extension added when
    // the chosen name has none.
    CString GetPathName() const { return fPath; }
    // Every chosen path in the order chosen (with OFN_ALLOWMULTISELECT several; else the one).
    const std::vector<CString>& GetPathNames() const { return fPaths; }
    CString GetFileName() const;
    CString GetFileExt() const;
    // The dialog's "Open as read-only" box (an open dialog without OFN_HIDEREADONLY shows it,
    // ticked at first with OFN_READONLY): whether it was ticked.
    BOOL GetReadOnlyPref() const { return (fFlags & OFN_READONLY) != 0 ? TRUE : FALSE; }

private:
    BOOL fOpen;
    CString fDefaultExtension;
    CString fPath;
    std::vector<CString> fPaths;
    DWORD fFlags;
    CString fFilter;
    CWnd* fParent;
};

// The error number of the last file dialog that failed, 0 when the last one ended with OK or a
// plain Cancel.
DWORD CommDlgExtendedError();

// What a file dialog's request (kind FileDialog) carries besides *path: with OFN_ALLOWMULTISELECT
// a list where a responder answering IDOK may leave every chosen path, in order (else the one in
// *path counts); an error number a responder sets when the dialog failed (answering IDCANCEL; it
// stays 0 for a plain Cancel); and the read-only box.
struct TFileDialogExtras {
    std::vector<CString>* paths = nullptr;
    DWORD* error = nullptr;
    // The read-only box of an open dialog that shows one (null otherwise): a responder answering
    // IDOK may tick it.
    BOOL* readOnly = nullptr;
};
// The extras of the file dialog asked now, for the request the responder was given; null for any
// other request.
const TFileDialogExtras* FileDialogExtrasOf(const TModalRequest& request);

// CHOOSEFONT flags the program uses.
constexpr DWORD CF_SCREENFONTS = 0x1;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x40;
constexpr DWORD CF_FIXEDPITCHONLY = 0x4000;
constexpr DWORD CF_NOSIMULATIONS = 0x1000;

// The font dialog: starts from the given description with CF_INITTOLOGFONTSTRUCT; fixed-pitch
// faces only with CF_FIXEDPITCHONLY.
class CFontDialog {
public:
    explicit CFontDialog(const LOGFONT* initial = nullptr, DWORD flags = CF_SCREENFONTS, CWnd* parent = nullptr);
    // IDOK with the chosen font in m_lf, or IDCANCEL.
    int DoModal();

    LOGFONT m_lf{};
    DWORD fFlags;

private:
    CWnd* fParent;
};

// The shell's folder browser (file-system folders only), titled with the text; IDOK with the
// chosen folder in path.
int BrowseForFolder(const char* title, CString& path, CWnd* parent = nullptr);
