// CLanguage: the language rules of one document: character classes, word bounds and the host
// record layout of its lines.
#pragma once

#include <cctype>

class CTarnvaleDoc;

class CLanguage {
public:
    // provisional: only the plain rules of language code -1 (letters and digits of the C library,
    // bytes 138, 140, 154, 156, 159 and 192 to 255 are identifier characters); the document, the
    // analyzer and the host language codes are not used yet.
    CLanguage(CTarnvaleDoc* document, int languageCode) : fDocument(document), fLanguageCode(languageCode) {}
    virtual ~CLanguage() = default;

    // provisional: the word around a position, both ends inclusive, by the plain identifier
    // characters; extendOverBlanks is not honoured (the preference it reads is missing).
    virtual void DelimitWord(const char* text, int length, int position, int* first, int* last,
                             int /*extendOverBlanks*/) const
    {
        if (length <= 0 || !text) {
            *first = 0;
            *last = 0;
            return;
        }
        if (position >= length)
            position = length - 1;
        if (position < 0)
            position = 0;
        int kind = Kind(static_cast<unsigned char>(text[position]));
        int a = position, b = position;
        auto same = [&](int i) {
            int k = Kind(static_cast<unsigned char>(text[i]));
            // Any other character: the run of non-identifier characters, spaces included.
            return kind == 2 ? k != 1 : k == kind;
        };
        while (a > 0 && same(a - 1))
            --a;
        while (b + 1 < length && same(b + 1))
            ++b;
        *first = a;
        *last = b;
    }

private:
    // 0 space, 1 identifier character, 2 anything else.
    static int Kind(unsigned char c)
    {
        if (c == ' ' || (c >= 9 && c <= 13))
            return 0;
        if (c < 128)
            return std::isalnum(c) ? 1 : 2;
        if (c == 138 || c == 140 || c == 154 || c == 156 || c == 159 || c >= 192)
            return 1;
        return 2;
    }

    [[maybe_unused]] CTarnvaleDoc* fDocument;
    [[maybe_unused]] int fLanguageCode;
};
