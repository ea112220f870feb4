// Start-up loading: the scripts of the AutoLoad folders and the language definitions of the
// language folders, with the start-up box showing what is being processed.
#include "app/splash.h"

#include "platform/ui/dlgtemplates.h"
#include "app/tarnvaleapp.h"

#include "foundation/errtexts.h"
#include "foundation/msgformat.h"
#include "platform/ui/msgbox.h"
#include "script/scriptmgr.h"
#include "syntax/langdefcache.h"
#include "syntax/langmgr.h"

#include <QEventLoop>
#include <QLabel>
#include <QScreen>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const TDialogResource kSplash = {
    IDD_SPLASH, "Yarlo Startup", 220, 90, "MS Sans Serif", 8,
    {
        {"Static", IDC_SPLASH_PROGRESS, "", 7, 7, 206, 56, WS_CHILD | WS_VISIBLE},
        {"Button", IDCANCEL, "Cancel", 55, 70, 50, 14, WS_CHILD | WS_DISABLED},
        {"Button", IDC_SPLASH_CONTINUE, "Continue", 115, 70, 50, 14, WS_CHILD | WS_DISABLED},
    }};
const TDialogTemplateEntry kSplashEntry(kSplash);

CString WithSlash(const CString& folder)
{
    return folder.IsEmpty() || folder[folder.GetLength() - 1] == '/' ? folder : folder + "/";
}

bool HasExtension(const std::string& name, const char* extension)
{
    const size_t n = std::strlen(extension);
    return name.size() > n && ustrcmp(name.substr(name.size() - n).c_str(), extension) == 0;
}

// The regular files of a folder with one of the extensions (case-blind); none when the folder
// is missing.
std::vector<std::string> FilesWith(const CString& folder, std::initializer_list<const char*> extensions)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.IsEmpty() ? "." : folder.GetString());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info;
        if (stat((folder + name.c_str()).GetString(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        for (const char* extension : extensions)
            if (HasExtension(name, extension)) {
                names.push_back(name);
                break;
            }
    }
    closedir(dir);
    return names;
}

// Scripts run with the user's rights: a folder (or file) that another user owns or may write is
// not taken.
bool SafeToLoadFrom(const CString& path)
{
    struct stat info;
    if (stat(path.GetString(), &info) != 0)
        return false;
    if (info.st_uid != getuid() && info.st_uid != 0)
        return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

// --- CSplashBox -----------------------------------------------------------------------------------

CSplashBox::CSplashBox() : CDialog(&kSplash) {}

BOOL CSplashBox::Create()
{
    fWanted = true;
    fSince.start();
    return TRUE;
}

bool CSplashBox::Made()
{
    if (GetWidget())
        return true;
    if (!fWanted || !CreateDialogWindow())
        return false;
    if (QWidget* widget = GetWidget()) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, Qt::white);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
        // The box only tells what is being loaded: the keyboard stays with the main window, which
        // has it already. Nothing reads keys while start-up runs, and a key given to the box would
        // be gone with it; those the main window gets wait there until start-up is over.
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
        // The attribute reaches the window system's window only when that is made after it.
        if (QWindow* window = widget->windowHandle())
            window->setProperty("_q_showWithoutActivating", true);
    }
    SetDlgItemText(IDC_SPLASH_PROGRESS, fProgress);
    ShowWindow(SW_SHOW);
    return true;
}

void CSplashBox::ShowNow()
{
    Made();
}

BOOL CSplashBox::DestroyWindow()
{
    fWanted = false;
    return CDialog::DestroyWindow();
}

CString CSplashBox::GetProgressMessage() const
{
    return GetWidget() ? GetDlgItemText(IDC_SPLASH_PROGRESS) : fProgress;
}

void CSplashBox::SetProgressMessage(const char* text)
{
    fProgress = text;
    if (GetWidget())
        SetDlgItemText(IDC_SPLASH_PROGRESS, fProgress);
    else if (fWanted && fSince.isValid() && fSince.elapsed() >= fShowAfterMs)
        Made();
}

void CSplashBox::AppendLineToProgressMessage(const char* line)
{
    SetProgressMessage(fProgress + "\n" + line);
}

