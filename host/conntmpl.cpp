// Connection templates, their list and the template file.
#include "host/conntmpl.h"

#include "foundation/editerror.h"
#include "foundation/msgformat.h"
#include "host/hostscripts.h"
#include "platform/core/carchive.h"
#include "platform/core/cfile.h"
#include "platform/core/profile.h"
#include "platform/core/replacefile.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/msgbox.h"
#include "protocol/scrambler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

IMPLEMENT_SERIAL(CConnectionTemplate, CObject, 1)
IMPLEMENT_SERIAL(CConnTemplateList, CObject, 1)

void WipeString(CString& text)
{
    std::string& s = text.str();
    s.resize(s.capacity());   // the whole buffer becomes the text, so every byte is overwritten
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

namespace {

void SplitFour(const CString& text, CString& a, CString& b, CString& c, CString& d)
{
    SplitPasswords(text, a, b, c, d);
}

struct TWiped {
    CString s;
    ~TWiped() { WipeString(s); }
};

} // namespace

// --- CConnectionTemplate ------------------------------------------------------------------------

CConnectionTemplate::CConnectionTemplate() = default;

CConnectionTemplate::CConnectionTemplate(const CConnectionTemplate& other)
    : CObject(other), fName(other.fName), fHostName(other.fHostName), fLogon(other.fLogon),
      fPasswords(other.fPasswords), fType(other.fType), fTemporary(other.fTemporary)
{
    for (POSITION pos = other.fOptions.GetStartPosition(); pos;) {
        CString key, value;
        other.fOptions.GetNextAssoc(pos, key, value);
        fOptions.SetAt(key, value);
    }
}

CConnectionTemplate& CConnectionTemplate::operator=(const CConnectionTemplate& other)
{
    if (this == &other)
        return *this;
    fName = other.fName;
    fHostName = other.fHostName;
    fLogon = other.fLogon;
    WipeString(fPasswords);
    fPasswords = other.fPasswords;
    fType = other.fType;
    fTemporary = other.fTemporary;
    fOptions.RemoveAll();
    for (POSITION pos = other.fOptions.GetStartPosition(); pos;) {
        CString key, value;
        other.fOptions.GetNextAssoc(pos, key, value);
        fOptions.SetAt(key, value);
    }
    return *this;
}

CConnectionTemplate::~CConnectionTemplate()
{
    WipeString(fPasswords);
    CHostScriptObserver* scripts = GetHostScriptObserver();
    if (fProxy && scripts)
        scripts->VacateTemplateProxy(fProxy);
    fProxy = nullptr;
}

CConnTemplateProxyObject* CConnectionTemplate::GetProxy()
{
    CHostScriptObserver* scripts = GetHostScriptObserver();
    if (!fProxy && scripts)
        fProxy = scripts->MakeTemplateProxy(this);
    return fProxy;
}

void CConnectionTemplate::Serialize(CArchive& ar)
{
    if (ar.IsLoading()) {
        LONG type = 0;
        ar >> fName >> fHostName >> fLogon;
        WipeString(fPasswords);
        ar >> fPasswords >> type;
        fType = type;
        CCrypt(1).Decode(&fPasswords);
        fOptions.RemoveAll();
        fOptions.Serialize(ar);
        return;
    }
    if (fTemporary)
        return;
    TWiped scrambled;
    scrambled.s = fPasswords;
    CCrypt(1).Encode(&scrambled.s);
    ar << fName << fHostName << fLogon << scrambled.s << static_cast<LONG>(fType);
    fOptions.Serialize(ar);
}

BOOL CConnectionTemplate::IsFlagSet(const char* key) const
{
    CString value;
    return fOptions.Lookup(CString(key), value);
}

void CConnectionTemplate::SetFlag(const char* key, BOOL on)
{
    if (on)
        fOptions.SetAt(CString(key), CString("T"));
    else
        fOptions.RemoveKey(CString(key));
}

BOOL CConnectionTemplate::NeedPasswordPrompt() const
{
    return IsFlagSet("PS") || IsFlagSet("PU") || IsFlagSet("PA") || IsFlagSet("PG");
}

void CConnectionTemplate::SetPasswords(const char* session, const char* user, const char* group, const char* account)
{
    TWiped s, u, g, a;
    s.s = CString(session ? session : "").Left(kMaxSessionPassword);
    u.s = CString(user ? user : "").Left(kMaxOtherPassword);
    g.s = CString(group ? group : "").Left(kMaxOtherPassword);
    a.s = CString(account ? account : "").Left(kMaxOtherPassword);
    WipeString(fPasswords);
    if (IsHPUXType())
        fPasswords = s.s;
    else
        fPasswords = u.s + ";" + g.s + ";" + a.s + ";" + s.s;
}

void CConnectionTemplate::GetPasswords(CString& session, CString& user, CString& group, CString& account) const
{
    if (IsHPUXType()) {
        session = fPasswords;
        user.Empty();
        group.Empty();
        account.Empty();
        return;
    }
    SplitFour(fPasswords, user, group, account, session);
}

BOOL CConnectionTemplate::IsStoredPassword(const char* password, const char* promptKey) const
{
    return password && *password && !IsFlagSet(promptKey);
}

CString CConnectionTemplate::StoredPasswords() const
{
    TWiped s, u, g, a;
    GetPasswords(s.s, u.s, g.s, a.s);
    CString letters;
    if (IsHPUXType()) {
        if (IsStoredPassword(s.s, "PS"))
            letters = "U";
        return letters;
    }
    if (IsStoredPassword(s.s, "PS"))
        letters += "S";
    if (IsStoredPassword(u.s, "PU"))
        letters += "U";
    if (IsStoredPassword(a.s, "PA"))
        letters += "A";
    if (IsStoredPassword(g.s, "PG"))
        letters += "G";
    return letters;
}

CString CConnectionTemplate::PromptedPasswords() const
{
    CString letters;
    if (IsHPUXType()) {
        if (IsFlagSet("PS"))
            letters = "U";
        return letters;
    }
    if (IsFlagSet("PS"))
        letters += "S";
    if (IsFlagSet("PU"))
        letters += "U";
    if (IsFlagSet("PA"))
        letters += "A";
    if (IsFlagSet("PG"))
        letters += "G";
    return letters;
}

CString CConnectionTemplate::GetTranslator() const
{
    CString value;
    if (!fOptions.Lookup(CString("LA"), value))
        return CString("HP Roman-8");
    return value;
}

void CConnectionTemplate::SetTranslator(const char* name) { SetOption("LA", name); }

CString CConnectionTemplate::GetOption(const char* key) const
{
    CString value;
    fOptions.Lookup(CString(key), value);
    return value;
}

void CConnectionTemplate::SetOption(const char* key, const char* value)
{
    if (value && *value)
        fOptions.SetAt(CString(key), CString(value));
    else
        fOptions.RemoveKey(CString(key));
}

// --- CConnTemplateList --------------------------------------------------------------------------

CConnTemplateList::~CConnTemplateList() { DeleteAll(); }

void CConnTemplateList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        WORD count = 0;
        for (POSITION pos = fTemplates.GetHeadPosition(); pos;)
            if (!static_cast<CConnectionTemplate*>(fTemplates.GetNext(pos))->fTemporary)
                ++count;
        ar << count;
        for (POSITION pos = fTemplates.GetHeadPosition(); pos;) {
            auto* t = static_cast<CConnectionTemplate*>(fTemplates.GetNext(pos));
            if (!t->fTemporary)
                ar.WriteObject(t);
        }
        return;
    }
    WORD count = 0;
    ar >> count;
    for (WORD i = 0; i < count; ++i) {
        CObject* object = ar.ReadObject(RUNTIME_CLASS(CConnectionTemplate));
        // A null record or a second reference to a template already read is a damaged file.
        if (!object || fTemplates.Find(object))
            throw CArchiveException(CArchiveException::badIndex);
        fTemplates.AddTail(object);
    }
}

