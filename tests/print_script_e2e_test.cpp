// Printing from a script on the default printer (a PDF file here): PrintOnLocal on a local file
// longer than one printing step returns once the print has ended, so that a Close right after it
// leaves the whole file printed; a print that cannot start, or that meets another print of the
// document, is the script's error. And the printer's end-of-document report: a print the user
// cancelled is not reported, any other failure is.
#include "tests/pdftesthelp.h"
#include "tests/viewtesthelp.h"

#include "app/apptesting.h"
#include "app/tarnvaleapp.h"
#include "documents/doctmpl.h"
#include "platform/ui/cprint.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptpanel.h"
#include "view/printmgr.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace conntest;

namespace {

class ScriptPrintLive : public TDocWindowTest {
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
        app.fPrintLineNumbers = 0;
        app.fPrinterLinesPerPage = 60;
        app.fWrapLongLines = 0;
        // Each print on the default printer goes into a PDF file of its own.
        SetDefaultPrinterForTesting([this]() -> CString {
            fPrints.push_back(fPrinterFolder + "/print-" + std::to_string(fPrints.size() + 1) + ".pdf");
            return fPrints.back().c_str();
        });
        // The scripts' Application object and their manager, as start-up makes them.
        fApplication = new CAppProxyObject(&app);
        ASSERT_TRUE(fApplication->InitTables());
        fPreviousManager = gScriptManager;
        fManager = new CScriptManager(fApplication);
        gScriptManager = fManager;
    }
    void TearDown() override
    {
        if (fManager->Running())
            fManager->AbortScript();
        gScriptManager = fPreviousManager;
        delete fManager;
        fApplication->Release();
        SetDefaultPrinterForTesting(nullptr);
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
    // Runs the script as the idle passes do (a pass resumes it once no command is queued) until it
    // ends; its WRITELOG lines.
    std::vector<std::string> RunScript(const std::string& text)
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        CMemoryScriptLineSource source(text.c_str());
        auto script = std::make_unique<CScript>();
        if (script->CompileFromLineSource(nullptr, &source).Error()) {
            ADD_FAILURE() << "the script does not compile";
            return {};
        }
        script->Initialize();
        app.RunTransientScript(script.get());
        const bool ended = PumpMessagesUntil(
            [&] {
                app.DispatchCommand();
                if (!app.CommandsPending())
                    app.ResumeScript();
                return !fManager->Running();
            },
            30000);
        EXPECT_TRUE(ended);
        if (!ended)
            fManager->AbortScript();
        std::vector<std::string> lines;
        CLogger& log = fManager->GetControlPanel()->GetLogger();
        for (long i = 0; i < log.GetLineCount(); ++i)
            lines.push_back(log.GetLine(i).str());
        return lines;
    }
    // The lines of the PDF file that hold "row", blanks at either end taken off.
    static std::vector<std::string> PrintedRows(const std::string& pdf)
    {
        std::vector<std::string> rows;
        std::istringstream text(PdfText(pdf));
        std::string line;
        while (std::getline(text, line)) {
            if (line.find("row") == std::string::npos)
                continue;
            const size_t start = line.find_first_not_of(" \f");
            const size_t end = line.find_last_not_of(' ');
            rows.push_back(line.substr(start, end - start + 1));
        }
        return rows;
    }
    static std::vector<std::string> Rows(int from, int to)
    {
        std::vector<std::string> rows;
        char text[64];
        for (int i = from; i <= to; ++i) {
            std::snprintf(text, sizeof text, "row %02d of the long file", i);
            rows.emplace_back(text);
        }
        return rows;
    }

    TTempFolder fFolder;
    std::string fPrinterFolder = fFolder.Path();
    std::vector<std::string> fPrints;
    CString fSavedProfile;
    CLocalDocTemplate fLocalTemplate;
    CTarnvaleDocTemplate* fSavedLocal = nullptr;
    std::array<long, 4> fSavedDefaults{};
    CAppProxyObject* fApplication = nullptr;
    CScriptManager* fManager = nullptr;
    CScriptManager* fPreviousManager = nullptr;
};

constexpr const char* kShowError = "SUB show(e)\n  WRITELOG e.ErrorNumber, \" \", e.MessageText;\nENDSUB\n";

// Sixty lines take six printing steps: the script goes on after each print has ended, so the
// second print and the Close wait for the first, and every line is in its file.
TEST_F(ScriptPrintLive, PrintOnLocalOfALongLocalFileReturnsOnceEveryLineIsPrinted)
{
    CTarnvaleDoc* document = OpenLocal("long.txt", Joined(Rows(1, 60)));
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->GetLineCount(), 60);
    const std::vector<std::string> log = RunScript("d = YARLO.activefile;\n"
                                                   "x = d.PrintOnLocal();\n"
                                                   "y = d.PrintOnLocal(StartLine: 58);\n"
                                                   "z = d.Close();\n"
                                                   "WRITELOG x, \" \", y, \" \", z;\n");
    EXPECT_EQ(log, std::vector<std::string>{"1 1 1"});
    EXPECT_EQ(fLocalTemplate.GetDocumentCount(), 0);
    ASSERT_EQ(fPrints.size(), 2u);
    EXPECT_EQ(PrintedRows(fPrints[0]), Rows(1, 60));
    EXPECT_EQ(PrintedRows(fPrints[1]), Rows(58, 60));
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

