// The language definition parser module (tarnvale-langdef.so): reads an XML language definition
// with the XML parser library into the plain values of syntax/langdefparse.h. The program opens it
// on the first definition it reads, so that the parser library and what it pulls in are not
// loaded at every start.
//
// Definition files come from folders a user can write to, so the parser never reads anything
// but the file itself: external DTDs and entities are never resolved, entity expansion is
// limited, and the file is handed to the parser from memory (no URL is ever opened).
#include "syntax/langdefparse.h"
#include "platform/core/moduleentry.h"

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
#include <mutex>

XERCES_CPP_NAMESPACE_USE

using namespace langdefparse;

namespace {

// Used by error(), which puts this fixed text in place of the parser's own message; fatalError()
// passes the parser's message on instead.
const char kSyntaxErrorText[] = "Syntax error in XML structure.";

// The low byte of each 16-bit unit up to the terminating zero. Only Latin-1 characters reach the
// definition: a file holding anything beyond is refused before it is read
// (FindCharacterBeyondLatin1).
std::string Narrow(const XMLCh* text)
{
    // A null text gives an empty string. U+00E9 becomes the single byte 0xE9, so lengths measured
    // on the result count characters and bytes alike. U+0141 would turn into 'A' (0x41), which is
    // why Parse checks the whole document before TReader copies anything from it.
    std::string result;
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
        // A high surrogate counts as a pair only when a low one follows; looking at text[1] stays
        // inside the text because the terminating zero is there at worst. Units D83D DE00 give
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner falls through
        // and is returned as the unit itself.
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
    // Walks the siblings in a loop and recurses only into children, so the depth of the recursion
    // follows the nesting of the elements and not their number. Attributes are looked at before
    // the children, as they stand in the opening tag. Element and attribute names are not checked.
    for (; node; node = node->getNextSibling()) {
        switch (node->getNodeType()) {
        case DOMNode::TEXT_NODE:
        case DOMNode::CDATA_SECTION_NODE:
            if (uint32_t c = CharacterBeyondLatin1(node->getNodeValue()))
                return c;
            break;
        case DOMNode::ELEMENT_NODE: {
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

// Leaves resource at 0, which marks the report as carrying its own finished text.
void ReportText(Result& result, int32_t line, std::string text)
{
    Report report;
    report.line = line;
    report.text = std::move(text);
    result.reports.push_back(std::move(report));
}

// Leaves line at 0 and text empty: the rules checked after parsing know the element but not where
// it stood in the file. The order of texts is the order of the inserts, so the first one replaces
// %1.
void ReportResource(Result& result, unsigned resource, std::vector<std::string> texts = {})
{
    Report report;
    report.resource = resource;
    report.texts = std::move(texts);
    result.reports.push_back(std::move(report));
}

// The parser's error handler: counts every problem and reports errors and fatal errors, with
// their line.
class TErrorHandler : public ErrorHandler {
public:
    explicit TErrorHandler(Result& result) : fResult(result) {}
    // A warning adds no report but still counts, and Parse gives up on any count above zero. A
    // file with nothing but warnings therefore ends with ok false and an empty report list.
    void warning(const SAXParseException&) override { ++fErrorCount; }
    void error(const SAXParseException& e) override
    {
        ++fErrorCount;
        ReportText(fResult, static_cast<int32_t>(e.getLineNumber()), kSyntaxErrorText);
    }
    void fatalError(const SAXParseException& e) override
    {
        ++fErrorCount;
        ReportText(fResult, static_cast<int32_t>(e.getLineNumber()), Narrow(e.getMessage()));
    }
    // Clears the count only; reports already added to the result stay there.
    void resetErrors() override { fErrorCount = 0; }
    int GetErrorCount() const { return fErrorCount; }

private:
    // Refers to the result Parse fills, so the handler must not outlive it.
    Result& fResult;
    int fErrorCount = 0;
};

// No external entity or DTD is ever resolved: with the parser's own resolution turned off, an
// entity this resolver does not supply stays unread (and the file fails to load).
class TNoExternalEntities : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override { return nullptr; }
};

// The parser library has to be initialized before any of its objects is made, so Parse calls this
// first. Simultaneous first calls wait for one another. If Initialize throws, the flag stays unset
// and the next definition read tries again.
void InitializeParserLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { XMLPlatformUtils::Initialize(); });
}

// A name as the parser's 16-bit text.
class TXStr {
public:
    // transcode allocates the 16-bit copy and the destructor gives it back through the library's
    // own release. Copying is deleted because two owners would release the same buffer. The
    // pointer from the conversion operator is good only while the object lives, so callers keep it
    // in a named local during the DOM call.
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
    // Steps over either sign and remembers only a minus. A sign without a digit behind it makes
    // the function return false with value untouched.
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    if (*text < '0' || *text > '9')
        return false;
    long long v = 0;
    // Digits stop being added once v has passed INT_MAX, but the loop still runs over them, so v
    // cannot overflow 64 bits however long the number is. For 99999999999, v stops at 9999999999
    // after ten digits and is then held at 2147483647.
    for (; *text >= '0' && *text <= '9'; ++text)
        if (v <= INT_MAX)
            v = v * 10 + (*text - '0');
    if (negative)
        v = -v;
    value = static_cast<int32_t>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
    return true;
}

// Reads the elements of a parsed definition; the first rule broken stops it.
class TReader {
public:
    explicit TReader(Result& result) : fResult(result), fTarget(result.definition) {}

    // The order matters when a rule is broken: the && chain stops at the first failure and the
    // lists behind it stay empty. A bad comment, for example, leaves extensions, quotes and
    // continuations filled but no keywords or token characters. Entries a step added before its
    // own failure are kept too.
    bool Read(DOMElement* root)
    {
        if (!ReadRootAttributes(root))
            return false;
        return CollectTexts(root, "extension", fTarget.extensions) && CollectQuotes(root) &&
               CollectContinuations(root) && CollectComments(root) &&
               CollectTexts(root, "keyword", fTarget.keywords) && CollectTokenCharacters(root);
    }

private:
    // Returns false so that a caller can report and stop in one statement. The element's name
    // becomes %1 of the message.
    bool Fail(const char* element)
    {
        ReportResource(fResult, 2151, {element});
        return false;
    }

    // A missing attribute reads as an empty string, the same as one written empty. Callers for
    // which that differs ask HasAttribute first.
    static std::string Attribute(DOMElement* element, const char* name)
    {
        TXStr xname(name);
        return Narrow(element->getAttribute(xname));
    }

    static bool HasAttribute(DOMElement* element, const char* name)
    {
        TXStr xname(name);
        return element->hasAttribute(xname);
    }

    // Finds elements at any depth below the given one, not just direct children, in document
    // order. Nested groups are therefore searched from their own element: the delimiters of a
    // quote are looked up under that quote, not under the root.
    static DOMNodeList* Elements(DOMElement* under, const char* name)
    {
        TXStr xname(name);
        return under->getElementsByTagName(xname);
    }

    // The text of an element: its first child that is not a comment or processing instruction
    // must be text (or a CDATA section). False when it is not an element or has no such text.
    static bool ElementText(DOMNode* node, std::string& text)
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
        // Only this first piece of text is taken; what follows a later comment or child element is
        // not added. Blanks and line breaks are kept, so they count towards the length limits the
        // callers check.
        text = Narrow(child->getNodeValue());
        return true;
    }

    // The text of an element that may have none: true with an empty text when it has none.
    static bool OptionalElementText(DOMNode* node, std::string& text, bool& present)
    {
        // Both outputs are reset first because ElementText leaves text unwritten when it fails.
        // The return value says whether the node is an element at all, while present says whether
        // it held text.
        text.clear();
        present = false;
        if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
            return false;
        present = ElementText(node, text);
        return true;
    }

    // Files count positions from 1 and the definition from 0: "7" becomes 6. Zero, negative
    // numbers, text without a leading number and a missing attribute all give false and leave
    // position as it was, so a stored position is never negative.
    static bool Position(DOMElement* element, int32_t& position)
    {
        if (!HasAttribute(element, "position"))
            return false;
        std::string text = Attribute(element, "position");
        int32_t value = 0;
        if (!ParseLeadingNumber(text.c_str(), value) || value < 1)
            return false;
        position = value - 1;
        return true;
    }

    // Sets named before the start column is checked and rootRead at the very end. A bad start
    // column thus leaves a definition with name and language codes but with rootRead false, which
    // tells the reader of the result how far it can be used.
    bool ReadRootAttributes(DOMElement* root)
    {
        fTarget.name = Attribute(root, "name");
        fTarget.languageCodes.clear();
        fTarget.named = true;
        std::string codes = Attribute(root, "yarlolanguagecode");
        const char* p = codes.c_str();
        const char* end = p + codes.size();
        // Reads a comma-separated list of codes. "5,,7" gives 5, 0, 7 and ",5" gives 0, 5, while
        // the comma at the end of "5," adds nothing. Anything that is neither number nor comma
        // ends the list without an error and keeps the codes read so far, so "5 6" gives just 5.
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\t'))
                ++p;
            if (p >= end)
                break;
            int32_t value = 0;
            if (*p == ',') {
                // p stays on this comma so that the separator check further down consumes it;
                // advancing here would swallow the next item's separator.
                value = 0;   // an empty item between two commas
            } else if ((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+') && p + 1 < end && p[1] >= '0' && p[1] <= '9')) {
                // ParseLeadingNumber does not tell where it stopped, so p is moved over the sign
                // and digits by hand. The condition above has made sure a digit is there, and the
                // result needs no check.
                ParseLeadingNumber(p, value);
                if (*p == '-' || *p == '+')
                    ++p;
                while (p < end && *p >= '0' && *p <= '9')
                    ++p;
            } else {
                break;
            }
            fTarget.languageCodes.push_back(value);
            while (p < end && (*p == ' ' || *p == '\t'))
                ++p;
            if (p >= end || *p != ',')
                break;
            ++p;
        }
        if (HasAttribute(root, "startcolumn")) {
            int32_t column = 0;
            // The column is counted from 1 in the file and from 0 in the definition: "8" is stored
            // as 7. Unlike a bad horizon, a column below 1 or without a number ends the reading.
            if (!ParseLeadingNumber(Attribute(root, "startcolumn").c_str(), column) || column < 1) {
                ReportResource(fResult, 2139);
                return false;
            }
            fTarget.startColumn = column - 1;
        } else {
            fTarget.startColumn = 0;
        }
        // Three cases: no attribute gives 100, a number is taken as it is, including a negative
        // one, and an attribute that does not start with a number gives 0.
        fTarget.horizon = 100;
        if (HasAttribute(root, "horizon")) {
            int32_t horizon = 0;
            if (ParseLeadingNumber(Attribute(root, "horizon").c_str(), horizon))
                fTarget.horizon = horizon;
            else
                fTarget.horizon = 0;
        }
        // The comparison is exact, so a missing attribute or other spelling such as "Significant"
        // means case is ignored.
        fTarget.caseSignificant = Attribute(root, "case") == "significant";
        fTarget.rootRead = true;
        return true;
    }

    // The texts of every element called name, in order.
    bool CollectTexts(DOMElement* root, const char* name, std::vector<std::string>& into)
    {
        DOMNodeList* list = Elements(root, name);
        const XMLSize_t count = list->getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            std::string text;
            // An element without text, such as an empty keyword, breaks the rule. Having no such
            // element at all does not: the loop is skipped and the list stays empty. Duplicates
            // are kept.
            if (!ElementText(list->item(i), text))
                return Fail(name);
            into.push_back(text);
        }
        return true;
    }