CConnectionTemplate* CConnTemplateList::GetAt(int index) const
{
    if (index < 0 || index >= fTemplates.GetCount())
        return nullptr;
    POSITION pos = fTemplates.FindIndex(index);
    return pos ? static_cast<CConnectionTemplate*>(fTemplates.GetAt(pos)) : nullptr;
}

int CConnTemplateList::IndexOf(const CConnectionTemplate* connectionTemplate) const
{
    int i = 0;
    for (POSITION pos = fTemplates.GetHeadPosition(); pos; ++i)
        if (fTemplates.GetNext(pos) == connectionTemplate)
            return i;
    return -1;
}

void CConnTemplateList::InsertAt(int index, CConnectionTemplate* connectionTemplate)
{
    POSITION pos = index >= 0 ? fTemplates.FindIndex(index) : nullptr;
    if (pos)
        fTemplates.InsertBefore(pos, connectionTemplate);
    else
        fTemplates.AddTail(connectionTemplate);
}

BOOL CConnTemplateList::Remove(CConnectionTemplate* connectionTemplate)
{
    POSITION pos = fTemplates.Find(const_cast<CConnectionTemplate*>(connectionTemplate));
    if (!pos)
        return FALSE;
    fTemplates.RemoveAt(pos);
    return TRUE;
}

