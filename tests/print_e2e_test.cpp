// Printing documents into PDF files through File > Print: a local file and a COBOL host file from
// the stand-in host server (whole, a selection), read back with pdftotext; a print interrupted by
// closing the document or by the connection dropping; a print that cannot start; the page setup
// kept in the INI file and driven as a dialog; and the about box's list and its printout.
#include "tests/menutesthelp.h"
#include "tests/pdftesthelp.h"
#include "tests/viewtesthelp.h"

#include "app/aboutdlg.h"
#include "app/apptesting.h"
#include "resources/version.h"
#include "platform/ui/dlgtesthelp.h"
#include "app/tarnvaleapp.h"
#include "documents/doctmpl.h"
#include "documents/tarnldoc.h"
#include "view/printmgr.h"
#include "view/printpreview.h"
#include "view/statusbar.h"
#include "script/scriptproxy.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace conntest;

namespace {

class PrintLive : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedProfile = app.m_strProfileName;
        app.m_strProfileName = (fFolder.Path() + "/ZUBO.INI").c_str();
        fSavedLocal = app.fDocTemplates[1];
        app.fDocTemplates[1] = &fLocalTemplate;
        fSavedDefaults = {app.fPrintHeader, app.fPrintLineNumbers, app.fPrinterLinesPerPage, app.fWrapLongLines};
        app.fPrintHeader = 1;
        app.fPrintLineNumbers = 1;
        app.fPrinterLinesPerPage = 60;
        app.fWrapLongLines = 0;
    }
    void TearDown() override
    {
        fBoxes.onBox = nullptr;
        while (fLocalTemplate.GetDocumentCount() > 0) {
            POSITION pos = fLocalTemplate.GetFirstDocPosition();
            fLocalTemplate.GetNextDoc(pos)->OnCloseDocument();
        }
        CTarnvaleApp& app = GetTarnvaleApp();
        app.fDocTemplates[1] = fSavedLocal;
        app.fPrintHeader = fSavedDefaults[0];
        app.fPrintLineNumbers = fSavedDefaults[1];
        app.fPrinterLinesPerPage = fSavedDefaults[2];
        app.fWrapLongLines = fSavedDefaults[3];
        TDocWindowTest::TearDown();
        app.m_strProfileName = fSavedProfile;
    }

    CTarnvaleDoc* OpenLocal(const std::string& name, const std::string& text)
    {
        const std::string path = fFolder.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return fLocalTemplate.OpenDocumentFile(path.c_str(), 0, 0, FALSE, TRUE, FALSE);
    }
    // Answers the print dialog with a PDF file (and the Selection choice, or the pages from..to,
    // when asked).
    void AnswerPrintDialog(const std::string& pdf, bool selection, int from = 0, int to = 0)
    {
        std::remove(pdf.c_str());
        fBoxes.onBox = [pdf, selection, from, to](const TModalRequest& r) {
            if (r.kind != TModalRequest::PrintDialog)
                return;
            *r.file = pdf.c_str();
            if (selection && r.printFlags)
                *r.printFlags |= PD_SELECTION;
            if ((from || to) && r.printFlags && r.fromPage && r.toPage) {
                *r.printFlags |= PD_PAGENUMS;
                *r.fromPage = from;
                *r.toPage = to;
            }
        };
    }
    // File > Print into the PDF file; runs the print command and the steps until printing ends.
    // watch runs at every turn while the print goes on.
    bool Print(CTarnvaleDoc* document, const std::string& pdf, bool selection = false,
               const std::function<void()>& watch = {}, int from = 0, int to = 0)
    {
        AnswerPrintDialog(pdf, selection, from, to);
        document->OnFilePrint();
        return FinishPrint(document, watch);
    }
    // Runs posted commands and print steps until the document's print (or preview) ends.
    bool FinishPrint(CTarnvaleDoc* document, const std::function<void()>& watch = {})
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        const bool host = document->IsServerDocument() != 0;
        auto alive = [&] { return !host || fHostDocs.Alive(document); };
        const bool done = PumpMessagesUntil(
            [&] {
                app.DispatchCommand();
                if (watch && alive() && document->IsPrinting())
                    watch();
                return !app.CommandsPending() && (!alive() || !document->IsPrinting());
            },
            30000);
        fBoxes.onBox = nullptr;
        return done;
    }
    // Print Preview of the document, drawn to the end (watch runs at every turn meanwhile).
    CPrintPreviewWnd* Preview(CTarnvaleDoc* document, const std::function<void()>& watch = {})
    {
        const bool host = document->IsServerDocument() != 0;
        document->OnFilePrintPreview();
        EXPECT_TRUE(FinishPrint(document, watch));
        return host && !fHostDocs.Alive(document) ? nullptr : document->GetPrintPreview();
    }
    static void Click(QPushButton* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Pixels clearly coloured (not black, grey or white) and rows holding any dark pixel.
    static int ColouredPixels(const QImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                const int high = std::max({qRed(p), qGreen(p), qBlue(p)});
                const int low = std::min({qRed(p), qGreen(p), qBlue(p)});
                n += high - low > 80 ? 1 : 0;
            }
        return n;
    }
    static int InkedRows(const QImage& image)
    {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    ++rows;
                    break;
                }
        return rows;
    }
    // The first page of a PDF file as an image.
    static QImage PdfPage(const std::string& pdf, int page, const std::string& png)
    {
        return PdfPageImage(pdf, page, png);
    }
    static std::vector<std::string> Numbered(int count, const char* format)
    {
        std::vector<std::string> lines;
        for (int i = 1; i <= count; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, format, i, i);
            lines.push_back(line);
        }
        return lines;
    }
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    TTempFolder fFolder;
    CLocalDocTemplate fLocalTemplate;
    CTarnvaleDocTemplate* fSavedLocal = nullptr;
    CString fSavedProfile;
    std::vector<long> fSavedDefaults;
};

