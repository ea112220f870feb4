// The document information page.
#include "app/docinfopage.h"

#include "app/listprint.h"
#include "app/tarnvaleapp.h"
#include "resources/version.h"
#include "documents/tarnedoc.h"
#include "foundation/msgformat.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "platform/core/ctimeval.h"
#include "platform/core/tickcount.h"
#include "platform/ui/clipboard.h"
#include "resources/dialogs_prefs.h"
#include "resources/strings.h"
#include "documents/language.h"

namespace {

// Fills a list box once with label and value rows about a document, then treats that list as the
// only source for copying and printing. OnInitDialog sets the tab stops and calls AddRows, which
// reads the document, its connection if still live, the server's settings and the line cache.
// GetRows, CopyText and PrintLines read the rows back from the list, so they give the figures as
// they stood when the list was filled. They need the dialog's controls to exist.
CString Number(long value)
{
    CString text;
    text.Format("%ld", value);
    return text;
}

CString YesNo(BOOL value) { return LoadResourceText(value ? 267 : 268); }

} // namespace

CDocInfoPropertyPage::CDocInfoPropertyPage() : CDocInfoPageBase(FindPrefsDialogResource(IDD_DOC_INFO)) {}

BOOL CDocInfoPropertyPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    SetDlgItemText(IDC_INFO_FILE, fFileInfo);
    const RECT list = GetDlgItemRect(IDC_INFO_LIST);
    // Tab stops are in dialog units, a quarter of the base unit wide, so half the list's pixel
    // width is converted. With a width of 400 and a base unit of 8 this gives 200 * 4 / 8 = 100.
    // The lower bound of 1 keeps the division from failing on a zero base unit.
    const int half = (list.right - list.left) / 2 * 4 / std::max(1, GetDialogBaseUnitX());
    ListSetTabStops(IDC_INFO_LIST, {0, half});
    AddRows();
    return TRUE;
}

// Adds no tab between label and value: for a two-column row the resource text itself has to end in
// one. PrintLines takes a row without a tab for a heading.
void CDocInfoPropertyPage::Row(UINT id, const CString& value) { ListAddString(IDC_INFO_LIST, LoadResourceText(id) + value); }

void CDocInfoPropertyPage::AddRows()
{
    ListResetContent(IDC_INFO_LIST);
    // Without a document the list stays empty.
    CTarnvaleDoc* doc = fDocument;
    if (!doc)
        return;
    Row(1536);
    Row(1568, Number(doc->GetLineCount()));
    Row(1569, Number(doc->fDocumentWidth));
    CString coloring;
    const bool analyzed = doc->fLanguage && doc->fLanguage->HasAnalyzer();
    // The temporary strings live until the end of this statement, so their character pointers stay
    // valid while Format reads them.
    coloring.Format(LoadResourceText(1593).GetString(), analyzed ? doc->fLanguage->GetLanguageName().GetString() : LoadResourceText(1594).GetString());
    ListAddString(IDC_INFO_LIST, coloring);
    Row(1595, YesNo(doc->fNumberedFile));
    if (!doc->fWorkfileName.IsEmpty())
        ListAddString(IDC_INFO_LIST, LoadResourceText(271) + "\t" + doc->fWorkfileName);
    CString saved;
    // A tick of zero stands for no save, and a fixed text replaces the interval.
    if (doc->fLastSaveTick)
        VerboseFormatTickCountInterval(saved, GetTickCount() - doc->fLastSaveTick);
    else
        saved = LoadResourceText(347);
    Row(345, saved);
    CString keys;
    keys.Format(LoadResourceText(346).GetString(), doc->fKeyCount);
    ListAddString(IDC_INFO_LIST, keys);

    CKServerConnection* connection = doc->IsServerDocument() ? doc->fConnection : nullptr;
    // The pointer is only looked up here, not followed. A connection that has left the live set
    // counts as none, which keeps the calls below off a destroyed object.
    if (connection && !GetTarnvaleApp().fLiveConnections.Find(static_cast<CObject*>(connection)))
        connection = nullptr;
    if (connection) {
        // Without a template only the host rows are left out; the traffic rows still follow.
        if (const CConnectionTemplate* original = connection->GetOriginalTemplate()) {
            Row(1537);
            Row(1570, original->fName);
            Row(1571, original->fHostName);
            Row(1572, original->fLogon);
            Row(1573, connection->GetServerVersion());
            Row(1574, connection->GetHostType());
            Row(1575, connection->GetHostProcessID());
        }
        AddTrafficRows(connection);
        if (CServerGlobals* globals = connection->GetSafeServerGlobals()) {
            Row(270);
            CString tabs;
            // Explicit columns win over the interval: columns 10 and 20 give "10, 20". With no
            // columns, an interval of 4 goes into message 264, and an interval below 1 shows text
            // 269.
            for (int32_t column : globals->fTabArray)
                tabs += (tabs.IsEmpty() ? "" : ", ") + Number(column);
            if (tabs.IsEmpty()) {
                if (globals->fTabInterval < 1)
                    tabs = LoadResourceText(269);
                else
                    WKFormatMessage(tabs, 264, Number(globals->fTabInterval));
            }
            ListAddString(IDC_INFO_LIST, LoadResourceText(263) + "\t" + tabs);
            ListAddString(IDC_INFO_LIST, LoadResourceText(265) + "\t" + (globals->fCOBXTag.IsEmpty() ? LoadResourceText(269) : globals->fCOBXTag));
            ListAddString(IDC_INFO_LIST, LoadResourceText(266) + "\t" + YesNo(globals->fShowCOBXTags));
            ListAddString(IDC_INFO_LIST, LoadResourceText(325) + "\t" + YesNo(globals->fCOBXTagsSupported));
        }
    }

    long calls = 0, requests = 0, characters = 0, overhead = 0, lines = 0, fill = 0, blocks = 0, locked = 0,
         pending = 0, integrity = 0;
    // Fills all ten counters by reference, in this exact order. They are all of type long, so
    // swapped arguments would still compile and show under the wrong labels.
    doc->GetCacheStatistics(calls, requests, characters, overhead, lines, fill, blocks, locked, pending, integrity);
    Row(1539);
    CString text;
    text.Format(LoadResourceText(1583).GetString(), characters);
    ListAddString(IDC_INFO_LIST, text);
    text.Format(LoadResourceText(1584).GetString(), overhead);
    ListAddString(IDC_INFO_LIST, text);
    Row(1585, Number(lines));
    Row(1586, Number(fill) + "%");
    Row(1587, Number(blocks));
    Row(1588, Number(locked));
    Row(1589, Number(integrity));
    // The second row is derived: 12 requests with 3 pending show 9.
    if (requests > 0) {
        Row(1540);
        Row(1590, Number(requests));
        Row(1591, Number(requests - pending));
        Row(1592, Number(pending));
    }
}

