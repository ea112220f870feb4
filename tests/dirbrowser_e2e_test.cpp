// The directory browser of a live connection against the stand-in host server, in HP-UX and MPE
// modes: listing, sorting, filtering, descending and opening a file, driven the way the user
// does it, with the window grabbed to a picture.
#include "tests/hostlivetest.h"
#include "tests/pdftesthelp.h"

#include "documents/cmdqueue.h"
#include "host/connlist.h"
#include "host/drectory.h"
#include "host/hostsaveas.h"
#include "host/newremote.h"

#include "platform/ui/dlgtesthelp.h"
#include "app/mainfrm.h"
#include "documents/winplace.h"
#include "platform/ui/screens.h"

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>

using namespace conntest;

namespace {

class DirectoryBrowserLive : public THostLiveTest {
protected:
    // Starts the server with the files, logs in through the application by opening the first
    // file, and returns the live connection.
    CKServerConnection* Start(bool mpe, const std::vector<TServedFile>& files, const char* first)
    {
        return StartLive(mpe, files, first);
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
    static void Grab(CDirectoryDialog* browser, const char* file) { GrabDialog(*browser, file); }
    // Opens the browser of the connection and waits for its listing.
    static CDirectoryDialog* Browse(CKServerConnection* c)
    {
        c->OpenDirectoryWindow("", "");
        auto* browser = dynamic_cast<CDirectoryDialog*>(c->GetDirectoryBrowser());
        return browser && WaitForListing(browser) ? browser : nullptr;
    }
    static QListWidget* List(CDirectoryDialog* browser)
    {
        return qobject_cast<QListWidget*>(browser->GetDlgItem(IDC_DIR_LIST)->GetWidget());
    }
    // A press and release (or a double click) of the left button at a point of a widget.
    static void Click(QWidget* widget, QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier, bool twice = false)
    {
        const QPointF local(at);
        const QPointF global(widget->mapToGlobal(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, keys);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, keys);
        QApplication::sendEvent(widget, &release);
        if (twice) {
            QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, keys);
            QApplication::sendEvent(widget, &dbl);
            QApplication::sendEvent(widget, &release);
        }
    }
    // Clicks a row of the list, with Ctrl to add it to the selection.
    static void ClickRow(CDirectoryDialog* browser, int row, bool add)
    {
        QListWidget* list = List(browser);
        list->scrollToItem(list->item(row));
        Click(list->viewport(), list->visualItemRect(list->item(row)).center(),
              add ? Qt::ControlModifier : Qt::NoModifier);
    }
    // Clicks the column title over a column start (window coordinates of the title bar).
    static void ClickTitle(CDirectoryDialog* browser, int x, bool twice)
    {
        const CRect bar = browser->GetListboxTitleRect();
        QWidget* titles = browser->GetWidget()->childAt(bar.left + x, bar.top + 8);
        ASSERT_NE(titles, nullptr);
        Click(titles, QPoint(x, 8), Qt::NoModifier, twice);
        PumpMessagesUntil([] { return false; }, 50);
    }
    // Answers the print dialog with a PDF file in the artifacts folder.
    void PrintInto(const std::string& pdf)
    {
        std::remove(pdf.c_str());
        fAnswer = [pdf](const TModalRequest& r, int* answer) {
            if (r.kind != TModalRequest::PrintDialog)
                return false;
            *r.file = pdf.c_str();
            *answer = IDOK;
            return true;
        };
    }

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

