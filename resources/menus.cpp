/*
 * Builds the menu bars, accelerator tables and toolbar as static tables and hands out references
 * to them by resource number. Parts that both main bars share come from helper functions, and a
 * flag says whether the commands that need a document are included. The tables made in functions
 * are built on first use and then kept, so the references stay valid. Menus, keys and toolbar are
 * tied together by command numbers alone: a number changed in one of them has to be changed in the
 * others.
 */
#include "resources/menus.h"

namespace {

using Items = std::vector<TMenuResourceItem>;
// Popups carry id 0 as well, so the null text is what tells a separator from a popup.
const TMenuResourceItem kSeparator{0, nullptr, {}};

// Gives 9 entries without documents and 21 with them, separators included.
Items FileMenu(bool documents)
{
    // Kept apart from the File list because its length depends on the flag: two entries, or four
    // with documents.
    Items open{{32773, "&Host...\tCtrl+Shift+O", {}}, {32774, "&Local...\tCtrl+O", {}}};
    if (documents) {
        open.push_back({32814, "&Open selection\tCtrl+D", {}});
        open.push_back({32837, "&Go to URL\tCtrl+Shift+D", {}});
    }
    // The open list is copied into its popup here, so it must be complete by now; entries added to
    // it later would not show up.
    Items file{
        {0, "&New", {{32775, "&Host...\tCtrl+Shift+N", {}}, {57600, "&Local\tCtrl+N", {}}}},
        {0, "&Open", open},
    };
    // The document commands go between New and Open and the common tail, which is why the list is
    // built by appending.
    if (documents) {
        file.push_back({32794, "&Revert", {}});
        file.push_back({57602, "&Close", {}});
        file.push_back(kSeparator);
        file.push_back({57603, "&Save\tCtrl+S", {}});
        file.push_back({57604, "Save &As...", {}});
        file.push_back({32845, "Save A&ll", {}});
        file.push_back({32795, "Propert&ies", {}});
        file.push_back(kSeparator);
        file.push_back({32804, "&Print...\tCtrl+P", {}});
        file.push_back({57609, "Print Previe&w", {}});
        file.push_back({32803, "Page Set&up...", {}});
        file.push_back({32809, "Print on &Host...", {}});
    }
    // Ends whichever group came before: New and Open without documents, printing with them. The
    // block above therefore must not end with a separator of its own.
    file.push_back(kSeparator);
    file.push_back({32839, "Recent &Files", {}});
    file.push_back({32880, "Fa&vorites", {}});
    file.push_back(kSeparator);
    file.push_back({32816, "&Disconnect", {}});
    file.push_back(kSeparator);
    file.push_back({57665, "E&xit", {}});
    return file;
}

// Same pattern as FileMenu: 4 entries without documents, 10 with them. The compile and run group
// brings its own leading separator, since the next one is added in both cases.
Items ScriptMenu(bool documents)
{
    Items script{{32859, "&Manage scripts...", {}}, {32853, "&Control panel", {}}};
    if (documents) {
        script.push_back(kSeparator);
        script.push_back({32843, "Com&pile", {}});
        script.push_back({32844, "&Run", {}});
        script.push_back({32875, "&Load script", {}});
        script.push_back({32876, "&Save compiled script...", {}});
        script.push_back({32879, "Run as &host command", {}});
    }
    script.push_back(kSeparator);
    script.push_back({32877, "Hos&t command", {}});
    return script;
}

// Used by both bars, which copy it into their popup; an entry added here appears in both.
const Items& Options()
{
    static const Items kOptions{{32808, "&Preferences...", {}},
                                {32785, "&Connections...", {}},
                                {32777, "&Debug...", {}},
                                {32791, "&Server...", {}}};
    return kOptions;
}

// The two Scripting entries are different commands: 32874 in the menu itself and 32873 in the web
// popup.
const Items& Help()
{
    static const Items kHelp{{32846, "&Tip of the Day...", {}},
                             kSeparator,
                             {57666, "&Contents\tF1", {}},
                             {57668, "&Using Help", {}},
                             {32874, "&Scripting", {}},
                             kSeparator,
                             {0, "&Falbrin Web",
                              {{32854, "&Web Site", {}},
                               {32855, "What's &New", {}},
                               {32873, "&Scripting", {}},
                               {32856, "&E-Mail Technical Support", {}}}},
                             kSeparator,
                             {57664, "&About Yarlo...", {}}};
    return kHelp;
}

// The bar without documents has five popups. Options stands before Script here, but after it in
// menu 3, so code must not rely on a popup's position being the same in both.
const Items& Menu2()
{
    static const Items kMenu2{
        {0, "&File", FileMenu(false)},
        {0, "&View", {{59392, "&Toolbar", {}}, {59393, "&Status Bar", {}}}},
        {0, "&Options", Options()},
        {0, "&Script", ScriptMenu(false)},
        {0, "&Help", Help()},
    };
    return kMenu2;
}

// The bar with documents has nine popups. The key names after the tab character are display text;
// the keys themselves work through the accelerator tables, so both places must be changed
// together.
const Items& Menu3()
{
    static const Items kMenu3{
        {0, "&File", FileMenu(true)},
        {0, "&Edit",
         {{57643, "&Undo\tCtrl+Z", {}},
          {32783, "&Redo\tCtrl+Y", {}},
          kSeparator,
          {57635, "Cu&t\tCtrl+X", {}},
          {57634, "&Copy\tCtrl+C", {}},
          {57637, "&Paste\tCtrl+V", {}},
          {32790, "Cle&ar", {}},
          {32870, "Cop&y special...", {}},
          {32858, "Copy to local clip&board", {}},
          {32793, "Select a&ll\tCtrl+A", {}},
          kSeparator,
          {32779, "&Find...\tCtrl+F", {}},
          {32780, "Find a&gain\tCtrl+G", {}},
          {32832, "Find again rever&se\tCtrl+Shift+G", {}},
          {32782, "F&ind selection\tCtrl+H", {}},
          {32825, "Fi&nd previous selection\tCtrl+Shift+H", {}},
          {32817, "Find ne&xt\tCtrl+B", {}},
          {32810, "Find pre&vious\tCtrl+U", {}},
          {57641, "R&eplace...\tCtrl+R", {}},
          kSeparator,
          {0, "C&olumn", {{32861, "&Delete...", {}}, {32862, "&Insert...", {}}, {32863, "&Shift...", {}}}}}},
        {0, "&Text",
         {{32865, "&Detab", {}}, {32864, "&Entab", {}}, {32868, "Shift &left", {}}, {32869, "Shift &right", {}}}},
        {0, "&Mark",
         {{32786, "&Save position\tF11", {}},
          {32787, "Go to &last position\tF12", {}},
          {32827, "E&xchange position\tCtrl+F11", {}},
          {32883, "Sele&ct to saved position\tShift+F12", {}},
          kSeparator,
          {32788, "&Goto line...\tCtrl+J", {}}}},
        {0, "&View",
         {{59392, "&Toolbar", {}},
          {59393, "&Status Bar", {}},
          kSeparator,
          {32819, "&Ruler bar", {}},
          {32823, "Re&cord numbers", {}},
          {32851, "Show &invisibles", {}}}},
        {0, "&Script", ScriptMenu(true)},
        {0, "&Options", Options()},
        {0, "&Window",
         {{57650, "&Cascade", {}},
          {57651, "&Tile", {}},
          {57649, "&Arrange Icons", {}},
          {0, "&Split Window", {{32849, "&Horizontal", {}}, {32850, "&Vertical", {}}}}}},
        {0, "&Help", Help()},
    };
    return kMenu3;
}

// Several keys may share a command: Ctrl+C and Ctrl+Ins both give 57634. The table also has keys
// whose commands appear in menu 3 but not in menu 2, such as Ctrl+S (57603).
const std::vector<TAcceleratorResource>& Accel2()
{
    static const std::vector<TAcceleratorResource> kAccel2{
        {"Ctrl+C", 57634},       {"Ctrl+D", 32814},     {"Ctrl+F", 32779},       {"Ctrl+G", 32780},
        {"Ctrl+H", 32782},       {"Ctrl+N", 57600},     {"Ctrl+Shift+N", 32775}, {"Ctrl+O", 32774},
        {"Ctrl+Shift+O", 32773}, {"Ctrl+P", 32804},     {"Ctrl+S", 57603},       {"Ctrl+V", 57637},
        {"Alt+Backspace", 57643}, {"Shift+Del", 57635}, {"F1", 57666},           {"Shift+F1", 57669},
        {"Ctrl+Ins", 57634},     {"Shift+Ins", 57637},  {"Ctrl+X", 57635},       {"Ctrl+Z", 57643},
    };
    return kAccel2;
}

// Starts from a copy of table 2, which stays unchanged, and appends 17 keys to its 20, none of
// them a repeat. Ctrl+L, Ctrl+Shift+L, Ctrl+F10 and Ctrl+Shift+F10 have no entry in the menus
// above.
std::vector<TAcceleratorResource> Accel3()
{
    std::vector<TAcceleratorResource> keys = Accel2();
    const std::vector<TAcceleratorResource> more{
        {"Ctrl+A", 32793},        {"Ctrl+B", 32817},        {"Ctrl+Shift+D", 32837}, {"Ctrl+Shift+G", 32832},
        {"Ctrl+Shift+H", 32825},  {"Ctrl+J", 32788},        {"Ctrl+L", 32828},       {"Ctrl+Shift+L", 32829},
        {"Ctrl+R", 57641},        {"Ctrl+U", 32810},        {"Ctrl+F10", 32830},     {"Ctrl+Shift+F10", 32831},
        {"F11", 32786},           {"Ctrl+F11", 32827},      {"F12", 32787},          {"Shift+F12", 32883},
        {"Ctrl+Y", 32783},
    };
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

} // namespace

const std::vector<TMenuResourceItem>& FindMenuResource(UINT id)
{
    // Static, because an unknown number also returns a reference, which must outlive the call.
    static const Items kNone;
    // The directory browser's menu: the order of its listing.
    static const Items kMenu122{
            {0, "&View",
             {{32796, "By &name", {}},
              {32798, "By &date", {}},
              {32811, "By &size", {}},
              {32842, "By &File Type", {}},
              kSeparator,
              {0, "Sort &Order", {{32835, "&Ascending", {}}, {32836, "&Descending", {}}}}}},
        };
        // The alternatives are lvalues of one const type, so the result refers to the static list
        // itself. An alternative that returned by value would turn the result into a temporary and
        // leave the caller a dangling reference.
        return id == 2 ? Menu2() : id == 3 ? Menu3() : id == 122 ? kMenu122 : kNone;
    }

    const std::vector<TAcceleratorResource>& FindAcceleratorResource(UINT id)
    {
        static const std::vector<TAcceleratorResource> kNone;
        // Accel3() returns by value, so its result is kept here; it is built on the first call,
        // whatever number is asked for.
        static const std::vector<TAcceleratorResource> kAccel3 = Accel3();
        return id == 2 ? Accel2() : id == 3 ? kAccel3 : kNone;
    }

    const std::vector<UINT>& FindToolbarResource(UINT id)
    {
        static const std::vector<UINT> kNone;
        // Zeros split the 16 buttons into six groups; the first is New local, Open local and Save.
        static const std::vector<UINT> kToolbar2{57600, 32774, 57603, 0,     32845, 32804, 0,     32785, 32775, 32773, 0,
                                                 57635, 57634, 57637, 0, 57643, 32783, 0, 32810, 32779, 32817};
        return id == 2 ? kToolbar2 : kNone;
    }
