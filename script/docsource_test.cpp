// Line sources over host documents: lines kept in arrival order, translated to the Windows
// character set, and compiled like any other text.
#include "documents/tarnedoc.h"
#include "foundation/charset.h"
#include "script/docsource.h"
#include "script/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Host character set of the test: 'a' to 'z' arrive as their upper-case letters.
struct UpperTable {
    unsigned char toWindows[256];
    unsigned char fromWindows[256];
    UpperTable()
    {
        for (int i = 0; i < 256; ++i)
            toWindows[i] = fromWindows[i] = static_cast<unsigned char>(i);
        // Only the arriving direction is changed: 'a' (97) becomes 65, 'A', while fromWindows
        // stays the identity. An upper-case result in a test therefore shows that the text went
        // through toWindows.
        for (int c = 'a'; c <= 'z'; ++c)
            toWindows[c] = static_cast<unsigned char>(c - 32);
    }
};

// Stands in for an open document. The announced count and the stored lines are independent: the
// remote tests set only fCount, because their text comes from the source, and the local test fills
// only fLines.
class TScriptDoc : public CTarnvaleDoc {
public:
    long GetLineCount() override { return fCount; }
    TCharsetTranslator* GetTranslator() override { return fTranslator; }
    const TCoreRorudLine* GetLineReference(long line) override
    {
        // The pointer leads into the vector, so it holds only until fLines grows. A negative or
        // too large number gives null, which ends the reading.
        return line >= 0 && line < static_cast<long>(fLines.size()) ? &fLines[static_cast<size_t>(line)] : nullptr;
    }
    long fCount = 0;
    TCharsetTranslator* fTranslator = nullptr;
    std::vector<TCoreRorudLine> fLines;
};

// A source whose host answers at once with the given lines.
class TAnsweringSource : public CRemoteDocScriptLineSource {
public:
    TAnsweringSource(CTarnvaleDoc* document, std::vector<std::string> lines)
        : CRemoteDocScriptLineSource(document), fHostLines(std::move(lines))
    {
    }

protected:
    CScriptError FetchLines(long first, long last) override
    {
        // Both ends of the range are included. Delivery also stops when the host lines run out or
        // when the receiver answers false, and neither case is reported as an error.
        for (long n = first; n <= last && n < static_cast<long>(fHostLines.size()); ++n)
            if (!ServerDocRetrievedLineProc(n, fHostLines[static_cast<size_t>(n)].data(),
                                            static_cast<int>(fHostLines[static_cast<size_t>(n)].size()), this))
                break;
        return CScriptError();
    }

private:
    std::vector<std::string> fHostLines;
};

std::string Line(CScriptLineSource& source, long n)
{
    // Left unset because they are read only after GetLine has answered true. The copy goes by
    // length, since the text need not be zero-terminated.
    const char* text;
    int length;
    return source.GetLine(n, &text, &length) ? std::string(text, static_cast<size_t>(length)) : "<none>";
}

} // namespace

TEST(RemoteDocLineSource, KeepsTheExpectedLinesInTheWindowsCharacterSet)
{
    static UpperTable table;
    TEightBitTranslator translator(table.toWindows, table.fromWindows, 0);
    TScriptDoc document;
    document.fCount = 2;
    document.fTranslator = &translator;
    TAnsweringSource source(&document, {"writelog 1", "", "extra line"});
    ASSERT_FALSE(source.Prepare().Error());
    EXPECT_EQ(source.GetStoredCount(), 2);
    EXPECT_EQ(Line(source, 0), "WRITELOG 1");
    EXPECT_EQ(Line(source, 1), "");
    EXPECT_EQ(Line(source, 2), "<none>");

    // Without a translator the bytes must pass unchanged, so the small letters survive.
    document.fTranslator = nullptr;
    TAnsweringSource plain(&document, {"x = 1;", "y = 2;"});
    ASSERT_FALSE(plain.Prepare().Error());
    EXPECT_EQ(Line(plain, 0), "x = 1;");
}

TEST(RemoteDocLineSource, CompilesLikeAnyText)
{
    TScriptDoc document;
    document.fCount = 3;
    TAnsweringSource source(&document, {"x = 1;", "IF x", "ENDIF"});
    CScript script;
    // No Prepare call is needed here: CompileFromLineSource makes it before the compiler reads.
    EXPECT_FALSE(script.CompileFromLineSource(nullptr, &source).Error());
    EXPECT_EQ(script.GetSourceLineCount(), 3);
    EXPECT_TRUE(script.HasOB());
}

TEST(RemoteDocLineSource, WithoutTheLineFetchNothingCompiles)
{
    TScriptDoc document;
    document.fCount = 4;
    // The base source has no host that answers, so the four announced lines cannot be had and the
    // compile stops with error 35. With a count of 0 there is nothing to fetch, and Prepare
    // succeeds.
    CRemoteDocScriptLineSource source(&document);
    CScript script;
    EXPECT_EQ(script.CompileFromLineSource(nullptr, &source).fNumber, 35);
    TScriptDoc empty;
    CRemoteDocScriptLineSource none(&empty);
    EXPECT_FALSE(none.Prepare().Error());
}

TEST(LocalDocLineSource, ReadsTheDocumentsLines)
{
    TScriptDoc document;
    document.fLines.emplace_back("SUB f");
    // The explicit length 3 keeps the zero byte inside the line; a plain literal would end after
    // "a".
    document.fLines.emplace_back(3, "a\0b");
    document.fLines.emplace_back("ENDSUB");
    CWKLocalDocScriptLineSource source(&document);
    EXPECT_EQ(Line(source, 1), std::string("a\0b", 3));
    EXPECT_EQ(Line(source, 3), "<none>");
    EXPECT_EQ(Line(source, -1), "<none>");
    CScript script;
    EXPECT_EQ(script.CompileFromLineSource(nullptr, &source).fNumber, 1);
    // The same source is used again after the document changed, so the second compile passes only
    // if the source reads the document's current lines.
    document.fLines[1] = CString("x = 1;");
    CScript fixed;
    EXPECT_FALSE(fixed.CompileFromLineSource(nullptr, &source).Error());
    EXPECT_NE(fixed.FindSubroutine("f"), nullptr);
}