    // A wildcard and Directory with no file name refresh with the wildcard, which the host
    // applies to every name, folders too; Refresh drops it and the folders come back.
    struct TWildcardCase
    {
        const char* wildcard;
        std::vector<std::string> rows;
    } wildcards[] = {
        {"*.txt", {"..", "a.txt", "b.txt"}},
        {"?.log", {"..", "c.log"}},
        {"@.TXT", {".."}},   // an HP-UX host tells case apart
        {"s@", {"..", "sub"}},
        {"nothing", {".."}},
    };
    for (const TWildcardCase& w : wildcards) {
        browser->TypeDlgItemText(IDC_DIR_WILDCARD, w.wildcard);
        EXPECT_TRUE(browser->IsDlgItemEnabled(IDC_DIR_DIRECTORY));
        browser->ClickDlgItem(IDC_DIR_DIRECTORY);
        ASSERT_TRUE(WaitForListing(browser));
        EXPECT_EQ(Rows(browser), w.rows) << w.wildcard;
    }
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

TEST_F(DirectoryBrowserLive, TitlesShowTheSortColumnAndChooseTheOrder)
{
    CKServerConnection* c = Start(false,
                                  {{"/home/ann/a.txt", Lines(3), ""},
                                   {"/home/ann/big.txt", Lines(300), ""},
                                   {"/home/ann/mid.txt", Lines(30), ""},
                                   {"/home/ann/sub/d.txt", "inside\n", ""}},
                                  "/home/ann/a.txt");
    ASSERT_NE(c, nullptr) << (fBoxes.empty() ? "" : fBoxes.back());
    CDirectoryDialog* browser = Browse(c);
    ASSERT_NE(browser, nullptr);
    ASSERT_GT(browser->GetTypeColumn(), 40);
    EXPECT_LT(browser->GetTypeColumn(), browser->GetDateColumn());
    EXPECT_LT(browser->GetDateColumn(), browser->GetTimeColumn());
    EXPECT_LT(browser->GetTimeColumn(), browser->GetSizeColumn());

    // A click on the Size title sorts ascending by size, a double click descending; directories
    // stay first either way.
    ClickTitle(browser, browser->GetSizeColumn() + 10, false);
    EXPECT_EQ(browser->GetSortKind(), 3);
    EXPECT_EQ(browser->GetSortDirection(), 1);
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "sub", "a.txt", "mid.txt", "big.txt"}));
    ClickTitle(browser, browser->GetSizeColumn() + 10, true);
    EXPECT_EQ(browser->GetSortDirection(), 2);
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "sub", "big.txt", "mid.txt", "a.txt"}));

    // The pressed (current) title cell is grey 192, the others the lighter row grey; rows are
    // filled cell by cell with a one-pixel gap before each column.
    GrabDialog(*browser, "dirbrowser-titles.png");
    QImage shot = browser->GetWidget()->grab().toImage();
    const CRect bar = browser->GetListboxTitleRect();
    const int y = bar.top + 10;
    EXPECT_EQ(shot.pixel(bar.left + browser->GetSizeColumn() + 3, bar.top + 3), qRgb(192, 192, 192));
    EXPECT_EQ(shot.pixel(bar.left + 5, y), qRgb(224, 224, 224));
    QListWidget* list = List(browser);
    const QRect row = list->visualItemRect(list->item(2));
    const QPoint origin = list->viewport()->mapTo(browser->GetWidget(), row.topLeft());
    EXPECT_EQ(shot.pixel(origin.x() + browser->GetDateColumn() - 1, origin.y() + 4), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(origin.x() + browser->GetDateColumn() + 1, origin.y() + 4), qRgb(224, 224, 224));

    // The sort-direction arrow turns the order round.
    const CRect arrow = browser->GetSortIndicatorRect();
    QWidget* indicator = browser->GetWidget()->childAt(arrow.left + 8, arrow.top + 8);
    ASSERT_NE(indicator, nullptr);
    Click(indicator, QPoint(8, 8));
    ASSERT_TRUE(PumpMessagesUntil([&] { return browser->GetSortDirection() == 1; }, 2000));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "sub", "a.txt", "mid.txt", "big.txt"}));

    // On a display of 8 bits a pixel every cell is grey 192.
    browser->SetColorDepthForTesting(8);
    list->viewport()->repaint();
    QImage grey = browser->GetWidget()->grab().toImage();
    EXPECT_EQ(grey.pixel(origin.x() + browser->GetDateColumn() + 1, origin.y() + 4), qRgb(192, 192, 192));
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