void CConnTemplateList::DeleteAll()
{
    while (!fTemplates.IsEmpty())
        delete static_cast<CConnectionTemplate*>(fTemplates.RemoveHead());
}

// --- The template file --------------------------------------------------------------------------

namespace {

constexpr const char* kDefaultsSection = "TarnvaleDefaults";
constexpr const char* kConnectionIDKey = "ConnectionID";
constexpr const char* kNextConnectionIDKey = "ConnectionIDNext";

void (*gConnTemplateStepHook)(TConnTemplateStep) = nullptr;
int gLockWaitMs = 5000;

void ConnTemplateStep(TConnTemplateStep step)
{
    if (gConnTemplateStepHook)
        gConnTemplateStepHook(step);
}

long ReadProfileID(CWinApp& app, const char* key)
{
    CString text = app.GetProfileString(kDefaultsSection, key, "");
    text.Trim();
    if (text.IsEmpty())
        return -1;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return (end && *end == '\0') ? value : -1;
}

CConnTemplateWaitHooks* gWaitHooks = nullptr;

// A message about the template file: a box for the user; said instead while nobody can answer
// one (a script runs, or the run ends by itself), so that it holds nothing.
void Box(UINT id, const char* insert1 = nullptr, const char* insert2 = nullptr)
{
    CString text;
    WKFormatMessage(text, id, insert1, insert2);
    if (gWaitHooks && gWaitHooks->NobodyToAnswer()) {
        gWaitHooks->Tell(text);
        return;
    }
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

// Messages of a wait for another copy's lock that nobody is asked about.
constexpr UINT kStrStoreGaveUp = 12071;      // "... not saved: another running copy ... for %1 seconds."
constexpr UINT kStrReadWithoutLock = 12072;  // "... read without waiting for another running copy ..."
constexpr UINT kStrStoreWhileEnding = 12073; // "... not saved: the program is ending."
constexpr UINT kStrNotSaved = 12074;         // "The connection templates were not saved."

CString gStoreProblem;

bool ProgramEnding() { return gWaitHooks && gWaitHooks->Ending(); }

// The advisory lock every running copy holds while it reads or writes the template file: an
// flock on "<path>.lock", as the document database does. A holder only reads or writes the small
// file and the INI keys, and shows no box while it holds the lock; yet a copy stopped in a debugger
// or by the system holds it for as long as it stays stopped, so the wait is bounded (WaitForLock),
// and the user is asked what to do then (TakeLock). Without a lock file (a folder that cannot be
// written) the work goes on unlocked.
class TConnTemplateFileLock {
public:
    explicit TConnTemplateFileLock(const CString& path)
    {
        fFd = ::open(path + ".lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    ~TConnTemplateFileLock()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    TConnTemplateFileLock(const TConnTemplateFileLock&) = delete;
    TConnTemplateFileLock& operator=(const TConnTemplateFileLock&) = delete;

    // Whether the lock is taken now (again, when this lock holds it already), or cannot be had in
    // any other way (the work then goes on unlocked).
    bool Try()
    {
        if (fFd < 0)
            return true;
        while (::flock(fFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            return errno != EWOULDBLOCK;
        }
        return true;
    }

private:
    int fFd = -1;
};

// Waits for another copy to give the lock back, for at most the bound: true once it is taken;
// false after the bound, or at once when the program is being ended. The wait runs the event
// loop, as a modal loop without a window would (no user input, no idle work), so that the
// program's own events, a request to end it among them, are taken up meanwhile; a program
// without an event loop (a tool) looks again every few milliseconds.
bool WaitForLock(TConnTemplateFileLock& lock, int milliseconds)
{
    constexpr auto kLookAgain = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const bool eventLoop = QCoreApplication::instance() != nullptr;
    TModalWait modal;
    QTimer wake;   // ends each wait for events, to look again
    if (eventLoop)
        wake.start(kLookAgain);
    for (;;) {
        if (lock.Try())
            return true;
        if (ProgramEnding() || std::chrono::steady_clock::now() >= deadline)
            return false;
        if (eventLoop)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
        else
            std::this_thread::sleep_for(kLookAgain);
    }
}

// Asks the user whether to wait for the lock again (Retry) or to go on without it. While the
// question is up the lock is looked at again and again: once the other copy has let go, the
// question goes by itself, answered Retry, and the wait that follows finds the lock free.
int AskWhileWaiting(TConnTemplateFileLock& lock, const CString& text)
{
    const QString shown = QString::fromLatin1(text.GetString(), text.GetLength());
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&lock, &shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->text() != shown || !lock.Try())
            return;   // the question is not the one on top, or the lock is still held
        if (QAbstractButton* retry = box->button(QMessageBox::Retry))
            retry->click();
    });
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        look.start(50);
    return AfxMessageBox(text, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
}

// Takes the lock; while another copy holds it past the wait, the user is asked (the lock is not
// held while the box is up) whether to wait again. False when the work goes on without it: the
// user chose so, nobody could answer when the wait passed its bound, or the program is being
// ended. problem then says why where nobody was asked (the hooks were told); it stays empty when
// the user chose.
bool TakeLock(TConnTemplateFileLock& lock, bool storing, CString& problem)
{
    if (lock.Try())
        return true;
    ConnTemplateStep(ctsLockBusy);
    CString seconds;
    seconds.Format("%d", (gLockWaitMs + 999) / 1000);
    for (;;) {
        if (WaitForLock(lock, gLockWaitMs))
            return true;
        if (ProgramEnding()) {
            if (storing) {
                WKFormatMessage(problem, kStrStoreWhileEnding, nullptr);
                gWaitHooks->Tell(problem);
            }
            return false;
        }
        if (gWaitHooks && gWaitHooks->NobodyToAnswer()) {
            WKFormatMessage(problem, storing ? kStrStoreGaveUp : kStrReadWithoutLock, seconds);
            gWaitHooks->Tell(problem);
            return false;
        }
        CString text;
        WKFormatMessage(text, storing ? 12041 : 12040, seconds);
        if (AskWhileWaiting(lock, text) != IDRETRY) {
            // Answered for nobody by a program that is ending.
            if (storing && ProgramEnding())
                WKFormatMessage(problem, kStrStoreWhileEnding, nullptr);
            return false;
        }
    }
}

// A failure of a store, reported once the lock is given back (a box waits for the user).
struct TStoreFailure {
    enum { none, box, file, archive } kind = none;
    CString insert;   // of the box
    int cause = -1;   // of a file or archive exception

    // What Report shows, as a text.
    CString Text() const
    {
        CString text;
        switch (kind) {
        case box: WKFormatMessage(text, 29, insert); break;
        case file: text = FileExceptionText(29, cause); break;
        case archive: text = ArchiveExceptionText(29, cause); break;
        case none: break;
        }
        return text;
    }
    void Report() const
    {
        switch (kind) {
        case box: Box(29, insert); break;
        case file: FileExceptionMessage(29, cause); break;
        case archive: ArchiveExceptionMessage(29, cause); break;
        case none: break;
        }
    }
};

// Whether a file of that ID may be loaded: the ConnectionID (or the value accepting any file) or
// the ID a store announced before its rename. The reads may come from the start-up's one
// reading of the INI file, older than the template file: when neither matches, the INI file is
// read afresh (a write of this process, here one that changes nothing, refreshes that reading)
// and the IDs are looked at again.
bool ConnectionIDAccepts(CWinApp& app, long fileID, bool& onlyAnnounced)
{
    for (int pass = 0; pass < 2; ++pass) {
        long iniID = ReadProfileID(app, kConnectionIDKey);
        if (iniID == kConnectionIDAcceptAny || iniID == fileID) {
            onlyAnnounced = false;
            return true;
        }
        if (ReadProfileID(app, kNextConnectionIDKey) == fileID) {
            onlyAnnounced = true;
            return true;
        }
        if (pass == 0 && !app.m_strProfileName.IsEmpty())
            ::WritePrivateProfileString(kDefaultsSection, "ConnectionIDCheck", nullptr, app.m_strProfileName);
    }
    return false;
}

// How a reading of the file went, and what a load says about it.
struct TTemplateFileReading {
    enum { read, missing, unopenable, unusable } state = read;
    long fileID = -1;
    UINT box = 0;                 // a message of its own (204, 219, 297)
    CString foundVersion;         // "%2" of message 219
    int fileCause = -1;           // else a file exception's cause
    int archiveCause = -1;        // or an archive exception's
};

// Reads the file into the (empty) list without a word; the list is empty unless it was read
// whole. Runs under the file's lock, unless the user chose not to wait for it (locked false): a
// store replaces the file by a rename, so the file is read whole then as well, but what only a
// holder of the lock may do with the IDs in the INI file is left.
TTemplateFileReading ReadTemplateFile(CConnTemplateList& list, const CString& path, CWinApp& app, bool locked = true)
{
    TTemplateFileReading result;
    CFile file;
    CFileException openError;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, &openError)) {
        result.state = openError.m_cause == CFileException::fileNotFound ? TTemplateFileReading::missing
                                                                        : TTemplateFileReading::unopenable;
        result.fileCause = openError.m_cause;
        return result;
    }
    struct stat st;
    if (::fstat(file.m_hFile, &st) == 0) {
        // Something else of that name (a folder) is not read, nor put aside unless a load failed.
        if (!S_ISREG(st.st_mode)) {
            result.state = TTemplateFileReading::unopenable;
            result.fileCause = CFileException::accessDenied;
            return result;
        }
        // The file holds passwords that are only scrambled: one left readable by others (an older
        // copy, a restored backup) becomes the owner's alone.
        if ((st.st_mode & 077) != 0)
            ::fchmod(file.m_hFile, st.st_mode & 07700);
    }
    result.state = TTemplateFileReading::unusable;
    try {
        CArchive ar(&file, CArchive::load);
        LONG fileID = 0, version = 0;
        ar >> fileID >> version;
        result.fileID = fileID;
        bool onlyAnnounced = false;
        if (!ConnectionIDAccepts(app, fileID, onlyAnnounced)) {
            result.box = 204;
            ar.Abort();
            return result;
        }
        if (version != 1) {
            result.box = 219;
            result.foundVersion.Format("%ld", static_cast<long>(version));
            ar.Abort();
            return result;
        }
        list.Serialize(ar);
        ar.Close();
        result.state = TTemplateFileReading::read;
        // An ID still announced here (no store runs while the lock is held) is what a store that
        // stopped left: after its rename the file has that ID, which becomes the ConnectionID;
        // before it the announcement is dropped.
        if (locked && onlyAnnounced && !app.m_strProfileName.IsEmpty()) {
            CString idText;
            idText.Format("%ld", static_cast<long>(fileID));
            const TProfileValue values[] = {{kConnectionIDKey, idText}, {kNextConnectionIDKey, nullptr}};
            ::WritePrivateProfileStrings(kDefaultsSection, values, 2, app.m_strProfileName);
        } else if (locked && ReadProfileID(app, kNextConnectionIDKey) != -1) {
            app.WriteProfileString(kDefaultsSection, kNextConnectionIDKey, nullptr);
        }
    } catch (const CFileException& e) {
        list.DeleteAll();
        result.fileCause = e.m_cause;
    } catch (const CArchiveException& e) {
        list.DeleteAll();
        result.archiveCause = e.m_cause;
    } catch (const std::bad_alloc&) {
        list.DeleteAll();
        result.box = 297;
    } catch (const CMemoryException&) {
        list.DeleteAll();
        result.box = 297;
    }
    return result;
}

// --- Merging with what other copies stored ---

void AddToFingerprint(uint64_t& hash, const CString& text)
{
    auto add = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    };
    const std::string& s = text.str();
    uint64_t length = s.size();
    for (int i = 0; i < 8; ++i)
        add(static_cast<unsigned char>(length >> (8 * i)));
    for (char c : s)
        add(static_cast<unsigned char>(c));
}

