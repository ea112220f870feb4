// The floors of the printed page, printed with Ctrl+P into a PDF file: margins that leave less
// than three inches still print lines three inches wide, a page asked to hold more lines than
// 4.8-point lines allow holds fewer, and a line wrapped over several rows starts a new page when
// too few rows are left for it.
#include "tests/viewtesthelp.h"

#include "app/apptesting.h"

#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "tests/pdftesthelp.h"
#include "view/printmgr.h"

#include <QPrinter>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

using namespace conntest;

namespace {

class PrintLayout : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedProfile = app.m_strProfileName;
        app.m_strProfileName = (fFolder.Path() + "/ZUBO.INI").c_str();
        fSavedLocal = app.fDocTemplates[1];
        app.fDocTemplates[1] = &fLocalTemplate;
        fSaved = {app.fPrintHeader,         app.fPrintLineNumbers,     app.fPrinterLinesPerPage, app.fWrapLongLines,
                  app.fPrinterTopMargin,    app.fPrinterLeftMargin,    app.fPrinterRightMargin,  app.fPrinterBottomMargin};
        app.fPrintHeader = 0;
        app.fPrintLineNumbers = 0;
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
        app.fPrintHeader = fSaved[0];
        app.fPrintLineNumbers = fSaved[1];
        app.fPrinterLinesPerPage = fSaved[2];
        app.fWrapLongLines = fSaved[3];
        app.fPrinterTopMargin = fSaved[4];
        app.fPrinterLeftMargin = fSaved[5];
        app.fPrinterRightMargin = fSaved[6];
        app.fPrinterBottomMargin = fSaved[7];
        TDocWindowTest::TearDown();
        app.m_strProfileName = fSavedProfile;
    }
    CTarnvaleDoc* OpenLocal(const std::string& name, const std::string& text)
    {
        const std::string path = fFolder.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        CTarnvaleDoc* document = fLocalTemplate.OpenDocumentFile(path.c_str(), 0, 0, FALSE, TRUE, FALSE);
        fFrame->OnIdleUpdateCmdUI();
        return document;
    }
    // Ctrl+P in the document's view, the print dialog answered with the PDF file; runs until the
    // print ends. watch runs at every turn while it goes on.
    bool PrintWithCtrlP(CTarnvaleDoc* document, const std::string& pdf, const std::function<void()>& watch)
    {
        std::remove(pdf.c_str());
        bool asked = false;
        fBoxes.onBox = [pdf, &asked](const TModalRequest& r) {
            if (r.kind == TModalRequest::PrintDialog) {
                *r.file = pdf.c_str();
                asked = true;
            }
        };
        POSITION pos = document->GetFirstViewPosition();
        CView* view = document->GetNextView(pos);
        if (!view || fFrame->GetMenuBarId() != 3)
            return false;
        QApplication::setActiveWindow(fFrame->GetWidget());
        view->GetWidget()->setFocus();
        QTest::keyClick(view->GetWidget(), Qt::Key_P, Qt::ControlModifier);
        CTarnvaleApp& app = GetTarnvaleApp();
        const bool done = PumpMessagesUntil(
            [&] {
                app.DispatchCommand();
                if (document->IsPrinting() && watch)
                    watch();
                return asked && !app.CommandsPending() && !document->IsPrinting();
            },
            30000);
        fBoxes.onBox = nullptr;
        return done;
    }
    // The text of each page.
    static std::vector<std::string> Pages(const std::string& pdf)
    {
        std::vector<std::string> pages;
        std::stringstream text(PdfText(pdf));
        std::string page;
        while (std::getline(text, page, '\f'))
            pages.push_back(page);
        if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos)
            pages.pop_back();
        return pages;
    }

    TTempFolder fFolder;
    CLocalDocTemplate fLocalTemplate;
    CTarnvaleDocTemplate* fSavedLocal = nullptr;
    CString fSavedProfile;
    std::vector<long> fSaved;
};

