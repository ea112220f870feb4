// A host file from the stand-in host server in its window, and the dialogs its commands open
// through the main frame's command routing: the information page with the connection's traffic,
// its printout into a PDF file, Print on Host writing a listing on the host, and Close while the
// host has not answered a close yet.
#include "tests/pdftesthelp.h"
#include "tests/viewtesthelp.h"

#include "platform/ui/dlgtesthelp.h"
#include "app/docinfopage.h"
#include "app/listprint.h"
#include "app/tarnvaleapp.h"
#include "host/hostdialogs.h"
#include "host/ksvrconn.h"
#include "platform/ui/propsheet.h"
#include "resources/dialogs_prefs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace conntest;

namespace {

constexpr UINT kProperties = 32795;
constexpr UINT kPrintOnHost = 32809;
constexpr UINT kClose = 57602;
constexpr int kInfoPage = 2;

class DocumentDialogsLive : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        ASSERT_TRUE(StartServer("docinfo-e2e-", false,
                                {{"/home/ann/one.c", "int one;\nint two;\nint three;\n", ""}}));
        fShown = OpenShown("/home/ann/one.c");
        ASSERT_NE(fShown.document, nullptr);
    }
    void Command(UINT id) { fFrame->SendMessage(WM_COMMAND, id, 0); }
    // Where the row is in the list (the end when it is missing).
    static long IndexOf(const std::vector<std::string>& rows, const std::string& row)
    {
        return std::find(rows.begin(), rows.end(), row) - rows.begin();
    }
    static long IndexStarting(const std::vector<std::string>& rows, const std::string& start)
    {
        return std::find_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(start, 0) == 0; }) -
               rows.begin();
    }

    TShownDocument fShown;
};