uint64_t Fingerprint(const CConnectionTemplate& t)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    AddToFingerprint(hash, t.fName);
    AddToFingerprint(hash, t.fHostName);
    AddToFingerprint(hash, t.fLogon);
    AddToFingerprint(hash, t.fPasswords);
    CString type;
    type.Format("%ld", t.fType);
    AddToFingerprint(hash, type);
    std::vector<std::pair<std::string, std::string>> options;
    for (POSITION pos = t.fOptions.GetStartPosition(); pos;) {
        CString key, value;
        t.fOptions.GetNextAssoc(pos, key, value);
        options.emplace_back(key.str(), value.str());
    }
    std::sort(options.begin(), options.end());
    for (const auto& [key, value] : options) {
        AddToFingerprint(hash, CString(key.c_str()));
        AddToFingerprint(hash, CString(value.c_str()));
    }
    return hash;
}

std::string LowerName(const CString& name)
{
    std::string key = name.str();
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// The stored templates of a list in list order with their keys: the name without regard to
// case, and for a name met again (a file may hold one twice) the how-many-th it is.
std::vector<std::pair<std::string, CConnectionTemplate*>> KeyedTemplates(const CConnTemplateList& list)
{
    std::vector<std::pair<std::string, CConnectionTemplate*>> keyed;
    std::map<std::string, int> seen;
    for (int i = 0; i < list.GetCount(); ++i) {
        CConnectionTemplate* t = list.GetAt(i);
        if (t->fTemporary)
            continue;
        std::string name = LowerName(t->fName);
        int n = seen[name]++;
        keyed.emplace_back(n == 0 ? name : name + '\n' + std::to_string(n), t);
    }
    return keyed;
}

std::map<std::string, uint64_t> FingerprintsOf(const CConnTemplateList& list)
{
    std::map<std::string, uint64_t> prints;
    for (const auto& [key, t] : KeyedTemplates(list))
        prints[key] = Fingerprint(*t);
    return prints;
}

bool NameInList(const CConnTemplateList& list, const CString& name)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (ustrcmp(list.GetAt(i)->fName, name) == 0)
            return true;
    return false;
}

