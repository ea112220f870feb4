// The definition half of the generic analyzer: reads an XML language definition file.
//
// Definition files come from folders a user can write to, so the parser never reads anything
// but the file itself: external DTDs and entities are never resolved, entity expansion is
// limited, and the file is handed to the parser from memory (no URL is ever opened).
#include "view/analyzer.h"
#include "view/langdef.h"

#include "foundation/msgformat.h"
#include "platform/core/cstring.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

XERCES_CPP_NAMESPACE_USE

static const char kSyntaxErrorText[] = "Syntax error in XML structure.";

// Serves the parser's messages, where losing a character does no more than garble the text: U+2019
// becomes the byte 0x19. A null text gives an empty string.
CString wideToNarrow(const XMLCh* text)
{
    CString result;
    if (text)
        for (; *text; ++text)
            result += static_cast<char>(*text & 0xFF);
    return result;
}

namespace {

// Text of the file as bytes. Only Latin-1 characters reach here: a definition holding anything
// beyond is refused before it is read (FindCharacterBeyondLatin1).
CString Narrow(const XMLCh* text)
{
    CString result;
    if (text)
        for (; *text; ++text)
            result += static_cast<char>(*text & 0xFF);
    return result;
}

// The first character above U+00FF in the text (a surrogate pair taken as one character); 0 when
// there is none.
uint32_t CharacterBeyondLatin1(const XMLCh* text)
{
    if (!text)
        return 0;
    for (; *text; ++text) {
        if (*text < 0x100)
            continue;
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. Reading text[1] stays in bounds because *text is not the
        // terminator. A surrogate without its partner falls through and is returned as it stands.
        if (*text >= 0xD800 && *text < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
            return 0x10000 + ((static_cast<uint32_t>(*text) - 0xD800) << 10) + (static_cast<uint32_t>(text[1]) - 0xDC00);
        return *text;
    }
    return 0;
}

// The first character above U+00FF in the texts and attribute values below the node, in document
// order; 0 when there is none. Comments are not read as part of a definition and may hold any.
uint32_t FindCharacterBeyondLatin1(DOMNode* node)
{
    // Walks the siblings in a loop and goes down a level by recursion, so the stack depth follows
    // the nesting of the elements, not their number.
    for (; node; node = node->getNextSibling()) {
        switch (node->getNodeType()) {
        case DOMNode::TEXT_NODE:
        case DOMNode::CDATA_SECTION_NODE:
            if (uint32_t c = CharacterBeyondLatin1(node->getNodeValue()))
                return c;
            break;
        case DOMNode::ELEMENT_NODE: {
            // Attribute values are not among an element's children, so they need their own pass;
            // it comes first because they stand before the content in the file.
            if (DOMNamedNodeMap* attributes = node->getAttributes()) {
                const XMLSize_t count = attributes->getLength();
                for (XMLSize_t i = 0; i < count; ++i)
                    if (uint32_t c = CharacterBeyondLatin1(attributes->item(i)->getNodeValue()))
                        return c;
            }
            if (uint32_t c = FindCharacterBeyondLatin1(node->getFirstChild()))
                return c;
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

void Report(LanguageErrorCallback callback, void* context, int32_t line, const CString& text)
{
    if (callback)
        callback(context, line, text, text.GetLength());
}

// A string resource with %1 .. %5 replaced by the texts (a null text inserts nothing).
CString FormatResource(UINT id, const char* const texts[5])
{
    CString result;
    WKFormatMessage(result, id, texts[0], texts[1], texts[2], texts[3], texts[4]);
    return result;
}

// No external entity or DTD is ever resolved: with the parser's own resolution turned off, an
// entity this resolver does not supply stays unread (and the file fails to load).
class TNoExternalEntities : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override { return nullptr; }
};

void InitializeParserLibrary()
{
    // The library must be initialized before any other call into it, including the transcoding in
    // TXStr. call_once lets one thread do it while others wait; if Initialize throws, the flag
    // stays unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] { XMLPlatformUtils::Initialize(); });
}

// A name as the parser's 16-bit text.
class TXStr {
public:
    // transcode allocates the buffer and the destructor releases it, so the converted pointer is
    // good only while this object lives. Copying is deleted because two owners would release the
    // same buffer.
    explicit TXStr(const char* text) : fText(XMLString::transcode(text)) {}
    ~TXStr() { XMLString::release(&fText); }
    TXStr(const TXStr&) = delete;
    TXStr& operator=(const TXStr&) = delete;
    operator const XMLCh*() const { return fText; }

private:
    XMLCh* fText;
};

// Reads a decimal number at the start of the text (after blanks, with an optional sign);
// false when the text does not start with one. Values beyond 32 bits are held at the limit.
bool ParseLeadingNumber(const char* text, int32_t& value)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    // A sign with no digit after it is refused too, and value is left as the caller set it.
    if (*text < '0' || *text > '9')
        return false;
    long long v = 0;
    // Digits are still consumed once v has passed INT_MAX but no longer added, so v stays far
    // inside 64 bits. For "99999999999" v stops at 9999999999 and the result is 2147483647;
    // "-2147483648" comes out exactly.
    for (; *text >= '0' && *text <= '9'; ++text)
        if (v <= INT_MAX)
            v = v * 10 + (*text - '0');
    if (negative)
        v = -v;
    value = static_cast<int32_t>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
    return true;
}

} // namespace

LanguageDefErrorHandler::LanguageDefErrorHandler(LanguageErrorCallback callback, void* context)
    : fCallback(callback), fContext(context)
{
}

// A warning is not reported, but it counts, and a count above zero makes the load return false.
void LanguageDefErrorHandler::warning(const SAXParseException&) { ++fErrorCount; }

// Reports a fixed text with the parser's line number; fatalError passes on the parser's own
// message instead.
void LanguageDefErrorHandler::error(const SAXParseException& e)
{
    ++fErrorCount;
    Report(fCallback, fContext, static_cast<int32_t>(e.getLineNumber()), kSyntaxErrorText);
}

void LanguageDefErrorHandler::fatalError(const SAXParseException& e)
{
    ++fErrorCount;
    Report(fCallback, fContext, static_cast<int32_t>(e.getLineNumber()), wideToNarrow(e.getMessage()));
}

void LanguageDefErrorHandler::resetErrors() { fErrorCount = 0; }

// Reads the elements of a parsed definition into an analyzer; the first rule broken stops it.
class TLanguageDefinitionReader {
public:
    TLanguageDefinitionReader(CGenericLanguageAnalyzer& target, LanguageErrorCallback callback, void* context)
        : fTarget(target), fCallback(callback), fContext(context)
    {
    }

    // The && chain fixes the order of checking, so with several mistakes the first one in this
    // order is reported and the rest are not looked at. What was read before a failure stays in
    // the analyzer. The lists are appended to, except the language codes, which are emptied first.
    bool Read(DOMElement* root)
    {
        if (!ReadRootAttributes(root))
            return false;
        return CollectTexts(root, "extension", fTarget.fExtensions) && CollectQuotes(root) &&
               CollectContinuations(root) && CollectComments(root) &&
               CollectTexts(root, "keyword", fTarget.fKeywords) && CollectTokenCharacters(root);
    }

private:
    // Reports resource 2151 with the element's name as %1. It returns false so that a caller can
    // report and stop in one statement.
    bool Fail(const char* element)
    {
        const char* texts[5] = {element, nullptr, nullptr, nullptr, nullptr};
        Report(fCallback, fContext, 0, FormatResource(2151, texts));
        return false;
    }

    // An absent attribute gives an empty text, the same as one that is present but empty. Where
    // the difference matters, as for startcolumn and horizon, HasAttribute is asked first.
    static CString Attribute(DOMElement* element, const char* name)
    {
        TXStr xname(name);
        return Narrow(element->getAttribute(xname));
    }

    static bool HasAttribute(DOMElement* element, const char* name)
    {
        TXStr xname(name);
        return element->hasAttribute(xname);
    }

    // Finds elements at any depth below the given one, not just its direct children. The list
    // belongs to the document, so callers must not free it.
    static DOMNodeList* Elements(DOMElement* under, const char* name)
    {
        TXStr xname(name);
        return under->getElementsByTagName(xname);
    }

    // The text of an element: its first child that is not a comment or processing instruction
    // must be text (or a CDATA section). False when it is not an element or has no such text.
    static bool ElementText(DOMNode* node, CString& text)
    {
        if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE || !node->hasChildNodes())
            return false;
        DOMNode* child = node->getFirstChild();
        while (child && (child->getNodeType() == DOMNode::COMMENT_NODE ||
                         child->getNodeType() == DOMNode::PROCESSING_INSTRUCTION_NODE))
            child = child->getNextSibling();
        if (!child || (child->getNodeType() != DOMNode::TEXT_NODE &&
                       child->getNodeType() != DOMNode::CDATA_SECTION_NODE))
            return false;
        // Text after the first run is not joined on: "a", a comment and then "b" inside one
        // element gives "a". Blanks and line breaks are kept, so they count towards the length
        // limits the callers check.
        text = Narrow(child->getNodeValue());
        return true;
    }

    // The text of an element that may have none: true with an empty text when it has none.
    static bool OptionalElementText(DOMNode* node, CString& text, bool& present)
    {
        text.Empty();
        present = false;
        if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
            return false;
        // The return value tells whether the node is an element at all, while present tells
        // whether it holds text; callers need the first before they cast the node.
        present = ElementText(node, text);
        return true;
    }

    // Positions count from 1 in the file and from 0 in the analyzer, so "7" is stored as 6. A
    // missing attribute, a text that is not a number, or a value below 1 fails and leaves position
    // unchanged.
    static bool Position(DOMElement* element, int32_t& position)
    {
        if (!HasAttribute(element, "position"))
            return false;
        CString text = Attribute(element, "position");
        int32_t value = 0;
        if (!ParseLeadingNumber(text, value) || value < 1)
            return false;
        position = value - 1;
        return true;
    }

    bool ReadRootAttributes(DOMElement* root)
    {
        fTarget.fName = Attribute(root, "name");
        fTarget.fLanguageCodes.clear();
        CString codes = Attribute(root, "yarlolanguagecode");
        const char* p = codes;
        const char* end = p + codes.GetLength();
        // Reads a comma-separated list of numbers: "1, ,7" gives 1, 0 and 7, and a trailing comma
        // adds nothing. The first thing that is neither a number nor a comma ends the list without
        // an error, so "1;2" gives just 1.
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\t'))
                ++p;
            if (p >= end)
                break;
            int32_t value = 0;
            if (*p == ',') {
                value = 0;   // an empty item between two commas
            } else if ((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+') && p + 1 < end && p[1] >= '0' && p[1] <= '9')) {
                // ParseLeadingNumber does not move p, so the sign and digits are stepped over
                // separately below.
                ParseLeadingNumber(p, value);
                if (*p == '-' || *p == '+')
                    ++p;
                while (p < end && *p >= '0' && *p <= '9')
                    ++p;
            } else {
                break;
            }
            fTarget.fLanguageCodes.push_back(value);
            while (p < end && (*p == ' ' || *p == '\t'))
                ++p;
            if (p >= end || *p != ',')
                break;
            ++p;
        }
        if (HasAttribute(root, "startcolumn")) {
            int32_t column = 0;
            // Given as a 1-based column and stored 0-based: "8" becomes 7. Unlike a bad horizon, a
            // bad start column stops the load with resource 2139.
            if (!ParseLeadingNumber(Attribute(root, "startcolumn"), column) || column < 1) {
                fTarget.ProcessSemanticErrorFromResource(fCallback, fContext, 2139);
                return false;
            }
            fTarget.fStartColumn = column - 1;
        } else {
            fTarget.fStartColumn = 0;
        }
        // Three outcomes: 100 when the attribute is missing, 0 when it is there but does not start
        // with a number, and otherwise the number itself, negative values included.
        fTarget.fHorizon = 100;
        if (HasAttribute(root, "horizon")) {
            int32_t horizon = 0;
            if (ParseLeadingNumber(Attribute(root, "horizon"), horizon))
                fTarget.fHorizon = horizon;
            else
                fTarget.fHorizon = 0;
        }
        // The comparison is exact; a missing attribute or another spelling, such as "Significant",
        // makes the language ignore case.
        fTarget.fCaseSignificant = Attribute(root, "case") == "significant";
        return true;
    }

    // The texts of every element called name, in order.
    bool CollectTexts(DOMElement* root, const char* name, std::vector<CString>& into)
    {
        // Having no such element is fine and adds nothing, but an element without text, such as an
        // empty keyword, fails the whole definition.
        DOMNodeList* list = Elements(root, name);
        const XMLSize_t count = list->getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            CString text;
            if (!ElementText(list->item(i), text))
                return Fail(name);
            into.push_back(text);
        }
        return true;
    }

    bool CollectQuotes(DOMElement* root)
    {
        DOMNodeList* list = Elements(root, "quote");
        const XMLSize_t count = list->getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            DOMNode* node = list->item(i);
            if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
                return Fail("quote");
            DOMElement* element = static_cast<DOMElement*>(node);
            stQuoteDescriptor quote;
            quote.continuable = Attribute(element, "type") == "continuable";
            quote.reopenContinuation = Attribute(element, "reopencontinuation") == "true";
            DOMNodeList* delimiters = Elements(element, "stringdelimiter");
            if (delimiters->getLength() == 0)
                return Fail("stringdelimiter");
            CString delimiter;
            DOMNode* first = delimiters->item(0);
            // The delimiter must be exactly one byte, so even a blank or line break around it
            // fails. Further stringdelimiter elements in the same quote are ignored.
            if (!ElementText(first, delimiter) || delimiter.GetLength() != 1)
                return Fail("stringdelimiter");
            quote.delimiter = delimiter[0];
            quote.doubledDelimiterEscape = Attribute(static_cast<DOMElement*>(first), "double") == "escape";
            DOMNodeList* escapes = Elements(element, "escape");
            const XMLSize_t escapeElements = escapes->getLength();
            for (XMLSize_t e = 0; e < escapeElements; ++e) {
                CString escape;
                // No length is stored with an escape, so a zero byte inside one would cut it
                // short; hence the memchr check. The upper limit keeps the copy below, which
                // includes the terminating zero, within its slot.
                if (!ElementText(escapes->item(e), escape) || escape.GetLength() < 1 ||
                    escape.GetLength() > stQuoteDescriptor::kMaxEscapeLength ||
                    std::memchr(escape.GetString(), 0, static_cast<size_t>(escape.GetLength())))
                    return Fail("escape");
                // Escapes beyond kMaxEscapes are still checked for form but then dropped without
                // an error.
                if (quote.escapeCount < stQuoteDescriptor::kMaxEscapes) {
                    std::memcpy(quote.escapes[quote.escapeCount], escape.GetString(),
                                static_cast<size_t>(escape.GetLength()) + 1);
                    ++quote.escapeCount;
                }
            }
            fTarget.fQuotes.push_back(quote);
        }
        return true;
    }

