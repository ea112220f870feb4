// The local file index cut into ranges that are indexed side by side, on arbitrary file contents:
// the first byte picks two to four ranges and whether the processor's wide compares may be used,
// the rest is the file. Every line (its text and the end that follows it) must be the same as
// the index of the whole file in one range gives, and the line counts must agree.
#include "text/localfed.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The editor with its range settings at hand.
class TRangedEditor : public TLocalFileEditor {
public:
    using TLocalFileEditor::TLocalFileEditor;
    using TLocalFileEditor::SetRangeIndexing;
    using TLocalFileEditor::sWideComparesAllowed;
};

struct TIndexedLine {
    std::string text;
    int end;
    bool operator==(const TIndexedLine&) const = default;
};

// The lines of the file, or an error code when the open failed.
bool IndexInRanges(const std::string& path, int ranges, std::vector<TIndexedLine>& lines, int& error)
{
    TRangedEditor editor(200);
    if (ranges > 1)
        editor.SetRangeIndexing(1, ranges);
    TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadOnly);
    if (e.IsError()) {
        error = e.code;
        return false;
    }
    for (int32_t i = 0; i < editor.GetCurrentLineCount(); ++i) {
        const char* text = nullptr;
        int32_t length = 0;
        if (editor.GetLineReference(i, text, length).IsError() || !text)
            abort();
        TLocalEditError endError;
        const int end = editor.GetLineEnd(i, endError);
        lines.push_back({std::string(text, static_cast<size_t>(length)), endError.IsError() ? -1 : end});
    }
    editor.CloseFile();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static char folderName[] = "/tmp/localranges-fuzz-XXXXXX";
    static const std::string folder = [] {
        std::string made = mkdtemp(folderName) ? folderName : "/tmp";
        atexit([] { rmdir(folderName); });
        return made;
    }();
    const std::string path = folder + "/input.txt";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size > 1)
        fwrite(data + 1, 1, size - 1, f);
    fclose(f);

    const int ranges = 2 + data[0] % 3;
    const bool wideBefore = TRangedEditor::sWideComparesAllowed;
    TRangedEditor::sWideComparesAllowed = (data[0] & 0x80) == 0;
    std::vector<TIndexedLine> whole, cut;
    int wholeError = 0, cutError = 0;
    const bool wholeOpened = IndexInRanges(path, 1, whole, wholeError);
    const bool cutOpened = IndexInRanges(path, ranges, cut, cutError);
    TRangedEditor::sWideComparesAllowed = wideBefore;
    if (wholeOpened != cutOpened || wholeError != cutError || whole != cut)
        abort();
    unlink(path.c_str());
    return 0;
}