// "<name> 2", "<name> 3", ... (at most 30 characters), the first no template of the list has.
CString FreeNameLike(const CConnTemplateList& list, const CString& name)
{
    for (int n = 2;; ++n) {
        CString suffix;
        suffix.Format(" %d", n);
        CString candidate = name.Left(std::max(1, 30 - suffix.GetLength()));
        candidate.TrimRight();
        candidate += suffix;
        if (!NameInList(list, candidate))
            return candidate;
    }
}

// Brings the list up to what the file holds now (see StoreConnTemplateFile for the rules),
// telling changes apart by the list's fOnFile, the file as this copy last saw it.
void MergeWithFile(CConnTemplateList& list, const CConnTemplateList& disk)
{
    const std::map<std::string, uint64_t>& base = list.fOnFile;
    std::map<std::string, CConnectionTemplate*> theirs;
    for (const auto& [key, t] : KeyedTemplates(disk))
        theirs[key] = t;

    std::vector<CConnectionTemplate*> dropped, toRename, theirsToo;
    std::map<std::string, bool> ours;
    for (const auto& [key, t] : KeyedTemplates(list)) {
        ours[key] = true;
        auto seen = base.find(key);
        auto there = theirs.find(key);
        bool changedHere = seen == base.end() || Fingerprint(*t) != seen->second;
        if (!changedHere) {
            if (there == theirs.end())
                dropped.push_back(t);                         // deleted elsewhere
            else if (Fingerprint(*there->second) != seen->second)
                *t = *there->second;                          // changed elsewhere
        } else if (seen == base.end() && there != theirs.end() &&
                   Fingerprint(*there->second) != Fingerprint(*t)) {
            toRename.push_back(t);                            // both added one name
            theirsToo.push_back(there->second);
        }
    }
    for (CConnectionTemplate* t : dropped) {
        list.Remove(t);
        delete t;
    }
    for (const auto& [key, t] : KeyedTemplates(disk)) {
        if (ours.count(key))
            continue;
        auto seen = base.find(key);
        // Added elsewhere, or deleted here while another copy changed it: kept.
        if (seen == base.end() || Fingerprint(*t) != seen->second)
            list.Append(new CConnectionTemplate(*t));
    }
    for (CConnectionTemplate* t : theirsToo)
        list.Append(new CConnectionTemplate(*t));
    for (CConnectionTemplate* t : toRename)
        t->fName = FreeNameLike(list, t->fName);
}

} // namespace

