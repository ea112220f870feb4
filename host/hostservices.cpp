#include "host/hostservices.h"

#include "foundation/msgformat.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "host/logpane.h"
#include "platform/core/collections.h"
#include "platform/ui/controls.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/msgbox.h"

#include <vector>

namespace {

// A log pane without a window: it keeps the lines.
class CPlainLogPane : public CLogPane {
public:
    BOOL CreateLogWindow(CWnd*, const RECT*) override { return TRUE; }
    BOOL Initialize(etLoggerDisplayState state, int maximumLines) override
    {
        fState = state;
        fMaximumLines = maximumLines > 0 ? maximumLines : 1;
        return TRUE;
    }
    void SetDisplayState(etLoggerDisplayState state) override { fState = state; }
    etLoggerDisplayState GetDisplayState() const override { return fState; }
    void Clear() override { fLines.clear(); }
    void Copy() override {}
    void WriteLine(const CString* text) override
    {
        fLines.push_back(text ? *text : CString());
        while (static_cast<int>(fLines.size()) > fMaximumLines)
            fLines.erase(fLines.begin());
        fOneLine.SetWindowText(fLines.back());
    }
    void Resize(SIZE) override {}
    SIZE CalculateMinSize() const override { return SIZE{48, 40}; }
    void GetWindowRect(RECT* rect) const override { *rect = RECT{0, 0, 0, 0}; }
    void GetClientRect(RECT* rect) const override { *rect = RECT{0, 0, 0, 0}; }
    CStatic& GetOneLineControl() override { return fOneLine; }
    CWnd* GetViewWindow() const override { return nullptr; }
    long GetLineCount() const override { return static_cast<long>(fLines.size()); }
    CString GetLine(long line) const override
    {
        return line >= 0 && line < GetLineCount() ? fLines[static_cast<size_t>(line)] : CString();
    }

private:
    std::vector<CString> fLines;
    CStatic fOneLine;
    etLoggerDisplayState fState = kLoggerHidden;
    int fMaximumLines = 500;
};

// What host does on its own, without an application: errors and messages are shown at once,
// commands (which need the application's queue) are not made, connections are kept in a list.
class CPlainHostServices : public CHostServices {
public:
    void PostInteraction(const CString& text) override { AfxMessageBox(text, MB_OK); }
    void PostServerErrorDialog(long, const char* text) override { AfxMessageBox(text, MB_OK); }
    void ReportUnreadableMessage(const CString& text) override { AfxMessageBox(text, MB_OK); }
    void PostLogin(CConnectionTemplate* templateCopy) override { delete templateCopy; }
    void PostOpenHostFile(CConnectionTemplate* templateCopy, const char*, int, int, int) override
    {
        delete templateCopy;
    }
    void AbortScript() override {}
    void PostAllDocuments() override {}
    void SaveDocumentAs(CTarnvaleDoc*, long, const char*) override {}

    CWinApp* Application() override { return AfxGetApp(); }
    WORD GetServerPort() override { return 7395; }
    CString GetMPEServerName() override { return CString(); }
    long GetMPEYarlomgrPub() override { return 0; }
    long GetMPEYarlomgrGroup() override { return 0; }
    THostTraceOptions GetTraceOptions() override { return THostTraceOptions(); }
    CString GetConnTemplateFileSetting() override { return CString(); }
    CString GetDataFolder() override { return "."; }
    std::map<CString, CString> GetColorSchemes() override { return {}; }
    const LOGFONT* GetDirectoryFont() override { return nullptr; }
    void GetDefaultNewOptions(bool, long&, long&, long&) override {}
    int GetDataLanguageCode() override { return 9; }
    void FillLanguageList(CDialog&, int, int, bool) override {}
    void LanguageChosen(CDialog&, int, int) override {}
    void GetContextHelp(const char*) override {}
    std::unique_ptr<CLogPane> MakeLogPane() override { return std::make_unique<CPlainLogPane>(); }
    void OpenHelpFile(const char*) override {}

    BOOL IsExiting() override { return FALSE; }
    void AddConnection(CKServerConnection* connection) override
    {
        if (connection && !fLive.Find(connection))
            fLive.AddHead(connection);
    }
    void DeleteConnection(CKServerConnection* connection) override
    {
        if (POSITION pos = fLive.Find(connection))
            fLive.RemoveAt(pos);
    }
    CKServerConnection* FindConnection(const char* name) override
    {
        for (POSITION pos = fLive.GetHeadPosition(); pos;) {
            auto* connection = static_cast<CKServerConnection*>(fLive.GetNext(pos));
            if (!connection->IsErrorTerminated() && ustrcmp(connection->GetConnectionName(), name ? name : "") == 0)
                return connection;
        }
        return nullptr;
    }
    const CObList& GetLiveConnections() override { return fLive; }
    void CloseDocumentsForConnection(CKServerConnection*) override {}
    void ConnectionWantsAttention() override {}

private:
    CObList fLive;
};

CHostServices* gHostServices = nullptr;

} // namespace

CHostServices* SetHostServices(CHostServices* services)
{
    CHostServices* previous = gHostServices;
    gHostServices = services;
    return previous;
}

CHostServices& GetHostServices()
{
    if (gHostServices)
        return *gHostServices;
    static CPlainHostServices plain;
    return plain;
}