    // Each quote needs at least one delimiter, of exactly one byte; further delimiter elements are
    // ignored. A quote is added only after its delimiter and escapes have passed, so no half-read
    // quote reaches the definition.
    bool CollectQuotes(DOMElement* root)
    {
        DOMNodeList* list = Elements(root, "quote");
        const XMLSize_t count = list->getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            DOMNode* node = list->item(i);
            if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
                return Fail("quote");
            DOMElement* element = static_cast<DOMElement*>(node);
            Quote quote;
            quote.continuable = Attribute(element, "type") == "continuable";
            quote.reopenContinuation = Attribute(element, "reopencontinuation") == "true";
            DOMNodeList* delimiters = Elements(element, "stringdelimiter");
            if (delimiters->getLength() == 0)
                return Fail("stringdelimiter");
            std::string delimiter;
            DOMNode* first = delimiters->item(0);
            if (!ElementText(first, delimiter) || delimiter.size() != 1)
                return Fail("stringdelimiter");
            quote.delimiter = delimiter[0];
            quote.doubledDelimiterEscape = Attribute(static_cast<DOMElement*>(first), "double") == "escape";
            DOMNodeList* escapes = Elements(element, "escape");
            const XMLSize_t escapeElements = escapes->getLength();
            for (XMLSize_t e = 0; e < escapeElements; ++e) {
                std::string escape;
                // Accepts 1 to 7 bytes, which with the terminating zero fill at most the 8 of an
                // escapes row. No length is stored beside an escape, so a zero inside it would cut
                // it short.
                if (!ElementText(escapes->item(e), escape) || escape.size() < 1 ||
                    escape.size() > static_cast<size_t>(Quote::kMaxEscapeLength) ||
                    std::memchr(escape.data(), 0, escape.size()))
                    return Fail("escape");
                // Escapes after the tenth are dropped without a report, though they are still
                // checked: a malformed eleventh one fails the file.
                if (quote.escapeCount < Quote::kMaxEscapes) {
                    std::memcpy(quote.escapes[quote.escapeCount], escape.c_str(), escape.size() + 1);
                    ++quote.escapeCount;
                }
            }
            fTarget.quotes.push_back(quote);
        }
        return true;
    }

    // Exactly one continuation element is required, but it may be empty. Terminations go into the
    // list before positional entries, whatever their order in the file.
    bool CollectContinuations(DOMElement* root)
    {
        DOMNodeList* list = Elements(root, "continuation");
        if (list->getLength() != 1 || list->item(0)->getNodeType() != DOMNode::ELEMENT_NODE)
            return Fail("continuation");
        DOMElement* continuation = static_cast<DOMElement*>(list->item(0));
        DOMNodeList* terminations = Elements(continuation, "termination");
        const XMLSize_t terminationsCount = terminations->getLength();
        for (XMLSize_t i = 0; i < terminationsCount; ++i) {
            std::string text;
            if (!ElementText(terminations->item(i), text) || text.size() != 1)
                return Fail("termination");
            Continuation d;
            d.kind = kContinuationTermination;
            d.character = text[0];
            fTarget.continuations.push_back(d);
        }
        DOMNodeList* positionals = Elements(continuation, "positional");
        const XMLSize_t positionalsCount = positionals->getLength();
        for (XMLSize_t i = 0; i < positionalsCount; ++i) {
            DOMNode* node = positionals->item(i);
            Continuation d;
            std::string text;
            bool present = false;
            // The order of these tests matters: OptionalElementText confirms that the node is an
            // element before it is cast for Position. With position "7" and text "-", the entry is
            // '-' at position 6; without text, any character at position 6 counts; two or more
            // characters fail.
            if (!OptionalElementText(node, text, present) || !Position(static_cast<DOMElement*>(node), d.position) ||
                text.size() > 1)
                return Fail("positional");
            if (present && text.size() == 1) {
                d.kind = kContinuationCharAtPosition;
                d.character = text[0];
            } else {
                d.kind = kContinuationAnyAtPosition;
            }
            fTarget.continuations.push_back(d);
        }
        return true;
    }

    // Copies the text with its terminating zero, so out needs room for kMaxText + 1 bytes, as
    // opening and closing have. On failure neither output is written.
    static bool CommentText(DOMNode* node, char* out, int32_t& length)
    {
        std::string text;
        if (!ElementText(node, text) || text.size() < 1 || text.size() > static_cast<size_t>(Comment::kMaxText))
            return false;
        std::memcpy(out, text.c_str(), text.size() + 1);
        length = static_cast<int32_t>(text.size());
        return true;
    }

    // Requires exactly one comments element, though each kind inside it may be missing. Entries
    // are grouped by kind, first end-of-line, then inline, then line designators, and keep
    // document order only within a group.
    bool CollectComments(DOMElement* root)
    {
        DOMNodeList* list = Elements(root, "comments");
        if (list->getLength() != 1 || list->item(0)->getNodeType() != DOMNode::ELEMENT_NODE)
            return Fail("comments");
        DOMElement* comments = static_cast<DOMElement*>(list->item(0));

        DOMNodeList* endlines = Elements(comments, "endline");
        const XMLSize_t endlinesCount = endlines->getLength();
        for (XMLSize_t i = 0; i < endlinesCount; ++i) {
            Comment d;
            d.kind = kCommentEndOfLine;
            if (!CommentText(endlines->item(i), d.opening, d.openingLength))
                return Fail("endline");
            fTarget.comments.push_back(d);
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
            // An inline comment must have exactly one opening and one closing text; a missing or
            // second one is reported against the inline element, while a bad text names the
            // begincomment or endcomment element.
            if (begins->getLength() != 1 || ends->getLength() != 1)
                return Fail("inline");
            Comment d;
            d.kind = Attribute(element, "type") == "keyword" ? kCommentInlineKeyword : kCommentInline;
            if (!CommentText(begins->item(0), d.opening, d.openingLength))
                return Fail("begincomment");
            if (!CommentText(ends->item(0), d.closing, d.closingLength))
                return Fail("endcomment");
            fTarget.comments.push_back(d);
        }
        DOMNodeList* designators = Elements(comments, "linedesignator");
        const XMLSize_t designatorsCount = designators->getLength();
        for (XMLSize_t i = 0; i < designatorsCount; ++i) {
            DOMNode* node = designators->item(i);
            Comment d;
            std::string text;
            bool present = false;
            if (!OptionalElementText(node, text, present) || !Position(static_cast<DOMElement*>(node), d.position) ||
                text.size() > static_cast<size_t>(Comment::kMaxText))
                return Fail("linedesignator");
            // A designator with text matches that text at its position; one without text matches
            // anything there and keeps an empty opening. The position is required either way.
            if (present && !text.empty()) {
                d.kind = kCommentLineDesignatorText;
                std::memcpy(d.opening, text.c_str(), text.size() + 1);
                d.openingLength = static_cast<int32_t>(text.size());
            } else {
                d.kind = kCommentLineDesignatorAny;
            }
            fTarget.comments.push_back(d);
        }
        return true;
    }

    // Never fails: a missing element or one without text leaves hasTokenCharacters false. Only the
    // first such element counts.
    bool CollectTokenCharacters(DOMElement* root)
    {
        DOMNodeList* list = Elements(root, "tokencharset");
        std::string text;
        if (list->getLength() == 0 || !ElementText(list->item(0), text))
            return true;
        // "[a-z_]" becomes "a-z_", and "[]" becomes an empty text with hasTokenCharacters still
        // true. The size test keeps a lone "[" from being cut. The characters between the brackets
        // are passed on uninterpreted.
        if (text.size() >= 2 && text[0] == '[' && text[text.size() - 1] == ']')
            text = text.substr(1, text.size() - 2);
        fTarget.hasTokenCharacters = true;
        fTarget.tokenCharacters = text;
        return true;
    }

    // fTarget is the definition inside fResult, so values and reports end up in the same result.
    Result& fResult;
    Definition& fTarget;
};