void SetConnTemplateStepHook(void (*hook)(TConnTemplateStep step)) { gConnTemplateStepHook = hook; }

BOOL LoadConnTemplateFile(CConnTemplateList& list, const char* path, CWinApp& app)
{
    list.fLoadFailed = FALSE;
    TTemplateFileReading reading;
    {
        TConnTemplateFileLock lock(path);
        CString problem;
        const bool locked = TakeLock(lock, false, problem);
        if (locked)
            RemoveStaleReplacements(path);
        reading = ReadTemplateFile(list, path, app, locked);
    }
    // The messages come once the lock is given back: a box waits for the user.
    list.fOnFile = reading.state == TTemplateFileReading::read ? FingerprintsOf(list)
                                                                : std::map<std::string, uint64_t>();
    switch (reading.state) {
    case TTemplateFileReading::read:
    case TTemplateFileReading::missing:   // no templates yet
        return TRUE;
    default:
        break;
    }
    // Any other failure is reported, and the file is kept from being written over unread.
    list.fLoadFailed = TRUE;
    if (reading.box == 219)
        Box(219, "1", reading.foundVersion);
    else if (reading.box != 0)
        Box(reading.box);
    else if (reading.archiveCause >= 0)
        ArchiveExceptionMessage(296, reading.archiveCause);
    else
        FileExceptionMessage(296, reading.fileCause);
    return TRUE;
}