TEST_F(DocumentDialogsLive, TheInformationPageListsTheConnectionsTrafficAndPrintsTheList)
{
    CTarnvaleDoc* document = fShown.document;
    CKServerConnection* connection = document->GetConnection();
    ASSERT_NE(connection, nullptr);
    const std::string pdf = ArtifactPath("docinfo-print.pdf");
    std::remove(pdf.c_str());
    std::vector<std::string> rows;
    std::vector<CString> printed;
    long sent = 0, received = 0, bytesSent = 0, bytesReceived = 0, queued = 0, highWater = 0, capacity = 0;
    DWORD last = 0, longest = 0, again = 0;
    bool shown = false;
    fBoxes.onBox = [&](const TModalRequest& r) {
        if (r.kind == TModalRequest::PrintDialog) {
            *r.file = pdf.c_str();
            return;
        }
        auto* sheet = r.kind == TModalRequest::Dialog ? dynamic_cast<CPropertySheet*>(r.dialog) : nullptr;
        if (!sheet)
            return;
        shown = true;
        EXPECT_TRUE(sheet->SetActivePage(kInfoPage));
        auto& info = *static_cast<CDocInfoPropertyPage*>(sheet->GetPage(kInfoPage));
        connection->GetActivityStats(&sent, &received, &bytesSent, &bytesReceived, &queued, &highWater, &capacity);
        connection->GetResponseStats(&last, &longest, &again);
        rows = info.GetRows();
        printed = info.PrintLines();
        EXPECT_TRUE(info.IsDlgItemEnabled(IDC_INFO_PRINT));
        GrabDialog(*sheet, "docinfo_host.png");
        info.ClickDlgItem(IDC_INFO_PRINT);
        sheet->ClickDlgItem(IDCANCEL);
    };
    Command(kProperties);
    fBoxes.onBox = nullptr;
    ASSERT_TRUE(shown);

    // The traffic and response rows come after the connection's and before the server's settings.
    const long traffic = IndexOf(rows, "     Packets Sent\t" + std::to_string(sent));
    const long response = IndexOf(rows, "Connection Response Time:");
    EXPECT_GT(sent, 0);
    EXPECT_GT(received, 0);
    EXPECT_LT(IndexOf(rows, "Connection:"), traffic);
    EXPECT_EQ(rows.at(traffic + 1), "     Packets Received\t" + std::to_string(received));
    EXPECT_EQ(rows.at(traffic + 2), "     Bytes Sent\t" + std::to_string(bytesSent));
    EXPECT_EQ(rows.at(traffic + 3), "     Bytes Received\t" + std::to_string(bytesReceived));
    EXPECT_EQ(rows.at(traffic + 4), "Transmit Queue:");
    EXPECT_EQ(rows.at(traffic + 5), "     Length\t" + std::to_string(queued));
    EXPECT_EQ(rows.at(traffic + 6), "     Highwater Mark\t" + std::to_string(highWater));
    EXPECT_EQ(rows.at(traffic + 7), "     Capacity\t" + std::to_string(capacity));
    EXPECT_EQ(response, traffic + 8);
    // The transaction times are there once a reply took a millisecond or more (on the loopback
    // they may not); the time connected is in words.
    long next = response + 1;
    for (const auto& [ms, row] : {std::pair{last, "     Last Transaction\t"}, std::pair{longest, "     Longest transaction\t"}})
        if (ms > 0) {
            EXPECT_EQ(rows.at(next++), row + std::to_string(ms) + " msec");
        }
    EXPECT_EQ(IndexStarting(rows, "     Connection Time\t"), next);
    EXPECT_NE(rows.at(next).find("second"), std::string::npos);
    EXPECT_EQ(IndexOf(rows, "Server settings:"), next + 1);

    // The printout: date, blank, name and version, blank, the file, blank, then the rows with a
    // blank line before each heading.
    ASSERT_GE(printed.size(), 8u);
    EXPECT_TRUE(printed[1].IsEmpty());
    EXPECT_EQ(printed[2].Find("Yarlo"), 0);
    EXPECT_TRUE(printed[3].IsEmpty());
    EXPECT_EQ(printed[4], "File information for:");
    EXPECT_EQ(printed[5], document->fActualFilename);
    EXPECT_TRUE(printed[6].IsEmpty());
    EXPECT_TRUE(printed[7].IsEmpty());   // the heading's own blank line
    EXPECT_EQ(printed[8], "Document:");
    for (size_t i = 8; i < printed.size(); ++i) {
        if (!printed[i].IsEmpty() && printed[i].Find('\t') < 0) {
            EXPECT_TRUE(printed[i - 1].IsEmpty()) << printed[i].GetString();
        }
    }
    EXPECT_EQ(printed.size(), 7 + rows.size() + std::count_if(rows.begin(), rows.end(), [](const std::string& r) {
                                  return r.find('\t') == std::string::npos;
                              }));

    EXPECT_EQ(PdfPageCount(pdf), 1);
    EXPECT_EQ(PdfTitle(pdf), std::string(document->fActualFilename.GetString()) + " info");
    const std::string text = PdfText(pdf);
    for (const char* expected : {"File information for:", "/home/ann/one.c", "Packets Sent", "Transmit Queue:",
                                 "Connection Response Time:", "Server settings:", "Cache Statistics:"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    // Values stand in their own column, 24 characters right of the labels.
    const size_t label = text.find("Packets Sent");
    const size_t lineStart = text.rfind('\n', label) + 1;
    const size_t value = text.find(std::to_string(sent), label);
    ASSERT_NE(value, std::string::npos);
    EXPECT_EQ(value - lineStart, 24u + (label - lineStart) - 5);
}

TEST_F(DocumentDialogsLive, PrintOnHostAsksForTheDeviceAndTheHostWritesTheListing)
{
    bool asked = false;
    fBoxes.onBox = [&](const TModalRequest& r) {
        auto* dialog = r.kind == TModalRequest::Dialog ? dynamic_cast<CHostPrintDialog*>(r.dialog) : nullptr;
        if (!dialog)
            return;
        asked = true;
        EXPECT_TRUE(dialog->IsDlgItemEnabled(IDC_HPD_DEVICE));
        EXPECT_FALSE(dialog->IsDlgItemEnabled(IDC_HPD_SELECTION));   // nothing selected
        dialog->TypeDlgItemText(IDC_HPD_DEVICE, "LP7");
        dialog->ClickDlgItem(IDC_HPD_LINE_NUMBERS);
        GrabDialog(*dialog, "print_on_host_from_menu.png");
        dialog->ClickDlgItem(IDOK);
    };
    Command(kPrintOnHost);
    fBoxes.onBox = nullptr;
    ASSERT_TRUE(asked);
    const std::string listing = fServer->root + "/.yarlo-hostd/print/LP7/000001-one.c.lst";
    CTarnvaleApp& app = GetTarnvaleApp();
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            app.DispatchCommand();
            return std::ifstream(listing).good() && !fShown.document->IsBusy();
        },
        5000));
    std::ifstream in(listing);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("int three;"), std::string::npos);
    EXPECT_NE(text.find("3  int three;"), std::string::npos);   // with the host's line numbers
}

