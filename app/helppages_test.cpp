// The help pages name controls and menu items as the program shows them: a name a page quotes is
// the text of a control, a dialog or a page of a dialog the program shows, or a path through one
// of its menu bars.
//
// What counts as a quoted name in a page of resources/help/zubo/htm:
// - <b>A &gt; B &gt; C</b> (a name with " > " in it) is a menu path: A a popup of a menu bar
//   (menu 2, 3 or 122), each next name an item of the popup before it ("Edit > Find...").
// - Any other <b>...</b> is one name: a control ("Replace with"), a dialog ("Host Save As") or a
//   page of a dialog ("Searching").
// - <dt>...</dt> lists the controls a definition describes, separated by ", " outside
//   parentheses ("Selection only, Entire file"); " ... " stands for a box typed into between two
//   labels ("Every ... Set"), and each side is a name of its own.
// - A menu path is always quoted: " &gt; " outside <b>...</b> is reported.
// Names compare as the program shows them: without the mnemonic "&", without the key text after
// a tab, and without a label's trailing colon; character references (&gt;, &#x27;) are read as
// the characters they stand for. A control the dialog never shows does not count.
#include "platform/ui/dlgtemplates.h"
#include "resources/menus.h"
#include "resources/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Controls no dialog ever shows (template id, control id): the Search dialog's results group and
// its two choices.
const std::pair<UINT, int> kNeverShown[] = {{108, 1030}, {108, 1024}, {108, 1025}};

// Texts the program gives its dialogs, controls and pages as it shows them (string numbers): the
// Search dialog's captions, its default button in Replace mode and its range choice; the names of
// the three host preference pages that share the Options template.
const UINT kShownTexts[] = {249, 250, 257, 276, 277, 360, 361, 362};

std::string Trim(std::string text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A control or menu text as a page names it: no "&" mnemonic, no key text, no trailing colon.
std::string Shown(const char* text)
{
    std::string out;
    for (const char* c = text; *c && *c != '\t'; ++c) {
        if (*c == '&') {
            if (c[1] == '&')
                out += *++c;
            continue;
        }
        out += *c;
    }
    out = Trim(out);
    while (!out.empty() && out.back() == ':')
        out = Trim(out.substr(0, out.size() - 1));
    return out;
}

// The text of a piece of a page: inner tags dropped, character references read.
std::string PlainText(const std::string& html)
{
    std::string out;
    for (size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '<') {
            const size_t end = html.find('>', i);
            if (end == std::string::npos)
                break;
            i = end;
            continue;
        }
        if (html[i] == '&') {
            const size_t end = html.find(';', i);
            if (end != std::string::npos && end - i < 10) {
                const std::string name = html.substr(i + 1, end - i - 1);
                int code = -1;
                if (name == "gt")
                    code = '>';
                else if (name == "lt")
                    code = '<';
                else if (name == "amp")
                    code = '&';
                else if (name == "quot")
                    code = '"';
                else if (name == "apos")
                    code = '\'';
                else if (name.size() > 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X'))
                    code = static_cast<int>(std::strtol(name.c_str() + 2, nullptr, 16));
                else if (name.size() > 1 && name[0] == '#')
                    code = static_cast<int>(std::strtol(name.c_str() + 1, nullptr, 10));
                if (code > 0 && code < 128) {
                    out += static_cast<char>(code);
                    i = end;
                    continue;
                }
            }
        }
        out += html[i];
    }
    return out;
}

// Every text between <tag> and </tag> in a page.
std::vector<std::string> Quoted(const std::string& page, const std::string& tag)
{
    std::vector<std::string> found;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        at += open.size();
        const size_t end = page.find(close, at);
        if (end == std::string::npos)
            break;
        found.push_back(PlainText(page.substr(at, end - at)));
        at = end + close.size();
    }
    return found;
}

std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    parts.push_back(text.substr(from));
    return parts;
}

// The names a definition lists: ", " outside parentheses separates them, " ... " joins two.
std::vector<std::string> DefinedNames(const std::string& text)
{
    std::vector<std::string> listed;
    std::string current;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && depth > 0)
            --depth;
        if (depth == 0 && text.compare(i, 2, ", ") == 0) {
            listed.push_back(current);
            current.clear();
            ++i;
            continue;
        }
        current += text[i];
    }
    listed.push_back(current);
    std::vector<std::string> names;
    for (const std::string& item : listed)
        for (const std::string& part : Split(item, " ... "))
            if (!Trim(part).empty())
                names.push_back(Trim(part));
    return names;
}

// What the program shows: the names of its dialogs, controls and pages, and its menu bars.
struct TProgramNames {
    std::set<std::string> controls;
    std::vector<const std::vector<TMenuResourceItem>*> menuBars;
};

TProgramNames CollectProgramNames()
{
    TProgramNames names;
    for (const TDialogResource* r : RegisteredDialogTemplates()) {
        names.controls.insert(Shown(r->caption));
        for (const TDialogItem& item : r->items) {
            bool never = false;
            for (const auto& [dialog, control] : kNeverShown)
                never = never || (dialog == r->id && control == item.id);
            if (!never && item.text)
                names.controls.insert(Shown(item.text));
        }
    }
    for (UINT text : kShownTexts)
        names.controls.insert(Shown(LoadResourceText(text).GetString()));
    names.controls.erase("");
    for (UINT menu : {2u, 3u, 122u})
        names.menuBars.push_back(&FindMenuResource(menu));
    return names;
}