TEST_F(PrintLive, ALocalFilePrintsWholeAndItsSelectionWithHeadingsAndNumbers)
{
    CTarnvaleDoc* document = OpenLocal("notes.txt", Joined(Numbered(150, "NOTE %03d of the local file (%d)")));
    ASSERT_NE(document, nullptr);

    // The whole file: 60 lines a page, each numbered, under a heading with the title and the
    // page number.
    const std::string whole = ArtifactPath("print-local-whole.pdf");
    ASSERT_TRUE(Print(document, whole));
    EXPECT_EQ(PdfPageCount(whole), 3);
    const std::string text = PdfText(whole);
    EXPECT_NE(text.find("NOTE 001 of the local file (1)"), std::string::npos);
    EXPECT_NE(text.find("NOTE 150 of the local file (150)"), std::string::npos);
    EXPECT_NE(text.find("  150 "), std::string::npos) << "line numbers";
    EXPECT_EQ(Count(text, "notes.txt"), 3) << "one heading a page";
    EXPECT_TRUE(fBoxes.texts.size() == 1) << "only the print dialog was shown";
    EXPECT_EQ(std::string(document->GetActivityString()), "");

    // A selection from line 10 to the start of line 20 prints lines 10 to 19 on one page.
    document->SetSelectionTo(CSelectionDescriptor(TRCAddress{9, 3}, TRCAddress{19, 0}, 0L, -1L), nullptr);
    const std::string part = ArtifactPath("print-local-selection.pdf");
    ASSERT_TRUE(Print(document, part, true));
    EXPECT_EQ(PdfPageCount(part), 1);
    const std::string selected = PdfText(part);
    EXPECT_NE(selected.find("NOTE 010"), std::string::npos);
    EXPECT_NE(selected.find("NOTE 019"), std::string::npos);
    EXPECT_EQ(selected.find("NOTE 009"), std::string::npos);
    EXPECT_EQ(selected.find("NOTE 020"), std::string::npos);

    // Not choosing the selection in the dialog prints the whole file again.
    const std::string again = ArtifactPath("print-local-all-again.pdf");
    ASSERT_TRUE(Print(document, again, false));
    EXPECT_EQ(PdfPageCount(again), 3);

    // The first page, rendered, for a look.
    const std::string png = ArtifactPath("print-local-page1");
    EXPECT_EQ(std::system(("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + whole + "' '" + png + "'").c_str()), 0);
}

TEST_F(PrintLive, ACobolHostFilePrintsThroughAFetchThatHoldsFewLines)
{
    const std::vector<std::string> model = Numbered(1500, "           MOVE %d TO COUNTER-%d.");
    ASSERT_TRUE(StartServer("print-e2e-", true, {{"/DEV/SRC/PAYROLL", Joined(model, 80), "language=2;reclen=80;format=f"}}));
    TShownDocument shown = OpenShown("PAYROLL");
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;

    const std::string pdf = ArtifactPath("print-host-cobol.pdf");
    size_t mostHeld = 0;
    ASSERT_TRUE(Print(document, pdf, false, [&] {
        if (CPrintManager* manager = document->GetPrintManager())
            mostHeld = std::max(mostHeld, manager->GetHeldLines());
    }));
    EXPECT_EQ(PdfPageCount(pdf), 25);
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("MOVE 1 TO COUNTER-1."), std::string::npos);
    EXPECT_NE(text.find("MOVE 777 TO COUNTER-777."), std::string::npos);
    EXPECT_NE(text.find("MOVE 1500 TO COUNTER-1500."), std::string::npos);
    EXPECT_EQ(Count(text, "TO COUNTER-"), 1500);
    // The fetch kept a few hundred lines at most, and the document's cache did not take them.
    EXPECT_GT(mostHeld, 0u);
    EXPECT_LE(mostHeld, 600u);
    EXPECT_EQ(document->GetLineReference(1400), nullptr);
    EXPECT_EQ(fBoxes.texts.size(), 1u) << fBoxes.texts.back();
}

TEST_F(PrintLive, ClosingTheDocumentOrLosingTheHostWhilePrintingEndsThePrint)
{
    const std::vector<std::string> model = Numbered(1500, "           MOVE %d TO TOTAL-%d.");
    ASSERT_TRUE(StartServer("print-stop-", true, {{"/DEV/SRC/PAYROLL", Joined(model, 80), "language=2;reclen=80;format=f"}},
                            false, {"--delay-ms", "20"}));
    // Closed while the steps run and lines are on their way.
    TShownDocument shown = OpenShown("PAYROLL");
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    bool closed = false;
    ASSERT_TRUE(Print(document, ArtifactPath("print-closed.pdf"), false, [&] {
        CPrintManager* manager = document->GetPrintManager();
        if (!closed && manager && manager->GetNextLine() > 30) {
            closed = true;
            document->OnCloseDocument();
        }
    }));
    EXPECT_TRUE(closed);
    PumpMessagesUntil([&] { return !fHostDocs.Alive(document); }, 5000);

    // The connection drops while the print waits for lines: the print ends, the program goes on.
    shown = OpenShown("PAYROLL");
    ASSERT_NE(shown.document, nullptr);
    document = shown.document;
    bool dropped = false;
    ASSERT_TRUE(Print(document, ArtifactPath("print-dropped.pdf"), false, [&] {
        CPrintManager* manager = document->GetPrintManager();
        if (!dropped && manager && manager->GetNextLine() > 100) {
            dropped = true;
            ::kill(fServer->pid, SIGKILL);
        }
    }));
    EXPECT_TRUE(dropped);
    if (fHostDocs.Alive(document)) {
        EXPECT_FALSE(document->IsPrinting());
        // The user is told that the print stopped short, and where.
        const std::string told = "Not every line of hostd: /DEV/SRC/PAYROLL was printed: the print stopped at line ";
        EXPECT_NE(std::find_if(fBoxes.texts.begin(), fBoxes.texts.end(),
                               [&](const std::string& t) { return t.rfind(told, 0) == 0; }),
                  fBoxes.texts.end());
    }
}

// While a host file prints, the document refuses typing, its status bar offers Stop, and a
// click on Stop ends the print; a script waiting for the print (as PrintOnLocal waits) goes on
// when it ends, and also when a print cannot start.
TEST_F(PrintLive, APrintingHostFileRefusesTypingStopsOnStopAndTellsTheWaitingScript)
{
    const std::vector<std::string> model = Numbered(1500, "           MOVE %d TO TOTAL-%d.");
    ASSERT_TRUE(StartServer("print-stop-", true, {{"/DEV/SRC/PAYROLL", Joined(model, 80), "language=2;reclen=80;format=f"}},
                            false, {"--delay-ms", "20"}));
    TShownDocument shown = OpenShown("PAYROLL");
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    const std::string first = LineOf(document, 0);
    CKStatusBar& bar = shown.window->GetStatusBar();
    bar.OnUpdateCmdUI(shown.window);
    EXPECT_FALSE(bar.fStopButton.IsWindowEnabled());
    CScriptProxyObject* proxy = document->GetProxy();
    ASSERT_FALSE(proxy->IsFinished());

    bool stopped = false;
    ASSERT_TRUE(Print(document, ArtifactPath("print-stopped.pdf"), false, [&] {
        CPrintManager* manager = document->GetPrintManager();
        if (stopped || !manager || manager->GetNextLine() <= 30)
            return;
        stopped = true;
        EXPECT_FALSE(document->CommandsAllowed());
        QWidget* w = shown.view->GetWidget();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CellPoint(shown.view, 0, 0));
        QTest::keyClicks(w, "xyz");
        document->EndTyping();
        EXPECT_EQ(LineOf(document, 0), first);
        EXPECT_FALSE(proxy->IsFinished());
        bar.OnUpdateCmdUI(shown.window);
        ASSERT_TRUE(bar.fStopButton.IsWindowEnabled());
        QTest::mouseClick(bar.fStopButton.GetWidget(), Qt::LeftButton);
        EXPECT_FALSE(document->IsPrinting());
    }));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(proxy->IsFinished());
    bar.OnUpdateCmdUI(shown.window);
    EXPECT_FALSE(bar.fStopButton.IsWindowEnabled());
    EXPECT_EQ(LineOf(document, 0), first);
    EXPECT_TRUE(document->CommandsAllowed());

    // A print that cannot start: the waiting script goes on at once.
    proxy->MethodAborted();
    ASSERT_TRUE(Print(document, fFolder.Path() + "/no/such/folder/out.pdf"));
    EXPECT_FALSE(document->IsPrinting());
    EXPECT_TRUE(proxy->IsFinished());
    proxy->MethodAborted();
}

TEST_F(PrintLive, APrintThatCannotStartIsReportedAndLeavesNothingBehind)
{
    CTarnvaleDoc* document = OpenLocal("short.txt", Joined(Numbered(5, "line %d (%d)")));
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(Print(document, fFolder.Path() + "/no/such/folder/out.pdf"));
    EXPECT_FALSE(document->IsPrinting());
    ASSERT_EQ(fBoxes.texts.size(), 2u);
    EXPECT_EQ(fBoxes.texts[1],
              "Unable to start printing the document.  Generic Windows printer error (print error number 1).");
    // The document prints afterwards.
    const std::string pdf = ArtifactPath("print-after-failure.pdf");
    ASSERT_TRUE(Print(document, pdf));
    EXPECT_NE(PdfText(pdf).find("line 5 (5)"), std::string::npos);
}

// File > Print into a PDF file on a full disk: the writes fail, and a later page cannot start.
// The user is told in one message which page the print stopped at and why, no file is left that
// would pass for the print, and the document prints whole afterwards.
TEST_F(PrintLive, APrintThatStopsAtAPageSaysSoAndLeavesNoFile)
{
    CTarnvaleDoc* document = OpenLocal("pages.txt", Joined(Numbered(300, "PAGE LINE %03d (%d)")));
    ASSERT_NE(document, nullptr);
    const std::string full = fFolder.Path() + "/full.pdf";
    AnswerPrintDialog(full, false);
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    ChooseMenuItem(fFrame, "&File", "&Print...\tCtrl+P");
    ASSERT_TRUE(FinishPrint(document));
    EXPECT_FALSE(document->IsPrinting());
    ASSERT_EQ(fBoxes.texts.size(), 2u) << "the print dialog, then one message";
    const std::regex stopped("Not every page of " + fFolder.Path() +
                             "/pages.txt was printed: the print stopped at page [2-5]\\. Unable to start printing a "
                             "page\\. Generic Windows printer error \\(print error number 1\\)\\.");
    EXPECT_TRUE(std::regex_match(fBoxes.texts[1], stopped)) << fBoxes.texts[1];
    struct stat left {};
    EXPECT_NE(::lstat(full.c_str(), &left), 0) << "the failed print's file is gone";
    EXPECT_EQ(std::string(document->GetActivityString()), "");

    const std::string pdf = ArtifactPath("print-after-full-disk.pdf");
    ASSERT_TRUE(Print(document, pdf));
    EXPECT_EQ(PdfPageCount(pdf), 5);
    EXPECT_EQ(fBoxes.texts.size(), 3u) << fBoxes.texts.back();
}

// A printer that refuses a page's start or end, or the end of the job, partway through a print
// (pages of a preview device that fail on the page asked for): the print ends there, the user is
// told which page and what failed (nothing when it was the user who cancelled the job at the
// printer), and a script would get the same reason.
TEST_F(PrintLive, APrinterFailingPartwayEndsThePrintWithItsReason)
{
    class TFailingDC : public CPreviewDC {
    public:
        TFailingDC(int startFails, int endFails, int endDoc)
            : CPreviewDC(std::make_shared<TPreviewPages>()), fStartFails(startFails), fEndFails(endFails), fEndDoc(endDoc)
        {
        }
        int StartPage() override
        {
            ++fStarted;
            return fStarted == fStartFails ? -4 : CPreviewDC::StartPage();
        }
        int EndPage() override
        {
            const int result = CPreviewDC::EndPage();
            return fStarted == fEndFails ? -1 : result;
        }
        int EndDoc() override
        {
            const int result = CPreviewDC::EndDoc();
            return fEndDoc != 0 ? fEndDoc : result;
        }

    private:
        int fStartFails, fEndFails, fEndDoc;
        int fStarted = 0;
    };
    CTarnvaleDoc* document = OpenLocal("failing.txt", Joined(Numbered(200, "FAILING %03d (%d)")));
    ASSERT_NE(document, nullptr);
    const std::string name = fFolder.Path() + "/failing.txt";
    const struct {
        int startFails, endFails, endDoc;
        std::string told;   // "" for nothing
    } cases[] = {
        {3, 0, 0,
         "Not every page of " + name +
             " was printed: the print stopped at page 3. Unable to start printing a page. Out of disc space for "
             "spooling (print error number 4)."},
        {0, 2, 0,
         "Not every page of " + name +
             " was printed: the print stopped at page 2. Unable to finish printing a page. Generic Windows printer "
             "error (print error number 1)."},
        {0, 0, -9,
         "The print of " + name + " was not finished. Unable to finish printing a document. Windows reported printer error# -9"},
        {0, 0, -3, ""},
        {0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        fBoxes.texts.clear();
        ASSERT_TRUE(document->StartPrinting(0, document->GetLineCount() - 1,
                                            std::make_unique<TFailingDC>(c.startFails, c.endFails, c.endDoc), nullptr));
        ASSERT_TRUE(FinishPrint(document));
        EXPECT_FALSE(document->IsPrinting());
        if (c.told.empty())
            EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
        else
            EXPECT_EQ(fBoxes.texts, std::vector<std::string>{c.told});
        const std::string failure = document->TakePrintFailure().GetString();
        EXPECT_EQ(failure, c.endDoc == -3 ? "The print of " + name + " was cancelled." : c.told);
    }
}

TEST_F(PrintLive, PageSetupKeepsItsValuesInTheIniFile)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    // 0 lines a page from a hand-edited INI file is not taken: the page setup shows 60.
    app.fPrinterLinesPerPage = 0;
    CKPageSetupDialog fromZero;
    app.SetPageDefaults(&fromZero);
    EXPECT_EQ(fromZero.fLinesPerPage, 60);

    CKPageSetupDialog setup;
    setup.fPrintLineNumbers = 1;
    setup.fPrintHeadings = 0;
    setup.fWrapLongLines = 1;
    setup.fColorPrinting = 1;
    setup.fUnits = 1;
    setup.fTopMargin = 7200;
    setup.fLeftMargin = 2835;
    setup.fRightMargin = 1000;
    setup.fBottomMargin = 0;
    setup.fLinesPerPage = 88;
    app.UpdatePageDefaults(&setup);
    app.fPrinterLinesPerPage = 60;
    app.fPrinterTopMargin = 1;
    app.LoadMiscellaneousPrefs();
    CKPageSetupDialog back;
    app.SetPageDefaults(&back);
    EXPECT_EQ(back.fPrintLineNumbers, 1);
    EXPECT_EQ(back.fPrintHeadings, 0);
    EXPECT_EQ(back.fWrapLongLines, 1);
    EXPECT_EQ(back.fColorPrinting, 1);
    EXPECT_EQ(back.fUnits, 1);
    EXPECT_EQ(back.fTopMargin, 7200);
    EXPECT_EQ(back.fLeftMargin, 2835);
    EXPECT_EQ(back.fRightMargin, 1000);
    EXPECT_EQ(back.fBottomMargin, 0);
    EXPECT_EQ(back.fLinesPerPage, 88);
}

TEST_F(PrintLive, ThePageSetupDialogConvertsUnitsAndRefusesLineCountsOutOfRange)
{
    CKPageSetupDialog setup;
    GetTarnvaleApp().fUM = 0;
    GetTarnvaleApp().fPrinterTopMargin = 7200;
    GetTarnvaleApp().fPrinterLeftMargin = 3600;
    GetTarnvaleApp().fPrinterRightMargin = 3600;
    GetTarnvaleApp().fPrinterBottomMargin = 3600;
    GetTarnvaleApp().SetPageDefaults(&setup);
    TDialogDriver driver;
    std::vector<std::string> shown;
    const int result = driver.Run<CKPageSetupDialog>(setup, [&](CKPageSetupDialog& d) {
        shown.push_back(d.GetDlgItemText(IDC_PAGE_TOP).GetString());
        shown.push_back(d.GetDlgItemText(IDC_PAGE_LEFT).GetString());
        d.ClickDlgItem(IDC_PAGE_CENTIMETERS);
        shown.push_back(d.GetDlgItemText(IDC_PAGE_TOP).GetString());
        shown.push_back(d.GetDlgItemText(IDC_PAGE_LEFT).GetString());
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_PAGE_HOST_NUMBERS));
        for (const char* refused : {"39", "121"}) {
            d.TypeDlgItemText(IDC_PAGE_LINES, refused);
            d.ClickDlgItem(IDOK);
            EXPECT_FALSE(d.IsEnded()) << refused;
        }
        d.TypeDlgItemText(IDC_PAGE_LINES, "120");
        d.TypeDlgItemText(IDC_PAGE_BOTTOM, "2.5");
        GrabDialog(d, "page-setup.png");
        d.ClickDlgItem(IDOK);
        return d.GetResult();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "0.5", "2.54", "1.27"}));
    EXPECT_EQ(driver.TakeMessages(), (std::vector<std::string>{"Please enter an integer between 40 and 120.",
                                                               "Please enter an integer between 40 and 120."}));
    EXPECT_EQ(setup.fUnits, 1);
    EXPECT_EQ(setup.fLinesPerPage, 120);
    EXPECT_EQ(setup.fTopMargin, 7200);
    EXPECT_EQ(setup.fBottomMargin, 7086);   // 2.5 cm
}