void Parse(const char* bytes, size_t length, const char* sourceName, Result& result)
{
    // Clears whatever the caller's result held. ok is false from here on, so each early return and
    // each exception below counts as a failure without setting it.
    result = Result();
    try {
        InitializeParserLibrary();
        // Handler, resolver and security manager are declared before the parser, which keeps
        // pointers to them, so they are destroyed after it.
        TErrorHandler handler(result);
        TNoExternalEntities resolver;
        SecurityManager security;
        security.setEntityExpansionLimit(1000);

        XercesDOMParser parser;
        parser.setValidationScheme(XercesDOMParser::Val_Auto);
        parser.setDoNamespaces(false);
        parser.setDoSchema(false);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.setXMLEntityResolver(&resolver);
        // Expanded entities then appear as plain text in the tree. ElementText and
        // FindCharacterBeyondLatin1 handle text and CDATA nodes but would not look inside an
        // entity reference node.
        parser.setCreateEntityReferenceNodes(false);
        parser.setSecurityManager(&security);
        parser.setErrorHandler(&handler);

        // The false means the source does not take over the bytes: they stay the caller's and must
        // remain valid until parse returns.
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes), length,
                                 sourceName ? sourceName : "language definition", false);
        parser.parse(source);
        if (handler.GetErrorCount() > 0)
            return;
        // The document belongs to the parser and goes away with it at the end of this block, so
        // everything the result keeps has to be copied out as strings and numbers before then.
        DOMDocument* document = parser.getDocument();
        DOMElement* root = document ? document->getDocumentElement() : nullptr;
        if (!root)
            return;
        // Definitions are byte text: a character beyond Latin-1 has no byte to stand for it.
        if (uint32_t c = FindCharacterBeyondLatin1(root)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            ReportResource(result, 2153, {sourceName ? sourceName : "", code});
            return;
        }
        TReader reader(result);
        result.ok = reader.Read(root);
    } catch (const XMLException& e) {
        ReportResource(result, 2152, {Narrow(e.getMessage())});
    } catch (const DOMException& e) {
        ReportResource(result, 2152, {Narrow(e.getMessage())});
    } catch (const OutOfMemoryException&) {
        ReportResource(result, 2150);
    }
}

// A static object, so the address handed out stays good for as long as the module is loaded.
const Interface kInterface = {kInterfaceVersion, sizeof(Result), &Parse};

} // namespace

TARNVALE_MODULE_ENTRY(tarnvale_langdef_interface);

const void* tarnvale_langdef_interface()
{
    return &kInterface;
}
