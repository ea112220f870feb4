// What the language definition parser module hands back to the analyzer.
//
// The XML parser library and the many libraries it pulls in are loaded only when a definition is
// read: the parser lives in a small module of its own (tarnvale-langdef.so, built from
// syntax/langdefxml/) that the program opens from its own folder on first use. The module reads the
// file's elements into the plain values below; langdef.cpp puts them into the analyzer and turns
// the reports into the texts the caller sees. Both sides are built together: the version and the
// size of the result guard against a module left over from another build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace langdefparse {

inline constexpr int kInterfaceVersion = 1;
// The module's file name; it is looked for beside the program only.
inline constexpr const char kModuleFileName[] = "tarnvale-langdef.so";
// The module's one exported function: returns its Interface.
inline constexpr const char kEntryPoint[] = "tarnvale_langdef_interface";

// One problem found while reading: a text as it stands (resource 0) or a string resource with
// %1 .. %5 replaced by the texts (fewer than five: the rest insert nothing).
struct Report {
    int32_t line = 0;
    unsigned resource = 0;
    std::string text;
    std::vector<std::string> texts;
};

struct Quote {
    static const int kMaxEscapes = 10;
    static const int kMaxEscapeLength = 7;
    char delimiter = 0;
    bool doubledDelimiterEscape = false;
    int32_t escapeCount = 0;
    char escapes[kMaxEscapes][kMaxEscapeLength + 1] = {};
    bool continuable = false;
    bool reopenContinuation = false;
};

// The analyzer's kinds of comment and continuation (langdef.cpp checks that they agree).
inline constexpr int32_t kCommentEndOfLine = 1, kCommentLineDesignatorText = 2, kCommentInline = 3,
                         kCommentLineDesignatorAny = 4, kCommentInlineKeyword = 5;
inline constexpr int32_t kContinuationTermination = 1, kContinuationCharAtPosition = 3, kContinuationAnyAtPosition = 4;

struct Comment {
    static const int kMaxText = 15;
    int32_t kind = 0;
    int32_t position = 0;
    char opening[kMaxText + 1] = {};
    int32_t openingLength = 0;
    char closing[kMaxText + 1] = {};
    int32_t closingLength = 0;
};

struct Continuation {
    int32_t kind = 0;
    int32_t position = 0;
    char character = 0;
};

// The parts of a definition read before the first broken rule (a reading that stops part way
// leaves in the analyzer what was read up to there, as reading into it directly does).
struct Definition {
    bool named = false;   // name and language codes were read
    std::string name;
    std::vector<int32_t> languageCodes;
    bool rootRead = false;   // start column, horizon and case were read too
    int32_t startColumn = 0;
    int32_t horizon = 100;
    bool caseSignificant = false;
    std::vector<std::string> extensions;
    std::vector<Quote> quotes;
    std::vector<Continuation> continuations;
    std::vector<Comment> comments;
    std::vector<std::string> keywords;
    bool hasTokenCharacters = false;   // the token characters' text (brackets taken off)
    std::string tokenCharacters;
};

struct Result {
    bool ok = false;
    std::vector<Report> reports;
    Definition definition;
};

struct Interface {
    int version;
    size_t resultSize;
    // Reads the definition in memory (sourceName names it in the parser's messages).
    void (*parse)(const char* bytes, size_t length, const char* sourceName, Result& result);
};

} // namespace langdefparse