TEST_F(PrintLive, TheAboutBoxListsItsFactsInColumnsAndPrintsThem)
{
    WSAStartup(MAKEWORD(1, 1), &wsadata);
    CAboutDlg about;
    const std::string pdf = ArtifactPath("about-print.pdf");
    std::remove(pdf.c_str());
    const TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::PrintDialog) {
            *r.file = pdf.c_str();
            return IDOK;
        }
        if (r.kind == TModalRequest::Dialog && r.dialog == &about) {
            auto* list = qobject_cast<QListWidget*>(about.GetDlgItem(IDC_ABOUT_FACTS)->GetWidget());
            EXPECT_NE(list, nullptr);
            GrabDialog(about, "about-box.png");
            // Every value starts at the same column: the middle of the list.
            const QImage shot = about.GetWidget()->grab().toImage();
            EXPECT_FALSE(shot.isNull());
            about.ClickDlgItem(IDC_ABOUT_PRINT);
            return IDOK;
        }
        return IDOK;
    });
    about.DoModal();
    SetModalResponder(previous);
    const std::vector<CString> facts = about.GetFacts();
    bool winsock = false;
    for (const CString& fact : facts)
        if (fact.Find("Winsock Version\t") == 0) {
            winsock = true;
            EXPECT_EQ(fact, CString("Winsock Version\t1.1"));
        }
    EXPECT_TRUE(winsock);
    const std::string text = PdfText(pdf);
    CString name;
    CVersion().FmtName(name);
    EXPECT_NE(text.find(std::string(name.GetString()) + " Version "), std::string::npos);
    EXPECT_NE(text.find("Winsock Version"), std::string::npos);
    EXPECT_NE(text.find("Memory Total"), std::string::npos);
    EXPECT_EQ(PdfPageCount(pdf), 1);
    // The long sockets description goes on in its column on the rows below, all of it, and
    // nothing is drawn in the right margin (half an inch: 36 pixels at 72 dots an inch).
    const QImage page = PdfPageImage(pdf, 1, ArtifactPath("about-print-page"), 72);
    ASSERT_FALSE(page.isNull());
    EXPECT_LT(RightmostInk(page), page.width() - 36);
    for (const CString& fact : facts)
        if (fact.Find("Winsock Description\t") == 0) {
            const std::string printed = WithoutBlanks(fact.GetString());
            EXPECT_NE(WithoutBlanks(text).find(printed), std::string::npos) << printed;
        }
    WSACleanup();
}

