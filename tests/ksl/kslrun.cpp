// ksl-run FILE: makes the script from FILE as the run-file command does (a .ksl is compiled, a
// .ksc loaded), runs it as a transient script without a window, and prints one line per event:
//   log: TEXT                   each WRITELOG text
//   box: TEXT                   each STOP message box (answered at once)
//   aborted                     the program ended the script (an error that aborts scripts)
//   end: N at line L            last: N = 0 for a normal end, else the error number
//   text: TEXT                  after an error's end, the text the user is shown for it
//   beep: N                     each system beep, with its type
//   sound: FILE                 each sound file played
//   host monitors left: N       after the run, host commands of scripts still alive once the
//                               Application object is gone (none should be)
//   compile-error: N at line L  instead, when the script does not compile
// Lines are 1-based. Exit status 0 for a normal end, 1 for an error, 2 for bad usage.
//
// ksl-run --check FILE does the same and then compares the printed lines with the file's
// expectations, written in its comments as "-- expect: LINE" in order; a mismatch exits 1.
//
// A comment "-- load: OTHER.ksl" loads another script beside it (named by its SCRIPT name or its
// file name), so that scripts can call each other; INVOKE compiles files beside the script.
// The application object is a stand-in: property Name (read-only), Value (any value), methods
// Echo(x), Wait(n) (waits n passes), Fail(), Sum(a: , b: ), NewItem(id) (a new object with the
// property Id, the methods Close() and Count(n), and iteration 1 .. 3 unless its id is
// "plain"). Every other name goes to the program's own Application object (templates, date-times,
// preferences and constants), with the connection templates kept in a file of a temporary
// folder. Each pass while a method waits advances the clock by a quarter second. A message box
// the program shows prints "modal: TEXT" and is answered with OK; a progress window runs until
// its work ends. Scripts run in a temporary folder of their own, so relative local file names
// land there, and may open host and local documents.
//
// A comment "-- hostd: hpux" (or "mpe", either followed by options of the server) runs
// yarlo-hostd for the script, serving user ann (home /home/ann, or ANN.DEV with group SRC) and
// logged in as the live connection "hostd"; the clock then follows real time. "-- hostfile: PATH
// TEXT" puts a file on that host first (in TEXT, "\n" is a line feed, "\r" a carriage return and
// "\t" a tab); "-- localfile: NAME TEXT" puts one in the script's folder. Connection templates
// the script makes log in to that server; a login window left open is cancelled after five
// seconds ("login left open: TEXT"). "-- hostlacks: columns
// copyspecial findall" takes those capabilities from what the server said after the login, as an
// older server would not offer them. "-- compare: HOSTPATH
// LOCALNAME" compares, after the run, the bytes of the host's file with those of the local file in
// the script's folder and prints "compare: same" or "compare: differ" (then also the two files'
// bytes).
//
// A comment "-- filelimit: BYTES" makes every write past BYTES bytes of a file fail while the
// script runs, as writes onto a full disk do.
//
// The machine has no default printer unless the script says "-- printer: pdf": then each print
// on the default printer goes into a PDF file of its own, and after the run each file's text
// (as pdftotext reads it, one line for each line that holds the word) is printed as
// "printed N: TEXT" for the words the comments "-- printed: WORD" name.
#include "app/tarnvaleapp.h"
#include "documents/clipmgr.h"
#include "documents/doctmpl.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "documents/hostdocfixture.h"
#include "host/ksvrconn.h"
#include "host/logindia.h"
#include "host/srvglobals.h"
#include "host/procmon.h"
#include "platform/ui/cprint.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/sound.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptproxy.h"
#include "script/scriptrecord.h"
#include "script/scriptvm.h"
#include "tests/pdftesthelp.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> gOutput;
int64_t gClock = 0;

void Emit(const std::string& line)
{
    gOutput.push_back(line);
    std::cout << line << '\n';
}

std::string Text(const TDynString* text)
{
    return text && text->StringRef() ? std::string(text->StringRef(), static_cast<size_t>(text->GetLength())) : std::string();
}

constexpr long kName = 1, kValue = 2, kId = 3;
constexpr long kEcho = 1, kWait = 2, kFail = 3, kSum = 4, kNewItem = 5, kClose = 6, kCount = 7;
constexpr long kNextItem = 0xFF000002;