void CSplashBox::FitProgressText()
{
    QWidget* box = Made() ? GetWidget() : nullptr;
    if (!box)
        return;
    const RECT at = GetDlgItemRect(IDC_SPLASH_PROGRESS);
    QLabel* text = nullptr;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->geometry() == QRect(at.left, at.top, at.right - at.left, at.bottom - at.top))
            text = label;
    if (!text)
        return;
    const int wanted = text->heightForWidth(text->width());
    const SIZE size = GetDialogSize();
    const int room = box->screen() ? box->screen()->availableGeometry().height() - size.cy : 0;
    const int grow = std::min(wanted - text->height(), room);
    if (grow <= 0)
        return;
    text->resize(text->width(), text->height() + grow);
    for (int id : {IDCANCEL, IDC_SPLASH_CONTINUE}) {
        const RECT button = GetDlgItemRect(id);
        MoveDlgItem(id, button.left, button.top + grow);
    }
    SetDialogSize(size.cx, size.cy + grow);
}

void CSplashBox::BeModal()
{
    if (!Made())
        return;
    EnableDlgItem(IDC_SPLASH_CONTINUE, TRUE);
    ShowDlgItem(IDC_SPLASH_CONTINUE, TRUE);
    SetDefID(IDC_SPLASH_CONTINUE);
    // Now the box waits for a person: it takes the keyboard, Enter presses Continue.
    if (QWidget* widget = GetWidget())
        widget->activateWindow();
    TModalRequest request;
    request.kind = TModalRequest::Dialog;
    request.id = IDD_SPLASH;
    request.text = "Yarlo Startup";
    request.dialog = this;
    request.run = [this] {
        QEventLoop loop;
        fWaiting = &loop;
        loop.exec();
        fWaiting = nullptr;
        return IDOK;
    };
    RunModal(request);
    EnableDlgItem(IDC_SPLASH_CONTINUE, FALSE);
    ShowDlgItem(IDC_SPLASH_CONTINUE, FALSE);
}

BOOL CSplashBox::OnControlNotify(UINT id, UINT code)
{
    if (id == static_cast<UINT>(IDC_SPLASH_CONTINUE) && code == BN_CLICKED) {
        if (fWaiting)
            fWaiting->quit();
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

namespace {

// The text of one problem a language file has: with its line when it has one.
CString LanguageErrorText(int32_t line, const char* text, int32_t length)
{
    const CString error(text, length);
    if (line == 0)
        return error;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "Error at line %ld: ", static_cast<long>(line));
    return CString(prefix) + error + ". The language will not be loaded.";
}

// The problems of the language files of one start, gathered file by file and shown together
// once every folder has been read, so that the start-up waits for the user once.
struct TLanguageReports {
    CSplashBox* box = nullptr;
    CString file;       // the file being read
    CString headed;     // the file whose heading is in lines
    std::vector<CString> lines;
};

void GatherLanguageError(void* context, int32_t line, const char* text, int32_t length)
{
    auto* reports = static_cast<TLanguageReports*>(context);
    if (reports->headed != reports->file || reports->lines.empty()) {
        CString heading;
        WKFormatMessage(heading, 459, reports->file);
        reports->lines.push_back(heading);
        reports->headed = reports->file;
    }
    reports->lines.push_back(LanguageErrorText(line, text, length));
}

void ShowLanguageReports(TLanguageReports& reports)
{
    if (reports.lines.empty())
        return;
    CString all;
    for (const CString& line : reports.lines)
        all += (all.IsEmpty() ? "" : "\n") + line;
    reports.lines.clear();
    if (!reports.box) {
        AfxMessageBox(all, MB_OK | MB_ICONWARNING);
        return;
    }
    reports.box->SetProgressMessage(all);
    reports.box->FitProgressText();
    reports.box->BeModal();
}

} // namespace

void LanguageErrorProcess(void* context, int32_t line, const char* text, int32_t length)
{
    auto* box = static_cast<CSplashBox*>(context);
    const CString message = LanguageErrorText(line, text, length);
    if (!box) {
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
        return;
    }
    box->AppendLineToProgressMessage(message);
    box->BeModal();
}

// --- Loading --------------------------------------------------------------------------------------

BOOL CTarnvaleApp::LoadScriptsFromDirectory(const char* folder, CSplashBox* box)
{
    const CString path = WithSlash(folder);
    if (!gScriptManager || !SafeToLoadFrom(path.IsEmpty() ? CString(".") : path))
        return TRUE;
    std::vector<std::string> names = FilesWith(path, {".KSL", ".KSC"});
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ustrcmp(a.c_str(), b.c_str()) > 0; });
    for (const std::string& name : names) {
        const CString file = path + name.c_str();
        if (!SafeToLoadFrom(file))
            continue;
        CString progress;
        WKFormatMessage(progress, 460, file);
        if (box)
            box->SetProgressMessage(progress);
        CScriptError error = gScriptManager->LoadScriptFile(file);
        if (!error.Error())
            continue;
        if (error.fScriptName.IsEmpty())
            error.fScriptName = file;
        LogScriptCompileError(error);
        CString question;
        WKFormatMessage(question, 373, file, GetScriptCompileErrorMessage(error));
        if (box)
            box->ShowNow();   // the question is asked over the box that names the file
        if (AfxMessageBox(question, MB_YESNO | MB_ICONWARNING) == IDNO)
            return FALSE;
    }
    return TRUE;
}

