// Tagged files and compiled-script files: round trips, the records the format defines, and files
// that are damaged or made up.
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptops.h"
#include "script/taggedfile.h"

#include "platform/testing/filesizelimit.h"
#include "platform/testing/tempfolder.h"
#include "platform/testing/unwritablefolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Owns a unique scratch file for one test. The file exists, empty, from construction on, and the
// destructor removes it, also when a failed ASSERT returns from the test early.
struct TempPath {
    TempPath()
    {
        // mkstemp replaces the six X's in place, so the pattern has to be a writable array and is
        // copied to path only after the call.
        char name[] = "/tmp/ksl_ksc_XXXXXX";
        int fd = mkstemp(name);
        // Only the name is wanted: the code under test and the byte helpers open the path for
        // themselves.
        if (fd >= 0)
            close(fd);
        path = name;
    }
    ~TempPath() { unlink(path.c_str()); }
    std::string path;
};

// Replaces the whole content of the file, since "wb" truncates it first. An empty vector still
// leaves a file of no bytes, which the "empty file" case needs.
void WriteBytes(const std::string& path, const std::vector<char>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::vector<char> ReadBytes(const std::string& path)
{
    std::vector<char> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    // An int, not a char, so that a byte of 0xFF in a binary file is not taken for EOF and does
    // not end the read early.
    int c;
    while ((c = getc(f)) != EOF)
        bytes.push_back(static_cast<char>(c));
    fclose(f);
    return bytes;
}

// Appends one tagged value in the file's byte layout.
void Record(std::vector<char>& out, int32_t tag, int32_t kind, const std::string& payload)
{
    // The header is three 32-bit words, high byte first: tag, kind, payload length. The payload
    // follows without padding, so Record(out, 1, 1, Int(1)) appends 12 + 4 = 16 bytes and a
    // three-byte text takes 15.
    for (int32_t v : {tag, kind, static_cast<int32_t>(payload.size())}) {
        uint32_t raw = htonl(static_cast<uint32_t>(v));
        out.insert(out.end(), reinterpret_cast<char*>(&raw), reinterpret_cast<char*>(&raw) + 4);
    }
    out.insert(out.end(), payload.begin(), payload.end());
}

// Payload of an integer record: four bytes, high byte first, so Int(1) is 00 00 00 01. The length
// is passed to the string explicitly because the leading zeros would otherwise end it.
std::string Int(int32_t v)
{
    uint32_t raw = htonl(static_cast<uint32_t>(v));
    return std::string(reinterpret_cast<char*>(&raw), 4);
}

// Has a bit of each thing a file must carry: a name, a group, a text and a record property, a
// subroutine with one parameter, global code, and an empty source line. Tests below depend on its
// details, such as the single parameter of f and the position of the empty line.
const char* kScript = "NAME \"Tidy\" GROUP \"Tools\"\nPROPERTY p = \"x\";\nPROPERTY r = {1, a: \"b\"};\n"
                      "SUB f(a)\n RETURN a + 1\nENDSUB\n\nx = f(2);\nWRITELOG x\n";

// Collects what DumpCode passes to its callback into one string, so that two scripts can be
// compared by their listings with a single EXPECT_EQ.
std::string Listing(const CScript& script)
{
    std::string out;
    script.DumpCode([&](const char* line) { out += line; });
    return out;
}

} // namespace

