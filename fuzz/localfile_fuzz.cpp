// The local file editor on arbitrary file contents: index, read every line, edit, save and read
// the saved file back; the lines must survive the round trip.
#include "text/localfed.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> AllLines(TLocalFileEditor& editor)
{
    std::vector<std::string> lines;
    for (int32_t i = 0; i < editor.GetCurrentLineCount(); ++i) {
        const char* text = nullptr;
        int32_t length = 0;
        if (editor.GetLineReference(i, text, length).IsError() || !text)
            abort();
        lines.emplace_back(text, static_cast<size_t>(length));
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static char folderName[] = "/tmp/localfile-fuzz-XXXXXX";
    static const std::string folder = [] {
        std::string made = mkdtemp(folderName) ? folderName : "/tmp";
        atexit([] { rmdir(folderName); });
        return made;
    }();
    std::string path = folder + "/input.txt";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size > 0)
        fwrite(data, 1, size, f);
    fclose(f);

    TLocalFileEditor editor(200);
    TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
    if (e.IsError()) {
        if (e.code != kleLineTooLong)
            abort();
        return 0;
    }
    std::vector<std::string> lines = AllLines(editor);
    // Edit: drop the first line, insert a line at the top, then save and compare.
    if (!lines.empty()) {
        editor.DeleteLines(0, 1);
        lines.erase(lines.begin());
    }
    editor.InsertLine(-1, "top", 3);
    lines.insert(lines.begin(), "top");
    if (editor.SaveFile(nullptr, 0, 0).IsError())
        abort();
    if (AllLines(editor) != lines)
        abort();
    editor.CloseFile();
    unlink(path.c_str());
    return 0;
}
