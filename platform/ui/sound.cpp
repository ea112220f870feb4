/*
 * Rings the desktop's bell and plays sound files through an outside player program. Each of the
 * two has its own recorder, which takes the request before the desktop is touched.
 */
#include "platform/ui/sound.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

TBeepRecorder& Recorder()
{
    static TBeepRecorder recorder;
    return recorder;
}

TSoundRecorder& SoundRecorder()
{
    static TSoundRecorder recorder;
    return recorder;
}

} // namespace

BOOL MessageBeep(UINT type)
{
    if (Recorder()) {
        Recorder()(type);
        return TRUE;
    }
    // Without an application object there is nothing to ring, and the call still succeeds.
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

BOOL PlaySound(const char* sound, void*, DWORD flags)
{
    if (!sound || !(flags & SND_FILENAME))
        return FALSE;
    // The recorder comes before the file check, so it also receives names of files that do not
    // exist.
    if (SoundRecorder()) {
        SoundRecorder()(sound, flags);
        return TRUE;
    }
    const QString file = QString::fromLocal8Bit(sound);
    if (!QFileInfo(file).isFile())
        return FALSE;
    // The first player found decides; if it fails, the other is not tried.
    for (const char* player : {"paplay", "aplay"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(player));
        if (program.isEmpty())
            continue;
        // Here TRUE means only that the player started; the waiting call below needs it to exit
        // with 0.
        if (flags & SND_ASYNC)
            return QProcess::startDetached(program, {file}) ? TRUE : FALSE;
        return QProcess::execute(program, {file}) == 0 ? TRUE : FALSE;
    }
    return FALSE;
}

TSoundRecorder SetSoundRecorder(TSoundRecorder recorder)
{
    TSoundRecorder previous = std::move(SoundRecorder());
    SoundRecorder() = std::move(recorder);
    return previous;
}