// An object made by NewItem.
class CItem : public CScriptProxyObject {
public:
    explicit CItem(std::string id) : fID(std::move(id)) {}
    CString GetIDString() override { return fID.c_str(); }
    long PropertyIDFromName(const char* name) override { return strcasecmp(name, "Id") == 0 ? kId : 0; }
    long MethodIDFromName(const char* name) override
    {
        return strcasecmp(name, "Close") == 0 ? kClose : strcasecmp(name, "Count") == 0 ? kCount : 0;
    }
    bool GetProperty(etSymbolType& type, utSymbolValue& value, long) override
    {
        type = kSymString;
        value.fString = new TDynString(fID.c_str());
        return true;
    }
    bool SupportsMethod(long id) override { return id == kNextItem && fID != "plain"; }
    bool CallMethod(etSymbolType& type, utSymbolValue& value, bool&, long id, int count, tScriptStackElement* args,
                    CScriptError&) override
    {
        if (id == kClose) {
            fValid = false;
            type = kSymInteger;
            value.fInteger = 1;
            return true;
        }
        if (id == kCount) {
            if (count != 1 || args[0].fType != kSymFloat)
                return false;
            type = kSymFloat;
            value.fFloat = args[0].fValue.fFloat * 2;
            return true;
        }
        if (id == kNextItem) {
            if (fNext >= 3)
                return true; // nothing more: the result stays "not supplied"
            type = kSymInteger;
            value.fInteger = ++fNext;
            return true;
        }
        return false;
    }
    bool IsObjectValid() override { return fValid; }

private:
    std::string fID;
    bool fValid = true;
    int fNext = 0;
};

class CApplication : public CScriptProxyObject {
public:
    // The program's object hears of the ends of opens as the application's own one does.
    CApplication() { GetTarnvaleApp().fAppProxy = fReal; }
    ~CApplication() override
    {
        if (GetTarnvaleApp().fAppProxy == fReal)
            GetTarnvaleApp().fAppProxy = nullptr;
        fValue.DeleteValue();
        fReal->Release();
    }
    CString GetIDString() override { return "Application"; }
    long PropertyIDFromName(const char* name) override
    {
        return strcasecmp(name, "Name") == 0 ? kName : strcasecmp(name, "Value") == 0 ? kValue : fReal->PropertyIDFromName(name);
    }
    long MethodIDFromName(const char* name) override
    {
        static const char* const names[] = {"", "Echo", "Wait", "Fail", "Sum", "NewItem"};
        for (long i = 1; i <= 5; ++i)
            if (strcasecmp(name, names[i]) == 0)
                return i;
        return fReal->MethodIDFromName(name);
    }
    bool GetProperty(etSymbolType& type, utSymbolValue& value, long id) override
    {
        if (!Own(id))
            return fReal->GetProperty(type, value, id);
        if (id == kName) {
            type = kSymString;
            value.fString = new TDynString("ksl-run");
            return true;
        }
        type = fValue.fType;
        value = fValue.fValue;
        if (type == kSymString)
            value.fString = new TDynString(*fValue.fValue.fString);
        else if (type == kSymRecord)
            value.fRecord = fValue.fValue.fRecord->Clone();
        else if (type == kSymObject)
            value.fObject->AddReference();
        return true;
    }
    bool SetProperty(etSymbolType type, utSymbolValue value, long id) override
    {
        if (!Own(id))
            return fReal->SetProperty(type, value, id);
        if (id != kValue)
            return false;
        CScriptRecordItem copy(TDynString(""), type, value, false);
        fValue.Store(copy.fType, copy.fValue);
        copy.Eviscerate();
        return true;
    }
    bool CallMethod(etSymbolType& type, utSymbolValue& value, bool& pending, long id, int count,
                    tScriptStackElement* args, CScriptError& error) override
    {
        if (!Own(id))
            return fReal->CallMethod(type, value, pending, id, count, args, error);
        switch (id) {
        case kEcho:
            if (count < 1)
                return false;
            {
                CScriptRecordItem copy(TDynString(""), args[0].fType, args[0].fValue, false);
                type = copy.fType;
                value = copy.fValue;
                copy.Eviscerate();
            }
            return true;
        case kWait: {
            if (count != 1 || args[0].fType != kSymFloat)
                return false;
            if (fWaited < static_cast<int>(args[0].fValue.fFloat)) {
                ++fWaited;
                pending = true;
                return true;
            }
            fWaited = 0;
            type = kSymFloat;
            value.fFloat = args[0].fValue.fFloat;
            return true;
        }
        case kFail: error.fNumber = 0; return false;
        case kSum: {
            if (count != 1024 || args[0].fType != kSymRecord)
                return false;
            double sum = 0;
            const CScriptRecord* record = args[0].fValue.fRecord;
            for (int i = 0; i < record->GetCount(); ++i)
                if (record->GetAt(i)->fType == kSymFloat)
                    sum += record->GetAt(i)->fValue.fFloat;
            type = kSymFloat;
            value.fFloat = sum;
            return true;
        }
        case kNewItem:
            if (count != 1 || args[0].fType != kSymString)
                return false;
            type = kSymObject;
            value.fObject = new CItem(Text(args[0].fValue.fString));
            return true;
        default: return false;
        }
    }
    void MethodAborted() override
    {
        fWaited = 0;
        fReal->MethodAborted();
    }

private:
    // The stand-in's own ids are small; the program's are four-character codes.
    static bool Own(long id) { return id > 0 && id < 16; }