TEST_F(DirectoryBrowserLive, SeveralFilesAreSelectedAndOpenedTogether)
{
    std::vector<TServedFile> files = {{"/home/ann/sub/d.txt", "inside\n", ""}};
    for (int i = 0; i < 12; ++i)
        files.push_back({"/home/ann/f" + std::to_string(10 + i) + ".txt", Lines(2 + i), ""});
    CKServerConnection* c = Start(false, files, "/home/ann/f10.txt");
    ASSERT_NE(c, nullptr) << (fBoxes.empty() ? "" : fBoxes.back());
    CDirectoryDialog* browser = Browse(c);
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(Rows(browser).size(), 14u);

    // Three files: the count shows in the file-name box.
    ClickRow(browser, RowOf(browser, "f11.txt"), false);
    ClickRow(browser, RowOf(browser, "f12.txt"), true);
    ClickRow(browser, RowOf(browser, "f13.txt"), true);
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_FILENAME), CString("(3 files selected)"));
    GrabDialog(*browser, "dirbrowser-selection.png");

    // A directory among them stays selected alone.
    ClickRow(browser, RowOf(browser, "sub"), true);
    EXPECT_EQ(browser->GetSelectedRows(), std::vector<int>{RowOf(browser, "sub")});
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_FILENAME), CString("./sub"));

    // Eleven files are too many.
    ClickRow(browser, RowOf(browser, "f10.txt"), false);
    for (int i = 11; i <= 20; ++i)
        ClickRow(browser, RowOf(browser, "f" + std::to_string(i) + ".txt"), true);
    ASSERT_FALSE(fBoxes.empty());
    EXPECT_EQ(fBoxes.back(), "Select no more than 9 files to open.");
    fBoxes.clear();
    browser->ClickDlgItem(IDC_DIR_OPEN);
    EXPECT_TRUE(browser->IsWindowVisible());
    ASSERT_EQ(fBoxes.size(), 1u);
    fBoxes.clear();

    // Ten open together.
    ClickRow(browser, RowOf(browser, "f20.txt"), true);
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_FILENAME), CString("(10 files selected)"));
    browser->ClickDlgItem(IDC_DIR_OPEN);
    EXPECT_FALSE(browser->IsWindowVisible());
    ASSERT_TRUE(PumpMessagesUntil([&] { return Documents().size() == 10; }, 20000)) << Documents().size();
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

