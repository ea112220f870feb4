#include "text/litfind.h"

#include "foundation/charset.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs Find with each vector loop the processor has, narrowest first, and restores the limit.
class LevelLimit {
public:
    explicit LevelLimit(TLiteralFinder::tVectorLevel level) : fSaved(TLiteralFinder::sLevelLimit)
    {
        TLiteralFinder::sLevelLimit = level;
    }
    ~LevelLimit() { TLiteralFinder::sLevelLimit = fSaved; }

private:
    TLiteralFinder::tVectorLevel fSaved;
};

std::vector<TLiteralFinder::tVectorLevel> Levels()
{
    std::vector<TLiteralFinder::tVectorLevel> levels;
    for (int level = TLiteralFinder::kBytes; level <= TLiteralFinder::ProcessorLevel(); ++level)
        levels.push_back(static_cast<TLiteralFinder::tVectorLevel>(level));
    return levels;
}

// The plain search: every position from `from` on, every byte folded.
size_t PlainFind(const std::string& text, size_t n, size_t from, const std::string& literal, const CShift* fold)
{
    auto folded = [&](unsigned char c) { return fold ? fold->UpshiftOne(c) : c; };
    for (size_t i = from; i + literal.size() <= n; ++i) {
        size_t k = 0;
        while (k < literal.size() && folded(static_cast<unsigned char>(text[i + k])) ==
                                         static_cast<unsigned char>(literal[k]))
            ++k;
        if (k == literal.size())
            return i;
    }
    return TLiteralFinder::npos;
}

std::string Upshifted(std::string text, const CShift* fold)
{
    if (fold)
        fold->Upshift(text.data(), static_cast<int>(text.size()));
    return text;
}

// Every match in the first n bytes of text, found one after the other and from a few places
// around the vector steps, with the bytes copied to a buffer of exactly n bytes (so that a read
// past the end shows under the address checker).
void ExpectSameMatches(const TLiteralFinder& finder, const std::string& literal, const CShift* fold,
                       const std::string& text, size_t n, const std::string& what)
{
    std::unique_ptr<char[]> bytes(new char[n > 0 ? n : 1]);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), bytes.get());
    std::vector<size_t> froms;
    for (size_t from = 0; from <= n + 1; from += 1 + n / 40)
        froms.push_back(from);
    for (size_t from : {size_t(31), size_t(32), size_t(63), size_t(64), size_t(127), size_t(128), size_t(129)})
        froms.push_back(from);
    for (size_t from : froms) {
        ASSERT_EQ(finder.Find(bytes.get(), n, from), PlainFind(text, n, from, literal, fold))
            << what << " in " << n << " bytes from " << from;
    }
    for (size_t from = 0;;) {
        const size_t expected = PlainFind(text, n, from, literal, fold);
        ASSERT_EQ(finder.Find(bytes.get(), n, from), expected) << what << " in " << n << " bytes from " << from;
        if (expected == TLiteralFinder::npos)
            break;
        from = expected + 1;
    }
}

} // namespace