    CAppProxyObject* fReal = new CAppProxyObject(&GetTarnvaleApp());
    CSymbolTableEntry fValue;
    int fWaited = 0;
};

std::string Folder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Stem(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    return name.substr(0, name.find('.'));
}

// Makes a script from a .ksl (compiled) or .ksc (loaded) file.
CScriptError MakeScript(const std::string& path, std::unique_ptr<CScript>& script)
{
    script = std::make_unique<CScript>();
    CScriptError error;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ksc") == 0) {
        error = script->Load(path.c_str());
    } else {
        CLocalFileScriptLineSource source;
        if (!source.InitializeWithPath(path.c_str(), error))
            return error.Error() ? error : CScriptError(138, 0);
        error = script->CompileFromLineSource(nullptr, &source);
    }
    if (!error.Error()) {
        if (script->GetName()[0] == '\0')
            script->SetName(Stem(path).c_str());
        script->Initialize();
    }
    return error;
}

class CRunManager : public CScriptManager {
public:
    explicit CRunManager(std::string folder) : fFolder(std::move(folder)) {}
    ~CRunManager() override { fApplication->Release(); }
    CScriptProxyObject* GetApplicationObject() override { return fApplication; }
    // As the program makes it (a file that cannot be opened is error 138, a compile error keeps
    // its number), with a relative name taken in the script's folder of files when it is there,
    // else beside the script; an error names the file as the script wrote it.
    CScript* MakeScriptFromFile(const char* path, CScriptError& error) override
    {
        // "template:path" is a host file, made as the program makes it (logging in first when
        // the template's host has no live connection).
        CString host, file;
        if (GetTarnvaleApp().ParseFullyQualifiedName(path, host, file))
            return CScriptManager::MakeScriptFromFile(path, error);
        const std::string resolved = path[0] == '/' || std::filesystem::exists(path) ? path : fFolder + path;
        std::unique_ptr<CScript> made;
        error = MakeScript(resolved, made);
        if (error.Error()) {
            if (error.fStringParameter.GetString() == resolved)
                error.fStringParameter = path;
            return nullptr;
        }
        return made.release();
    }
    // While the script runs the program is not interactive: errors go to the script.
    BOOL Running() override { return fScriptRunning ? TRUE : FALSE; }
    bool fScriptRunning = false;
    // The program ends the script (an error that aborts it): from then on it is interactive again
    // and shows what it reports.
    void AbortScript() override
    {
        if (fScriptRunning)
            Emit("aborted");
        fScriptRunning = false;
        CScriptManager::AbortScript();
    }
    void WriteLog(const char* text, int length) override { Emit("log: " + std::string(text, static_cast<size_t>(length))); }
    void ShowStopMessage(const char* text) override { Emit(std::string("box: ") + text); }
    int ShowPromptDialog(const char*, bool, bool, TDynString&) override { return 1; }

private:
    std::string fFolder;
    CApplication* fApplication = new CApplication;
};