TEST_F(PrintLayout, NarrowMarginsStillPrintThreeInchLinesAndLinesNeverGetBelowFourPointEight)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    // Four inches of margin on each side of the page leave half an inch across; three and a half
    // above and below leave four inches or so, where 120 lines would be 2.4 points each.
    app.fPrinterLeftMargin = app.fPrinterRightMargin = 4 * 7200;
    app.fPrinterTopMargin = app.fPrinterBottomMargin = 3 * 7200 + 3600;
    app.fPrinterLinesPerPage = 120;
    CTarnvaleDoc* document = OpenLocal("floors.txt", Joined(Numbered(100, "FLOOR %02d of the page floors test")));
    ASSERT_NE(document, nullptr);
    const std::string pdf = ArtifactPath("print-layout-floors.pdf");
    RECT area{};
    int lineHeight = 0;
    long linesPerPage = 0;
    ASSERT_TRUE(PrintWithCtrlP(document, pdf, [&] {
        if (CPrintManager* manager = document->GetPrintManager()) {
            area = manager->GetTextArea();
            lineHeight = manager->GetLineHeight();
            linesPerPage = manager->GetLinesPerPage();
        }
    }));
    ASSERT_GT(lineHeight, 0);
    const double perInch = QPrinter(QPrinter::HighResolution).resolution();
    EXPECT_NEAR((area.right - area.left) / perInch, 3.0, 2.0 / perInch) << "three inches across";
    EXPECT_NEAR(lineHeight * 7200.0 / perInch, 480.0, 7200.0 / perInch) << "4.8 points a line";
    EXPECT_EQ(linesPerPage, (area.bottom - area.top) / lineHeight);
    ASSERT_GT(linesPerPage, 40);
    ASSERT_LT(linesPerPage, 100);
    const int pageCount = static_cast<int>((100 + linesPerPage - 1) / linesPerPage);
    EXPECT_EQ(PdfPageCount(pdf), pageCount);
    const std::vector<std::string> pages = Pages(pdf);
    ASSERT_EQ(pages.size(), static_cast<size_t>(pageCount));
    char last[40], next[40];
    std::snprintf(last, sizeof last, "FLOOR %02ld ", linesPerPage - 1);
    std::snprintf(next, sizeof next, "FLOOR %02ld ", linesPerPage);
    EXPECT_NE(pages[0].find(last), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find(next), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find(next), std::string::npos) << pages[1];
    EXPECT_EQ(fBoxes.texts.size(), 1u) << "only the print dialog";
}

// Forty lines a page (the fewest the page setup takes) with wrapping on: a line that needs three continuation rows goes to a new page
// when two rows are left; with three left it starts where it is. With one row left any wrapped
// line goes to the next page; with two left one with a single continuation row stays.
TEST_F(PrintLayout, AWrappedLineStartsANewPageWhenTooFewRowsAreLeft)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    app.fPrinterLinesPerPage = 40;
    app.fWrapLongLines = 1;
    // The columns of the first row and of a continuation row, from a printed line without blanks
    // (cut at exactly the row's width).
    CTarnvaleDoc* probe = OpenLocal("probe.txt", std::string(600, 'q') + "\n");
    ASSERT_NE(probe, nullptr);
    const std::string probePdf = ArtifactPath("print-layout-probe.pdf");
    ASSERT_TRUE(PrintWithCtrlP(probe, probePdf, {}));
    probe->OnCloseDocument();
    std::vector<size_t> rows;
    {
        std::stringstream text(PdfText(probePdf));
        for (std::string line; std::getline(text, line);)
            if (line.find('q') != std::string::npos)
                rows.push_back(static_cast<size_t>(std::count(line.begin(), line.end(), 'q')));
    }
    ASSERT_GE(rows.size(), 3u);
    const size_t first = rows[0], continuation = rows[1];
    ASSERT_EQ(continuation + 4, first) << "continuation rows are indented by four columns";

    struct Case {
        int before;       // short lines before the long one
        int rows;         // the long line's rows
        bool newPage;     // the long line begins page 2
    } cases[] = {{38, 4, true}, {37, 4, false}, {39, 2, true}, {38, 2, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("after " + std::to_string(c.before) + " lines, " + std::to_string(c.rows) + " rows");
        std::vector<std::string> lines = Numbered(c.before, "SHORT%d");
        lines.push_back(std::string(first + continuation * static_cast<size_t>(c.rows - 1), 'w'));
        lines.push_back("AFTERLINE");
        CTarnvaleDoc* document = OpenLocal("wrap" + std::to_string(n) + ".txt", Joined(lines));
        ASSERT_NE(document, nullptr);
        const std::string pdf = ArtifactPath(("print-layout-wrap" + std::to_string(n++) + ".pdf").c_str());
        long perPage = 0;
        ASSERT_TRUE(PrintWithCtrlP(document, pdf, [&] {
            if (CPrintManager* manager = document->GetPrintManager())
                perPage = manager->GetLinesPerPage();
        }));
        const std::vector<std::string> pages = Pages(pdf);
        ASSERT_EQ(pages.size(), 2u) << PdfText(pdf);
        if (perPage) {
            EXPECT_EQ(perPage, 40);
        }
        EXPECT_NE(pages[0].find("SHORT" + std::to_string(c.before - 1)), std::string::npos);
        EXPECT_EQ(pages[0].find("www") != std::string::npos, !c.newPage) << pages[0];
        size_t printed = 0;
        for (const std::string& page : pages)
            printed += static_cast<size_t>(std::count(page.begin(), page.end(), 'w'));
        EXPECT_EQ(printed, lines[static_cast<size_t>(c.before)].size()) << "every character printed once";
        EXPECT_NE(pages[1].find("AFTERLINE"), std::string::npos);
        document->OnCloseDocument();
    }
}

} // namespace