namespace {

// StoreConnTemplateFile under the file's lock; a failure is left in failure.
BOOL StoreLocked(CConnTemplateList& list, const char* path, CWinApp& app, TStoreFailure& failure)
{
    CString target(path);

    // What other copies stored meanwhile is merged in; a file that cannot be used is kept
    // aside, never written over unread.
    CConnTemplateList disk;
    TTemplateFileReading reading = ReadTemplateFile(disk, target, app);
    if (reading.state == TTemplateFileReading::read) {
        MergeWithFile(list, disk);
        list.fOnFile = FingerprintsOf(disk);
        list.fLoadFailed = FALSE;
    } else if (reading.state == TTemplateFileReading::unusable ||
               (reading.state == TTemplateFileReading::unopenable && list.fLoadFailed)) {
        CString bad = target + ".bad";
        if (::rename(target, bad) != 0) {
            failure.kind = TStoreFailure::box;
            failure.insert = std::strerror(errno);
            return FALSE;
        }
        list.fOnFile.clear();
        list.fLoadFailed = FALSE;
    }

    // The temporary file stays locked until it has the file's name, so that no other copy's
    // clean-up (on this machine or another sharing the folder) takes it meanwhile.
    RemoveStaleReplacements(path);
    std::string tempName;
    const int held = OpenTemporaryBeside(path, &tempName);
    if (held < 0) {
        failure.kind = TStoreFailure::file;
        failure.cause = CFileException::OsErrorToException(errno);
        return FALSE;
    }
    ::fchmod(held, 0600);   // owner-only
    const CString temp(tempName.c_str());

    std::random_device entropy;
    LONG fileID = static_cast<LONG>(entropy() & 0x7FFF);
    CString idText;
    idText.Format("%ld", static_cast<long>(fileID));
    bool announced = false;
    CFile file;
    try {
        // The file writes through a descriptor of its own; held keeps the lock past its close.
        file.m_hFile = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
        if (!file.IsOpen())
            CFileException::ThrowOsError(errno, temp);
        CArchive ar(&file, CArchive::store);
        ar << fileID << static_cast<LONG>(1);
        list.Serialize(ar);
        ar.Close();
        file.Flush();
        ::fsync(static_cast<int>(file.m_hFile));
        file.Close();
        // The new ID is announced before the file changes, so that a copy loading at any moment,
        // or the next start after this process died at any point, finds the file's ID in the INI.
        if (!app.m_strProfileName.IsEmpty()) {
            if (!app.WriteProfileString(kDefaultsSection, kNextConnectionIDKey, idText))
                throw CFileException(CFileException::accessDenied, -1, app.m_strProfileName);
            announced = true;
        }
        ConnTemplateStep(ctsTempWritten);
        if (::rename(temp, target) != 0)
            CFileException::ThrowOsError(errno, path);
        ::close(held);
    } catch (const CFileException& e) {
        file.Abort();
        ::unlink(temp);
        ::close(held);
        if (announced)
            app.WriteProfileString(kDefaultsSection, kNextConnectionIDKey, nullptr);
        failure.kind = TStoreFailure::file;
        failure.cause = e.m_cause;
        return FALSE;
    } catch (const CArchiveException& e) {
        file.Abort();
        ::unlink(temp);
        ::close(held);
        failure.kind = TStoreFailure::archive;
        failure.cause = e.m_cause;
        return FALSE;
    }
    list.fOnFile = FingerprintsOf(list);
    ConnTemplateStep(ctsRenamed);
    const TProfileValue values[] = {{kConnectionIDKey, idText}, {kNextConnectionIDKey, nullptr}};
    ::WritePrivateProfileStrings(kDefaultsSection, values, 2, app.m_strProfileName);
    return TRUE;
}

} // namespace