BOOL CTarnvaleApp::LoadStandardScripts(CSplashBox* box)
{
    std::vector<CString> folders{GetRunPath() + "System/AutoLoad/", GetRunPath() + "User/AutoLoad/"};
    if (!fUserScriptDirectory.IsEmpty())
        folders.push_back(WithSlash(fUserScriptDirectory) + "AutoLoad");
    BOOL answer = TRUE;
    for (const CString& folder : folders)
        if (!(answer = LoadScriptsFromDirectory(folder, box)))
            break;
    return answer;
}

namespace {

BOOL LoadLanguageFolder(const char* folder, TLanguageReports& reports)
{
    const CString path = WithSlash(folder);
    std::vector<std::string> names = FilesWith(path, {".XML"});
    std::sort(names.begin(), names.end());
    BOOL allLoaded = TRUE;
    for (const std::string& name : names) {
        const CString file = path + name.c_str();
        CString progress;
        WKFormatMessage(progress, 459, file);
        if (reports.box)
            reports.box->SetProgressMessage(progress);
        reports.file = file;
        if (gLanguageManager.LoadLanguageFile(file, GatherLanguageError, &reports).fType != yeNoError)
            allLoaded = FALSE;
    }
    return allLoaded;
}

} // namespace

BOOL CTarnvaleApp::LoadLanguagesFromDirectory(const char* folder, CSplashBox* box)
{
    TLanguageReports reports;
    reports.box = box;
    const BOOL allLoaded = LoadLanguageFolder(folder, reports);
    ShowLanguageReports(reports);
    return allLoaded;
}

BOOL CTarnvaleApp::LoadStandardLanguages(CSplashBox* box)
{
    std::vector<CString> folders{GetRunPath() + "System/Language/", GetRunPath() + "User/Language/"};
    if (!fUserLanguageDirectory.IsEmpty())
        folders.push_back(WithSlash(fUserLanguageDirectory));
    // A folder with a file that did not load stops the later ones; what was found is shown once.
    TLanguageReports reports;
    reports.box = box;
    // Definitions whose files did not change since the last start come from the compiled cache
    // in the user folder, without opening the XML reader.
    TLanguageDefinitionCache cache(TLanguageDefinitionCache::DefaultPath(), TLanguageDefinitionCache::ProgramBuild());
    cache.Load();
    gLanguageManager.SetDefinitionCache(&cache);
    BOOL allLoaded = TRUE;
    for (const CString& folder : folders)
        if (!(allLoaded = LoadLanguageFolder(folder, reports)))
            break;
    gLanguageManager.SetDefinitionCache(nullptr);
    cache.Save();
    ShowLanguageReports(reports);
    return allLoaded;
}