    bool CollectContinuations(DOMElement* root)
    {
        DOMNodeList* list = Elements(root, "continuation");
        // Exactly one continuation element must exist, even if it is empty. The length is tested
        // first, so item(0) is read only when there is one.
        if (list->getLength() != 1 || list->item(0)->getNodeType() != DOMNode::ELEMENT_NODE)
            return Fail("continuation");
        DOMElement* continuation = static_cast<DOMElement*>(list->item(0));
        DOMNodeList* terminations = Elements(continuation, "termination");
        const XMLSize_t terminationsCount = terminations->getLength();
        for (XMLSize_t i = 0; i < terminationsCount; ++i) {
            CString text;
            if (!ElementText(terminations->item(i), text) || text.GetLength() != 1)
                return Fail("termination");
            stContinuationDescriptor d;
            d.kind = kContinuationTermination;
            d.character = text[0];
            fTarget.fContinuations.push_back(d);
        }
        DOMNodeList* positionals = Elements(continuation, "positional");
        const XMLSize_t positionalsCount = positionals->getLength();
        for (XMLSize_t i = 0; i < positionalsCount; ++i) {
            DOMNode* node = positionals->item(i);
            stContinuationDescriptor d;
            CString text;
            bool present = false;
            // The order of the tests matters: OptionalElementText returns false for a node that is
            // null or not an element, which keeps the cast for Position from being reached.
            if (!OptionalElementText(node, text, present) || !Position(static_cast<DOMElement*>(node), d.position) ||
                text.GetLength() > 1)
                return Fail("positional");
            // With a character the entry means that character at the position; an element without
            // text means any character there.
            if (present && text.GetLength() == 1) {
                d.kind = kContinuationCharAtPosition;
                d.character = text[0];
            } else {
                d.kind = kContinuationAnyAtPosition;
            }
            fTarget.fContinuations.push_back(d);
        }
        return true;
    }