TEST_F(PrintLive, APageRangePrintsOnlyItsPagesAndABadRangeIsRefused)
{
    CTarnvaleDoc* document = OpenLocal("ranged.txt", Joined(Numbered(150, "RANGE %03d of the file (%d)")));
    ASSERT_NE(document, nullptr);

    // Pages 2 to 3 of 3: lines 61 to 150, under the headings of pages 2 and 3.
    const std::string pdf = ArtifactPath("print-range-2-3.pdf");
    ASSERT_TRUE(Print(document, pdf, false, {}, 2, 3));
    EXPECT_EQ(PdfPageCount(pdf), 2);
    std::string text = PdfText(pdf);
    EXPECT_EQ(text.find("RANGE 060"), std::string::npos);
    EXPECT_NE(text.find("RANGE 061"), std::string::npos);
    EXPECT_NE(text.find("RANGE 150"), std::string::npos);
    EXPECT_EQ(Count(text, "RANGE "), 90);

    // One page in the middle, and a range that goes past the end (prints what there is).
    struct TRange {
        int from, to, pages;
        const char* first;
        const char* last;
    };
    for (const TRange& range : {TRange{2, 2, 1, "RANGE 061", "RANGE 120"}, TRange{3, 9, 1, "RANGE 121", "RANGE 150"}}) {
        const std::string part = ArtifactPath(("print-range-" + std::to_string(range.from) + ".pdf").c_str());
        ASSERT_TRUE(Print(document, part, false, {}, range.from, range.to));
        text = PdfText(part);
        EXPECT_EQ(PdfPageCount(part), range.pages) << range.from;
        EXPECT_NE(text.find(range.first), std::string::npos) << range.from;
        EXPECT_NE(text.find(range.last), std::string::npos) << range.from;
        EXPECT_EQ(Count(text, "RANGE "), range.pages == 1 && range.from == 2 ? 60 : 30) << range.from;
    }

    // Ranges that cannot be printed are refused with a message; nothing starts.
    const std::string refusal =
        "The page range is not valid: the first page must be 1 or more, and the last page no less than the first.";
    struct TBad {
        int from, to;
        std::string message;
    };
    for (const TBad& bad : {TBad{0, 2, refusal}, TBad{3, 2, refusal}, TBad{-1, -1, refusal},
                            TBad{5, 6, "Nothing was printed: the document has 3 page(s), and the range starts at page 5."}}) {
        fBoxes.texts.clear();
        const std::string none = ArtifactPath("print-range-refused.pdf");
        ASSERT_TRUE(Print(document, none, false, {}, bad.from, bad.to));
        EXPECT_FALSE(document->IsPrinting());
        ASSERT_EQ(fBoxes.texts.size(), 2u) << bad.from << ".." << bad.to;
        EXPECT_EQ(fBoxes.texts[1], bad.message);
        EXPECT_EQ(PdfPageCount(none), 0) << "no pages were made";
    }

    // The document prints whole afterwards.
    const std::string all = ArtifactPath("print-range-all.pdf");
    ASSERT_TRUE(Print(document, all));
    EXPECT_EQ(PdfPageCount(all), 3);
}

