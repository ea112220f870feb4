// Pieces of the language definition reader that callers and tests see besides the analyzer.
#pragma once

#include "platform/core/cstring.h"
#include "view/analyzer.h"

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/util/XercesDefs.hpp>

// The low byte of each 16-bit unit up to the terminating zero.
CString wideToNarrow(const XMLCh* text);

// Adds the token characters a definition's character-set text names: "a-z" is a range, any
// other character stands for itself; only characters 0x00 to 0x7F count.
void SetTokenCharacters(TCharMap& map, const CString& text);

// The parser's error handler: counts every problem and reports errors and fatal errors, with
// their line, to the definition reader's callback.
class LanguageDefErrorHandler : public XERCES_CPP_NAMESPACE::ErrorHandler {
public:
    LanguageDefErrorHandler(LanguageErrorCallback callback, void* context);
    void warning(const XERCES_CPP_NAMESPACE::SAXParseException& e) override;
    void error(const XERCES_CPP_NAMESPACE::SAXParseException& e) override;
    void fatalError(const XERCES_CPP_NAMESPACE::SAXParseException& e) override;
    void resetErrors() override;
    int GetErrorCount() const { return fErrorCount; }

private:
    LanguageErrorCallback fCallback;
    void* fContext;
    int fErrorCount = 0;
};
