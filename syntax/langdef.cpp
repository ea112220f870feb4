// The definition half of the generic analyzer: reads an XML language definition file.
//
// The XML is read by the parser module (syntax/langdefxml/, see langdefparse.h), opened from the
// program's own folder when the first definition is read; what it read is put into the analyzer
// here, and its reports are handed to the caller's callback in the order they were found.
#include "syntax/analyzer.h"
#include "syntax/langdef.h"
#include "syntax/langdefparse.h"

#include "foundation/msgformat.h"
#include "platform/core/cstring.h"
#include "platform/core/programmodule.h"

#include <cstring>
#include <fstream>
#include <iterator>

// Apply copies the kind numbers across without translating them, so both sets of constants must
// agree; a mismatch stops the build.
static_assert(langdefparse::kCommentEndOfLine == kCommentEndOfLine &&
              langdefparse::kCommentLineDesignatorText == kCommentLineDesignatorText &&
              langdefparse::kCommentInline == kCommentInline &&
              langdefparse::kCommentLineDesignatorAny == kCommentLineDesignatorAny &&
              langdefparse::kCommentInlineKeyword == kCommentInlineKeyword);
static_assert(langdefparse::kContinuationTermination == kContinuationTermination &&
              langdefparse::kContinuationCharAtPosition == kContinuationCharAtPosition &&
              langdefparse::kContinuationAnyAtPosition == kContinuationAnyAtPosition);
// Apply copies these arrays with memcpy using the destination's size, so differing limits would
// read past the source or cut it short.
static_assert(langdefparse::Quote::kMaxEscapes == stQuoteDescriptor::kMaxEscapes &&
              langdefparse::Quote::kMaxEscapeLength == stQuoteDescriptor::kMaxEscapeLength &&
              langdefparse::Comment::kMaxText == stCommentDescriptor::kMaxText);

namespace {

// Without a callback the report is dropped. The text pointer may belong to a temporary that ends
// after the call, so a callback that keeps the text must copy it, as Collect does.
void ReportLanguageProblem(LanguageErrorCallback callback, void* context, int32_t line, const CString& text)
{
    if (callback)
        callback(context, line, text, text.GetLength());
}

// The parser module opened once for the process, or why it could not be.
struct TLanguageParserModule {
    // Null means that opening failed, and error then holds the reason.
    const langdefparse::Interface* api = nullptr;
    CString error;
};

const TLanguageParserModule& LanguageParserModule()
{
    // The static is initialized on the first call, and C++ makes concurrent first callers wait for
    // it. A failure is kept as well: later calls return the same error without trying again.
    static const TLanguageParserModule module = [] {
        TLanguageParserModule opened;
        opened.api = OpenLanguageParserModule(LanguageParserModulePath(), opened.error);
        return opened;
    }();
    return module;
}

} // namespace

CString LanguageParserModulePath()
{
    return ModuleBesideProgram(langdefparse::kModuleFileName);
}

// Opens the module at the given path and returns its interface if the check below accepts it.
// Callers treat null as failure and take the reason from error.
const langdefparse::Interface* OpenLanguageParserModule(const CString& path, CString& error)
{
    static const char kWhat[] = "The language definition reader";
    return OpenModuleOfThisBuild<langdefparse::Interface>(
        path, langdefparse::kEntryPoint, kWhat, error, [](const langdefparse::Interface& api) {
            // The parser fills a Result holding strings and vectors in place, so both sides must
            // agree on its layout. The version and the size are compared before parse is ever
            // called through the interface.
            return api.version == langdefparse::kInterfaceVersion && api.resultSize == sizeof(langdefparse::Result) &&
                   api.parse;
        });
}

