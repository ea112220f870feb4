// The first two seconds of a progress window: hidden, with the wait cursor, then shown centred
// across the screen a third of the way down. The test moves the program's clock instead of
// waiting for it.
#include "platform/ui/dlgtesthelp.h"
#include "host/conntesthelp.h"

#include "host/procmon.h"
#include "platform/core/tickcount.h"
#include "platform/ui/screens.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace conntest;

namespace {

class TWaitingMonitor : public CServerProcessMonitor {
public:
    void DoCancel() override { cancelled = true; }
    bool cancelled = false;
};

// The clock goes back where it was whatever the test did.
class TMovedClock {
public:
    ~TMovedClock() { SetTickCountOffsetForTesting(0); }
    void Forward(DWORD milliseconds)
    {
        fOffset += milliseconds;
        SetTickCountOffsetForTesting(fOffset);
    }

private:
    DWORD fOffset = 0;
};

// A press and release of the left button in the middle of a widget.
void Click(QWidget* widget)
{
    const QPointF local(widget->rect().center());
    const QPointF global(widget->mapToGlobal(widget->rect().center()));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

bool Waiting()
{
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

} // namespace

TEST(ProgressMonitor, HiddenWithTheWaitCursorForTwoSecondsThenCentredAThirdDown)
{
    enum How { kTimer, kProgress, kEndsEarly };
    struct Case {
        const char* what;
        How how;
    } cases[] = {
        {"the timer shows it once two seconds have gone", kTimer},
        {"progress after two seconds shows it at once", kProgress},
        {"work that ends within two seconds never shows it", kEndsEarly},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DeleteLiveConnections();
        ASSERT_FALSE(Waiting());
        TMovedClock clock;
        TWaitingMonitor monitor;
        monitor.SetProcessTitle("Listing");
        monitor.SetUserInfoString("Retrieving 12 file entries.");
        monitor.SetProgressRange(0, 12);
        bool sawHidden = false, sawShown = false;
        QRect shownAt;
        TModalResponder previous = SetModalResponder([&](const TModalRequest& request) {
            if (request.dialog != &monitor)
                return IDOK;
            QTimer::singleShot(0, [&] {
                QWidget* window = monitor.GetWidget();
                // Past the first ticks of its timer: still out of sight, the pointer busy.
                PumpFor(400);
                sawHidden = monitor.IsHidden() && !window->isVisible() && Waiting();
                if (k.how == kEndsEarly) {
                    monitor.EndDialog(0);
                    return;
                }
                if (k.how == kProgress) {
                    monitor.GooseProgress(1);   // the first step starts its own count
                    clock.Forward(2001);
                    monitor.GooseProgress(2);
                } else {
                    clock.Forward(2000);
                    PumpMessagesUntil([&] { return !monitor.IsHidden(); }, 3000);
                }
                PumpFor(50);
                sawShown = !monitor.IsHidden() && window->isVisible() && !Waiting();
                shownAt = window->frameGeometry();
                GrabDialog(monitor, k.how == kTimer ? "progress-monitor-shown.png" : "progress-monitor-progress.png");
                // The user gives up with the Cancel button.
                auto* cancel = qobject_cast<QPushButton*>(monitor.GetDlgItem(IDCANCEL)->GetWidget());
                Click(cancel);
            });
            return request.run();
        });
        monitor.DoModal();
        SetModalResponder(previous);
        EXPECT_TRUE(sawHidden);
        EXPECT_FALSE(Waiting()) << "the wait cursor outlived the window";
        if (k.how == kEndsEarly) {
            EXPECT_FALSE(monitor.cancelled);
            continue;
        }
        EXPECT_TRUE(sawShown);
        EXPECT_TRUE(monitor.cancelled);
        const SIZE screen = GetPrimaryScreenSize();
        EXPECT_EQ(shownAt.left(), (screen.cx - shownAt.width()) / 2);
        EXPECT_EQ(shownAt.top(), screen.cy / 3);
    }
}