TEST_F(PrintLive, APreviewOfALocalDocumentShowsItsPagesAndPrintsThem)
{
    CTarnvaleDoc* document = OpenLocal("preview.txt", Joined(Numbered(150, "PREVIEW %03d of the file (%d)")));
    ASSERT_NE(document, nullptr);
    CPrintPreviewWnd* preview = Preview(document);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->IsComplete());
    EXPECT_EQ(preview->GetPageCount(), 3);
    EXPECT_EQ(preview->GetStatusText(), "Page 1 of 3");
    EXPECT_FALSE(preview->GetButton(CPrintPreviewWnd::kPrevPage)->isEnabled());
    EXPECT_TRUE(preview->GetWidget()->isVisible());

    // Full pages carry 60 lines and a heading; the last one 30.
    const QImage first = preview->RenderPage(0, 600);
    const QImage last = preview->RenderPage(2, 600);
    ASSERT_FALSE(first.isNull());
    EXPECT_GT(first.height(), first.width());
    EXPECT_GT(InkedRows(first), InkedRows(last) + InkedRows(last) / 2);
    EXPECT_GT(InkedRows(last), 0);
    EXPECT_TRUE(preview->RenderPage(3, 600).isNull());
    EXPECT_TRUE(first.save(QString::fromStdString(ArtifactPath("preview-local-page1.png"))));

    Click(preview->GetButton(CPrintPreviewWnd::kNextPage));
    Click(preview->GetButton(CPrintPreviewWnd::kNextPage));
    EXPECT_EQ(preview->GetPage(), 2);
    EXPECT_EQ(preview->GetStatusText(), "Page 3 of 3");
    EXPECT_FALSE(preview->GetButton(CPrintPreviewWnd::kNextPage)->isEnabled());
    Click(preview->GetButton(CPrintPreviewWnd::kPrevPage));
    EXPECT_EQ(preview->GetPage(), 1);
    Click(preview->GetButton(CPrintPreviewWnd::kZoomIn));
    Click(preview->GetButton(CPrintPreviewWnd::kZoomIn));
    EXPECT_EQ(preview->GetZoom(), 2);
    EXPECT_FALSE(preview->GetButton(CPrintPreviewWnd::kZoomIn)->isEnabled());
    Click(preview->GetButton(CPrintPreviewWnd::kZoomOut));
    Click(preview->GetButton(CPrintPreviewWnd::kZoomOut));
    EXPECT_EQ(preview->GetZoom(), 0);
    QCoreApplication::processEvents();
    const QImage window = preview->GetWidget()->grab().toImage();
    EXPECT_TRUE(window.save(QString::fromStdString(ArtifactPath("preview-local-window.png"))));
    EXPECT_GT(InkedRows(window), 20) << "the page shows in the window";

    // Print closes the preview and prints the document through the print dialog.
    const std::string pdf = ArtifactPath("preview-local-print.pdf");
    AnswerPrintDialog(pdf, false);
    Click(preview->GetButton(CPrintPreviewWnd::kPrint));
    ASSERT_TRUE(FinishPrint(document));
    EXPECT_EQ(document->GetPrintPreview(), nullptr);
    EXPECT_EQ(PdfPageCount(pdf), 3);
    EXPECT_NE(PdfText(pdf).find("PREVIEW 150 of the file (150)"), std::string::npos);

    // Closing the window is Close.
    preview = Preview(document);
    ASSERT_NE(preview, nullptr);
    preview->GetWidget()->close();
    EXPECT_EQ(document->GetPrintPreview(), nullptr);
}

