/*
 * Stores and loads numbers, strings and object graphs through one buffer in front of a CFile, in
 * one direction per archive. Numbers are written low byte first, and strings and counts carry a
 * length that grows only when needed. Each class and each object gets the next number of one
 * shared sequence when it first appears, and later appearances are written as that number. Loading
 * must hand out the same numbers in the same order, so WriteObject and WriteClass have to change
 * together with ReadObject and ReadClass. Failures found here are thrown as CArchiveException.
 */
#include "platform/core/carchive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr WORD kNullTag = 0x0000;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr DWORD kBigClassTag = 0x80000000;
// As a tag this announces that a 32-bit tag follows, so only indices up to 0x7FFE fit in the short
// form.
constexpr WORD kBigObjectTag = 0x7FFF;
// Keeps every index clear of the top bit, which marks a class in a 32-bit tag.
constexpr DWORD kMaxMapCount = 0x3FFFFFFE;
constexpr size_t kMaxClassName = 64;

const char* ArchiveCauseText(int cause)
{
    switch (cause) {
    case CArchiveException::none: return "no error";
    case CArchiveException::genericException: return "an unspecified error occurred";
    case CArchiveException::readOnly: return "the archive is read-only";
    case CArchiveException::endOfFile: return "the end-of-file was encountered before expected";
    case CArchiveException::writeOnly: return "the archive was write-only";
    case CArchiveException::badIndex: return "a bad index was encountered";
    case CArchiveException::badClass: return "a bad class ID was encountered";
    case CArchiveException::badSchema: return "the file was written with an incompatible version";
    default: return "an unknown archive error occurred";
    }
}

}  // namespace

// Gives false without a place to write to, though the help context is cleared even then. A message
// longer than the buffer is cut and still ends in a zero byte.
bool CArchiveException::GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext) const
{
    if (helpContext) *helpContext = 0;
    if (!buffer || maxLength == 0) return false;
    snprintf(buffer, maxLength, "%s: %s", m_strFileName.IsEmpty() ? "archive" : m_strFileName.GetString(),
             ArchiveCauseText(m_cause));
    return true;
}

// Sizes below 128, negative ones included, are raised to 128, so the buffer is never empty and the
// copy loops can always move on.
CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void*)
    : fFile(file), fLoading((mode & load) != 0), fNoFlushOnDelete((mode & bNoFlushOnDelete) != 0),
      fBuffer(static_cast<size_t>(std::max(bufferSize, 128)))
{
    fLoadArray.push_back({nullptr, kNoSchema, nullptr});  // index 0: the null object
}

// A destructor must not throw, so a failed last write is lost here. Call Close first to learn of
// it; afterwards there is no file and nothing is left to do.
CArchive::~CArchive()
{
    if (fFile && !fLoading && !fNoFlushOnDelete) {
        try {
            Flush();
        } catch (...) {
        }
    }
}

// After Close or Abort there is no file, which is tested first because the second error needs its
// path.
void CArchive::NeedLoading() const
{
    if (!fFile) throw CArchiveException(CArchiveException::genericException);
    if (!fLoading) throw CArchiveException(CArchiveException::writeOnly, fFile->GetFilePath());
}

void CArchive::NeedStoring() const
{
    if (!fFile) throw CArchiveException(CArchiveException::genericException);
    if (fLoading) throw CArchiveException(CArchiveException::readOnly, fFile->GetFilePath());
}

