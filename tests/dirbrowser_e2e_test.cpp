// The directory browser of a live connection against the stand-in host server, in HP-UX and MPE
// modes: listing, sorting, filtering, descending and opening a file, driven the way the user
// does it, with the window grabbed to a picture.
#include "host/hostdfixture.h"

#include "documents/cmdqueue.h"
#include "host/connlist.h"
#include "host/drectory.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace conntest;

namespace {

class DirectoryBrowserLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        CTarnvaleApp& app = GetTarnvaleApp();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fTemplate = fHostDocs.Install();
        fSavedPort = app.fServerPort;
        fSavedStarted = app.fInstanceStarted;
        app.fInstanceStarted = TRUE;
        QObject::connect(&fTicker, &QTimer::timeout, [] {});
        fTicker.start(20);
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            if (r.kind != TModalRequest::Dialog || !r.run) {
                fBoxes.push_back(r.text.GetString());
                return IDOK;
            }
            QTimer ticker;
            int ticks = 0;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                if (++ticks > 750 && r.dialog)
                    r.dialog->ClickDlgItem(IDCANCEL);
            });
            ticker.start(20);
            int result = r.run();
            ticker.stop();
            return result;
        });
    }
    void TearDown() override
    {
        fTicker.stop();
        CTarnvaleApp& app = GetTarnvaleApp();
        app.CommandQueue().AbortCurrent(nullptr);
        app.FlushPendingCommands(nullptr);
        fHostDocs.Restore();
        if (fDemo) {
            GetConnTemplateList().Remove(fDemo);
            delete fDemo;
        }
        app.fServerPort = fSavedPort;
        app.fInstanceStarted = fSavedStarted;
        SetModalResponder(fPrevious);
        ResetApplication();
        WSACleanup();
    }

    // Starts the server with the files, logs in through the application by opening the first
    // file, and returns the live connection.
    CKServerConnection* Start(bool mpe, const std::vector<TServedFile>& files, const char* first)
    {
        fServer = std::make_unique<THostd>(mpe ? "dirbrowser-mpe-" : "dirbrowser-hpux-");
        fServer->ServeAnn(mpe);
        for (const TServedFile& f : files) {
            for (size_t slash = f.path.find('/', 1); slash != std::string::npos; slash = f.path.find('/', slash + 1))
                fServer->MakeFolders({f.path.substr(0, slash)});
            fServer->AddFile(f.path, f.content, f.attributes);
        }
        if (!fServer->Launch({mpe ? "--mpe" : "--hpux"}))
            return nullptr;
        CTarnvaleApp& app = GetTarnvaleApp();
        app.fServerPort = static_cast<WORD>(fServer->port);
        auto* demo = new CConnectionTemplate;
        demo->fName = "Demo";
        demo->fHostName = "127.0.0.1";
        demo->fType = mpe ? kTemplateTypeMPEDirect : kTemplateTypeHPUX;
        demo->fLogon = mpe ? "ANN.DEV,SRC" : "ann";
        demo->fPasswords = mpe ? "secret,," : "secret";
        GetConnTemplateList().Append(demo);
        fDemo = demo;
        if (!app.TryToOpenFullyQualifiedFilename(CString("demo:") + first))
            return nullptr;
        PumpMessagesUntil(
            [&] {
                CTarnvaleDoc* d = fHostDocs.OnlyDocument();
                return d && d->GetDocState() == kdsOpenOnRemote;
            },
            10000);
        return app.FindConnection("demo");
    }

    std::vector<CTarnvaleDoc*> Documents() const
    {
        std::vector<CTarnvaleDoc*> documents;
        for (POSITION pos = fTemplate->GetFirstDocPosition(); pos;)
            documents.push_back(fTemplate->GetNextDoc(pos));
        return documents;
    }
    static bool WaitForListing(CDirectoryDialog* browser)
    {
        return PumpMessagesUntil([&] { return !browser->IsTalking(); }, 10000);
    }
    static std::vector<std::string> Rows(CDirectoryDialog* browser)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < browser->ListGetCount(IDC_DIR_LIST); ++i) {
            stRemoteDirectoryEntry* entry = browser->GetRowEntry(i);
            rows.emplace_back(entry ? entry->name : "..");
        }
        return rows;
    }
    static int RowOf(CDirectoryDialog* browser, const std::string& name)
    {
        std::vector<std::string> rows = Rows(browser);
        auto at = std::find(rows.begin(), rows.end(), name);
        return at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
    }
    static void Grab(CDirectoryDialog* browser, const char* file)
    {
        QWidget* widget = browser->GetWidget();
        ASSERT_NE(widget, nullptr);
        // Kept with the build as an artifact to look at.
        const char* build = std::getenv("TARNVALE_BINARY_DIR");
        std::string path = std::string(build ? build : ".") + "/" + file;
        EXPECT_TRUE(widget->grab().save(QString::fromStdString(path))) << path;
    }

    QTimer fTicker;
    std::unique_ptr<THostd> fServer;
    CConnectionTemplate* fDemo = nullptr;
    TRemoteTemplateSwap fHostDocs;
    CRemoteDocTemplate* fTemplate = nullptr;
    WORD fSavedPort = 0;
    BOOL fSavedStarted = FALSE;
    TModalResponder fPrevious;
    std::vector<std::string> fBoxes;
};

