// Compiled-script files: the script's names, flags, code, data, symbols and source lines as a
// sequence of tagged values, and the checks a loaded script must pass before anything runs it.
#include "script/script.h"
#include "script/scriptops.h"
#include "script/taggedfile.h"

#include "platform/core/replacefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <unordered_set>

namespace {

enum {
    kTagVersion = 1, kTagCode = 2, kTagData = 3, kTagPrivate = 5, kTagName = 6, kTagCommand = 7,
    kTagGroup = 8, kTagNextID = 9, kTagHasOB = 10, kTagSubscriptBase = 11, kTagSymbol = 20, kTagSource = 30,
    kTagSymName = 100, kTagSymID = 101, kTagSymSpace = 102, kTagSymDeclaredType = 103,
    kTagSymDeclaredValue = 104, kTagSymUsed = 105, kTagSymDefined = 106, kTagSymOrder = 107,
    kTagSymType = 108, kTagSymValue = 109
};

constexpr int32_t kFormatVersion = 1;

// Value kinds whose 8 bytes are the value itself (a number or an instruction index); the others
// hold pointers, which are never written to or taken from a file.
bool PlainValue(int32_t type)
{
    return type == kSymInteger || type == kSymFloat || (type >= kSymMethod && type <= kSymCommandHandler);
}

CScriptError FileError(long number, const char* path, long numeric = 0)
{
    CScriptError error(number, 0);
    error.fStringParameter = path ? path : "";
    error.fNumericParameter = numeric;
    return error;
}

} // namespace

void CSymbolTableEntry::Flatten(CTaggedMemoryFile& file) const
{
    const bool plain = PlainValue(fType);
    utSymbolValue value{};
    if (plain)
        value = fValue;
    file.WriteTaggedValue(kTagSymName, fName);
    file.WriteTaggedValue(kTagSymID, fID);
    file.WriteTaggedValue(kTagSymType, plain ? static_cast<int32_t>(fType) : 0);
    file.WriteTaggedValue(kTagSymValue, 8, &value);
    file.WriteTaggedValue(kTagSymSpace, fSpace);
    file.WriteTaggedValue(kTagSymDeclaredType, static_cast<int32_t>(fDeclaredType));
    file.WriteTaggedValue(kTagSymDeclaredValue, 8, &fDeclaredValue);
    file.WriteTaggedValue(kTagSymUsed, fUsed ? 1 : 0);
    file.WriteTaggedValue(kTagSymDefined, fDefined ? 1 : 0);
    file.WriteTaggedValue(kTagSymOrder, fArgumentOrder);
}

bool CSymbolTableEntry::Reconstitute(CTaggedMemoryFile& file)
{
    bool name = false, id = false, space = false, order = false;
    int32_t tag, kind, length;
    auto read = [&]() -> bool {
        while (file.PeekNextTag(&tag, &kind, &length)) {
            int32_t number = 0;
            switch (tag) {
            case kTagSymName:
                if (!file.GetNextTag(&tag, fName)) return false;
                name = true;
                break;
            case kTagSymDeclaredValue:
            case kTagSymValue: {
                utSymbolValue value{};
                int32_t size = 8;
                if (length != 8 || !file.GetNextTag(&tag, &kind, &size, &value)) return false;
                if (tag == kTagSymValue)
                    fValue = value;
                else
                    fDeclaredValue = value;
                break;
            }
            case kTagSymID:
            case kTagSymSpace:
            case kTagSymDeclaredType:
            case kTagSymUsed:
            case kTagSymDefined:
            case kTagSymOrder:
            case kTagSymType:
                if (!file.GetNextTag(&tag, &number)) return false;
                if (tag == kTagSymID) fID = number, id = true;
                else if (tag == kTagSymSpace) fSpace = number, space = true;
                else if (tag == kTagSymDeclaredType) fDeclaredType = static_cast<etSymbolType>(number);
                else if (tag == kTagSymUsed) fUsed = number != 0;
                else if (tag == kTagSymDefined) fDefined = number != 0;
                else if (tag == kTagSymOrder) fArgumentOrder = number, order = true;
                else fType = static_cast<etSymbolType>(number);
                break;
            default:
                if (!file.SkipTag()) return false;
                break;
            }
        }
        return !file.Failed();
    };
    const bool whole = read();
    // Only values that are what they say are taken: pointers saved by another build are not. This
    // holds for a symbol that could not be read whole too, which is deleted (and its value with
    // it).
    if (!PlainValue(fType)) {
        fType = kSymUninitialised;
        fValue.fBits = 0;
    }
    return whole && name && id && space && order;
}