    // Accepts 1 to kMaxText bytes. The copy takes the terminating zero along, so out must have
    // room for kMaxText + 1 bytes.
    static bool CommentText(DOMNode* node, char* out, int32_t& length)
    {
        CString text;
        if (!ElementText(node, text) || text.GetLength() < 1 || text.GetLength() > stCommentDescriptor::kMaxText)
            return false;
        std::memcpy(out, text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
        length = text.GetLength();
        return true;
    }

    bool CollectComments(DOMElement* root)
    {
        // As with continuation, exactly one comments element is required. Entries are stored by
        // kind, end-of-line first, then inline, then line designators, whatever their order in the
        // file.
        DOMNodeList* list = Elements(root, "comments");
        if (list->getLength() != 1 || list->item(0)->getNodeType() != DOMNode::ELEMENT_NODE)
            return Fail("comments");
        DOMElement* comments = static_cast<DOMElement*>(list->item(0));

        DOMNodeList* endlines = Elements(comments, "endline");
        const XMLSize_t endlinesCount = endlines->getLength();
        for (XMLSize_t i = 0; i < endlinesCount; ++i) {
            stCommentDescriptor d;
            d.kind = kCommentEndOfLine;
            if (!CommentText(endlines->item(i), d.opening, d.openingLength))
                return Fail("endline");
            fTarget.fComments.push_back(d);
        }
        DOMNodeList* inlines = Elements(comments, "inline");
        const XMLSize_t inlinesCount = inlines->getLength();
        for (XMLSize_t i = 0; i < inlinesCount; ++i) {
            DOMNode* node = inlines->item(i);
            if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
                return Fail("inline");
            DOMElement* element = static_cast<DOMElement*>(node);
            DOMNodeList* begins = Elements(element, "begincomment");
            DOMNodeList* ends = Elements(element, "endcomment");
            // An inline comment needs exactly one opening and one closing text; a second
            // begincomment fails just as a missing one does.
            if (begins->getLength() != 1 || ends->getLength() != 1)
                return Fail("inline");
            stCommentDescriptor d;
            d.kind = Attribute(element, "type") == "keyword" ? kCommentInlineKeyword : kCommentInline;
            if (!CommentText(begins->item(0), d.opening, d.openingLength))
                return Fail("begincomment");
            if (!CommentText(ends->item(0), d.closing, d.closingLength))
                return Fail("endcomment");
            fTarget.fComments.push_back(d);
        }
        DOMNodeList* designators = Elements(comments, "linedesignator");
        const XMLSize_t designatorsCount = designators->getLength();
        for (XMLSize_t i = 0; i < designatorsCount; ++i) {
            DOMNode* node = designators->item(i);
            stCommentDescriptor d;
            CString text;
            bool present = false;
            // Here the text may be empty, unlike in CommentText, but the position is required. The
            // upper limit protects the memcpy below.
            if (!OptionalElementText(node, text, present) || !Position(static_cast<DOMElement*>(node), d.position) ||
                text.GetLength() > stCommentDescriptor::kMaxText)
                return Fail("linedesignator");
            if (present && text.GetLength() > 0) {
                d.kind = kCommentLineDesignatorText;
                std::memcpy(d.opening, text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
                d.openingLength = text.GetLength();
            } else {
                d.kind = kCommentLineDesignatorAny;
            }
            fTarget.fComments.push_back(d);
        }
        return true;
    }

    // The character set is optional: without the element, or with one that has no text, the
    // analyzer's map stays as it was. Only the first tokencharset is read.
    bool CollectTokenCharacters(DOMElement* root)
    {
        DOMNodeList* list = Elements(root, "tokencharset");
        CString text;
        if (list->getLength() == 0 || !ElementText(list->item(0), text))
            return true;
        // Enclosing brackets are dropped, so "[a-z_]" is read as "a-z_". A bracket on one side
        // only stays and counts as a character.
        if (text.GetLength() >= 2 && text[0] == '[' && text[text.GetLength() - 1] == ']')
            text = text.Mid(1, text.GetLength() - 2);
        // Characters are added to the existing map and none are removed, so fTokenChars must
        // already point to a map.
        SetTokenCharacters(*fTarget.fTokenChars, text);
        return true;
    }

    CGenericLanguageAnalyzer& fTarget;
    LanguageErrorCallback fCallback;
    void* fContext;
};

void SetTokenCharacters(TCharMap& map, const CString& text)
{
    const int length = text.GetLength();
    for (int i = 0; i < length;) {
        // The unsigned cast matters: where char is signed, a byte above 0x7F would be negative and
        // pass the tests against 0x7F.
        const unsigned char first = static_cast<unsigned char>(text[i]);
        // A dash makes a range only with a character on both sides. "a-z_" is a range and an
        // underscore, "a-" is two single characters, and "a-c-e" is the range a to c, then a dash
        // and an e.
        if (i + 2 < length && text[i + 1] == '-') {
            unsigned last = static_cast<unsigned char>(text[i + 2]);
            // A range that starts above 0x7F is skipped whole, and one that merely ends above it
            // is cut at 0x7F. Either way all three characters are consumed.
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
    // Without a callback nobody would see the text, so the resource is not formatted at all.
    if (!callback)
        return;
    const char* texts[5] = {text1, text2, text3, text4, text5};
    Report(callback, context, 0, FormatResource(stringId, texts));
}

bool CGenericLanguageAnalyzer::SetLanguagePattern(const char* path, LanguageErrorCallback callback, void* context)
{
    // Binary mode hands the parser the bytes exactly as stored, which it needs to work out the
    // encoding itself.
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
    // The path goes along merely as a name for the source and for messages; the parser reads the
    // bytes in memory.
    return SetLanguagePatternFromBuffer(bytes.data(), bytes.size(), path, callback, context);
}

bool CGenericLanguageAnalyzer::SetLanguagePatternFromBuffer(const char* bytes, size_t length, const char* sourceName,
                                                           LanguageErrorCallback callback, void* context)
{
    // Initialization is inside the try block as well, because it can throw an XMLException of its
    // own.
    try {
        InitializeParserLibrary();
        // The handler, resolver and security manager are declared before the parser because it
        // keeps plain pointers to them; being destroyed in reverse order, they outlive it.
        LanguageDefErrorHandler handler(callback, context);
        TNoExternalEntities resolver;
        SecurityManager security;
        // Stops entities that refer to other entities from growing a short file into an enormous
        // text.
        security.setEntityExpansionLimit(1000);

        XercesDOMParser parser;
        // Validates only when the document brings a DTD; otherwise the file just has to be well
        // formed.
        parser.setValidationScheme(XercesDOMParser::Val_Auto);
        // Names are then plain strings, which suits the lookups in the reader, as these pass no
        // namespace.
        parser.setDoNamespaces(false);
        parser.setDoSchema(false);
        parser.setLoadExternalDTD(false);
        // Without this, a null answer from the resolver would make the parser open the entity's
        // address itself.
        parser.setDisableDefaultEntityResolution(true);
        parser.setXMLEntityResolver(&resolver);
        // Entity references are replaced by their content in the tree. ElementText accepts only
        // text and CDATA nodes, so a reference node at the start of an element would make it fail.
        parser.setCreateEntityReferenceNodes(false);
        parser.setSecurityManager(&security);
        parser.setErrorHandler(&handler);

        // The last argument, false, leaves the buffer with the caller, so bytes must stay valid
        // until parse returns.
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes), length,
                                 sourceName ? sourceName : "language definition", false);
        parser.parse(source);
        // The handler has already passed on the errors, so nothing more is reported here.
        if (handler.GetErrorCount() > 0)
            return false;
        // The parser owns the document, so all reading has to finish before the parser goes out of
        // scope.
        DOMDocument* document = parser.getDocument();
        DOMElement* root = document ? document->getDocumentElement() : nullptr;
        if (!root)
            return false;
        // Definitions are byte text: a character beyond Latin-1 has no byte to stand for it.
        if (uint32_t c = FindCharacterBeyondLatin1(root)) {
            // The longest code, "U+10FFFF", takes 9 bytes with its terminator. A file with U+00E9
            // passes, while one with U+2019 is refused with that code in the message. At this
            // point the analyzer has not been changed yet.
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            ProcessSemanticErrorFromResource(callback, context, 2153, sourceName ? sourceName : "", code);
            return false;
        }
        TLanguageDefinitionReader reader(*this, callback, context);
        return reader.Read(root);
    } catch (const XMLException& e) {
        const char* texts[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        // Kept in a local variable because texts holds just a pointer to it, which must stay valid
        // until the message is formatted.
        CString message = wideToNarrow(e.getMessage());
        texts[0] = message;
        Report(callback, context, 0, FormatResource(2152, texts));
    } catch (const DOMException& e) {
        const char* texts[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        CString message = wideToNarrow(e.getMessage());
        texts[0] = message;
        Report(callback, context, 0, FormatResource(2152, texts));
    } catch (const OutOfMemoryException&) {
        // OutOfMemoryException is not derived from XMLException, so it needs its own handler. It
        // shares resource 2150 with a file that cannot be read.
        ProcessSemanticErrorFromResource(callback, context, 2150);
    }
    return false;
}

// Fills the analyzer with a built-in definition of C. Unlike the reader, it empties each list
// before filling it, so it can be called on an analyzer that already holds another language.
void CGenericLanguageAnalyzer::SetForC()
{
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
    fInitialized = false;
    fKeywordSet.reset();

    fQuotes.clear();
    stQuoteDescriptor doubleQuote;
    doubleQuote.delimiter = '"';
    // The count must match the number of slots filled below; the apostrophe gets one escape and
    // the double quote two.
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
    // The length is stored apart from the text, so changing one of these strings means changing
    // its length too.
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

    // A new map replaces the old one, because adding to it would keep the token characters of an
    // earlier definition.
    fTokenChars = std::make_unique<T8BitCharMap>();
    fTokenChars->AddCharToMap('0', '9');
    fTokenChars->AddCharToMap('A', 'Z');
    fTokenChars->AddCharToMap('a', 'z');
    fTokenChars->AddCharToMap('_');

    fKeywords.clear();
    for (const char* keyword : kKeywords)
        fKeywords.push_back(keyword);
}
