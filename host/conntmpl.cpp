// Connection templates, their list and the template file.
#include "host/conntmpl.h"

#include "foundation/editerror.h"
#include "foundation/msgformat.h"
#include "host/hostscripts.h"
#include "platform/core/carchive.h"
#include "platform/core/cfile.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/msgbox.h"
#include "protocol/scrambler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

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

long ReadConnectionID(CWinApp& app)
{
    CString text = app.GetProfileString("TarnvaleDefaults", "ConnectionID", "");
    text.Trim();
    if (text.IsEmpty())
        return -1;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return (end && *end == '\0') ? value : -1;
}

void Box(UINT id, const char* insert1 = nullptr, const char* insert2 = nullptr)
{
    CString text;
    WKFormatMessage(text, id, insert1, insert2);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

BOOL LoadConnTemplateFile(CConnTemplateList& list, const char* path, CWinApp& app)
{
    list.fLoadFailed = FALSE;
    CFile file;
    CFileException openError;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, &openError)) {
        // A file that is not there simply means no templates yet; any other failure is
        // reported, and the file is kept from being written over unread.
        if (openError.m_cause != CFileException::fileNotFound) {
            list.fLoadFailed = TRUE;
            FileExceptionMessage(296, openError.m_cause);
        }
        return TRUE;
    }
    // The file holds passwords that are only scrambled: one left readable by others (an older
    // copy, a restored backup) becomes the owner's alone.
    struct stat st;
    if (::fstat(file.m_hFile, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::fchmod(file.m_hFile, st.st_mode & 07700);
    try {
        CArchive ar(&file, CArchive::load);
        LONG fileID = 0, version = 0;
        ar >> fileID >> version;
        long iniID = ReadConnectionID(app);
        if (iniID != kConnectionIDAcceptAny && iniID != fileID) {
            Box(204);
            ar.Abort();
            list.fLoadFailed = TRUE;   // kept aside, not written over, at the next save
            return TRUE;
        }
        if (version != 1) {
            CString expected("1"), found;
            found.Format("%ld", static_cast<long>(version));
            Box(219, expected, found);
            ar.Abort();
            list.fLoadFailed = TRUE;
            return TRUE;
        }
        list.Serialize(ar);
        ar.Close();
    } catch (const CFileException& e) {
        list.DeleteAll();
        list.fLoadFailed = TRUE;
        FileExceptionMessage(296, e.m_cause);
    } catch (const CArchiveException& e) {
        list.DeleteAll();
        list.fLoadFailed = TRUE;
        ArchiveExceptionMessage(296, e.m_cause);
    } catch (const std::bad_alloc&) {
        list.DeleteAll();
        list.fLoadFailed = TRUE;
        Box(297);
    } catch (const CMemoryException&) {
        list.DeleteAll();
        list.fLoadFailed = TRUE;
        Box(297);
    }
    return TRUE;
}

BOOL StoreConnTemplateFile(CConnTemplateList& list, const char* path, CWinApp& app)
{
    CString target(path);
    if (list.fLoadFailed && ::access(target, F_OK) == 0) {
        // Keep the file that could not be read, then write the list.
        CString bad = target + ".bad";
        if (::rename(target, bad) != 0) {
            Box(29, std::strerror(errno));
            return FALSE;
        }
        list.fLoadFailed = FALSE;
    }
    CString temp;
    temp.Format("%s.%ld.tmp", path, static_cast<long>(::getpid()));
    int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        FileExceptionMessage(29, CFileException::OsErrorToException(errno));
        return FALSE;
    }
    ::fchmod(fd, 0600);   // owner-only even when the temporary file was there before
    ::close(fd);

    std::random_device entropy;
    LONG fileID = static_cast<LONG>(entropy() & 0x7FFF);
    CFile file;
    try {
        CFileException openError;
        if (!file.Open(temp, CFile::modeWrite | CFile::modeCreate | CFile::shareExclusive | CFile::typeBinary,
                       &openError))
            throw openError;
        CArchive ar(&file, CArchive::store);
        ar << fileID << static_cast<LONG>(1);
        list.Serialize(ar);
        ar.Close();
        file.Flush();
        ::fsync(static_cast<int>(file.m_hFile));
        file.Close();
        if (::rename(temp, target) != 0)
            CFileException::ThrowOsError(errno, path);
    } catch (const CFileException& e) {
        file.Abort();
        ::unlink(temp);
        FileExceptionMessage(29, e.m_cause);
        return FALSE;
    } catch (const CArchiveException& e) {
        file.Abort();
        ::unlink(temp);
        ArchiveExceptionMessage(29, e.m_cause);
        return FALSE;
    }
    // The ID goes to the INI file only once the file holding it is complete.
    CString idText;
    idText.Format("%ld", static_cast<long>(fileID));
    app.WriteProfileString("TarnvaleDefaults", "ConnectionID", idText);
    return TRUE;
}