TEST(TaggedFile, RecordsReadBackAsWritten)
{
    TempPath file;
    {
        // The writer lives in a block of its own, so it is gone before the same path is opened for
        // reading below. Mode 1 writes and mode 0 reads.
        CTaggedFile out(file.path.c_str(), 1);
        ASSERT_TRUE(out.IsOpen());
        EXPECT_TRUE(out.WriteTaggedValue(1, int32_t{-7}));
        EXPECT_TRUE(out.WriteTaggedValue(2, CString("text")));
        EXPECT_TRUE(out.WriteTaggedValue(3, 10, "0123456789"));
        CTaggedMemoryFile nested;
        nested.WriteTaggedValue(9, int32_t{42});
        EXPECT_TRUE(out.WriteTaggedValue(4, nested));
        EXPECT_TRUE(out.WriteTaggedValue(5, TDynString("")));
        EXPECT_EQ(out.Error(), 0);
    }
    CTaggedFile in(file.path.c_str(), 0);
    int32_t tag, kind, length, value;
    ASSERT_TRUE(in.PeekNextTag(&tag, &kind, &length));
    // The second peek must report the same record as the first: peeking gives tag, kind and length
    // without moving on.
    ASSERT_TRUE(in.PeekNextTag(&tag, &kind, &length));
    EXPECT_EQ(tag, 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(length, 4);
    ASSERT_TRUE(in.GetNextTag(&tag, &value));
    EXPECT_EQ(value, -7);
    // The integer form refuses a text record, which stays there for the text form.
    EXPECT_FALSE(in.GetNextTag(&tag, &value));
    CString text;
    ASSERT_TRUE(in.GetNextTag(&tag, text));
    EXPECT_STREQ(text.GetString(), "text");
    char buffer[4];
    // On the way in, size is the room in the buffer; on the way out, the bytes delivered. The
    // record holds ten bytes and the buffer four, so "0123" arrives, and the next read finds tag
    // 4: the other six bytes are passed over, not left to be read as a header.
    int32_t size = 4;
    ASSERT_TRUE(in.GetNextTag(&tag, &kind, &size, buffer));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    CTaggedMemoryFile* nested = nullptr;
    ASSERT_TRUE(in.GetNextTag(&tag, &nested));
    EXPECT_EQ(tag, 4);
    ASSERT_TRUE(nested->GetNextTag(&tag, &value));
    EXPECT_EQ(tag, 9);
    EXPECT_EQ(value, 42);
    // The nested file ends with its own payload, although the outer file has another record after
    // it. Null may be passed for the parts of the header that are not wanted.
    EXPECT_FALSE(nested->PeekNextTag(&tag, nullptr, nullptr));
    // The nested file is handed over to the caller, who deletes it, as CScript::Load does.
    delete nested;
    // Starts out non-empty, so that the length of 0 below can only come from the empty record
    // having replaced the text.
    TDynString empty("x");
    ASSERT_TRUE(in.GetNextTag(&tag, empty));
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_FALSE(in.PeekNextTag(&tag, &kind, &length));
}

TEST(TaggedFile, LengthsBeyondTheEndAreRefused)
{
    TempPath file;
    std::vector<char> bytes;
    Record(bytes, 3, 3, "abc");
    // The header still promises three bytes, but two are left.
    bytes.resize(bytes.size() - 1);
    WriteBytes(file.path, bytes);
    CTaggedFile in(file.path.c_str(), 0);
    EXPECT_FALSE(in.PeekNextTag(nullptr, nullptr, nullptr));
    // Peek returns false at a proper end as well; Failed tells the two apart, and Load relies on
    // it after its loop.
    EXPECT_TRUE(in.Failed());

    // A header alone, claiming a payload of 0x7FFFFFF0 (2147483632) bytes with none behind it. The
    // length must be checked against what is left, and the refusal leaves the nested pointer null,
    // with nothing to delete.
    const uint32_t words[] = {htonl(3), htonl(3), htonl(0x7FFFFFF0)};
    std::vector<char> huge(reinterpret_cast<const char*>(words), reinterpret_cast<const char*>(words) + sizeof words);
    CTaggedMemoryFile memory(huge.data(), static_cast<int32_t>(huge.size()), false);
    CTaggedMemoryFile* nested = nullptr;
    EXPECT_FALSE(memory.GetNextTag(nullptr, &nested));
    EXPECT_EQ(nested, nullptr);
}

TEST(CompiledScript, SaveAndLoadRoundTrip)
{
    // A private script differs in one thing that the file shows: Save writes no source lines for
    // it. Code, data and symbols must come back the same in both rounds.
    for (bool isPrivate : {false, true}) {
        SCOPED_TRACE(isPrivate ? "private" : "public");
        std::string text = kScript;
        if (isPrivate)
            text = "OPTION PRIVATE\n" + text;
        CMemoryScriptLineSource source(text.c_str());
        CScript script;
        ASSERT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
        TempPath file;
        ASSERT_FALSE(script.Save(file.path.c_str()).Error());

        CScript loaded;
        CScriptError error = loaded.Load(file.path.c_str());
        ASSERT_FALSE(error.Error()) << error.fNumber;
        EXPECT_EQ(loaded.GetCodeFile().FileSize(), script.GetCodeFile().FileSize());
        EXPECT_EQ(memcmp(loaded.GetCodeFile().GetBuffer(), script.GetCodeFile().GetBuffer(),
                         static_cast<size_t>(script.GetCodeFile().FileSize())), 0);
        EXPECT_EQ(loaded.GetDataFile().FileSize(), script.GetDataFile().FileSize());
        EXPECT_EQ(memcmp(loaded.GetDataFile().GetBuffer(), script.GetDataFile().GetBuffer(),
                         static_cast<size_t>(script.GetDataFile().FileSize())), 0);
        EXPECT_EQ(Listing(loaded), Listing(script));
        EXPECT_STREQ(loaded.GetName(), "Tidy");
        TDynString group;
        loaded.GetGroupName(group);
        EXPECT_TRUE(group == "Tools");
        EXPECT_EQ(loaded.HasOB(), script.HasOB());
        EXPECT_EQ(loaded.IsPrivate(), isPrivate);
        EXPECT_EQ(loaded.GetSubscriptBase(), 1);
        // Validate refuses a symbol whose id is not below the next id, so this number has to
        // travel with the symbols.
        EXPECT_EQ(loaded.GetNextSymbolID(), script.GetNextSymbolID());
        EXPECT_EQ(loaded.GetSourceLineCount(), isPrivate ? 0 : script.GetSourceLineCount());
        if (!isPrivate) {
            TDynString line;
            // Lines count from 0 here: NAME is 0, ENDSUB is 5, and 6 is the empty line before "x =
            // f(2);". It must come back as a line of no length rather than be dropped, or the
            // later lines would shift.
            ASSERT_TRUE(loaded.GetSourceLine(6, line));
            EXPECT_EQ(line.GetLength(), 0);
        }
        // Symbols in the same order, with the same fields.
        CLLIterator* mine = script.GetSymbolTableIterator();
        // Both tables are walked in step. The iterators are allocated for the caller, hence the
        // deletes after the loop.
        CLLIterator* theirs = loaded.GetSymbolTableIterator();
        for (;;) {
            auto* x = static_cast<CSymbolTableEntry*>(mine->Next());
            auto* y = static_cast<CSymbolTableEntry*>(theirs->Next());
            // Both lists must end at the same step. A table of another length stops the test here,
            // before a null entry is used.
            ASSERT_EQ(x == nullptr, y == nullptr);
            if (!x)
                break;
            EXPECT_TRUE(x->fName == y->fName);
            EXPECT_EQ(x->fID, y->fID);
            EXPECT_EQ(x->fSpace, y->fSpace);
            // Holds because neither script has been initialised yet: Flatten writes type 0 for
            // values that are pointers, so a property already holding its text would come back
            // with a different type.
            EXPECT_EQ(x->fType, y->fType);
            EXPECT_EQ(x->fDeclaredType, y->fDeclaredType);
            // A declared text is kept as an offset into the data area, not as a pointer, so the
            // raw bits can be compared between the two scripts.
            EXPECT_EQ(x->fDeclaredValue.fBits, y->fDeclaredValue.fBits);
            EXPECT_EQ(x->fArgumentOrder, y->fArgumentOrder);
            EXPECT_EQ(x->fUsed, y->fUsed);
            EXPECT_EQ(x->fDefined, y->fDefined);
        }
        delete mine;
        delete theirs;
        // The properties of the loaded script get their values.
        loaded.Initialize();
        // The text of p is made anew from its declared value, which shows that the loaded offset
        // and data area fit together.
        CSymbolTableEntry* p = loaded.GetSymbol(loaded.FindSymbol("p", kSpaceProperty, kFindInSpace));
        ASSERT_EQ(p->fType, kSymString);
        EXPECT_TRUE(*p->fValue.fString == "x");
    }
}

// A save that runs out of room (a file-size limit; a full disk alike) is error 152 with the
// system's error number, never a save: the file saved before stays as it was, whole and
// loadable, and nothing else is left beside it. A new file that cannot be written whole is not
// made at all.
TEST(CompiledScript, ASaveThatRunsOutOfRoomIsAnErrorAndLeavesTheFileSavedBefore)
{
    CMemoryScriptLineSource small("x = 1;");
    CScript before;
    ASSERT_FALSE(before.CompileFromLineSource(nullptr, &small).Error());
    CMemoryScriptLineSource source(kScript);
    CScript script;
    ASSERT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
    TTempFolder folder("ksl-ksc-");
    const std::string path = folder.Path() + "/tidy.ksc";
    ASSERT_FALSE(before.Save(path.c_str()).Error());
    // Serves twice: as the content that must survive the failed saves, and, by its size, as the
    // limit the larger script runs into.
    const std::vector<char> saved = ReadBytes(path);
    ASSERT_GT(script.GetCodeFile().FileSize(), 0);
    // Both ways a save can fail for room: over a file that exists, and to a name that does not
    // exist yet.
    for (const std::string& target : {path, folder.Path() + "/new.ksc"}) {
        SCOPED_TRACE(target);
        const int result = RunUnderFileSizeLimit(static_cast<rlim_t>(saved.size()), [&] {
            const CScriptError error = script.Save(target.c_str());
            // A write past the file-size limit fails with EFBIG, and Save must pass that number on
            // although it closes and cleans up in between. The outcome leaves the callback as a
            // number, 0 when the error is the expected one.
            return error.fNumber == 152 && error.fNumericParameter == EFBIG && error.fStringParameter == target.c_str() ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        // Save writes to a file beside the target first; if it were left behind, or new.ksc had
        // been made, its name would show in this list.
        EXPECT_EQ(names, std::vector<std::string>{"tidy.ksc"});
        EXPECT_EQ(ReadBytes(path), saved);
    }
    CScript loaded;
    ASSERT_FALSE(loaded.Load(path.c_str()).Error());
    EXPECT_EQ(Listing(loaded), Listing(before));
    // With room, the same script saves over the old file.
    ASSERT_FALSE(script.Save(path.c_str()).Error());
    CScript again;
    ASSERT_FALSE(again.Load(path.c_str()).Error());
    EXPECT_EQ(Listing(again), Listing(script));
}

// Flatten writes type 0 and eight zero bytes for a value that is a pointer. The loaded property is
// therefore uninitialised until the loaded script is itself initialised, and the saving script
// keeps its own value.
TEST(CompiledScript, ValuesThatArePointersAreNotSaved)
{
    CMemoryScriptLineSource source("PROPERTY s = \"text\";\nx = 1;");
    CScript script;
    ASSERT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
    script.Initialize(); // s now holds a String
    TempPath file;
    ASSERT_FALSE(script.Save(file.path.c_str()).Error());
    CScript loaded;
    ASSERT_FALSE(loaded.Load(file.path.c_str()).Error());
    CSymbolTableEntry* s = loaded.GetSymbol(loaded.FindSymbol("s", kSpaceProperty, kFindInSpace));
    EXPECT_EQ(s->fType, kSymUninitialised);
    EXPECT_EQ(s->fValue.fBits, 0);
}

TEST(CompiledScript, UnnamedScriptTakesThePath)
{
    CMemoryScriptLineSource source("x = 1;");
    CScript script;
    ASSERT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
    TempPath file;
    ASSERT_FALSE(script.Save(file.path.c_str()).Error());
    // Drop the name record: a file without one is named by its path.
    std::vector<char> bytes = ReadBytes(file.path), out;
    size_t at = 0;
    // Goes from record to record by the length in the third header word and copies all but tag 6,
    // the name. The record must be taken out whole: Load counts a name record that reads well as a
    // name even when its text is empty, and would then not use the path.
    while (at + 12 <= bytes.size()) {
        int32_t header[3];
        memcpy(header, &bytes[at], 12);
        const size_t length = ntohl(static_cast<uint32_t>(header[2]));
        if (ntohl(static_cast<uint32_t>(header[0])) != 6)
            out.insert(out.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 12 + length));
        // Twelve header bytes plus the payload: the version record, with four bytes of payload,
        // moves at from 0 to 16.
        at += 12 + length;
    }
    WriteBytes(file.path, out);
    CScript loaded;
    ASSERT_FALSE(loaded.Load(file.path.c_str()).Error());
    EXPECT_STREQ(loaded.GetName(), file.path.c_str());
}

TEST(CompiledScript, SubroutineClaimingMoreParametersThanSymbolsIsRefused)
{
    // A loaded file names each subroutine's parameter count; a count past the script's symbols
    // would have the machine take room for that many parameters at the first call.
    CMemoryScriptLineSource source(kScript);
    CScript script;
    ASSERT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
    CSymbolTableEntry* f = script.GetSymbol(script.FindSymbol("f", kSpaceGlobal, kFindInSpace));
    ASSERT_NE(f, nullptr);
    // The parameter a is the one argument of f, so 1 is the value to put back at the end.
    ASSERT_EQ(f->fArgumentOrder, 1);
    EXPECT_TRUE(script.Validate());
    // One past the largest count allowed, a very large count, and a negative one. Validate accepts
    // 0 up to the number of symbols, since each parameter is a symbol of its own.
    for (int32_t claimed : {script.GetSymbolCount() + 1, 1 << 30, -1}) {
        SCOPED_TRACE(claimed);
        f->fArgumentOrder = claimed;
        EXPECT_FALSE(script.Validate());
    }
    // With the true count back the script passes again, so the refusals came from this field
    // alone.
    f->fArgumentOrder = 1;
    EXPECT_TRUE(script.Validate());
}

TEST(CompiledScript, BadFilesAreRefused)
{
    // Marker, LoadImmString, LoadImmed, Call, String, WriteLog, LoadImmed, Return; no symbols.
    CMemoryScriptLineSource source("WRITELOG f(\"a\");");
    CScript good;
    ASSERT_FALSE(good.CompileFromLineSource(nullptr, &source).Error());
    // Built with an explicit length because code and data are binary and may hold zero bytes.
    const std::string code(good.GetCodeFile().GetBuffer(), static_cast<size_t>(good.GetCodeFile().FileSize()));
    const std::string data(good.GetDataFile().GetBuffer(), static_cast<size_t>(good.GetDataFile().FileSize()));

    // The smallest file Load accepts for this script: version first, then code, data and the next
    // symbol id. The id of 1 leaves no room for a symbol, since ids must be above 0 and below it.
    // Whatever is passed as extra goes after the last record.
    auto file = [&](const std::string& codeBytes, const std::string& extra = std::string()) {
        std::vector<char> bytes;
        Record(bytes, 1, 1, Int(1));
        Record(bytes, 2, 3, codeBytes);
        Record(bytes, 3, 3, data);
        Record(bytes, 9, 1, Int(1));
        if (!extra.empty())
            bytes.insert(bytes.end(), extra.begin(), extra.end());
        return bytes;
    };
    // Returns the good code with one 12-byte instruction replaced: index 4 overwrites bytes 48 to
    // 59. The words are in the machine's own byte order, unlike record headers, because Validate
    // copies them straight into an instruction.
    auto patched = [&](int index, int32_t opcode, int32_t first, int32_t second) {
        std::string bytes = code;
        const int32_t op[3] = {opcode, first, second};
        memcpy(&bytes[static_cast<size_t>(index * 12)], op, 12);
        return bytes;
    };
    std::vector<char> versionTwo, versionOnly, unknownTag, symbolWithoutId;
    Record(versionTwo, 1, 1, Int(2));
    Record(versionOnly, 1, 1, Int(1));
    unknownTag = file(code);
    {
        std::vector<char> extra;
        Record(extra, 77, 2, "ignored");
        // Offset 16 is the end of the version record (12 + 4 bytes). The version must stay first,
        // and the unknown record then stands before the code, where Load has to skip it and go on.
        unknownTag.insert(unknownTag.begin() + 16, extra.begin(), extra.end());
    }
    symbolWithoutId = file(code);
    {
        std::vector<char> nested;
        Record(nested, 100, 2, "x");
        // Name, space and order are given and only the id (tag 101) is absent; Reconstitute
        // requires all four.
        Record(nested, 102, 1, Int(-1));
        Record(nested, 107, 1, Int(0));
        Record(symbolWithoutId, 20, 4, std::string(nested.begin(), nested.end()));
    }
    // A text value saved as a pointer, then a name that is not text: the symbol is refused without
    // its value being taken for a string.
    std::vector<char> brokenTextSymbol = file(code);
    {
        std::vector<char> nested;
        // The order matters: type and value are read before the name fails, so the symbol already
        // holds eight made-up bytes as its value. Reconstitute clears them even on failure,
        // because Load then deletes the symbol.
        Record(nested, 108, 1, Int(3));
        Record(nested, 109, 3, std::string(8, 'A'));
        Record(nested, 100, 1, Int(5));
        Record(brokenTextSymbol, 20, 4, std::string(nested.begin(), nested.end()));
    }
    std::vector<char> truncated = file(code);
    // Cuts into the last record, the next id, leaving one of its four payload bytes. Code and data
    // have been read by then, so it is the Failed check after Load's loop that refuses the file.
    truncated.resize(truncated.size() - 3);

    // One file per row with the error it must give. The patched rows each break one rule of
    // Validate: with eight instructions a branch may go to 0 through 8, so 1000 is refused, and a
    // record constant needs at least 8 bytes of data. Cutting five bytes leaves 91, not a multiple
    // of 12.
    struct {
        const char* name;
        std::vector<char> bytes;
        // 0 stands for a file that must load.
        long number;
        // Not 0 only for the version error, which carries the version found in the file.
        long numeric;
    } cases[] = {
        {"empty file", {}, 154, 0},
        {"version 2", versionTwo, 155, 2},
        {"only the version", versionOnly, 154, 0},
        {"not a tagged file", std::vector<char>(40, 'x'), 154, 0},
        {"unknown record between known ones", unknownTag, 0, 0},
        {"symbol without id", symbolWithoutId, 154, 0},
        {"symbol with a text pointer that cannot be read whole", brokenTextSymbol, 154, 0},
        {"truncated", truncated, 154, 0},
        {"code not whole instructions", file(code.substr(0, code.size() - 5)), 154, 0},
        {"unknown opcode", file(patched(4, 91, 1, 0)), 154, 0},
        {"opcode never emitted", file(patched(4, kOpHalt, 0, 0)), 154, 0},
        {"negative opcode", file(patched(4, -3, 1, 0)), 154, 0},
        {"branch outside the code", file(patched(0, kOpBrAbs, 1000, 0)), 154, 0},
        {"string outside the data", file(patched(1, kOpLoadImmString, 400, 1)), 154, 0},
        {"string of another length", file(patched(1, kOpLoadImmString, 4, 2)), 154, 0},
        {"call name offset unaligned", file(patched(3, kOpCall, 6, 1)), 154, 0},
        {"symbol that does not exist", file(patched(1, kOpLoad, 99, 0)), 154, 0},
        {"immediate of unknown kind", file(patched(2, kOpLoadImmed, 0, 3)), 154, 0},
        {"record that is not whole", file(patched(2, kOpLoadImmed, 4, 6)), 154, 0},
        {"count out of range", file(patched(4, kOpString, -1, 0)), 154, 0},
        {"the application object is a symbol", file(patched(1, kOpLoad, 0, 0)), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempPath path;
        WriteBytes(path.path, c.bytes);
        // A new script for each file: Load adds to the symbols and lines already there and does
        // not take them back when it fails.
        CScript script;
        CScriptError error = script.Load(path.path.c_str());
        EXPECT_EQ(error.fNumber, c.number);
        EXPECT_EQ(error.fNumericParameter, c.numeric);
        EXPECT_EQ(error.fLine, 0);
        // A successful load has no path in its result, so the comparison is made for refused
        // files.
        if (c.number != 0 && c.number != 155) {
            EXPECT_STREQ(error.fStringParameter.GetString(), path.path.c_str());
        }
    }

    CScript missing;
    // A file that cannot be opened is a read error, 153, as distinct from 154 for one that opens
    // but has bad content.
    CScriptError error = missing.Load("/nonexistent/dir/x.ksc");
    EXPECT_EQ(error.fNumber, 153);
    EXPECT_STREQ(error.GetMessageText().GetString(), "Read error while loading script (/nonexistent/dir/x.ksc).");
    CScriptError save = good.Save("/nonexistent/dir/x.ksc");
    EXPECT_EQ(save.fNumber, 152);
    EXPECT_NE(save.fNumericParameter, 0);
}

// A compiled script saved through a link replaces the file the link names, in that file's folder
// (another file system included), and the link stays: it names the new file. Nothing is left
// beside either.
TEST(CompiledScript, ASaveThroughALinkKeepsTheLinkAndReplacesTheFileItNames)
{
    CMemoryScriptLineSource small("x = 1;");
    CScript before;
    ASSERT_FALSE(before.CompileFromLineSource(nullptr, &small).Error());
    CMemoryScriptLineSource source(kScript);
    CScript script;
    ASSERT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
    TTempFolder links("ksl-link-");
    struct stat here {}, shm {};
    ASSERT_EQ(::stat(links.Path().c_str(), &here), 0);
    // The second case needs /dev/shm to be a writable folder on a different device from the links
    // folder. There a rename out of the link's folder could not work, so the new file has to be
    // written in the folder of the file the link names.
    const bool otherFileSystem = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && shm.st_dev != here.st_dev &&
                                 ::access("/dev/shm", W_OK) == 0;
    struct TCase {
        const char* where;
        std::string folder;   // of the file the link names
    };
    TTempFolder kept("ksl-kept-");
    std::vector<TCase> cases{{"same file system", kept.Path()}};
    if (otherFileSystem) {
        // mkdtemp fills in the X's in place, so pattern holds the real folder name when it is
        // added to the cases.
        char pattern[] = "/dev/shm/ksl-kept-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        cases.push_back({"another file system", pattern});
    }
    // The link has the same path in each case, so each round ends by removing it; otherwise the
    // next symlink would fail because the name is taken.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.where);
        // The file and the link share one base name, so the same expected list serves for both
        // folders below.
        const std::string real = c.folder + "/tidy.ksc";
        const std::string link = links.Path() + "/tidy.ksc";
        ASSERT_FALSE(before.Save(real.c_str()).Error());
        ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

        const CScriptError error = script.Save(link.c_str());
        EXPECT_FALSE(error.Error()) << error.fNumber << " " << error.fNumericParameter;

        struct stat st {};
        // lstat looks at the link itself; stat would follow it and report a regular file whether
        // or not the link had survived.
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
        CScript loaded;
        // Loaded by its real path, not through the link, to show that the new content reached the
        // file the link names.
        ASSERT_FALSE(loaded.Load(real.c_str()).Error());
        EXPECT_EQ(Listing(loaded), Listing(script));
        for (const std::string& folder : {links.Path(), c.folder}) {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"tidy.ksc"}) << folder;
        }
        ::unlink(link.c_str());
        ::unlink(real.c_str());
    }
    // The /dev/shm folder was made by hand and added last, so it is the one at the back. rmdir
    // removes only an empty folder, so this comes after the unlinks.
    if (otherFileSystem)
        ::rmdir(cases.back().folder.c_str());
    else
        std::printf("(no other file system at /dev/shm: the link across file systems was not tried)\n");
}