// Returns less than count only when the file gives no more bytes. With a 128-byte buffer, 300
// bytes are copied as 128, 128 and 44.
UINT CArchive::Read(void* buffer, UINT count)
{
    NeedLoading();
    auto* out = static_cast<char*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (fBufferPos == fBufferEnd) {
            fBufferPos = 0;
            fBufferEnd = fFile->Read(fBuffer.data(), static_cast<UINT>(fBuffer.size()));
            if (fBufferEnd == 0) break;
        }
        size_t n = std::min<size_t>(count - done, fBufferEnd - fBufferPos);
        memcpy(out + done, fBuffer.data() + fBufferPos, n);
        fBufferPos += n;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CArchive::FillExactly(void* buffer, UINT count)
{
    if (Read(buffer, count) != count) throw CArchiveException(CArchiveException::endOfFile, fFile->GetFilePath());
}

// The buffer is emptied only when it is full and more bytes wait. Writing 300 bytes into an empty
// 128-byte buffer flushes twice and leaves 44 for a later Flush or Close.
void CArchive::Write(const void* buffer, UINT count)
{
    NeedStoring();
    auto* in = static_cast<const char*>(buffer);
    while (count > 0) {
        if (fBufferPos == fBuffer.size()) Flush();
        size_t n = std::min<size_t>(count, fBuffer.size() - fBufferPos);
        memcpy(fBuffer.data() + fBufferPos, in, n);
        fBufferPos += n;
        in += n;
        count -= static_cast<UINT>(n);
    }
}

void CArchive::Flush()
{
    if (!fFile || fLoading) return;
    size_t pending = fBufferPos;
    // Reset before the write, so that bytes whose write failed are not written a second time by
    // the destructor.
    fBufferPos = 0;
    if (pending > 0) fFile->Write(fBuffer.data(), static_cast<UINT>(pending));
}

void CArchive::Close()
{
    if (!fFile) return;
    Flush();
    fFile = nullptr;
}

// Lets go of the file without writing what is still buffered.
void CArchive::Abort()
{
    fFile = nullptr;
    fBufferPos = fBufferEnd = 0;
}

CArchive& CArchive::operator<<(BYTE v)
{
    Write(&v, 1);
    return *this;
}

// Built by shifts so that the file does not depend on the machine's byte order: 0x1234 is stored
// as 34 12.
CArchive& CArchive::operator<<(WORD v)
{
    BYTE b[2] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
    Write(b, 2);
    return *this;
}

CArchive& CArchive::operator<<(DWORD v)
{
    BYTE b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(v >> (8 * i));
    Write(b, 4);
    return *this;
}

CArchive& CArchive::operator<<(LONG v)
{
    return *this << static_cast<DWORD>(v);
}

CArchive& CArchive::operator<<(LONGLONG v)
{
    auto u = static_cast<ULONGLONG>(v);
    BYTE b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<BYTE>(u >> (8 * i));
    Write(b, 8);
    return *this;
}

CArchive& CArchive::operator<<(float v)
{
    DWORD bits;
    memcpy(&bits, &v, 4);
    return *this << bits;
}

CArchive& CArchive::operator<<(double v)
{
    LONGLONG bits;
    memcpy(&bits, &v, 8);
    return *this << bits;
}

// The length takes one byte up to 254, then FF and a word, then FF FF FF and a double word. A
// length of 300 is stored as FF 2C 01. The word form stops at 0xFFFD because the loader takes
// 0xFFFE for the marker of 16-bit strings.
CArchive& CArchive::operator<<(const CString& s)
{
    auto length = static_cast<DWORD>(s.GetLength());
    if (length < 0xFF) {
        *this << static_cast<BYTE>(length);
    } else if (length < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(length);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << length;
    }
    Write(s.GetString(), length);
    return *this;
}

CArchive& CArchive::operator>>(BYTE& v)
{
    NeedLoading();
    FillExactly(&v, 1);
    return *this;
}

CArchive& CArchive::operator>>(WORD& v)
{
    NeedLoading();
    BYTE b[2];
    FillExactly(b, 2);
    v = static_cast<WORD>(b[0] | (b[1] << 8));
    return *this;
}

CArchive& CArchive::operator>>(DWORD& v)
{
    NeedLoading();
    BYTE b[4];
    FillExactly(b, 4);
    v = 0;
    // Starts at the last byte, the highest one, and shifts it up as the lower ones join.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
    return *this;
}

CArchive& CArchive::operator>>(LONG& v)
{
    DWORD d;
    *this >> d;
    v = static_cast<LONG>(d);
    return *this;
}

CArchive& CArchive::operator>>(char& v)
{
    BYTE b;
    *this >> b;
    v = static_cast<char>(b);
    return *this;
}

CArchive& CArchive::operator>>(short& v)
{
    WORD w;
    *this >> w;
    v = static_cast<short>(w);
    return *this;
}

CArchive& CArchive::operator>>(LONGLONG& v)
{
    ULONGLONG u;
    *this >> u;
    v = static_cast<LONGLONG>(u);
    return *this;
}

CArchive& CArchive::operator>>(ULONGLONG& v)
{
    NeedLoading();
    BYTE b[8];
    FillExactly(b, 8);
    v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return *this;
}

CArchive& CArchive::operator>>(float& v)
{
    DWORD bits;
    *this >> bits;
    memcpy(&v, &bits, 4);
    return *this;
}

CArchive& CArchive::operator>>(double& v)
{
    ULONGLONG bits;
    *this >> bits;
    memcpy(&v, &bits, 8);
    return *this;
}

CArchive& CArchive::operator>>(CString& s)
{
    BYTE b;
    *this >> b;
    DWORD length = b;
    if (b == 0xFF) {
        WORD w;
        *this >> w;
        if (w == 0xFFFE) {
            // The marker of a string of 16-bit characters: not a form this program writes.
            throw CArchiveException(CArchiveException::genericException, fFile->GetFilePath());
        }
        length = w;
        if (w == 0xFFFF) *this >> length;
    }
    // Read in pieces so that a damaged length meets the end of the file before a huge allocation.
    std::string text;
    constexpr DWORD kPiece = 1 << 16;
    while (text.size() < length) {
        size_t old = text.size();
        size_t n = std::min<size_t>(kPiece, length - old);
        text.resize(old + n);
        FillExactly(text.data() + old, static_cast<UINT>(n));
    }
    // Assigned only once the whole text has been read, so a file that ends early leaves the
    // caller's string as it was.
    s = CString(std::move(text));
    return *this;
}

// The word 0xFFFF says that a double word follows, so a count of exactly 65535 already needs the
// long form.
void CArchive::WriteCount(DWORD count)
{
    if (count < 0xFFFF) {
        *this << static_cast<WORD>(count);
    } else {
        *this << static_cast<WORD>(0xFFFF) << count;
    }
}

DWORD CArchive::ReadCount()
{
    WORD w;
    *this >> w;
    if (w != 0xFFFF) return w;
    DWORD d;
    *this >> d;
    return d;
}

void CArchive::WriteClass(const CRuntimeClass* cls)
{
    auto it = fStoreMap.find(cls);
    if (it != fStoreMap.end()) {
        DWORD index = it->second;
        // The largest short index, 0x7FFE, gives the tag 0xFFFE. One more would give 0xFFFF, which
        // means a new class.
        if (index < kBigObjectTag) {
            *this << static_cast<WORD>(kClassTag | index);
        } else {
            *this << kBigObjectTag << (kBigClassTag | index);
        }
        return;
    }
    const char* name = cls->m_lpszClassName;
    auto length = static_cast<WORD>(strlen(name));
    *this << kNewClassTag << static_cast<WORD>(cls->m_wSchema) << length;
    Write(name, length);
    if (fMapCount > kMaxMapCount) throw CArchiveException(CArchiveException::badIndex, fFile->GetFilePath());
    fStoreMap[cls] = fMapCount++;
}

// Objects are recognised by address, so each one must stay alive and in place until the archive is
// done. If the next free index is 1, the first object of a class makes its class 1 and itself 2; a
// second object of that class is written with tag 0x8001 and becomes 3.
void CArchive::WriteObject(const CObject* object)
{
    NeedStoring();
    if (!object) {
        *this << kNullTag;
        return;
    }
    auto it = fStoreMap.find(object);
    if (it != fStoreMap.end()) {
        DWORD index = it->second;
        if (index < kBigObjectTag) {
            *this << static_cast<WORD>(index);
        } else {
            *this << kBigObjectTag << index;
        }
        return;
    }
    const CRuntimeClass* cls = object->GetRuntimeClass();
    if (cls->m_wSchema == kNoSchema) throw CArchiveException(CArchiveException::badClass, fFile->GetFilePath());
    WriteClass(cls);
    if (fMapCount > kMaxMapCount) throw CArchiveException(CArchiveException::badIndex, fFile->GetFilePath());
    // Entered before Serialize, so that an object reached again from its own members is written as
    // an index and does not recurse without end.
    fStoreMap[object] = fMapCount++;
    const_cast<CObject*>(object)->Serialize(*this);
}

// Reads one tag. It returns the class when a new object follows; otherwise it returns null and
// leaves in objectTag the index of an earlier object, or 0 for the null object.
const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, DWORD* objectTag)
{
    const CString path = fFile ? fFile->GetFilePath() : CString();
    WORD tag;
    *this >> tag;
    DWORD obTag;
    if (tag == kBigObjectTag) {
        *this >> obTag;
    } else {
        // Moves the class bit of a short tag to the top of the 32-bit form, so both sizes are
        // handled alike: 0x8005 becomes 0x80000005, and 0x0005 stays 5.
        obTag = (static_cast<DWORD>(tag & kClassTag) << 16) | (tag & ~kClassTag & 0xFFFF);
    }

    const CRuntimeClass* cls = nullptr;
    UINT schema = kNoSchema;
    if (tag == kNewClassTag) {
        WORD storedSchema, length;
        *this >> storedSchema >> length;
        // Checked before the name is read, since it is copied into a buffer of fixed size.
        if (length == 0 || length > kMaxClassName) throw CArchiveException(CArchiveException::badClass, path);
        char name[kMaxClassName + 1];
        FillExactly(name, length);
        name[length] = '\0';
        cls = CRuntimeClass::FromName(name);
        if (!cls || cls->m_wSchema == kNoSchema || !cls->m_pfnCreateObject)
            throw CArchiveException(CArchiveException::badClass, path);
        if (cls->m_wSchema != storedSchema) throw CArchiveException(CArchiveException::badSchema, path);
        schema = storedSchema;
        if (fMapCount > kMaxMapCount) throw CArchiveException(CArchiveException::badIndex, path);
        fLoadArray.push_back({cls, schema, nullptr});
        ++fMapCount;
    } else if ((obTag & kBigClassTag) == 0) {
        *objectTag = obTag;  // a null record or an object seen before
        return nullptr;
    } else {
        DWORD index = obTag & ~kBigClassTag;
        // The index must name a class entry. Slot 0 has no class, and the slot of a loaded object
        // has its object set.
        if (index == 0 || index >= fLoadArray.size() || !fLoadArray[index].cls || fLoadArray[index].object)
            throw CArchiveException(CArchiveException::badIndex, path);
        cls = fLoadArray[index].cls;
        schema = fLoadArray[index].schema;
    }
    if (requested && !cls->IsDerivedFrom(requested)) throw CArchiveException(CArchiveException::badClass, path);
    fObjectSchema = schema;
    return cls;
}

