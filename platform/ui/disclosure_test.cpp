// The disclosure triangle: clicks flip it and tell the parent; it draws the triangle pointing
// right when closed and down when open.
#include "platform/ui/disclosure.h"

#include "platform/ui/cdc.h"
#include "platform/ui/dlgtesthelp.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <vector>

namespace {

// A parent window that records the commands it receives.
class TParent : public CWnd {
public:
    std::vector<std::pair<WPARAM, LPARAM>> fCommands;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        fCommands.emplace_back(wParam, lParam);
        return TRUE;
    }
};

void Release(CWnd& control, int x, int y)
{
    QWidget* w = control.GetWidget();
    const QPointF local(x, y);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, w->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
    QCoreApplication::processEvents();
}

COLORREF Pixel(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}

class Disclosure : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fParent.CreateEx(0, nullptr, "parent", WS_OVERLAPPED, RECT{0, 0, 120, 60}, nullptr, 0));
        ASSERT_TRUE(fTriangle.Create(RECT{10, 10, 42, 42}, WS_VISIBLE, &fParent, 4711));
    }
    TParent fParent;
    CDisclosureTriangle fTriangle;
};

} // namespace

TEST_F(Disclosure, AClickFlipsItAndPostsACommandToTheParent)
{
    EXPECT_FALSE(CDisclosureTriangle::GetClassName().IsEmpty());
    EXPECT_EQ(fTriangle.SendMessage(BM_GETCHECK), 0);
    Release(fTriangle, 5, 5);
    EXPECT_EQ(fTriangle.SendMessage(BM_GETCHECK), 1);
    ASSERT_EQ(fParent.fCommands.size(), 1u);
    EXPECT_EQ(LOWORD(fParent.fCommands[0].first), 4711);
    EXPECT_EQ(HIWORD(fParent.fCommands[0].first), 0);
    EXPECT_EQ(fParent.fCommands[0].second, reinterpret_cast<LPARAM>(fTriangle.m_hWnd));

    // A second click: two commands, and the state is as it was.
    Release(fTriangle, 20, 30);
    EXPECT_EQ(fParent.fCommands.size(), 2u);
    EXPECT_EQ(fTriangle.SendMessage(BM_GETCHECK), 0);
}

TEST_F(Disclosure, AReleaseOutsideChangesNothing)
{
    for (POINT outside : {POINT{40, 5}, POINT{5, 32}, POINT{-1, 5}}) {
        Release(fTriangle, outside.x, outside.y);
        EXPECT_EQ(fTriangle.SendMessage(BM_GETCHECK), 0) << outside.x << "," << outside.y;
    }
    EXPECT_TRUE(fParent.fCommands.empty());
}

TEST_F(Disclosure, PointsRightWhenClosedAndDownWhenOpen)
{
    const COLORREF olive = RGB(192, 192, 0);
    QImage closed = fTriangle.GetWidget()->grab().toImage();
    EXPECT_TRUE(closed.save(QString::fromStdString(DialogArtifactPath("disclosure_closed.png"))));
    // Closed: the left edge is the triangle's base, the point at the right middle.
    EXPECT_EQ(Pixel(closed, 3, 16), olive);
    EXPECT_EQ(Pixel(closed, 26, 16), olive);
    EXPECT_NE(Pixel(closed, 28, 3), olive);
    EXPECT_NE(Pixel(closed, 28, 28), olive);

    // SetDisclosure changes the state without drawing; the next paint shows it open.
    fTriangle.SetDisclosure(TRUE);
    EXPECT_EQ(fTriangle.SendMessage(BM_GETCHECK), 1);
    QImage open = fTriangle.GetWidget()->grab().toImage();
    EXPECT_TRUE(open.save(QString::fromStdString(DialogArtifactPath("disclosure_open.png"))));
    // Open: the top edge is the base, the point at the bottom middle.
    EXPECT_EQ(Pixel(open, 16, 3), olive);
    EXPECT_EQ(Pixel(open, 16, 26), olive);
    EXPECT_NE(Pixel(open, 3, 28), olive);
    EXPECT_NE(Pixel(open, 28, 28), olive);
    EXPECT_NE(Pixel(open, 3, 16), olive) << "the closed shape is gone";
}