// Puts what the parser module read into the analyzer.
class TLanguageDefinitionReader {
public:
    // Copies a parsed definition into the analyzer. Single values are overwritten only when their
    // flag says they were read, while list items are appended to what the target already holds, in
    // the order they were read.
    static void Apply(const langdefparse::Definition& read, CGenericLanguageAnalyzer& target)
    {
        if (read.named) {
            target.fName = CString(read.name.data(), static_cast<int>(read.name.size()));
            target.fLanguageCodes = read.languageCodes;
        }
        if (read.rootRead) {
            target.fStartColumn = read.startColumn;
            target.fHorizon = read.horizon;
            target.fCaseSignificant = read.caseSignificant;
        }
        for (const std::string& text : read.extensions)
            target.fExtensions.push_back(Text(text));
        for (const langdefparse::Quote& q : read.quotes) {
            stQuoteDescriptor quote;
            quote.delimiter = q.delimiter;
            quote.doubledDelimiterEscape = q.doubledDelimiterEscape;
            quote.escapeCount = q.escapeCount;
            // The whole array is copied, unused slots included; escapeCount tells how many of them
            // count.
            std::memcpy(quote.escapes, q.escapes, sizeof quote.escapes);
            quote.continuable = q.continuable;
            quote.reopenContinuation = q.reopenContinuation;
            target.fQuotes.push_back(quote);
        }
        for (const langdefparse::Continuation& c : read.continuations) {
            stContinuationDescriptor continuation;
            continuation.kind = c.kind;
            continuation.position = c.position;
            continuation.character = c.character;
            target.fContinuations.push_back(continuation);
        }
        for (const langdefparse::Comment& c : read.comments) {
            stCommentDescriptor comment;
            comment.kind = c.kind;
            comment.position = c.position;
            std::memcpy(comment.opening, c.opening, sizeof comment.opening);
            comment.openingLength = c.openingLength;
            std::memcpy(comment.closing, c.closing, sizeof comment.closing);
            comment.closingLength = c.closingLength;
            target.fComments.push_back(comment);
        }
        for (const std::string& text : read.keywords)
            target.fKeywords.push_back(Text(text));
        // The characters are added to the existing map, so fTokenChars must already point to one,
        // and its current members stay.
        if (read.hasTokenCharacters)
            SetTokenCharacters(*target.fTokenChars, Text(read.tokenCharacters));
    }