// Texts where the literal (in the case shown, or in other cases where it is folded) stands right
// before, across and after the 16-, 32-, 64- and 128-byte steps of the vector loops, at the very
// start and end of the buffer, cut off by the end, and where its probe bytes turn up alone; each
// compared with the plain search at every buffer length around those steps.
TEST(LiteralFinder, FindsWhatThePlainSearchFindsAroundTheVectorSteps)
{
    static const CShift ansi(kShiftWindowsANSI);
    static const CShift roman8(kShiftHPRoman8);
    // A byte whose case-blind set is not two bytes one bit apart, when the character sets have one:
    // the loops then compare each byte of the set.
    std::string odd;
    const CShift* oddFold = nullptr;
    for (const CShift* fold : {&ansi, &roman8}) {
        for (int target = 0; target < 256 && odd.empty(); ++target) {
            std::vector<int> set;
            for (int b = 0; b < 256; ++b)
                if (fold->UpshiftOne(static_cast<unsigned char>(b)) == target)
                    set.push_back(b);
            if (set.size() > 2 || (set.size() == 2 && __builtin_popcount(set[0] ^ set[1]) != 1)) {
                odd = std::string(1, static_cast<char>(set.back())) + "x" + std::string(1, static_cast<char>(set[0]));
                oddFold = fold;
            }
        }
    }
    struct Case {
        std::string literal;   // as it stands in the text
        const CShift* fold;
        std::string filler;    // repeated between the places
        bool upshift = true;   // the string looked for is the literal upshifted (else as it is)
    } cases[] = {
        {"ZEBRAFISH-LITERAL", nullptr, "MOVE WS-COUNT TO WS-TOTAL. "},
        {"zEbRaFiSh-LiTeRaL", &ansi, "move ws-count to ws-total. "},
        {"q", nullptr, "abcdefgh"},
        {"Q", &ansi, "abcdefgh"},
        {"ab", nullptr, "aaaaaaaabbbbbbbb"},   // each probe byte turns up alone everywhere
        {"QZ", nullptr, "QQQQQQQQQQQQQZQQ"},   // the rarer probe's byte in every step
        {"qz", &ansi, "QqQqQqQqzqQqQ "},
        {"needle", nullptr, "needl needle eedle "},
        {"aaaa", nullptr, "aaa baaab "},
        {"\xE9t\xE9", &ansi, "\xC9T\xC9 et \xE9t"},
        {std::string(70, 'x') + "y", nullptr, std::string(69, 'x') + "y"},
        {"Xa", &ansi, "Xa XA xa", false},   // no byte folds to 'a': never found
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (!odd.empty())
        all.push_back({odd, oddFold, odd.substr(0, 2) + " " + odd.substr(1) + "  "});
    std::mt19937 random(7);
    for (const Case& c : all) {
        const std::string wanted = c.upshift ? Upshifted(c.literal, c.fold) : c.literal;
        const TLiteralFinder finder(wanted, c.fold);
        // About 3000 bytes of filler with the literal at places around the steps, from both ends.
        std::string text;
        while (text.size() < 3000)
            text += c.filler;
        const size_t m = c.literal.size();
        const size_t places[] = {0, 1, 15, 16, 31, 32, 33, 63, 64, 65, 127, 128, 129, 250, 255, 256, 1100, 2047, 2048};
        for (size_t at : places)
            text.replace(at, m, c.literal);
        for (size_t back : {m, m + 1, m + 15, m + 63, m + 64, m + 100})
            text.replace(text.size() - back, m, c.literal);
        if (m > 1)
            text.replace(text.size() - (m - 1), m - 1, c.literal.substr(0, m - 1));   // cut off by the end
        std::vector<size_t> lengths = {0, m - 1, m, m + 1, 31, 32, 33, 64, 65, 127, 128, 129, 130, 200, 255, 256, 257};
        for (size_t k = 0; k < 12; ++k)
            lengths.push_back(300 + random() % (text.size() - 300));
        lengths.push_back(text.size() - 1);
        lengths.push_back(text.size());
        for (TLiteralFinder::tVectorLevel level : Levels()) {
            LevelLimit limit(level);
            for (size_t n : lengths) {
                if (n > text.size())
                    continue;
                ExpectSameMatches(finder, wanted, c.fold, text, n,
                                  "'" + c.literal + "' (level " + std::to_string(level) + ")");
            }
        }
    }
}

// Random texts over a small alphabet, so that the probe bytes hit often and the full check decides,
// and runs of the rarer probe's byte long enough for the loops to change how they compare.
TEST(LiteralFinder, FindsWhatThePlainSearchFindsInRandomTexts)
{
    static const CShift ansi(kShiftWindowsANSI);
    std::mt19937 random(3);
    const std::string alphabet = "abAB \xE9\xC9zZ";
    const char* const literals[] = {"a", "ab", "aba", "BaB", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "\xE9" "a", " a b ", "zAb"};
    for (const char* literal : literals) {
        for (const CShift* fold : {static_cast<const CShift*>(nullptr), &ansi}) {
            const std::string wanted = Upshifted(literal, fold);
            const TLiteralFinder finder(wanted, fold);
            for (int k = 0; k < 30; ++k) {
                std::string text(static_cast<size_t>(random() % 2500), ' ');
                const size_t run = random() % 4 == 0 ? random() % text.size() + 1 : 0;
                for (size_t i = 0; i < text.size(); ++i)
                    text[i] = i < run ? wanted[0] : alphabet[random() % alphabet.size()];
                for (int hits = static_cast<int>(random() % 4); hits > 0 && text.size() >= wanted.size(); --hits)
                    text.replace(random() % (text.size() - wanted.size() + 1), wanted.size(), literal);
                for (TLiteralFinder::tVectorLevel level : Levels()) {
                    LevelLimit limit(level);
                    ExpectSameMatches(finder, wanted, fold, text, text.size(),
                                      std::string("'") + literal + "' (level " + std::to_string(level) + ")");
                }
            }
        }
    }
}

// The finder against a byte-by-byte search at every vector level, on random buffers over a small
// alphabet with accented letters (so that the probe bytes hit often and the full check decides), for
// every start position and at every length around the vector steps.
TEST(LiteralFinder, FindsWhatAByteByByteSearchFindsFromEveryStart)
{
    static const CShift ansi(kShiftWindowsANSI);
    std::mt19937 random(3);
    const std::string alphabet = "abAB \xE9\xC9z";
    const char* const literals[] = {"a", "ab", "aba", "BaB", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "\xE9" "a", " a b "};
    for (const TLiteralFinder::tVectorLevel level : Levels()) {
        const LevelLimit limit(level);
        for (const char* literal : literals) {
            for (int folded = 0; folded < 2; ++folded) {
                const CShift* fold = folded ? &ansi : nullptr;
                std::string wanted(literal);
                if (fold)
                    fold->Upshift(wanted.data(), static_cast<int>(wanted.size()));
                const TLiteralFinder scanner(wanted, fold);
                for (int k = 0; k < 60; ++k) {
                    std::string text(static_cast<size_t>(random() % 300), ' ');
                    for (char& c : text)
                        c = alphabet[random() % alphabet.size()];
                    if (k % 4 == 0 && text.size() >= wanted.size())   // a sure hit at a random place
                        text.replace(random() % (text.size() - wanted.size() + 1), wanted.size(), literal);
                    std::string upper = text;
                    if (fold)
                        fold->Upshift(upper.data(), static_cast<int>(upper.size()));
                    for (size_t from = 0; from <= text.size(); ++from) {
                        size_t expected = upper.find(wanted, from);
                        if (expected == std::string::npos)
                            expected = TLiteralFinder::npos;
                        ASSERT_EQ(scanner.Find(text.data(), text.size(), from), expected)
                            << "level " << level << " '" << literal << "' folded " << folded << " in '" << text << "' from " << from;
                    }
                }
            }
        }
    }
}