BOOL StoreConnTemplateFile(CConnTemplateList& list, const char* path, CWinApp& app)
{
    TStoreFailure failure;
    BOOL stored = FALSE;
    gStoreProblem.Empty();
    {
        TConnTemplateFileLock lock(path);
        CString problem;
        if (!TakeLock(lock, true, problem)) {
            if (problem.IsEmpty())
                WKFormatMessage(problem, kStrNotSaved, nullptr);
            gStoreProblem = problem;
            return FALSE;
        }
        stored = StoreLocked(list, path, app, failure);
    }
    if (!stored && failure.kind != TStoreFailure::none && gWaitHooks && gWaitHooks->NobodyToAnswer()) {
        // Nobody would answer the box: the failure is said, and is the problem a script is told.
        gStoreProblem = failure.Text();
        gWaitHooks->Tell(gStoreProblem);
        return stored;
    }
    if (!stored)
        WKFormatMessage(gStoreProblem, kStrNotSaved, nullptr);
    // The message comes once the lock is given back: a box waits for the user.
    failure.Report();
    return stored;
}

void SetConnTemplateLockWait(int milliseconds) { gLockWaitMs = milliseconds; }

CConnTemplateWaitHooks* SetConnTemplateWaitHooks(CConnTemplateWaitHooks* hooks)
{
    CConnTemplateWaitHooks* previous = gWaitHooks;
    gWaitHooks = hooks;
    return previous;
}

CString GetConnTemplateStoreProblem() { return gStoreProblem; }