TEST_F(PrintLive, HostLinesFetchedForAPrintOrAPreviewKeepTheirColours)
{
    const std::vector<std::string> model = Numbered(240, "           MOVE %d TO COUNTER-%d.");
    ASSERT_TRUE(StartServer("print-colour-", true, {{"/DEV/SRC/PAYROLL", Joined(model, 80), "language=2;reclen=80;format=f"}}));
    TShownDocument shown = OpenShown("PAYROLL");
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    // Page 3 holds lines 121 to 180: never shown, so never in the document's cache.
    ASSERT_EQ(document->GetLineReference(150), nullptr);

    struct TCase {
        int colours;
        bool coloured;
    };
    for (const TCase& c : {TCase{1, true}, TCase{0, false}}) {
        document->GetPageSetup()->fColorPrinting = c.colours;
        const std::string pdf = ArtifactPath(c.colours ? "print-host-colour.pdf" : "print-host-black.pdf");
        ASSERT_TRUE(Print(document, pdf, false, {}, 3, 3));
        EXPECT_EQ(PdfPageCount(pdf), 1);
        const std::string text = PdfText(pdf);
        EXPECT_NE(text.find("MOVE 121 TO COUNTER-121."), std::string::npos);
        EXPECT_NE(text.find("MOVE 180 TO COUNTER-180."), std::string::npos);
        EXPECT_EQ(Count(text, "TO COUNTER-"), 60);
        const QImage page = PdfPage(pdf, 1, ArtifactPath(c.colours ? "print-host-colour" : "print-host-black"));
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(ColouredPixels(page) > 50, c.coloured) << ColouredPixels(page);
    }

    // The preview of the host file: four pages, the fetched ones in colour.
    document->GetPageSetup()->fColorPrinting = 1;
    CPrintPreviewWnd* preview = Preview(document);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->IsComplete());
    EXPECT_EQ(preview->GetPageCount(), 4);
    const QImage page = preview->RenderPage(3, 700);
    EXPECT_TRUE(page.save(QString::fromStdString(ArtifactPath("preview-host-page4.png"))));
    EXPECT_GT(ColouredPixels(page), 50);
    Click(preview->GetButton(CPrintPreviewWnd::kNextPage));
    QCoreApplication::processEvents();
    EXPECT_TRUE(preview->GetWidget()->grab().save(QString::fromStdString(ArtifactPath("preview-host-window.png"))));
    Click(preview->GetButton(CPrintPreviewWnd::kClose));
    EXPECT_EQ(document->GetPrintPreview(), nullptr);
    EXPECT_FALSE(document->IsPrinting());
}

