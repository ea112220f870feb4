// The string table. Each area of the program keeps its texts in its own include file, one
// { number, "text" } entry per line; the table is sorted once on first use.
#include "resources/strings.h"

#include "platform/core/cstring.h"

#include <algorithm>
#include <vector>

namespace {

const TStringResource kStrings[] = {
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

const std::vector<TStringResource>& SortedTable()
{
    static const std::vector<TStringResource> table = [] {
        std::vector<TStringResource> t;
        for (const TStringResource& s : kStrings)
            if (s.text)
                t.push_back(s);
        std::stable_sort(t.begin(), t.end(),
                         [](const TStringResource& a, const TStringResource& b) { return a.id < b.id; });
        return t;
    }();
    return table;
}

} // namespace

const char* FindStringResource(UINT id)
{
    const auto& t = SortedTable();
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