// Close while the host has not answered the first close: the force-close prompt. Answered at once
// it drops the document (the late reply finds nothing); left up, the host's reply closes the
// document under it and ends it.
TEST_F(DocumentDialogsLive, CloseAgainBeforeTheHostAnswersShowsTheForceClosePrompt)
{
    struct Case {
        const char* what;
        bool waitForHost;
    } cases[] = {{"OK at once", false}, {"the host answers first", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTarnvaleDoc* document = c.waitForHost ? OpenShown("/home/ann/one.c").document : fShown.document;
        ASSERT_NE(document, nullptr);
        bool prompted = false;
        bool endedUnder = false;
        fBoxes.onBox = [&](const TModalRequest& r) {
            if (r.kind != TModalRequest::Dialog || r.id != IDD_FORCE_CLOSE)
                return;
            prompted = true;
            EXPECT_EQ(r.dialog->GetDlgItemText(IDC_FCD_MESSAGE),
                      "hostd has not finished closing the file. Do you want to close anyway? Some information may "
                      "be lost.");
            if (!c.waitForHost) {
                GrabDialog(*r.dialog, "force_close_prompt.png");
                return;
            }
            EXPECT_TRUE(PumpMessagesUntil([&] { return !fHostDocs.Alive(document); }, 5000));
            endedUnder = r.dialog->IsEnded();
        };
        Command(kClose);   // the close goes to the host
        EXPECT_EQ(document->GetDocState(), kdsClosing);
        Command(kClose);   // and before its reply, again
        fBoxes.onBox = nullptr;
        EXPECT_TRUE(prompted);
        EXPECT_EQ(endedUnder, c.waitForHost);
        EXPECT_FALSE(fHostDocs.Alive(document));
        PumpFor(200);   // a late reply finds no document
        EXPECT_TRUE(GetTarnvaleApp().fLiveConnections.GetCount() > 0);
    }
}

// A listing longer than a page goes on to the next page; a cancelled print dialog prints nothing.
TEST(ListingPrint, LinesPastThePageGoOnTheNextAndCancelPrintsNothing)
{
    const std::string pdf = ArtifactPath("listing-two-pages.pdf");
    std::remove(pdf.c_str());
    std::vector<CString> lines;
    for (int i = 1; i <= 90; ++i) {
        CString line;
        line.Format("     Row %d\tvalue %d", i, i);
        lines.push_back(line);
    }
    int answer = IDCANCEL;
    const TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::PrintDialog)
            *r.file = pdf.c_str();
        return answer;
    });
    PrintListing(nullptr, "listing", lines);
    EXPECT_FALSE(std::ifstream(pdf).good());
    answer = IDOK;
    PrintListing(nullptr, "listing", lines);
    SetModalResponder(previous);
    EXPECT_EQ(PdfPageCount(pdf), 2);
    const std::string text = PdfText(pdf);
    const size_t pageBreak = text.find('\f');
    ASSERT_NE(pageBreak, std::string::npos);
    EXPECT_LT(text.find("Row 1 "), pageBreak);
    EXPECT_GT(text.find("value 90"), pageBreak);
}

// Lines wider than the page go on in their column on the rows below, broken at blanks or, for a
// word longer than the room, inside it: nothing is drawn in the right margin and no text is lost;
// the rows that follow keep their places.
TEST(ListingPrint, LongLinesWrapInsideTheRightMargin)
{
    const std::string pdf = ArtifactPath("listing-long-lines.pdf");
    std::remove(pdf.c_str());
    std::string words;
    for (int i = 1; i <= 40; ++i)
        words += "word" + std::to_string(i) + " ";
    const std::vector<CString> lines = {
        "Description\tPOSIX sockets with a notification of every event through the program's own event loop, "
        "read and written without blocking, as the host connections need them",
        CString(words.c_str()),
        CString(("Program Directory\t/" + std::string(150, 'd') + "/bin").c_str()),
        CString(("\t" + words).c_str()),
        "Short\tvalue",
    };
    const TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::PrintDialog)
            *r.file = pdf.c_str();
        return IDOK;
    });
    PrintListing(nullptr, "listing", lines);
    SetModalResponder(previous);
    ASSERT_EQ(PdfPageCount(pdf), 1);
    const QImage page = PdfPageImage(pdf, 1, ArtifactPath("listing-long-lines"), 72);
    ASSERT_FALSE(page.isNull());
    const int rightMargin = page.width() - 36;   // half an inch at 72 dots an inch
    const int ink = RightmostInk(page);
    EXPECT_LT(ink, rightMargin);
    EXPECT_GT(ink, rightMargin - 72);   // the long rows do reach towards the margin
    const std::string text = PdfText(pdf);
    const std::string joined = WithoutBlanks(text);
    for (const CString& line : lines)
        EXPECT_NE(joined.find(WithoutBlanks(line.GetString())), std::string::npos) << line.GetString();
    // Values go on in the value column, words whole where a blank allows.
    EXPECT_NE(text.find("\n                        "), std::string::npos);
    EXPECT_NE(text.find("word40"), std::string::npos);
    EXPECT_EQ(text.find("wor\n"), std::string::npos);
    EXPECT_NE(text.find("Short                   value"), std::string::npos);
}

} // namespace