// The texts of the comments "-- NAME: TEXT" of the script, in order.
std::vector<std::string> Directives(const std::string& path, const char* name)
{
    const std::string marker = std::string("-- ") + name + ": ";
    std::vector<std::string> found;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        std::string rest = line.substr(at + marker.size());
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' '))
            rest.pop_back();
        found.push_back(rest);
    }
    return found;
}

std::vector<std::string> Expectations(const std::string& path, std::vector<std::string>& loads)
{
    loads = Directives(path, "load");
    return Directives(path, "expect");
}

// "\n" and "\t" in a host file's text.
std::string Unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 't' || text[i + 1] == 'r')) {
            const char code = text[++i];
            out += code == 'n' ? '\n' : code == 't' ? '\t' : '\r';
            continue;
        }
        out += text[i];
    }
    return out;
}

// The host of a script that asks for one, and the documents' templates and clipboard.
struct THostSetup {
    std::unique_ptr<conntest::THostd> server;
    bool realTime = false;
    bool ownClipboard = false;
};
THostSetup gHost;

// Starts the host the script asks for; false (after saying so) when it did not come up.
bool StartHost(const std::string& path)
{
    const std::vector<std::string> kinds = Directives(path, "hostd");
    if (kinds.empty())
        return true;
    // The kind of host, then options of the server ("-- hostd: hpux --allow-commands").
    std::istringstream words(kinds.front());
    std::string kind, option;
    std::vector<std::string> options;
    words >> kind;
    while (words >> option)
        options.push_back(option);
    const bool mpe = kind == "mpe";
    std::vector<conntest::TServedFile> files;
    for (const std::string& file : Directives(path, "hostfile")) {
        const size_t blank = file.find(' ');
        files.push_back({file.substr(0, blank), blank == std::string::npos ? "" : Unescaped(file.substr(blank + 1)), ""});
    }
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    gHost.server = conntest::StartAnnServer("ksl-run-hostd-", mpe, files, options);
    gHost.realTime = true;
    // Templates the script makes log in to this server.
    GetTarnvaleApp().fServerPort = static_cast<WORD>(gHost.server->port);
    // The live connection has a template of its name, as one made by a login has.
    auto* connectionTemplate = new CConnectionTemplate;
    connectionTemplate->fName = "hostd";
    connectionTemplate->fHostName = "localhost";
    GetConnTemplateList().Append(connectionTemplate);
    if (gHost.server->port <= 0 || !conntest::LogInAndWait(gHost.server->port, mpe, "hostd")) {
        Emit("hostd: not started");
        return false;
    }
    // A server of an older kind lacks some of what the stand-in offers.
    CServerGlobals* globals = GetTarnvaleApp().FindConnection("hostd")->GetServerGlobals();
    for (const std::string& lacks : Directives(path, "hostlacks")) {
        std::istringstream names(lacks);
        std::string name;
        while (names >> name) {
            if (name == "columns")
                globals->fDeleteColumn = globals->fInsertColumn = globals->fShiftColumn = globals->fDetab =
                    globals->fEntab = globals->fColumnSearch = FALSE;
            else if (name == "copyspecial")
                globals->fCopySpecial = FALSE;
            else if (name == "findall")
                globals->fListIncludeAllowed = 0;
            else
                Emit("hostlacks: unknown " + name);
        }
    }
    return true;
}

// Closes what the script left open and ends the host.
void StopHost()
{
    CTarnvaleApp& app = GetTarnvaleApp();
    app.FlushPendingCommands(nullptr);
    for (CTarnvaleDocTemplate*& docTemplate : app.fDocTemplates) {
        while (docTemplate && docTemplate->GetDocumentCount() > 0) {
            POSITION pos = docTemplate->GetFirstDocPosition();
            docTemplate->GetNextDoc(pos)->OnCloseDocument();
        }
        delete docTemplate;
        docTemplate = nullptr;
    }
    conntest::ResetApplication();
    if (gHost.server)
        WSACleanup();
    gHost.server.reset();
    if (gHost.ownClipboard) {
        delete gClipboardManager;
        gClipboardManager = nullptr;
    }
}