// An object stored several times comes back as the same pointer each time, so callers must not
// delete it once per read. A null request accepts any class.
CObject* CArchive::ReadObject(const CRuntimeClass* requested)
{
    NeedLoading();
    const CString path = fFile->GetFilePath();
    DWORD objectTag = 0;
    const CRuntimeClass* cls = ReadClass(requested, &objectTag);
    if (!cls) {
        if (objectTag == 0) return nullptr;
        if (objectTag >= fLoadArray.size() || !fLoadArray[objectTag].object)
            throw CArchiveException(CArchiveException::badIndex, path);
        CObject* earlier = fLoadArray[objectTag].object;
        if (requested && !earlier->IsKindOf(requested)) throw CArchiveException(CArchiveException::badClass, path);
        return earlier;
    }
    CObject* object = cls->CreateObject();
    if (!object) throw CArchiveException(CArchiveException::badClass, path);
    if (fMapCount > kMaxMapCount) {
        delete object;
        throw CArchiveException(CArchiveException::badIndex, path);
    }
    size_t slot = fLoadArray.size();
    // Entered before Serialize, at the same point as in WriteObject, so that references back to
    // this object resolve while its members are still loading.
    fLoadArray.push_back({cls, fObjectSchema, object});
    ++fMapCount;
    UINT schema = fObjectSchema;
    try {
        object->Serialize(*this);
    } catch (...) {
        // Cleared before the delete, so the table does not keep a pointer to a destroyed object.
        fLoadArray[slot].object = nullptr;
        delete object;
        throw;
    }
    fObjectSchema = schema;
    return object;
}