CScriptError CScript::Save(const char* path) const
{
    // The file is written beside the old one and takes its name when whole: a failed save leaves
    // the old file as it was and no part of the new one.
    std::string temp;
    const int fd = OpenReplacement(path, &temp);
    if (fd < 0)
        return FileError(152, path, errno);
    // The stream writes through a second descriptor of the same file, so that fd (and the lock
    // the replacement holds with it) stays open until the file takes its place.
    const int writer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* stream = writer >= 0 ? ::fdopen(writer, "wb") : nullptr;
    if (!stream) {
        const int error = errno;
        if (writer >= 0)
            ::close(writer);
        errno = error;
        FinishReplacement(fd, temp, path, false);
        return FileError(152, path, error);
    }
    CTaggedFile file(stream);
    file.WriteTaggedValue(kTagVersion, kFormatVersion);
    file.WriteTaggedValue(kTagName, fName);
    file.WriteTaggedValue(kTagGroup, fGroupName);
    file.WriteTaggedValue(kTagCommand, fCommandName);
    file.WriteTaggedValue(kTagPrivate, fPrivate ? 1 : 0);
    file.WriteTaggedValue(kTagHasOB, fHasOB ? 1 : 0);
    file.WriteTaggedValue(kTagSubscriptBase, fSubscriptBase);
    file.WriteTaggedValue(kTagNextID, fNextSymbolID);
    file.WriteTaggedValue(kTagCode, fCode.FileSize(), fCode.GetBuffer());
    file.WriteTaggedValue(kTagData, fData.FileSize(), fData.GetBuffer());
    CTaggedMemoryFile symbol;
    CLLIterator it(&fSymbols);
    while (auto* entry = static_cast<CSymbolTableEntry*>(it.Next())) {
        symbol.Reset();
        entry->Flatten(symbol);
        file.WriteTaggedValue(kTagSymbol, symbol);
    }
    if (!fPrivate)
        for (const TDynString& line : fSourceLines)
            file.WriteTaggedValue(kTagSource, line);
    // Close has flushed and synced the bytes; the file then takes the place of the one named by
    // path (of the file a link there names, the link kept).
    const bool closed = file.Close();
    errno = file.Error();
    if (!FinishReplacement(fd, temp, path, closed, false))
        return FileError(152, path, errno);
    return CScriptError();
}

CScriptError CScript::Load(const char* path)
{
    CTaggedFile file(path, 0);
    if (!file.IsOpen())
        return FileError(153, path, file.Error());
    int32_t tag, kind, length, version;
    if (!file.PeekNextTag(&tag, &kind, &length) || tag != kTagVersion || kind != CTaggedFile::kTagInteger)
        return FileError(file.DeviceFailed() ? 153 : 154, path);
    if (!file.GetNextTag(&tag, &version))
        return FileError(file.DeviceFailed() ? 153 : 154, path);
    if (version != kFormatVersion)
        return FileError(155, path, version);
    bool code = false, data = false, named = false;
    while (file.PeekNextTag(&tag, &kind, &length)) {
        bool ok = true;
        int32_t number = 0;
        switch (tag) {
        case kTagCode:
        case kTagData: {
            // Kept in a buffer rounded up to whole words, handed to the area.
            const int32_t rounded = (length + 3) & ~3;
            char* bytes = static_cast<char*>(calloc(static_cast<size_t>(rounded > 0 ? rounded : 4), 1));
            int32_t size = length;
            ok = bytes && file.GetNextTag(&tag, &kind, &size, bytes) && size == length;
            if (!ok) {
                free(bytes);
                break;
            }
            (tag == kTagCode ? fCode : fData).SetBuffer(bytes, length);
            (tag == kTagCode ? code : data) = true;
            break;
        }
        case kTagPrivate:
        case kTagHasOB:
        case kTagNextID:
        case kTagSubscriptBase:
            ok = file.GetNextTag(&tag, &number);
            if (tag == kTagPrivate) fPrivate = number != 0;
            else if (tag == kTagHasOB) fHasOB = number != 0;
            else if (tag == kTagNextID) fNextSymbolID = number;
            else fSubscriptBase = number;
            break;
        case kTagName:
            ok = file.GetNextTag(&tag, fName);
            named = ok;
            break;
        case kTagCommand:
            ok = file.GetNextTag(&tag, fCommandName);
            break;
        case kTagGroup:
            ok = file.GetNextTag(&tag, fGroupName);
            break;
        case kTagSymbol: {
            CTaggedMemoryFile* nested = nullptr;
            ok = file.GetNextTag(&tag, &nested);
            if (!ok)
                break;
            auto* symbol = new CSymbolTableEntry;
            if (!symbol->Reconstitute(*nested)) {
                delete symbol;
                delete nested;
                return FileError(154, path);
            }
            delete nested;
            fSymbols.AddTail(&symbol->fLink);
            break;
        }
        case kTagSource: {
            TDynString line;
            ok = file.GetNextTag(&tag, line);
            if (ok)
                fSourceLines.push_back(line);
            break;
        }
        default:
            ok = file.SkipTag();
            break;
        }
        if (!ok)
            return FileError(file.DeviceFailed() ? 153 : 154, path);
    }
    // A header or payload that runs past the end of the file, or a failed read, is not the end.
    if (file.Failed())
        return FileError(file.DeviceFailed() ? 153 : 154, path);
    if (!code || !data || !Validate())
        return FileError(154, path);
    if (!named)
        fName = path;
    return CScriptError();
}

