// Reads the input as a language definition; when it loads, colours the input's own lines with
// it, whole and after edits, so that both the reader and the analyzer meet arbitrary text.
#include "syntax/analyzer.h"
#include "syntax/linehelper.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

void IgnoreReport(void*, int32_t, const char* text, int32_t length)
{
    // Touch the text so that a bad pointer or length shows under the sanitizers.
    volatile char sink = 0;
    for (int32_t i = 0; i < length; ++i)
        sink = static_cast<char>(sink ^ text[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    CGenericLanguageAnalyzer language;
    if (!language.SetLanguagePatternFromBuffer(bytes ? bytes : "", size, "fuzz", IgnoreReport, nullptr))
        return 0;

    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < size && lines.size() < 200; ++i) {
        if (bytes[i] == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += bytes[i];
        }
    }
    lines.push_back(current);

    std::unique_ptr<CLanguageAnalyzer> copy(language.Clone());
    TLineVectorHelper helper(lines);
    copy->SetHelper(&helper);
    const int32_t count = static_cast<int32_t>(lines.size());
    copy->ScrollChange(0, count);
    // Edits: each line changed in turn, one line missing from the middle.
    for (int32_t line = 0; line < count; line += 7) {
        helper.ReplaceText(line, lines[static_cast<size_t>(count - 1 - line)]);
        copy->LineChanged(line, 1, 20);
    }
    if (count > 2)
        helper.SetAvailable(count / 2, false);
    copy->ScrollChange(count / 3, count);
    copy->LineChanged(count - 1, 1, 5);
    return 0;
}