TEST_F(DirectoryBrowserLive, TheListingPrintsToPdfAcrossPages)
{
    std::vector<TServedFile> files;
    for (int i = 0; i < 61; ++i)
        files.push_back({"/home/ann/p" + std::to_string(100 + i) + ".txt", Lines(1 + i), ""});
    // A name with a control byte, a code page character and a length no line holds.
    const std::string longName = "long" + std::string(240, 'x');
    files.push_back({std::string("/home/ann/odd\x01\xe9name"), "x\n", ""});
    files.push_back({"/home/ann/" + longName, "y\n", ""});
    CKServerConnection* c = Start(false, files, "/home/ann/p100.txt");
    ASSERT_NE(c, nullptr) << (fBoxes.empty() ? "" : fBoxes.back());
    CDirectoryDialog* browser = Browse(c);
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(Rows(browser).size(), 64u);
    GrabDialog(*browser, "dirbrowser-odd-names.png");

    const std::string pdf = DialogArtifactPath("dirbrowser-listing.pdf");
    PrintInto(pdf);
    browser->ClickDlgItem(IDC_DIR_PRINT);
    const std::string text = PdfText(pdf);
    ASSERT_FALSE(text.empty());
    // The header: caption and directory on both pages, then one line per entry with its size.
    size_t caption = text.find("Directory for Demo");
    ASSERT_NE(caption, std::string::npos) << text;
    EXPECT_NE(text.find("Directory for Demo", caption + 1), std::string::npos) << "second page header";
    EXPECT_NE(text.find("/home/ann/"), std::string::npos);
    EXPECT_NE(text.find("\f"), std::string::npos) << "two pages";
    for (const char* name : {"p100.txt", "p130.txt", "p160.txt"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    const std::string p160 = Lines(61);
    EXPECT_NE(text.find(std::to_string(p160.size())), std::string::npos);
    // Names from the host print safely.
    EXPECT_NE(text.find("odd?\xc3\xa9name"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x01'), std::string::npos);
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

// Records the save-as requests a document receives.
class TSaveAsSpy : public CTarnvaleDoc {
public:
    void DoFileSaveAs(long flags, const char* name) override { fSaves.emplace_back(flags, name); }
    std::vector<std::pair<long, std::string>> fSaves;
};

TEST_F(DirectoryBrowserLive, SaveAsHandsTheDocumentTheNameAndOptions)
{
    CKServerConnection* c = Start(true, {{"/DEV/SRC/NOTES", Lines(4), ""}}, "NOTES");
    ASSERT_NE(c, nullptr) << (fBoxes.empty() ? "" : fBoxes.back());
    TSaveAsSpy document;

    // The browser in save-as mode: a name typed with both boxes ticked, Save pressed.
    c->SaveDirectoryWindow(&document);
    auto* browser = dynamic_cast<CDirectoryDialog*>(c->GetDirectoryBrowser());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitForListing(browser));
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_OPEN), CString("&Save"));
    EXPECT_FALSE(browser->IsDlgItemVisible(IDC_DIR_CHECK3));
    GrabDialog(*browser, "dirbrowser-saveas.png");
    browser->TypeDlgItemText(IDC_DIR_FILENAME, "COPY1");
    browser->ClickDlgItem(IDC_DIR_CHECK1);
    browser->ClickDlgItem(IDC_DIR_CHECK2);
    browser->ClickDlgItem(IDC_DIR_OPEN);
    EXPECT_FALSE(browser->IsWindowVisible());
    // A selected entry's name goes in without "./" in an MPE group; without ticks only 4.
    c->SaveDirectoryWindow(&document);
    browser->ChooseDlgItem(IDC_DIR_LIST, RowOf(browser, "NOTES"));
    browser->ClickDlgItem(IDC_DIR_OPEN);
    ASSERT_EQ(document.fSaves.size(), 2u);
    EXPECT_EQ(document.fSaves[0], std::make_pair(4L | 1L | 0x20L, std::string("COPY1")));
    EXPECT_EQ(document.fSaves[1], std::make_pair(4L, std::string("NOTES")));

    // The Host Save As dialog gathers the name and options for its caller.
    fAnswer = [](const TModalRequest& r, int* answer) {
        auto* dialog = dynamic_cast<CHostSaveAsDialog*>(r.dialog);
        if (!dialog)
            return false;
        dialog->SetDlgItemText(IDC_HSA_FILENAME, "COPY2");
        dialog->CheckDlgButton(IDC_HSA_OVERWRITE, BST_CHECKED);
        GrabDialog(*dialog, "host-save-as.png");
        *answer = IDOK;
        return true;
    };
    CHostSaveAsDialog saveAs;
    saveAs.fConnectionName = "Demo";
    ASSERT_EQ(saveAs.DoModal(), IDOK);
    EXPECT_EQ(saveAs.fFileName, CString("COPY2"));
    EXPECT_EQ(saveAs.fOverwrite, 1);
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

TEST_F(DirectoryBrowserLive, NewHostFileTakesTheHostDefaultsAndOpensAnEmptyFile)
{
    CKServerConnection* c = Start(true, {{"/DEV/SRC/NOTES", Lines(2), ""}}, "NOTES");
    ASSERT_NE(c, nullptr) << (fBoxes.empty() ? "" : fBoxes.back());
    CString shownLength, host;
    fAnswer = [&](const TModalRequest& r, int* answer) {
        auto* dialog = dynamic_cast<CNewRemoteDialog*>(r.dialog);
        if (!dialog)
            return false;
        // With no current connection nothing is chosen and New waits for a choice; choosing the
        // template brings its system's defaults over what was typed.
        EXPECT_FALSE(dialog->IsDlgItemEnabled(IDOK));
        dialog->SetDlgItemText(IDC_NR_RECORD_LENGTH, "33");
        dialog->ChooseDlgItem(IDC_NR_CONNECTION, 0);
        shownLength = dialog->GetDlgItemText(IDC_NR_RECORD_LENGTH);
        host = dialog->GetDlgItemText(IDC_NR_HOST);
        EXPECT_TRUE(dialog->IsDlgItemEnabled(IDOK));
        GrabDialog(*dialog, "new-host-file.png");
        // An impossible record length is refused and the dialog stays.
        dialog->SetDlgItemText(IDC_NR_RECORD_LENGTH, "9000");
        dialog->ClickDlgItem(IDOK);
        EXPECT_FALSE(dialog->IsEnded());
        dialog->SetDlgItemText(IDC_NR_RECORD_LENGTH, "80");
        dialog->ClickDlgItem(IDOK);
        *answer = dialog->IsEnded() ? dialog->GetResult() : IDCANCEL;
        return true;
    };
    const size_t before = Documents().size();
    GetTarnvaleApp().DoNewRemoteFile();
    EXPECT_EQ(host, CString("(127.0.0.1)"));
    EXPECT_NE(shownLength, CString("33"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return Documents().size() == before + 1; }, 10000)) << fBoxes.size();
    CTarnvaleDoc* created = nullptr;
    for (CTarnvaleDoc* d : Documents())
        if (d != Documents().front())
            created = d;
    ASSERT_NE(created, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return created->GetDocState() == kdsOpenOnRemote; }, 10000));
    EXPECT_EQ(created->GetLineCount(), 0);
    ASSERT_FALSE(fBoxes.empty());   // the framework's range message for 9000
    EXPECT_NE(fBoxes.front().find("8172"), std::string::npos) << fBoxes.front();
}

} // namespace