TEST_F(PrintLive, ClosingTheDocumentOrLosingTheHostWhileAPreviewFetchesLines)
{
    const std::vector<std::string> model = Numbered(1500, "           MOVE %d TO TOTAL-%d.");
    ASSERT_TRUE(StartServer("preview-stop-", true, {{"/DEV/SRC/PAYROLL", Joined(model, 80), "language=2;reclen=80;format=f"}},
                            false, {"--delay-ms", "20"}));
    // The document closes while the preview is drawn: the window goes with it.
    TShownDocument shown = OpenShown("PAYROLL");
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    bool closed = false;
    Preview(document, [&] {
        CPrintManager* manager = document->GetPrintManager();
        if (!closed && manager && manager->GetNextLine() > 30) {
            closed = true;
            document->OnCloseDocument();
        }
    });
    EXPECT_TRUE(closed);
    PumpMessagesUntil([&] { return !fHostDocs.Alive(document); }, 5000);
    EXPECT_FALSE(fHostDocs.Alive(document));

    // Closing the preview while it waits for lines stops the fetch; a new preview starts.
    shown = OpenShown("PAYROLL");
    ASSERT_NE(shown.document, nullptr);
    document = shown.document;
    document->OnFilePrintPreview();
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return document->GetPrintManager() && document->GetPrintManager()->GetNextLine() > 70; }, 20000));
    Click(document->GetPrintPreview()->GetButton(CPrintPreviewWnd::kClose));
    EXPECT_FALSE(document->IsPrinting());
    EXPECT_EQ(document->GetPrintPreview(), nullptr);

    // The connection drops while the preview waits for lines: drawing stops with the pages it
    // has, and the window stays until it is closed.
    bool dropped = false;
    CPrintPreviewWnd* preview = Preview(document, [&] {
        CPrintManager* manager = document->GetPrintManager();
        if (!dropped && manager && manager->GetNextLine() > 150) {
            dropped = true;
            ::kill(fServer->pid, SIGKILL);
        }
    });
    EXPECT_TRUE(dropped);
    if (fHostDocs.Alive(document) && preview) {
        EXPECT_FALSE(document->IsPrinting());
        EXPECT_TRUE(preview->IsComplete());
        EXPECT_GE(preview->GetPageCount(), 2);
        EXPECT_LT(preview->GetPageCount(), 25);
        EXPECT_TRUE(preview->RenderPage(1, 300).valid(150, 150));
        Click(preview->GetButton(CPrintPreviewWnd::kClose));
        EXPECT_EQ(document->GetPrintPreview(), nullptr);
    }
}

// --- With no printer installed ----------------------------------------------------------------

// The print dialog as the program shows it, driven by a person: on a machine without a printer it
// offers a PDF file, proposed in the home folder after the document's name.
class NoPrinterLive : public PrintLive {
protected:
    void SetUp() override
    {
        PrintLive::SetUp();
        SetPrinterInstalledForTesting(0);
        const char* home = std::getenv("HOME");
        fSavedHome = home ? home : "";
        fHome = fFolder.Path() + "/home";
        ASSERT_EQ(std::system(("mkdir -p '" + fHome + "'").c_str()), 0);
        setenv("HOME", fHome.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("HOME", fSavedHome.c_str(), 1);
        SetPrinterInstalledForTesting(-1);
        PrintLive::TearDown();
    }
    void ChooseMenuItem(const char* title, const char* item) { conntest::ChooseMenuItem(fFrame, title, item); }
    // Answers the print dialog by showing it (the program's own dialog, not a stand-in) and,
    // once it is up, letting act use it with keys and clicks. Other requests are recorded and
    // answered OK. seen tells whether the dialog came up.
    void ShowPrintDialogTo(const std::function<void(QPrintDialog*)>& act, bool* seen)
    {
        *seen = false;
        fPrevious = SetModalResponder([this, act, seen](const TModalRequest& r) {
            fTexts.push_back(r.text.GetString());
            if (r.kind != TModalRequest::PrintDialog || !r.run)
                return IDOK;
            auto* poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout, [poll, act, seen] {
                auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
                if (!dialog || !dialog->isVisible())
                    return;
                poll->stop();
                poll->deleteLater();
                *seen = true;
                act(dialog);
            });
            poll->start(20);
            return r.run();
        });
    }
    void StopShowing() { SetModalResponder(fPrevious); }

