// ksl-run FILE: makes the script from FILE as the run-file command does (a .ksl is compiled, a
// .ksc loaded), runs it as a transient script without a window, and prints one line per event:
//   log: TEXT                   each WRITELOG text
//   box: TEXT                   each STOP message box (answered at once)
//   end: N at line L            last: N = 0 for a normal end, else the error number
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
// the program shows prints "modal: TEXT" and is answered with OK.
#include "app/tarnvaleapp.h"
#include "platform/ui/msgbox.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptproxy.h"
#include "script/scriptrecord.h"
#include "script/scriptvm.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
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
    ~CApplication() override
    {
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
    CScript* FindScript(const char* name) override
    {
        for (auto& script : fLoaded)
            if (strcasecmp(script->GetName(), name) == 0)
                return script.get();
        return nullptr;
    }
    CSymbolTableEntry* FindSubroutine(const char* name, CScript** script) override
    {
        for (auto it = fLoaded.rbegin(); it != fLoaded.rend(); ++it)
            if (CSymbolTableEntry* sub = (*it)->FindSubroutine(name)) {
                *script = it->get();
                return sub;
            }
        return nullptr;
    }
    CScript* MakeScriptFromFile(const char* path, CScriptError& error) override
    {
        std::unique_ptr<CScript> made;
        error = MakeScript(path[0] == '/' ? path : fFolder + path, made);
        if (error.Error()) {
            error.fNumber = 137;
            error.fStringParameter = path;
            return nullptr;
        }
        return made.release();
    }
    void WriteLog(const char* text, int length) override { Emit("log: " + std::string(text, static_cast<size_t>(length))); }
    void ShowStopMessage(const char* text) override { Emit(std::string("box: ") + text); }
    int ShowPromptDialog(const char*, bool, bool, TDynString&) override { return 1; }

    std::vector<std::unique_ptr<CScript>> fLoaded;

private:
    std::string fFolder;
    CApplication* fApplication = new CApplication;
};

std::vector<std::string> Expectations(const std::string& path, std::vector<std::string>& loads)
{
    std::vector<std::string> expected;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        for (const char* marker : {"-- expect: ", "-- load: "}) {
            const size_t at = line.find(marker);
            if (at == std::string::npos)
                continue;
            std::string rest = line.substr(at + strlen(marker));
            while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' '))
                rest.pop_back();
            (marker[3] == 'e' ? expected : loads).push_back(rest);
        }
    }
    return expected;
}

int RunFile(const std::string& path)
{
    std::vector<std::string> loads;
    Expectations(path, loads);
    CRunManager manager(Folder(path));
    gScriptManager = &manager;
    for (const std::string& other : loads) {
        std::unique_ptr<CScript> script;
        CScriptError error = MakeScript(Folder(path) + other, script);
        if (error.Error()) {
            Emit("compile-error: " + std::to_string(error.fNumber) + " at line " + std::to_string(error.fLine + 1));
            gScriptManager = nullptr;
            return 1;
        }
        manager.fLoaded.push_back(std::move(script));
    }
    std::unique_ptr<CScript> script;
    CScriptError error = MakeScript(path, script);
    if (error.Error()) {
        Emit("compile-error: " + std::to_string(error.fNumber) + " at line " + std::to_string(error.fLine + 1));
        gScriptManager = nullptr;
        return 1;
    }
    CScriptVM vm(&manager);
    vm.SetClock([] { return gClock; });
    vm.BeginExecution(script.get(), 0);
    long passes = 0;
    for (;;) {
        error = vm.Run(kStepLine);
        if (error.fNumber == kVMPending) {
            gClock += 250;
            // The commands a method posted, and the local programs they started.
            GetTarnvaleApp().DispatchCommand();
            QCoreApplication::processEvents();
        }
        if ((error.fNumber != kVMStopped && error.fNumber != kVMPending) || ++passes > 50000000)
            break;
    }
    const long line = error.fNumber == 0 ? vm.CurrentLine() : error.fLine;
    Emit("end: " + std::to_string(error.fNumber) + " at line " + std::to_string(line + 1));
    vm.Reset();
    gScriptManager = nullptr;
    return error.fNumber == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    const bool check = argc == 3 && strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::cerr << "usage: ksl-run [--check] FILE\n";
        return 2;
    }
    const std::string path = argv[argc - 1];
    // Connection templates live in a folder of their own for the run.
    std::string pattern = (std::filesystem::temp_directory_path() / "ksl-run-XXXXXX").string();
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    const std::string temporary = mkdtemp(folder.data()) ? folder.data() : "";
    GetTarnvaleApp().fDataFolder = temporary.c_str();
    GetTarnvaleApp().fConnTemplateFilename = (temporary + "/YRLCONN.DAT").c_str();
    SetModalResponder([](const TModalRequest& request) {
        Emit(std::string("modal: ") + request.text.GetString());
        return IDOK;
    });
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
    const int status = RunFile(path);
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