namespace {

// The main window of the program, for the tests that look at where the browser shows.
class TMainWindow {
public:
    TMainWindow()
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        fFrame = new CMainFrame;
        fFrame->LoadFrame(0, WS_OVERLAPPEDWINDOW);
        fSavedMain = app.m_pMainWnd;
        app.m_pMainWnd = fFrame;
    }
    ~TMainWindow()
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        app.m_pMainWnd = fSavedMain;
        app.fExiting = TRUE;
        fFrame->DestroyWindow();
        app.fExiting = FALSE;
    }
    CMainFrame* fFrame = nullptr;

private:
    CWnd* fSavedMain = nullptr;
};

// The View menu's items as the user sees them: text, whether checkable and checked.
struct TMenuItem {
    std::string text;
    bool checkable, checked;
    bool operator==(const TMenuItem& other) const
    {
        return text == other.text && checkable == other.checkable && checked == other.checked;
    }
};
std::ostream& operator<<(std::ostream& out, const TMenuItem& item)
{
    return out << item.text << (item.checkable ? (item.checked ? " [x]" : " [ ]") : "");
}

std::vector<TMenuItem> Items(QMenu* menu)
{
    std::vector<TMenuItem> items;
    for (QAction* action : menu->actions())
        items.push_back({action->isSeparator() ? "-" : action->text().toStdString(), action->isCheckable(),
                         action->isChecked()});
    return items;
}

} // namespace