bool CScript::Validate() const
{
    const int codeSize = fCode.FileSize();
    if (codeSize % 12 != 0 || codeSize == 0)
        return false;
    const int32_t count = codeSize / 12;
    // Symbols: unique positive ids below the next id; spaces that exist; subroutine starts and
    // declared constants inside their areas.
    std::unordered_set<int32_t> ids;
    const int symbolCount = GetSymbolCount();
    CLLIterator it(&fSymbols);
    while (auto* symbol = static_cast<CSymbolTableEntry*>(it.Next())) {
        if (symbol->fID <= 0 || symbol->fID >= fNextSymbolID || !ids.insert(symbol->fID).second)
            return false;
        if (symbol->fSpace < kSpaceProperty || symbol->fSpace >= count)
            return false;
        // A subroutine's parameter count: each parameter is a symbol of its own.
        if (symbol->fType >= kSymMethod && symbol->fType <= kSymCommandHandler &&
            (symbol->fValue.fInteger < 0 || symbol->fValue.fInteger >= count || symbol->fArgumentOrder < 0 ||
             symbol->fArgumentOrder > symbolCount))
            return false;
        switch (symbol->fDeclaredType) {
        case kSymUninitialised:
        case kSymInteger:
        case kSymFloat:
        case kSymNotSupplied:
            break;
        case kSymString:
        case kSymList:
        case kSymRecord: {
            TDynString* text = GetString(symbol->fDeclaredValue.fInteger);
            if (!text)
                return false;
            delete text;
            break;
        }
        default:
            return false;
        }
    }
    auto entry = [&](int32_t offset, int32_t minimum) {
        TDynString* text = GetString(offset);
        const bool ok = text && text->GetLength() >= minimum;
        delete text;
        return ok;
    };
    auto symbolOrApp = [&](int32_t id) { return id == 0 || ids.count(id) > 0; };
    for (int32_t i = 0; i < count; ++i) {
        tScriptInstruction op;
        memcpy(&op, fCode.GetBuffer() + i * 12, 12);
        if (op.opcode < 0 || op.opcode > kOpLast || !gScriptOpcodes[op.opcode].emitted)
            return false;
        const tScriptOpcodeInfo& info = gScriptOpcodes[op.opcode];
        const int32_t args[2] = {op.first, op.second};
        const etOperandKind kinds[2] = {info.first, info.second};
        for (int a = 0; a < 2; ++a) {
            const int32_t v = args[a];
            switch (kinds[a]) {
            case kArgZero:
                if (v != 0) return false;
                break;
            case kArgSym:
                if (!symbolOrApp(v)) return false;
                break;
            case kArgName:
                // Names in the first argument are required; in the second, 0 means none.
                if (!(a == 1 && v == 0) && !entry(v, 0)) return false;
                break;
            case kArgTarget:
                // A comparison that pushes its result has no target.
                if (!(op.opcode >= kOpCmpEQ && op.opcode <= kOpCmpNE && op.second == 0) && (v < 0 || v > count))
                    return false;
                break;
            case kArgCount:
                if (v < 0 || v > 1024) return false;
                break;
            case kArgLine:
                if (v < 0) return false;
                break;
            case kArgFlag:
                if (v != 0 && v != 1) return false;
                break;
            default:
                break;
            }
        }
        if (op.opcode == kOpLoadImmString) {
            TDynString* text = GetString(op.first);
            const bool ok = text && text->GetLength() == op.second;
            delete text;
            if (!ok) return false;
        }
        if (op.opcode == kOpLoadImmed) {
            if (op.second == kSymVariable && !ids.count(op.first)) return false;
            if (op.second == kSymRecord && !entry(op.first, 8)) return false;
            if (op.second != kSymUninitialised && op.second != kSymInteger && op.second != kSymVariable &&
                op.second != kSymRecord)
                return false;
        }
    }
    return true;
}