// Follows the pointer unchecked, so the caller must have established that the connection is live,
// as AddRows does.
void CDocInfoPropertyPage::AddTrafficRows(CKServerConnection* connection)
{
    long sent = 0, received = 0, bytesSent = 0, bytesReceived = 0, queued = 0, highWater = 0, capacity = 0;
    connection->GetActivityStats(&sent, &received, &bytesSent, &bytesReceived, &queued, &highWater, &capacity);
    Row(1576, Number(sent));
    Row(1577, Number(received));
    Row(1578, Number(bytesSent));
    Row(1579, Number(bytesReceived));
    Row(1541);
    Row(224, Number(queued));
    Row(225, Number(highWater));
    Row(226, Number(capacity));

    DWORD last = 0, longest = 0, again = 0;
    connection->GetResponseStats(&last, &longest, &again);
    Row(1538);
    CString text;
    // A zero time has nothing to report, so its row is left out; the same holds for the longest
    // time below.
    if (last > 0) {
        text.Format(LoadResourceText(1580).GetString(), static_cast<long>(last));
        ListAddString(IDC_INFO_LIST, text);
    }
    if (longest > 0) {
        text.Format(LoadResourceText(1581).GetString(), static_cast<long>(longest));
        ListAddString(IDC_INFO_LIST, text);
    }
    CString connected;
    VerboseFormatTimeSpan(connected, CTime::GetCurrentTime() - connection->GetStartTime());
    Row(1582, connected);
}

std::vector<std::string> CDocInfoPropertyPage::GetRows() const
{
    std::vector<std::string> rows;
    for (int i = 0; i < ListGetCount(IDC_INFO_LIST); ++i)
        rows.push_back(ListGetText(IDC_INFO_LIST, i).GetString());
    return rows;
}

std::string CDocInfoPropertyPage::CopyText() const
{
    CString name;
    CVersion().FmtNameVersion(name);
    std::vector<std::string> rows = GetRows();
    // The name pushes the first heading from index 0 to 1, so the file belongs at index 2, right
    // below that heading. With an empty list only the name is present, and the size test keeps the
    // insertion from going past the end.
    rows.insert(rows.begin(), name.GetString());
    if (rows.size() >= 2)
        rows.insert(rows.begin() + 2, std::string("     ") + fFileInfo.GetString());
    std::string text;
    for (const std::string& row : rows)
        text += row + "\r\n";
    return text;
}

std::vector<CString> CDocInfoPropertyPage::PrintLines() const
{
    CString nameVersion;
    CVersion().FmtNameVersion(nameVersion);
    // Seven fixed lines come first, the empty strings among them being blank lines on the page.
    std::vector<CString> lines{ListingPrintDate(), CString(), nameVersion, CString(), LoadResourceText(152), fFileInfo, CString()};
    for (int i = 0; i < ListGetCount(IDC_INFO_LIST); ++i) {
        const CString row = ListGetText(IDC_INFO_LIST, i);
        if (row.Find('\t') < 0)
            lines.emplace_back();   // a heading stands apart from the rows above it
        lines.push_back(row);
    }
    return lines;
}

void CDocInfoPropertyPage::PrintInfo()
{
    PrintListing(this, fFileInfo + " info", PrintLines());
}

BOOL CDocInfoPropertyPage::OnControlNotify(UINT id, UINT code)
{
    // A handled click returns TRUE and ends here; every other notification goes on to the base
    // class.
    if (code == BN_CLICKED && id == IDC_INFO_COPY) {
        sysclip::SetText(CopyText());
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_INFO_PRINT) {
        PrintInfo();
        return TRUE;
    }
    return CPropertyPage::OnControlNotify(id, code);
}

void CDocInfoPropertyPage::OnHelp() { GetTarnvaleApp().GetContextHelp("fileinformationdialogbox"); }