// A print that cannot start (the printer's file cannot be made) is the script's error, which it can
// recover from; so is a print of a document that is being printed already (here the user's own
// print from File > Print), which goes on to its end.
TEST_F(ScriptPrintLive, APrintThatCannotStartIsTheScriptsError)
{
    CTarnvaleDoc* document = OpenLocal("long.txt", Joined(Rows(1, 60)));
    ASSERT_NE(document, nullptr);
    const std::string script = std::string(kShowError) +
                                "d = YARLO.activefile;\n"
                                "TRY\n  x = d.PrintOnLocal();\n  WRITELOG \"printed \", x;\n"
                                "RECOVER (e)\n  CALL show(e)\nENDTRY\n";

    fPrinterFolder = fFolder.Path() + "/no/such/folder";
    std::vector<std::string> log = RunScript(script);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("213 ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("The print could not be started."), std::string::npos) << log[0];
    EXPECT_FALSE(document->IsPrinting());

    // The user prints the document; the script's print meanwhile is refused.
    fPrinterFolder = fFolder.Path();
    const std::string users = fFolder.Path() + "/users-print.pdf";
    fBoxes.onBox = [users](const TModalRequest& r) {
        if (r.kind == TModalRequest::PrintDialog)
            *r.file = users.c_str();
    };
    document->OnFilePrint();
    ASSERT_TRUE(PumpMessagesUntil([&] { GetTarnvaleApp().DispatchCommand(); return document->IsPrinting() != FALSE; }, 5000));
    fBoxes.onBox = nullptr;
    log = RunScript(script);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("213 ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("The document is being printed"), std::string::npos) << log[0];
    ASSERT_TRUE(PumpMessagesUntil([&] { return !document->IsPrinting(); }, 30000));
    EXPECT_EQ(PrintedRows(users), Rows(1, 60));
}

// A print whose printer fails partway (a PDF file on a full disk: its writes fail, and the next
// page cannot start) is the script's error, naming the page and the printer's report; no file is
// left that would pass for the print, nobody is shown a box meanwhile, and the next print, onto a
// disk with room, prints every line.
TEST_F(ScriptPrintLive, APrintThatStopsAtAPageIsTheScriptsErrorAndLeavesNoFile)
{
    CTarnvaleDoc* document = OpenLocal("long.txt", Joined(Rows(1, 99)) + Joined(Rows(1, 99)) + Joined(Rows(1, 99)));
    ASSERT_NE(document, nullptr);
    const std::string full = fFolder.Path() + "/full.pdf";
    SetDefaultPrinterForTesting([&]() -> CString {
        fPrints.push_back(full);
        std::remove(full.c_str());
        EXPECT_EQ(::symlink("/dev/full", full.c_str()), 0);
        return full.c_str();
    });
    const std::string script = std::string(kShowError) +
                               "d = YARLO.activefile;\n"
                               "TRY\n  x = d.PrintOnLocal();\n  WRITELOG \"printed \", x;\n"
                               "RECOVER (e)\n  CALL show(e)\nENDTRY\n";
    std::vector<std::string> log = RunScript(script);
    ASSERT_EQ(log.size(), 1u);
    const std::regex stopped("213 Not every page of " + fFolder.Path() +
                             "/long.txt was printed: the print stopped at page ([2-5])\\. Unable to start printing a "
                             "page\\. Generic Windows printer error \\(print error number 1\\)\\.");
    EXPECT_TRUE(std::regex_match(log[0], stopped)) << log[0];
    EXPECT_FALSE(document->IsPrinting());
    struct stat left {};
    EXPECT_NE(::lstat(full.c_str(), &left), 0) << "the failed print's file is gone";
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();

    SetDefaultPrinterForTesting([this]() -> CString {
        fPrints.push_back(fPrinterFolder + "/print-again.pdf");
        return fPrints.back().c_str();
    });
    log = RunScript(script);
    EXPECT_EQ(log, std::vector<std::string>{"printed 1"});
    std::vector<std::string> rows;
    for (int copy = 0; copy < 3; ++copy)
        for (const std::string& row : Rows(1, 99))
            rows.push_back(row);
    EXPECT_EQ(PrintedRows(fPrints.back()), rows);
}

// The printer's end-of-document result: a negative one is reported with its text, except -3,
// the user's own cancelling of the print.
TEST_F(ScriptPrintLive, EndOfDocumentFailuresAreReportedButTheUsersCancelIsNot)
{
    class TEndDocResult : public CPrinterDC {
    public:
        explicit TEndDocResult(int result) : CPrinterDC(static_cast<QPrinter*>(nullptr)), fResult(result) {}
        int EndDoc() override { return fResult; }

    private:
        int fResult;
    };
    const struct {
        int result;
        const char* report;   // "" for none
    } cases[] = {
        {1, ""},
        {-3, ""},
        {-1, "Unable to finish printing a document. Generic Windows printer error (print error number 1)."},
        {-4, "Unable to finish printing a document. Out of disc space for spooling (print error number 4)."},
        {-9, "Unable to finish printing a document. Windows reported printer error# -9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        fBoxes.texts.clear();
        TEndDocResult dc(c.result);
        CDCErrorReport report(&dc);
        EXPECT_EQ(report.EndDoc(), c.result);
        if (*c.report)
            EXPECT_EQ(fBoxes.texts, std::vector<std::string>{c.report});
        else
            EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
    }
}

} // namespace

