// A bounded log pane as the host command panel uses it: the lines, the full view or the one-line
// control beside it. The application makes the panes (CHostServices::MakeLogPane); the scripting
// side's logger is one.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"
#include "platform/ui/winmsg.h"

class CStatic;
class CWnd;

// What the log shows: nothing, its latest line only, or the full view.
enum etLoggerDisplayState { kLoggerHidden = 0, kLoggerOneLine = 1, kLoggerFull = 2 };

class CLogPane {
public:
    virtual ~CLogPane() = default;

    virtual BOOL CreateLogWindow(CWnd* parent, const RECT* rect) = 0;
    virtual BOOL Initialize(etLoggerDisplayState state, int maximumLines) = 0;
    virtual void SetDisplayState(etLoggerDisplayState state) = 0;
    virtual etLoggerDisplayState GetDisplayState() const = 0;
    virtual void Clear() = 0;
    // Copies every line to the clipboard.
    virtual void Copy() = 0;
    virtual void WriteLine(const CString* text) = 0;
    virtual void Resize(SIZE size) = 0;
    virtual SIZE CalculateMinSize() const = 0;
    virtual void GetWindowRect(RECT* rect) const = 0;
    virtual void GetClientRect(RECT* rect) const = 0;
    virtual CStatic& GetOneLineControl() = 0;
    // The window of the full view, null before it is made.
    virtual CWnd* GetViewWindow() const = 0;
    // The lines kept, oldest first.
    virtual long GetLineCount() const = 0;
    virtual CString GetLine(long line) const = 0;
};