bool HasPath(const std::vector<TMenuResourceItem>& items, const std::vector<std::string>& path, size_t from)
{
    for (const TMenuResourceItem& item : items) {
        if (!item.text || Shown(item.text) != Trim(path[from]))
            continue;
        if (from + 1 == path.size() || HasPath(item.popup, path, from + 1))
            return true;
    }
    return false;
}

// The names a page quotes that the program does not show, each with how the page quotes it.
std::vector<std::string> UnknownNames(const std::string& page, const TProgramNames& program, int* checked = nullptr)
{
    std::vector<std::string> unknown;
    auto count = [&] {
        if (checked)
            ++*checked;
    };
    for (const std::string& bold : Quoted(page, "b")) {
        count();
        if (bold.find(" > ") != std::string::npos) {
            const std::vector<std::string> path = Split(bold, " > ");
            bool found = false;
            for (const auto* bar : program.menuBars)
                found = found || HasPath(*bar, path, 0);
            if (!found)
                unknown.push_back("menu path <b>" + bold + "</b> is no path through a menu bar");
        } else if (!program.controls.count(Trim(bold))) {
            unknown.push_back("<b>" + bold + "</b> is no control, dialog or page the program shows");
        }
    }
    std::string unquoted = page;
    for (size_t at = unquoted.find("<b>"); at != std::string::npos; at = unquoted.find("<b>", at)) {
        const size_t end = unquoted.find("</b>", at);
        unquoted.erase(at, end == std::string::npos ? std::string::npos : end + 4 - at);
    }
    for (size_t at = unquoted.find(" &gt; "); at != std::string::npos; at = unquoted.find(" &gt; ", at + 1)) {
        count();
        const size_t from = at < 20 ? 0 : at - 20;
        std::string context = unquoted.substr(from, at + 26 - from);
        std::replace(context.begin(), context.end(), '\n', ' ');
        unknown.push_back("menu path outside <b>...</b>: \"" + context + "\"");
    }
    for (const std::string& term : Quoted(page, "dt"))
        for (const std::string& name : DefinedNames(term)) {
            count();
            if (!program.controls.count(name))
                unknown.push_back("\"" + name + "\" of <dt>" + term + "</dt> is no control the program shows");
        }
    return unknown;
}

std::string HelpPagesFolder()
{
    const char* source = std::getenv("TARNVALE_SOURCE_DIR");
    return std::string(source ? source : ".") + "/resources/help/zubo/htm";
}

TEST(HelpPages, EveryQuotedControlAndMenuNameIsOneTheProgramShows)
{
    const TProgramNames program = CollectProgramNames();
    ASSERT_FALSE(program.controls.empty());
    int pages = 0, checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(HelpPagesFolder())) {
        if (entry.path().extension() != ".htm")
            continue;
        ++pages;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        for (const std::string& name : UnknownNames(text.str(), program, &checked))
            ADD_FAILURE() << entry.path().filename().string() << ": " << name;
    }
    EXPECT_GT(pages, 0) << HelpPagesFolder();
    EXPECT_GT(checked, 0);
}

// The reader of a page: each kind of quoted name, and names the program does not show.
TEST(HelpPages, TheReaderChecksEachKindOfQuotedName)
{
    const TProgramNames program = CollectProgramNames();
    struct TCase {
        const char* page;
        std::vector<std::string> unknown;
    };
    const TCase cases[] = {
        {"<p><b>Edit &gt; Find...</b> and <b>Edit &gt; Column &gt; Insert...</b></p>", {}},
        {"<p><b>Edit &gt; Find all</b> <b>Find all </b> <b>Column &gt; Insert...</b></p>",
         {"menu path <b>Edit > Find all</b> is no path through a menu bar",
          "<b>Find all </b> is no control, dialog or page the program shows",
          "menu path <b>Column > Insert...</b> is no path through a menu bar"}},
        {"<p><b>Replace with</b> <b>Host Save As</b> <b>Searching</b> <b>MPE</b> <b>Replace</b></p>", {}},
        {"<dl><dt>Don&#x27;t Search</dt><dt>Smart search (whole words)</dt>"
         "<dt>Search in columns ... through</dt><dt>Selection only, Entire file</dt></dl>",
         {}},
        {"<dl><dt>Search in current window, Results in new window</dt><dt>Search for, Passwords</dt></dl>",
         {"\"Search in current window\" of <dt>Search in current window, Results in new window</dt> is no control the program shows",
          "\"Results in new window\" of <dt>Search in current window, Results in new window</dt> is no control the program shows",
          "\"Passwords\" of <dt>Search for, Passwords</dt> is no control the program shows"}},
        {"<dl><dt>Balance punctuation (parentheses, brackets) while typing</dt>"
         "<dt>Balance punctuation</dt></dl>",
         {"\"Balance punctuation\" of <dt>Balance punctuation</dt> is no control the program shows"}},
        {"<p>Choose Edit &gt; Find... to search.</p>", {"menu path outside <b>...</b>: \"<p>Choose Edit &gt; Find... to search.</\""}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(UnknownNames(c.page, program), c.unknown) << c.page;
}

} // namespace