// The comparisons the script asks for, after its run.
void CompareFiles(const std::string& path, const std::string& folder)
{
    for (const std::string& pair : Directives(path, "compare")) {
        const size_t blank = pair.find(' ');
        const std::string host = gHost.server ? conntest::ReadFile(gHost.server->root + pair.substr(0, blank)) : "";
        const std::string local = conntest::ReadFile(folder + "/" + pair.substr(blank + 1));
        if (host == local && !host.empty()) {
            Emit("compare: same");
            continue;
        }
        Emit("compare: differ");
        std::cerr << "host:\n" << host << "\nlocal:\n" << local << '\n';
    }
}

// The prints made on the default printer, in order.
std::vector<std::string> gPrints;

// The default printer the script asks for: none, or one that prints into PDF files.
void SetUpPrinter(const std::string& path, const std::string& folder)
{
    const bool pdf = !Directives(path, "printer").empty();
    SetDefaultPrinterForTesting([pdf, folder]() -> CString {
        if (!pdf)
            return CString();
        gPrints.push_back(folder + "/print-" + std::to_string(gPrints.size() + 1) + ".pdf");
        return gPrints.back().c_str();
    });
}

// The lines of each print that hold the words the script names.
void ShowPrints(const std::string& path)
{
    const std::vector<std::string> words = Directives(path, "printed");
    for (size_t i = 0; i < gPrints.size(); ++i) {
        std::istringstream text(conntest::PdfText(gPrints[i]));
        std::string line;
        while (std::getline(text, line)) {
            bool wanted = false;
            for (const std::string& word : words)
                wanted = wanted || line.find(word) != std::string::npos;
            if (!wanted)
                continue;
            const size_t start = line.find_first_not_of(" \f");
            const size_t end = line.find_last_not_of(' ');
            Emit("printed " + std::to_string(i + 1) + ": " + line.substr(start, end - start + 1));
        }
    }
}

