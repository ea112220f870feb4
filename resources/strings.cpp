// The string table. Each area of the program keeps its texts in its own include file, one
// { number, "text" } entry per line; the table is sorted by number when the program is compiled.
#include "resources/strings.h"

#include "platform/core/cstring.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

constexpr TStringResource kStrings[] = {
#include "resources/strings_foundation.inc"
#include "resources/strings_errors.inc"
#include "resources/strings_charsets.inc"
#include "resources/strings_host.inc"
#include "resources/strings_documents.inc"
#include "resources/strings_search.inc"
#include "resources/strings_view.inc"
#include "resources/strings_app.inc"
#include "resources/strings_dialogs.inc"
#include "resources/strings_script.inc"
#include "resources/strings_prefs.inc"
    {0, nullptr},
};

constexpr size_t kTextCount = [] {
    size_t n = 0;
    for (const TStringResource& s : kStrings)
        n += s.text != nullptr;
    return n;
}();

// The entries with a text, in the order of their numbers; a number given twice keeps its first
// text first (the one a look-up finds).
constexpr std::array<TStringResource, kTextCount> kSorted = [] {
    std::array<size_t, kTextCount> order{};
    size_t n = 0;
    for (size_t i = 0; i < std::size(kStrings); ++i)
        if (kStrings[i].text)
            order[n++] = i;
    std::sort(order.begin(), order.end(), [](size_t a, size_t b) {
        return kStrings[a].id != kStrings[b].id ? kStrings[a].id < kStrings[b].id : a < b;
    });
    std::array<TStringResource, kTextCount> sorted{};
    for (size_t i = 0; i < kTextCount; ++i)
        sorted[i] = kStrings[order[i]];
    return sorted;
}();

} // namespace

const char* FindStringResource(UINT id)
{
    const auto& t = kSorted;
    auto it = std::lower_bound(t.begin(), t.end(), id,
                               [](const TStringResource& s, UINT v) { return s.id < v; });
    return (it != t.end() && it->id == id) ? it->text : nullptr;
}

bool CString::LoadString(UINT id)
{
    const char* text = FindStringResource(id);
    *this = text ? text : "";
    return text != nullptr;
}

CString LoadResourceText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}
