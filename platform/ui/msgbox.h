// The one entry point of every message box and modal dialog. Interactive runs show a Qt
// dialog; tests install a responder that records each request and answers it.
#pragma once

#include "platform/core/cstring.h"

#include <functional>

class CDialog;
class CWnd;
struct LOGFONT;

// Buttons
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
// Icons
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0xF0;
// Default button
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
// Results
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// One modal request: a message box (kind MessageBox), a named dialog (kind Dialog, with the
// dialog's resource number in id and its caption in text) or the system's colour dialog (kind
// ColorDialog: color holds the starting colour, and a responder that answers IDOK leaves the
// chosen one there), the system's print dialog (kind PrintDialog: a responder that answers IDOK
// may put the name of a PDF file to print into in *file; left empty, the default printer prints)
// or the system's file dialog (kind FileDialog, see path).
struct TModalRequest {
    enum Kind { MessageBox, Dialog, ColorDialog, PrintDialog, FileDialog, FontDialog, FolderDialog } kind = MessageBox;
    CString text;
    CString caption;
    UINT type = MB_OK;   // buttons and icon of a message box
    UINT id = 0;         // help context of a message box, resource number of a dialog
    CDialog* dialog = nullptr;   // the dialog itself (kind Dialog): a responder may use its controls
    std::function<int()> run;    // runs the dialog's own modal loop until it ends; its result
    COLORREF* color = nullptr;   // the colour of a colour dialog (kind ColorDialog)
    CString* file = nullptr;     // the output file of a print dialog (kind PrintDialog)
    // The print dialog's PRINTDLG flags (kind PrintDialog): a responder that answers IDOK may set
    // PD_SELECTION in them when the user chose to print the selection.
    DWORD* printFlags = nullptr;
    // The page range of a print dialog (kind PrintDialog): a responder that sets PD_PAGENUMS in
    // *printFlags leaves the first and last page (counted from 1) here.
    int* fromPage = nullptr;
    int* toPage = nullptr;
    // The file of a file dialog (kind FileDialog; type is 0 to open a file, 1 to save one): the
    // starting name, and a responder that answers IDOK leaves the chosen path there.
    CString* path = nullptr;
    // The font of a font dialog (kind FontDialog; type holds its CF_ flags): the starting font,
    // and a responder that answers IDOK leaves the chosen one there. A folder browser (kind
    // FolderDialog, titled text) leaves the chosen folder in *path.
    LOGFONT* font = nullptr;
    // The window a message box belongs to and stands centred over; null: the document the user
    // works in.
    CWnd* owner = nullptr;
};

// A responder answers a request with the button (IDOK, IDCANCEL...) the user would have pressed.
using TModalResponder = std::function<int(const TModalRequest&)>;

// Installs a responder (an empty one restores the real dialogs); returns the previous one.
TModalResponder SetModalResponder(TModalResponder responder);

// Runs a modal request through the responder or, when none is installed, on screen.
// Modal depth is counted while it runs (no idle work happens inside a modal loop).
int RunModal(const TModalRequest& request);

// The answer to a message box of that type that changes nothing: no to a question, cancel where
// there is no no, abort, else OK.
int AnswerThatChangesNothing(UINT type);

// What a run that nobody may be there for (one that ends by itself) does with a box or dialog no
// responder answers. tell says its text where it can be read later (standard error, a log) and
// answers whether it asks anything: a window that only shows work under way (a progress window)
// runs as it always does. A question is answered with the answer that changes nothing (Cancel for
// a dialog): at once when screen is false, else once it was shown for bound milliseconds without
// an answer. An empty tell ends it (every box waits for a person again).
struct TUnattendedAnswers {
    std::function<bool(const TModalRequest&)> tell;
    bool screen = false;   // there is a screen somebody may read it on
    DWORD bound = 0;       // milliseconds a shown question waits for a person
};
// Sets them; returns the previous ones.
TUnattendedAnswers SetUnattendedAnswers(TUnattendedAnswers answers);
// Whether the program shows its windows on a screen (not on the offscreen platform).
bool HasScreen();

// Number of modal loops running now.
int GetModalDepth();

// Counts a wait that runs the event loop without a window of its own (for a lock another program
// holds, say) as a modal loop for as long as it lives: no idle work runs inside it.
class TModalWait {
public:
    TModalWait();
    ~TModalWait();
    TModalWait(const TModalWait&) = delete;
    TModalWait& operator=(const TModalWait&) = delete;
};

// Shows a message box with the program's caption.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
// The same, for a message that belongs to the window owner (a document's window or the main
// window): the box stands centred over that window.
int AfxMessageBoxOver(CWnd* owner, const char* text, UINT type = MB_OK);

// The caption every message box carries.
void SetMessageBoxCaption(const char* caption);
