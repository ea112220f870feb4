#include "platform/ui/sound.h"

#include <QApplication>

namespace {

TBeepRecorder& Recorder()
{
    static TBeepRecorder recorder;
    return recorder;
}

} // namespace

BOOL MessageBeep(UINT type)
{
    if (Recorder()) {
        Recorder()(type);
        return TRUE;
    }
    if (qApp)
        QApplication::beep();
    return TRUE;
}

TBeepRecorder SetBeepRecorder(TBeepRecorder recorder)
{
    TBeepRecorder previous = std::move(Recorder());
    Recorder() = std::move(recorder);
    return previous;
}