    std::string fHome, fSavedHome;
    std::vector<std::string> fTexts;
    TModalResponder fPrevious;
};

// The printer choice and the file name of the dialog; null when the dialog has none.
QComboBox* PrinterChoice(QPrintDialog* dialog) { return dialog->findChild<QComboBox*>(QStringLiteral("printers")); }
QLineEdit* FileChoice(QPrintDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("filename")); }

TEST_F(NoPrinterLive, FilePrintOffersAPdfFileAndPrintsIntoTheOneChosen)
{
    CTarnvaleDoc* document = OpenLocal("short.txt", Joined(Numbered(5, "line %d (%d)")));
    ASSERT_NE(document, nullptr);
    fFrame->OnIdleUpdateCmdUI();
    ASSERT_EQ(fFrame->GetMenuBarId(), 3u);

    // File > Print..., and Print at once: the proposed file, in the home folder.
    std::string proposed;
    bool seen = false;
    ShowPrintDialogTo(
        [&](QPrintDialog* dialog) {
            QComboBox* printers = PrinterChoice(dialog);
            QLineEdit* file = FileChoice(dialog);
            if (!printers || !file || !file->isVisible() || !file->isEnabled()) {
                ADD_FAILURE() << "the dialog offers no file to print into";
                dialog->reject();
                return;
            }
            EXPECT_EQ(printers->currentText().toStdString(), "Print to File (PDF)");
            proposed = file->text().toStdString();
            QPushButton* print = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            QTest::mouseClick(print, Qt::LeftButton);
        },
        &seen);
    ChooseMenuItem("&File", "&Print...\tCtrl+P");
    ASSERT_TRUE(FinishPrint(document));
    StopShowing();
    ASSERT_TRUE(seen);
    EXPECT_EQ(proposed, fHome + "/short.txt.pdf");
    EXPECT_NE(PdfText(fHome + "/short.txt.pdf").find("line 5 (5)"), std::string::npos);

    // Ctrl+P, and another file typed over the proposed one.
    const std::string chosen = fFolder.Path() + "/chosen.pdf";
    ShowPrintDialogTo(
        [&](QPrintDialog* dialog) {
            QLineEdit* file = FileChoice(dialog);
            if (!file) {
                ADD_FAILURE() << "no file name";
                dialog->reject();
                return;
            }
            QTest::mouseClick(file, Qt::LeftButton);
            QTest::keyClick(file, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(file, QString::fromStdString(chosen));
            const QImage shot = dialog->grab().toImage();
            EXPECT_TRUE(shot.save(QString::fromStdString(ArtifactPath("print-dialog-no-printer.png"))));
            QTest::keyClick(file, Qt::Key_Return);
        },
        &seen);
    QApplication::setActiveWindow(fFrame->GetWidget());
    QTest::keyClick(fFrame->GetWidget(), Qt::Key_P, Qt::ControlModifier);
    PumpMessagesUntil([&] { return seen; }, 3000);
    ASSERT_TRUE(FinishPrint(document));
    StopShowing();
    ASSERT_TRUE(seen);
    EXPECT_NE(PdfText(chosen).find("line 1 (1)"), std::string::npos);
    EXPECT_EQ(fTexts.size(), 2u) << "only the two print dialogs came";
}

TEST_F(NoPrinterLive, AnEmptiedFileNameIsRefusedWithAMessage)
{
    CTarnvaleDoc* document = OpenLocal("empty.txt", Joined(Numbered(3, "line %d (%d)")));
    ASSERT_NE(document, nullptr);
    fBoxes.onBox = [](const TModalRequest& r) {
        if (r.kind == TModalRequest::PrintDialog) {
            EXPECT_FALSE(r.file->IsEmpty()) << "a file is proposed";
            r.file->Empty();
        }
    };
    document->OnFilePrint();
    EXPECT_TRUE(FinishPrint(document));
    ASSERT_EQ(fBoxes.texts.size(), 2u);
    EXPECT_EQ(fBoxes.texts[1], "No printer is installed: name a PDF file to print into.");
    EXPECT_FALSE(document->IsPrinting());
}

TEST_F(NoPrinterLive, PrintPreviewIsInTheFileMenu)
{
    CTarnvaleDoc* document = OpenLocal("seen.txt", Joined(Numbered(70, "SEEN %03d (%d)")));
    ASSERT_NE(document, nullptr);
    ChooseMenuItem("&File", "Print Previe&w");
    ASSERT_TRUE(FinishPrint(document));
    CPrintPreviewWnd* preview = document->GetPrintPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->IsComplete());
    EXPECT_EQ(preview->GetPageCount(), 2);
    EXPECT_TRUE(preview->GetWidget()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(preview->GetWidget()->grab().toImage().save(QString::fromStdString(ArtifactPath("preview-from-file-menu.png"))));
    Click(preview->GetButton(CPrintPreviewWnd::kClose));
    EXPECT_EQ(document->GetPrintPreview(), nullptr);
}

TEST(PrintManagerNames, ALongTitleIsShortenedInTheJobName)
{
    EXPECT_EQ(CPrintManager::JobNameFor("short title"), CString("short title"));
    EXPECT_EQ(CPrintManager::JobNameFor("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"),
              CString("ABCDEFGHIJKLMN...abcdefghijklmn"));
}

} // namespace