int RunFile(const std::string& path)
{
    std::vector<std::string> loads;
    Expectations(path, loads);
    CRunManager manager(Folder(path));
    gScriptManager = &manager;
    // Scripts beside it are loaded as the program loads them, so that they can be found, called,
    // replaced and refused removal while active as in the program.
    for (const std::string& other : loads) {
        std::unique_ptr<CScript> script;
        CScriptError error = MakeScript(Folder(path) + other, script);
        if (error.Error()) {
            Emit("compile-error: " + std::to_string(error.fNumber) + " at line " + std::to_string(error.fLine + 1));
            gScriptManager = nullptr;
            return 1;
        }
        manager.AddScript(script.release());
    }
    std::unique_ptr<CScript> script;
    CScriptError error = MakeScript(path, script);
    if (error.Error()) {
        Emit("compile-error: " + std::to_string(error.fNumber) + " at line " + std::to_string(error.fLine + 1));
        gScriptManager = nullptr;
        return 1;
    }
    // The manager's own machine runs it as a transient script, one pass after another.
    CScriptVM& vm = *manager.GetVM();
    vm.SetClock([] { return gClock; });
    manager.fScriptRunning = true;
    error = manager.RunTransientScript(script.get());
    long passes = 0;
    const auto started = std::chrono::steady_clock::now();
    while ((error.fNumber == kVMStopped || error.fNumber == kVMPending) && ++passes <= 50000000) {
        if (error.fNumber == kVMPending) {
            // The commands a method posted, and the local programs they started.
            GetTarnvaleApp().DispatchCommand();
            if (gHost.realTime) {
                // A host answers in its own time: wait for it briefly.
                QEventLoop wait;
                QTimer::singleShot(1, &wait, &QEventLoop::quit);
                wait.exec();
                gClock = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
            } else {
                gClock += 250;
                QCoreApplication::processEvents();
            }
        }
        error = manager.ResumeScript();
    }
    manager.fScriptRunning = false;
    const long line = error.fNumber == 0 ? vm.CurrentLine() : error.fLine;
    Emit("end: " + std::to_string(error.fNumber) + " at line " + std::to_string(line + 1));
    if (error.fNumber > 0)
        Emit(std::string("text: ") + error.GetMessageText().GetString());
    manager.AbortScript();
    vm.Reset();
    gScriptManager = nullptr;
    return error.fNumber == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Local times are those of one zone, whatever the machine's, so that a script's dates read
    // the same everywhere.
    setenv("TZ", "UTC", 1);
    tzset();
    QApplication qt(argc, argv);
    const bool check = argc == 3 && strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::cerr << "usage: ksl-run [--check] FILE\n";
        return 2;
    }
    const std::string path = std::filesystem::absolute(argv[argc - 1]).string();
    // Connection templates live in a folder of their own for the run.
    std::string pattern = (std::filesystem::temp_directory_path() / "ksl-run-XXXXXX").string();
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    const std::string temporary = mkdtemp(folder.data()) ? folder.data() : "";
    GetTarnvaleApp().fDataFolder = temporary.c_str();
    GetTarnvaleApp().fConnTemplateFilename = (temporary + "/YRLCONN.DAT").c_str();
    SetModalResponder([](const TModalRequest& request) {
        // A progress window shows work under way: it runs until the work ends it.
        if (request.kind == TModalRequest::Dialog && request.run && dynamic_cast<CServerProcessMonitor*>(request.dialog))
            return request.run();
        // A login runs as it does for the user; one that stays open (after a failure the user
        // would have to read) is cancelled after a few seconds, as the user would.
        if (auto* login = request.kind == TModalRequest::Dialog && request.run ? dynamic_cast<CLoginDialog*>(request.dialog) : nullptr) {
            QTimer giveUp;
            giveUp.setSingleShot(true);
            QObject::connect(&giveUp, &QTimer::timeout, [login] {
                Emit(std::string("login left open: ") + login->GetErrorString().GetString());
                login->ClickDlgItem(IDCANCEL);
            });
            giveUp.start(5000);
            return request.run();
        }
        Emit(std::string("modal: ") + request.text.GetString());
        return IDOK;
    });
    SetBeepRecorder([](UINT type) { Emit("beep: " + std::to_string(type)); });
    SetSoundRecorder([](const char* sound, DWORD) { Emit(std::string("sound: ") + sound); });
    // Dates and times in the formats of no particular country, whatever the machine's.
    setlocale(LC_TIME, "C");
    CTarnvaleApp& app = GetTarnvaleApp();
    if (!app.fDocTemplates[0])
        app.fDocTemplates[0] = new CRemoteDocTemplate;
    if (!app.fDocTemplates[1])
        app.fDocTemplates[1] = new CLocalDocTemplate;
    if (!gClipboardManager) {
        gClipboardManager = new CClipboardManager;
        gClipboardManager->Initialize(nullptr);
        gHost.ownClipboard = true;
    }
    struct TRemove {
        std::string path;
        ~TRemove()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    } remove{temporary};
    if (!std::ifstream(path)) {
        std::cerr << "ksl-run: cannot read " << path << '\n';
        return 2;
    }
    const std::string here = std::filesystem::current_path().string();
    if (!temporary.empty())
        std::filesystem::current_path(temporary);
    for (const std::string& file : Directives(path, "localfile")) {
        const size_t blank = file.find(' ');
        conntest::WriteFile(file.substr(0, blank), blank == std::string::npos ? "" : Unescaped(file.substr(blank + 1)));
    }
    int status = 1;
    SetUpPrinter(path, temporary);
    if (StartHost(path)) {
        struct rlimit unlimited {};
        getrlimit(RLIMIT_FSIZE, &unlimited);
        for (const std::string& bytes : Directives(path, "filelimit")) {
            signal(SIGXFSZ, SIG_IGN);   // as the programs do: the write fails instead of ending them
            struct rlimit limit = unlimited;
            limit.rlim_cur = std::stoul(bytes);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        status = RunFile(path);
        setrlimit(RLIMIT_FSIZE, &unlimited);
        if (const size_t left = CAppProxyObject::LiveHostMonitorCount())
            Emit("host monitors left: " + std::to_string(left));
        CompareFiles(path, temporary);
        ShowPrints(path);
    }
    StopHost();
    std::filesystem::current_path(here);
    if (!check)
        return status;
    std::vector<std::string> loads;
    const std::vector<std::string> expected = Expectations(path, loads);
    if (expected == gOutput)
        return 0;
    std::cerr << "expected:\n";
    for (const std::string& line : expected)
        std::cerr << "  " << line << '\n';
    std::cerr << "got:\n";
    for (const std::string& line : gOutput)
        std::cerr << "  " << line << '\n';
    return 1;
}