    // Applies the definition before reporting and whatever result.ok says, so a failed parse still
    // leaves in the target the parts that were read. The return value is the parser's verdict, not
    // a sign that nothing was reported.
    static bool ApplyAndReport(const langdefparse::Result& result, CGenericLanguageAnalyzer& target,
                               LanguageErrorCallback callback, void* context)
    {
        Apply(result.definition, target);
        for (const langdefparse::Report& report : result.reports) {
            if (report.resource == 0) {
                ReportLanguageProblem(callback, context, report.line,
                                      CString(report.text.data(), static_cast<int>(report.text.size())));
                continue;
            }
            // Unused inserts stay null, and texts beyond the fifth are ignored. With two texts,
            // the first two pointers are set and three remain null. They point into the report,
            // which outlives the call.
            const char* texts[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
            for (size_t i = 0; i < report.texts.size() && i < 5; ++i)
                texts[i] = report.texts[i].c_str();
            target.ProcessSemanticErrorFromResource(callback, context, report.resource, texts[0], texts[1], texts[2],
                                                    texts[3], texts[4]);
        }
        return result.ok;
    }

private:
    static CString Text(const std::string& text) { return CString(text.data(), static_cast<int>(text.size())); }
};

// Reads a list of single characters and ranges. "a-z_" adds 97 to 122 in one step of three
// characters, then '_' alone. A '-' at the start or end has no character on one side, so it is
// added as itself.
void SetTokenCharacters(TCharMap& map, const CString& text)
{
    const int length = text.GetLength();
    for (int i = 0; i < length;) {
        const unsigned char first = static_cast<unsigned char>(text[i]);
        if (i + 2 < length && text[i + 1] == '-') {
            unsigned last = static_cast<unsigned char>(text[i + 2]);
            // Only ASCII codes are added. A range starting above 0x7F is skipped but still
            // consumed, and one ending above it is cut at 0x7F.
            if (first <= 0x7F)
                map.AddCharToMap(first, last > 0x7F ? 0x7F : last);
            i += 3;
        } else {
            if (first <= 0x7F)
                map.AddCharToMap(first);
            ++i;
        }
    }
}

void CGenericLanguageAnalyzer::ProcessSemanticErrorFromResource(LanguageErrorCallback callback, void* context,
                                                                UINT stringId, const char* text1,
                                                                const char* text2, const char* text3,
                                                                const char* text4, const char* text5)
{
    // Leaving early saves loading and formatting a message that nobody would receive.
    if (!callback)
        return;
    CString text;
    WKFormatMessage(text, stringId, text1, text2, text3, text4, text5);
    ReportLanguageProblem(callback, context, 0, text);
}

bool CGenericLanguageAnalyzer::SetLanguagePattern(const char* path, LanguageErrorCallback callback, void* context)
{
    // A null path becomes an empty name, which fails to open and is reported like a missing file.
    // Binary mode hands the parser the bytes as stored, without line-end translation.
    std::ifstream file(path ? path : "", std::ios::binary);
    if (!file) {
        ProcessSemanticErrorFromResource(callback, context, 2150);
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        ProcessSemanticErrorFromResource(callback, context, 2150);
        return false;
    }
    return SetLanguagePatternFromBuffer(bytes.data(), bytes.size(), path, callback, context);
}

bool CGenericLanguageAnalyzer::SetLanguagePatternFromBuffer(const char* bytes, size_t length, const char* sourceName,
                                                           LanguageErrorCallback callback, void* context)
{
    langdefparse::Result result;
    CString error;
    if (!ParseLanguageDefinition(bytes, length, sourceName, result, error)) {
        ReportLanguageProblem(callback, context, 0, error);
        return false;
    }
    return ApplyLanguageDefinition(result, *this, callback, context);
}

// The return value says whether the parser ran, not whether the definition was valid; that is in
// result.ok. On false, error is set and result is left as it was.
bool ParseLanguageDefinition(const char* bytes, size_t length, const char* sourceName, langdefparse::Result& result,
                             CString& error)
{
    const TLanguageParserModule& module = LanguageParserModule();
    if (!module.api) {
        error = module.error;
        return false;
    }
    module.api->parse(bytes, length, sourceName, result);
    return true;
}

// Separate from parsing, so one parsed result can be applied to an analyzer without reading the
// XML again.
bool ApplyLanguageDefinition(const langdefparse::Result& result, CGenericLanguageAnalyzer& target,
                             LanguageErrorCallback callback, void* context)
{
    return TLanguageDefinitionReader::ApplyAndReport(result, target, callback, context);
}

// Sets up the analyzer for C without the parser module. Unlike Apply, it empties each list before
// filling it, so nothing from an earlier definition remains.
void CGenericLanguageAnalyzer::SetForC()
{
    // These are the 32 keywords of C89; later additions such as "inline" are not among them.
    static const char* const kKeywords[] = {
        "for",  "do",     "if",       "break",    "continue", "const",  "int",    "short",
        "else", "while",  "switch",   "case",     "default",  "return", "char",   "unsigned",
        "auto", "register", "static", "long",     "float",    "double", "goto",   "signed",
        "volatile", "extern", "struct", "enum",   "typedef",  "sizeof", "union",  "void"};
    fName.Empty();
    fLanguageCodes.clear();
    fExtensions.clear();
    fHorizon = 100;
    fCaseSignificant = true;
    fStartColumn = 0;
    // The keyword list is replaced below, so the prepared state and the set are dropped rather
    // than kept beside a new list.
    fInitialized = false;
    fKeywordSet.reset();

    fQuotes.clear();
    stQuoteDescriptor doubleQuote;
    doubleQuote.delimiter = '"';
    // The count must match the slots filled below. The second escape is two characters long, so
    // its slot needs three bytes with the terminating zero.
    doubleQuote.escapeCount = 2;
    std::strcpy(doubleQuote.escapes[0], "\\");
    std::strcpy(doubleQuote.escapes[1], "??");
    fQuotes.push_back(doubleQuote);
    stQuoteDescriptor apostrophe;
    apostrophe.delimiter = '\'';
    apostrophe.escapeCount = 1;
    std::strcpy(apostrophe.escapes[0], "\\");
    fQuotes.push_back(apostrophe);

    fComments.clear();
    stCommentDescriptor endLine;
    endLine.kind = kCommentEndOfLine;
    std::strcpy(endLine.opening, "//");
    // Each length must be kept equal to its text by hand. This kind ends with the line, so no
    // closing text is set.
    endLine.openingLength = 2;
    fComments.push_back(endLine);
    stCommentDescriptor block;
    block.kind = kCommentInline;
    std::strcpy(block.opening, "/*");
    block.openingLength = 2;
    std::strcpy(block.closing, "*/");
    block.closingLength = 2;
    fComments.push_back(block);

    fContinuations.clear();
    stContinuationDescriptor backslash;
    backslash.kind = kContinuationTermination;
    backslash.character = '\\';
    fContinuations.push_back(backslash);

    // A new map starts with every bit clear, which discards the token characters of any earlier
    // definition. The ranges then admit ASCII digits, letters and '_' alone.
    fTokenChars = std::make_unique<T8BitCharMap>();
    fTokenChars->AddCharToMap('0', '9');
    fTokenChars->AddCharToMap('A', 'Z');
    fTokenChars->AddCharToMap('a', 'z');
    fTokenChars->AddCharToMap('_');

    fKeywords.clear();
    for (const char* keyword : kKeywords)
        fKeywords.push_back(keyword);
}