// The browser shows where the program's dialogs show, with its View menu over the list: the
// four orders with the current one checked, and the direction under Sort Order. Its Help
// button opens the help page on host directories.
TEST_F(DirectoryBrowserLive, TheViewMenuSortsTheHelpButtonHelpsAndTheWindowIsPlaced)
{
    TMainWindow main;
    QWidget* mainWidget = main.fFrame->GetWidget();
    mainWidget->move(100, 0);
    mainWidget->resize(600, 520);
    main.fFrame->ShowWindow(SW_SHOW);
    CKServerConnection* c = Start(false,
                                  {{"/home/ann/a.txt", Lines(3), ""},
                                   {"/home/ann/big.txt", Lines(300), ""},
                                   {"/home/ann/mid.txt", Lines(30), ""},
                                   {"/home/ann/sub/d.txt", "inside\n", ""}},
                                  "/home/ann/a.txt");
    ASSERT_NE(c, nullptr) << (fBoxes.empty() ? "" : fBoxes.back());
    CDirectoryDialog* browser = Browse(c);
    ASSERT_NE(browser, nullptr);
    QWidget* window = browser->GetWidget();

    // Placed as every dialog of the program is placed against the main window.
    const QPoint opened = window->frameGeometry().topLeft();
    window->move(0, 0);
    PositionDialog(browser);
    EXPECT_EQ(window->frameGeometry().topLeft(), opened);
    window->move(opened);

    // The menu bar over the window, the controls below it.
    auto* bar = window->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    QAction* view = bar->actions()[0];
    EXPECT_EQ(view->text().toStdString(), "&View");
    EXPECT_GE(browser->GetDlgItemRect(IDC_DIR_FILENAME).top, bar->geometry().bottom());
    QApplication::setActiveWindow(window);
    auto open = [&]() -> QMenu* {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(view).center());
        QMenu* menu = view->menu();
        return PumpMessagesUntil([&] { return menu->isVisible(); }, 2000) ? menu : nullptr;
    };
    auto choose = [](QMenu* menu, const char* text) {
        for (QAction* action : menu->actions())
            if (action->text() == QLatin1String(text)) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        ADD_FAILURE() << "no item " << text;
    };
    QMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Items(menu), (std::vector<TMenuItem>{{"By &name", true, true},
                                                   {"By &date", true, false},
                                                   {"By &size", true, false},
                                                   {"By &File Type", true, false},
                                                   {"-", false, false},
                                                   {"Sort &Order", false, false}}));
    QImage shot = window->grab().toImage();
    const QImage popup = menu->grab().toImage();
    {
        QPainter painter(&shot);
        painter.drawImage(bar->actionGeometry(view).bottomLeft() + QPoint(0, 1), popup);
    }
    EXPECT_TRUE(shot.save(QString::fromStdString(DialogArtifactPath("dirbrowser-view-menu.png"))));
    choose(menu, "By &size");
    ASSERT_TRUE(PumpMessagesUntil([&] { return browser->GetSortKind() == 3; }, 2000));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "sub", "a.txt", "mid.txt", "big.txt"}));

    // Opened again: the size order is the checked one; Descending turns it round.
    menu = open();
    ASSERT_NE(menu, nullptr);
    std::vector<TMenuItem> items = Items(menu);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_FALSE(items[0].checked);
    EXPECT_TRUE(items[2].checked);
    QAction* order = menu->actions().back();
    ASSERT_NE(order->menu(), nullptr);
    menu->setActiveAction(order);
    QTest::keyClick(menu, Qt::Key_Right);
    QMenu* directions = order->menu();
    ASSERT_TRUE(PumpMessagesUntil([&] { return directions->isVisible(); }, 2000));
    EXPECT_EQ(Items(directions),
              (std::vector<TMenuItem>{{"&Ascending", false, false}, {"&Descending", false, false}}));
    choose(directions, "&Descending");
    ASSERT_TRUE(PumpMessagesUntil([&] { return browser->GetSortDirection() == 2; }, 2000));
    EXPECT_EQ(browser->GetSortKind(), 3);
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "sub", "big.txt", "mid.txt", "a.txt"}));

    // Help, with the mouse; the pages are installed beside the built programs.
    std::vector<std::string> opened_;
    TShellOpenRecorder previous =
        SetShellOpenRecorderForTesting([&](const CString& target) { opened_.push_back(target.GetString()); });
    CTarnvaleApp& app = GetTarnvaleApp();
    const CString savedRunPath = app.fRunPath;
    app.fRunPath = (QCoreApplication::applicationDirPath() + "/").toLocal8Bit().constData();
    QWidget* help = browser->GetDlgItem(IDC_DIR_HELP)->GetWidget();
    ASSERT_TRUE(help->isVisible());
    QTest::mouseClick(help, Qt::LeftButton);
    SetShellOpenRecorderForTesting(previous);
    app.fRunPath = savedRunPath;
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_NE(opened_[0].find("htm/hostdirectories.htm"), std::string::npos) << opened_[0];
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
    browser->DestroyWindow();
}