// A compiled script saved over a file the user may write, in a folder where the user may make no
// file, is saved in place; a new file there is error 152 with the system's reason.
TEST(CompiledScript, ASaveInAFolderThisUserMayNotWriteWritesTheFileInPlace)
{
    CMemoryScriptLineSource small("x = 1;");
    CScript before;
    ASSERT_FALSE(before.CompileFromLineSource(nullptr, &small).Error());
    CMemoryScriptLineSource source(kScript);
    CScript script;
    ASSERT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
    TTempFolder folder("ksl-ksc-");
    const std::string path = folder.Path() + "/tidy.ksc";
    const std::string missing = folder.Path() + "/new.ksc";
    // Made while the folder can still be written; afterwards only the content of this file may
    // change.
    ASSERT_FALSE(before.Save(path.c_str()).Error());
    const int result = RunWithFolderUnwritable(folder.Path(), [&] {
        // No file can be made beside the target here, so writing in place is the only way left for
        // this save to succeed.
        const CScriptError saved = script.Save(path.c_str());
        const CScriptError refused = script.Save(missing.c_str());
        if (saved.Error())
            return 1;
        // The numbers tell the failures apart: 1 when the save in place failed, 2 when the new
        // file was not refused with EACCES, the error for making a file in a folder without write
        // permission.
        return refused.fNumber == 152 && refused.fNumericParameter == EACCES ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    CScript loaded;
    ASSERT_FALSE(loaded.Load(path.c_str()).Error());
    // The listing must be that of the second script; a save that reported success but left the old
    // file would show the first one.
    EXPECT_EQ(Listing(loaded), Listing(script));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"tidy.ksc"});
}