TEST_F(DirectoryBrowserLive, HpuxListsSortsFiltersDescendsAndOpensAFile)
{
    CKServerConnection* c = Start(false,
                                  {{"/home/ann/a.txt", Lines(3), ""},
                                   {"/home/ann/b.txt", Lines(30), ""},
                                   {"/home/ann/c.log", Lines(10), ""},
                                   {"/home/ann/sub/d.txt", "inside\n", ""},
                                   {std::string("/home/ann/odd\x01\xe9name"), "x\n", ""}},
                                  "/home/ann/a.txt");
    ASSERT_NE(c, nullptr) << (fBoxes.empty() ? "" : fBoxes.back());
    c->OpenDirectoryWindow("", "");
    auto* browser = dynamic_cast<CDirectoryDialog*>(c->GetDirectoryBrowser());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitForListing(browser));
    EXPECT_EQ(browser->GetCurrentPath(), CString("/home/ann/"));
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_PATH), CString("/home/ann/"));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "sub", "a.txt", "b.txt", "c.log", "odd\x01\xe9name"}));
    EXPECT_TRUE(browser->IsDlgItemEnabled(IDC_DIR_PRINT));
    EXPECT_TRUE(browser->IsWindowVisible());
    Grab(browser, "dirbrowser-hpux.png");

    // Largest first, directories still first.
    browser->SendMessage(WM_COMMAND, ID_DIR_SORT_SIZE);
    browser->SendMessage(WM_COMMAND, ID_DIR_SORT_DESCENDING);
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "sub", "b.txt", "c.log", "a.txt", "odd\x01\xe9name"}));
    browser->SendMessage(WM_COMMAND, ID_DIR_SORT_NAME);
    browser->SendMessage(WM_COMMAND, ID_DIR_SORT_ASCENDING);

    // A wildcard and Directory with no file name refresh with the wildcard; Refresh drops it.
    browser->TypeDlgItemText(IDC_DIR_WILDCARD, "*.txt");
    EXPECT_TRUE(browser->IsDlgItemEnabled(IDC_DIR_DIRECTORY));
    browser->ClickDlgItem(IDC_DIR_DIRECTORY);
    ASSERT_TRUE(WaitForListing(browser));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "a.txt", "b.txt"}));
    browser->ClickDlgItem(IDC_DIR_REFRESH);
    ASSERT_TRUE(WaitForListing(browser));
    EXPECT_EQ(Rows(browser).size(), 6u);

    // Selecting puts the name into the file-name box.
    browser->ChooseDlgItem(IDC_DIR_LIST, RowOf(browser, "b.txt"));
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_FILENAME), CString("./b.txt"));
    browser->ChooseDlgItem(IDC_DIR_LIST, 0);
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_FILENAME), CString("../"));

    // Down into sub, then open d.txt with a double click.
    browser->DoubleClickDlgItem(IDC_DIR_LIST, RowOf(browser, "sub"));
    ASSERT_TRUE(WaitForListing(browser));
    EXPECT_EQ(browser->GetCurrentPath(), CString("/home/ann/sub/"));
    EXPECT_EQ(c->GetCWD(), CString("/home/ann/sub/"));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "d.txt"}));
    browser->DoubleClickDlgItem(IDC_DIR_LIST, 1);
    EXPECT_FALSE(browser->IsWindowVisible());
    CTarnvaleDoc* opened = nullptr;
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            for (CTarnvaleDoc* d : Documents())
                if (d->GetActualFilename() == "/home/ann/sub/d.txt" && d->GetLineReference(0))
                    opened = d;
            return opened != nullptr;
        },
        10000));
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();

    // Back up again: ".." from two levels.
    c->ShowBrowser();
    browser->DoubleClickDlgItem(IDC_DIR_LIST, 0);
    ASSERT_TRUE(WaitForListing(browser));
    EXPECT_EQ(browser->GetCurrentPath(), CString("/home/ann/"));
}

TEST_F(DirectoryBrowserLive, MpeGroupShowsGroupAccountAndPlainFileNames)
{
    CKServerConnection* c = Start(true,
                                  {{"/DEV/SRC/PROG1", Lines(5), "code=1052;reclen=80;format=f"},
                                   {"/DEV/SRC/NOTES", Lines(2), ""},
                                   {"/DEV/PUB/OTHER", Lines(2), ""}},
                                  "NOTES");
    ASSERT_NE(c, nullptr) << (fBoxes.empty() ? "" : fBoxes.back());
    c->OpenDirectoryWindow("", "");
    auto* browser = dynamic_cast<CDirectoryDialog*>(c->GetDirectoryBrowser());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitForListing(browser));
    EXPECT_TRUE(browser->IsMPEGroup());
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_PATH), CString("SRC.DEV"));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "NOTES", "PROG1"}));
    browser->ChooseDlgItem(IDC_DIR_LIST, 2);
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_FILENAME), CString("PROG1"));
    Grab(browser, "dirbrowser-mpe.png");

    // The account's groups, then down into PUB.
    browser->DoubleClickDlgItem(IDC_DIR_LIST, 0);
    ASSERT_TRUE(WaitForListing(browser));
    EXPECT_EQ(browser->GetCurrentPath(), CString("/DEV/"));
    EXPECT_FALSE(browser->IsMPEGroup());
    std::vector<std::string> groups = Rows(browser);
    EXPECT_NE(std::find(groups.begin(), groups.end(), "PUB"), groups.end());
    browser->DoubleClickDlgItem(IDC_DIR_LIST, RowOf(browser, "PUB"));
    ASSERT_TRUE(WaitForListing(browser));
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_PATH), CString("PUB.DEV"));
    browser->DoubleClickDlgItem(IDC_DIR_LIST, RowOf(browser, "OTHER"));
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            for (CTarnvaleDoc* d : Documents())
                if (d->GetLineReference(0) && d->GetLineCount() == 2 && d != Documents().front())
                    return true;
            return Documents().size() >= 2;
        },
        10000));
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

} // namespace
