/*
 * Starts local programs and opens local files for two editor commands, and reports how the start
 * went. Both commands cut their argument text into a list with SplitCommandArguments and hand it
 * to Qt. A successful start ends in ReportCommandCompletion, at once or, for a waited program,
 * when it finishes; a failed start goes through ReportStartFailure. Each DoIt returns 1 in either
 * case.
 */
#include "documents/commands.h"

#include "app/tarnvaleapp.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace {

QStringList ToQt(const std::vector<CString>& list)
{
    QStringList result;
    for (const CString& item : list)
        result << QString::fromLocal8Bit(item.GetString(), item.GetLength());
    return result;
}

// A failure to start: the application's last error, with the waiting script told.
void ReportStartFailure(const CString& name)
{
    CString text = "The program ";
    text += name;
    text += " could not be started.";
    GetTarnvaleApp().ReportEditError(CEditError(yeShellCommandFailed, 0, scoComplete, &text), mdoShowNow);
}

} // namespace

// Quotes group text but are not kept, and null gives an empty list. The text a "b c" "" yields a,
// b c and an empty argument, because a quote alone sets inArgument. An unclosed quote runs to the
// end of the text.
std::vector<CString> SplitCommandArguments(const char* text)
{
    std::vector<CString> result;
    CString current;
    bool inArgument = false, quoted = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (inArgument)
                result.push_back(current);
            current.Empty();
            inArgument = false;
        } else {
            current += *p;
            inArgument = true;
        }
    }
    if (inArgument)
        result.push_back(current);
    return result;
}

TEditorXeqDOSCommand::TEditorXeqDOSCommand(const char* commandName, const char* arguments, BOOL wait)
    : fCommandName(commandName), fArguments(arguments), fWait(wait)
{
}

int TEditorXeqDOSCommand::DoIt()
{
    TEditorCommand::DoIt();
    CTarnvaleApp& app = GetTarnvaleApp();
    app.ReportExitCode(0);
    auto* process = new QProcess;
    const CString name = fCommandName;
    if (fWait) {
        // The handlers can run after DoIt has returned, when the queue may have deleted this
        // command. They therefore capture only the process and a copy of the name, and completion
        // is reported with null.
        QObject::connect(process, &QProcess::finished, process, [process](int code, QProcess::ExitStatus status) {
            GetTarnvaleApp().ReportExitCode(status == QProcess::NormalExit ? code : -1);
            GetTarnvaleApp().ReportCommandCompletion(nullptr);
            process->deleteLater();
        });
        // A crash also raises finished, which reports -1 above; a failed start does not, so it is
        // settled here.
        QObject::connect(process, &QProcess::errorOccurred, process, [process, name](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            ReportStartFailure(name);
            process->deleteLater();
        });
        process->start(QString::fromLocal8Bit(name.GetString()), ToQt(SplitCommandArguments(fArguments)));
        return 1;
    }
    process->setProgram(QString::fromLocal8Bit(name.GetString()));
    process->setArguments(ToQt(SplitCommandArguments(fArguments)));
    const bool started = process->startDetached();
    delete process;
    if (started)
        app.ReportCommandCompletion(this);
    else
        ReportStartFailure(name);
    return 1;
}

TEditorXeqShellCommand::TEditorXeqShellCommand(const char* startName, const char* arguments)
    : fStartName(startName), fArguments(arguments)
{
}

int TEditorXeqShellCommand::DoIt()
{
    TEditorCommand::DoIt();
    const QString name = QString::fromLocal8Bit(fStartName.GetString());
    const QFileInfo info(name);
    bool started = false;
    // An existing file that cannot be executed goes to the desktop's handler, without the
    // arguments. A bare program name that matches no file here still reaches startDetached.
    if (info.exists() && info.isFile() && !info.isExecutable())
        started = QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    else
        started = QProcess::startDetached(name, ToQt(SplitCommandArguments(fArguments)));
    if (started)
        GetTarnvaleApp().ReportCommandCompletion(this);
    else
        ReportStartFailure(fStartName);
    return 1;
}
