/*
 * Answers where the screens are and hands files and addresses to the desktop. The size and monitor
 * lookups both go through GetScreenRects, so a list set for testing governs them all. ShellOpen
 * tries the recorder first, then the offscreen platform, and only then starts a process.
 */
#include "platform/ui/screens.h"

#include <QProcess>
#include <QGuiApplication>
#include <QScreen>

namespace {

std::vector<RECT>& TestScreens()
{
    static std::vector<RECT> screens;
    return screens;
}

TShellOpenRecorder& Recorder()
{
    static TShellOpenRecorder recorder;
    return recorder;
}

// Rectangles that only touch share no area: right 100 against left 100 gives a width of 0.
long Overlap(const RECT& a, const RECT& b)
{
    const long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

void SetScreensForTesting(const std::vector<RECT>& screens)
{
    TestScreens() = screens;
}

std::vector<RECT> GetScreenRects()
{
    if (!TestScreens().empty())
        return TestScreens();
    std::vector<RECT> rects;
    const QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&rects](const QScreen* screen) {
        const QRect g = screen->geometry();
        // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last
        // pixel itself. A screen 1920 wide at 0 therefore gets right 1920, not 1919.
        rects.push_back(RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    };
    if (primary)
        add(primary);
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            add(screen);
    // Keeps the list from being empty, which GetPrimaryScreenSize relies on when it takes the
    // front.
    if (rects.empty())
        rects.push_back(RECT{0, 0, 800, 600});
    return rects;
}

SIZE GetPrimaryScreenSize()
{
    const RECT r = GetScreenRects().front();
    return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT MonitorFromRect(const RECT& rect)
{
    RECT best{0, 0, 0, 0};
    long bestArea = 0;
    for (const RECT& screen : GetScreenRects()) {
        const long area = Overlap(rect, screen);
        // On equal areas the earlier screen stays, so the primary wins a tie.
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best;
}

TShellOpenRecorder SetShellOpenRecorderForTesting(TShellOpenRecorder recorder)
{
    TShellOpenRecorder previous = Recorder();
    Recorder() = std::move(recorder);
    return previous;
}

bool ShellOpen(const char* target)
{
    const CString text = target ? target : "";
    if (Recorder()) {
        Recorder()(text);
        return true;
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return true;
    // The address goes as a single argument with no shell between, so spaces need no quoting. True
    // means that xdg-open was started, not that it opened the target.
    const QString address = QString::fromLocal8Bit(text.GetString(), text.GetLength());
    // The desktop's launcher (xdg-open) opens pages, local files and mail addresses in the user's
    // own programs; false when it cannot be started.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {address});
}
