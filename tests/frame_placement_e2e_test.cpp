// Dialog placement: saved rectangles read back, fitted to their screen, the first placement
// relative to the main window, and the margin unit conversions.
#include "app/apptesting.h"
#include "documents/winplace.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/screens.h"

#include <QWidget>

namespace {

TEST(DialogPlacement, SavedTextsFittingAndUnits)
{
    RECT r;
    EXPECT_TRUE(RectFromString("(10,20,300,400)", &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom, 400);
    EXPECT_FALSE(RectFromString("(10,20,300)", &r));
    EXPECT_FALSE(RectFromString("", nullptr));
    EXPECT_STREQ(StringFromRect(RECT{-5, 6, 7, 8}), "(-5,6,7,8)");

    const RECT screen{0, 0, 800, 600};
    const struct {
        RECT in;
        RECT out;
    } fits[] = {
        {{700, 10, 900, 110}, {600, 10, 800, 110}},      // off the right edge: moved left
        {{-50, -20, 150, 80}, {0, 0, 200, 100}},         // off the left and top
        {{100, 100, 1000, 200}, {0, 100, 900, 200}},     // wider than the screen: left edges meet
        {{10, 550, 110, 650}, {10, 500, 110, 600}},      // off the bottom: moved up
    };
    for (const auto& f : fits) {
        RECT moved = f.in;
        FitRectToRect(moved, screen);
        EXPECT_EQ(StringFromRect(moved), StringFromRect(f.out));
    }

    EXPECT_EQ(UMtoCP(1.5, kUMInches), 10800);
    EXPECT_EQ(UMtoCP(2, kUMPoints), 200);
    EXPECT_EQ(UMtoCP(1, kUMCentimetres), 2834);
    EXPECT_DOUBLE_EQ(CPtoUM(1000, kUMCentimetres), 0.353);
    EXPECT_DOUBLE_EQ(CPtoUM(10800, kUMInches), 1.5);
    EXPECT_EQ(UMtoCP(1, 7), -1);
    EXPECT_EQ(CPtoUM(1, 7), -1);
}

class DialogPositions : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        WriteIni("");
        theApp.m_strProfileName = IniPath().c_str();
        SetScreensForTesting({RECT{0, 0, 1600, 1200}});
        fMain.CreateEx(0, nullptr, "main", WS_OVERLAPPEDWINDOW, RECT{0, 0, 800, 600}, nullptr, 0);
        fMain.GetWidget()->setGeometry(100, 100, 800, 600);
        fSavedMain = theApp.m_pMainWnd;
        theApp.m_pMainWnd = &fMain;
        fDialog.CreateEx(0, nullptr, "dialog", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0);
        fDialog.GetWidget()->resize(200, 100);
    }
    void TearDown() override
    {
        theApp.m_pMainWnd = fSavedMain;
        theApp.m_strProfileName = "";
        SetScreensForTesting({});
        AppFixture::TearDown();
    }
    CWnd fMain;
    CWnd fDialog;
    CWnd* fSavedMain = nullptr;
};

// The first placement against the main window at (100, 100)-(900, 700) on a 1600 x 1200 screen:
// a dialog wider (or taller) than the area, or the screen, starts at its side; a short one too
// high up goes half way down.
TEST_F(DialogPositions, DialogsLargerThanTheAreaOrTheScreenStartAtItsSide)
{
    const struct {
        int width, height;
        QPoint at;
    } cases[] = {
        {200, 100, {350, 183}},
        {700, 100, {100, 183}},
        {1000, 100, {0, 183}},    // wider than the area
        {2000, 100, {0, 183}},    // wider than the screen
        {200, 1500, {350, 0}},    // taller than the screen
        {2000, 1500, {0, 0}},
        {200, 400, {350, 150}},   // would sit above a tenth of the area
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        fDialog.GetWidget()->resize(c.width, c.height);
        ASSERT_EQ(fDialog.GetWidget()->frameGeometry().size(), QSize(c.width, c.height));
        fDialog.GetWidget()->move(5, 5);
        PositionDialog(&fDialog);
        EXPECT_EQ(fDialog.GetWidget()->frameGeometry().topLeft(), c.at);
    }
}

TEST_F(DialogPositions, FirstPlacementAndSavedPlacement)
{
    PositionDialog(&fDialog);
    EXPECT_EQ(fDialog.GetWidget()->frameGeometry().topLeft(), QPoint(350, 183));

    // A position saved on a screen that is gone comes back onto the one there is.
    theApp.WriteProfileString("SavedWindowPositions", "Find", "(1700,50,1900,150)");
    PositionDialogWithSavedCoordinates("Find", &fDialog);
    EXPECT_EQ(fDialog.GetWidget()->frameGeometry().topLeft(), QPoint(1400, 50));

    fDialog.GetWidget()->move(30, 40);
    SaveWindowPosition("Goto", &fDialog);
    RECT saved;
    ASSERT_TRUE(GetSavedWindowPosition("Goto", &saved));
    EXPECT_EQ(saved.left, 30);
    EXPECT_EQ(saved.top, 40);
}

} // namespace
