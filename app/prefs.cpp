// Preferences: the values of the INI file read at start-up and written the moment they change.
#include "app/tarnvaleapp.h"

#include "app/appstrings.h"
#include "app/hostprefs.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "platform/core/logfont.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/msgbox.h"
#include "documents/decorator.h"
#include "view/printmgr.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Section names of the INI file. Renaming one would leave the values already saved under it
// unread.
const char* const kDefaults = "TarnvaleDefaults";
const char* const kDebug = "DebugOptions";
const char* const kSchemes = "ColorSchemes";

// Makes the key of fColorSchemes. Names are folded to upper case when stored, looked up and
// erased, so "Blue" and "BLUE" are one entry. A null name counts as an empty one.
CString UpperName(const char* name)
{
    CString upper(name ? name : "");
    upper.MakeUpper();
    return upper;
}

// The built-in display font: Lucida Console, 12 pixels high.
LOGFONT BuiltInFont()
{
    LOGFONT font{};
    // A negative lfHeight asks for the height of the characters themselves; a positive one would
    // mean the whole cell with its internal leading.
    font.lfHeight = -12;
    font.lfWeight = 400;
    font.lfOutPrecision = 3;
    font.lfClipPrecision = 2;
    font.lfQuality = 1;
    font.lfPitchAndFamily = 0x31;
    // The name must fit the 32 characters of a LOGFONT face name, closing zero included; this one
    // takes 15.
    std::strcpy(font.lfFaceName, "Lucida Console");
    return font;
}

} // namespace

long CTarnvaleApp::GetProfileLong(LPCTSTR section, LPCTSTR key, long defaultValue)
{
    // With an empty default, a missing key and an empty value look alike, and both give
    // defaultValue. Otherwise the leading number counts: "36x" reads as 36, "x36" as the default.
    CString text = GetProfileString(section, key, "");
    if (text.IsEmpty())
        return defaultValue;
    long value = 0;
    // A text that does not begin with a number reads as the default.
    if (std::sscanf(text, "%ld", &value) != 1)
        return defaultValue;
    return value;
}

BOOL CTarnvaleApp::WriteProfileLong(LPCTSTR section, LPCTSTR key, long value)
{
    CString text;
    text.Format("%ld", value);
    return WriteProfileString(section, key, text);
}

void CTarnvaleApp::LoadStartupPrefs()
{
    auto readInt = [this](const char* key, long defaultValue) -> long {
        // In MFC GetProfileInt returns an unsigned number. Without the cast to int a stored -1
        // would become 4294967295 in a 64-bit long and slip past tests such as fHotZone < 0.
        return static_cast<int>(GetProfileInt(kDefaults, key, static_cast<int>(defaultValue)));
    };
    // Reduces any non-zero number to 1, so a stored 5 reads as 1.
    auto readBool = [&](const char* key, long defaultValue) -> long { return readInt(key, defaultValue) != 0 ? 1 : 0; };

    fCaretPos = readInt("CaretPos", 1);
    fMatchParensWhileTyping = readBool("MatchParensWhileTyping", 1);
    fUseAudibleWarningsForParens = readBool("UseAudibleWarningsForParens", 1);
    fLoadLocalFiles = readInt("LoadLocalFiles", 0);
    fUndefinedCaretOK = readInt("UndefinedCaretOK", 0);
    fWordSelectionIncludeSpaces = readInt("WordSelectionIncludeSpaces", 0);
    fAlwaysUseRulerBar = readInt("AlwaysUseRulerBar", 0);
    fAlwaysShowInvisibles = readInt("AlwaysShowInvisibles", 0);
    fAutoindent = readInt("Autoindent", 1);
    fAutoPushOnFind = readInt("AutoPushOnFind", 0);
    fIgnoreCasePref = readInt("IgnoreCasePref", 2);
    fSearchEntireFilePref = readInt("SearchEntireFilePref", 2);
    fSmartSearchPref = readInt("SmartSearchPref", 2);
    // This and the next two reads use the member's present value as the default, so a missing key
    // leaves the member as it was before the call.
    fReleaseOnClose = readInt("ReleaseOnClose", fReleaseOnClose);
    fAutoPostYarloWorkfiles = readInt("AutoPostYarloWorkfiles", fAutoPostYarloWorkfiles);
    fCheckServerTimestamps = readInt("CheckServerTimestamps", fCheckServerTimestamps);
    fUserScriptDirectory = GetProfileString(kDefaults, "UserScriptDirectory", "");
    fUserLanguageDirectory = GetProfileString(kDefaults, "UserLanguageDirectory", "");
    fHostName = GetProfileString(kDefaults, "HostName", "");
    // A port outside 1-65535 (0 also stands for an empty or non-numeric value) is not cut to 16
    // bits: the default port is used instead.
    long port = readInt("ServerPort", kDefaultServerPort);
    // The test runs on the long, before the cast: cut to 16 bits, 70000 would become 4464 and look
    // like a valid port.
    fServerPort = static_cast<WORD>(port >= 1 && port <= 0xFFFF ? port : kDefaultServerPort);
    fHotZone = readInt("HotZone", 3);
    if (fHotZone < 0)
        fHotZone = 0;
    fOverwrite = readInt("Overwrite", 0);
    fConnTemplateFilename = GetProfileString(kDefaults, "ConnTemplateFilename", "");
    fRootDir = GetProfileString(kDefaults, "RootDir", "");
}

void CTarnvaleApp::LoadServerPrefs()
{
    fMPEServer = GetProfileString(kDefaults, "MPEServer", "YARLO.PUB.FALBRIN");
    fMPEYarlomgrPub = static_cast<int>(GetProfileInt(kDefaults, "MPEYarlomgrPub", 0));
    fMPEYarlomgrGroup = static_cast<int>(GetProfileInt(kDefaults, "MPEYarlomgrGroup", 0));
    fMaximizeChildren = static_cast<int>(GetProfileInt(kDefaults, "MaximizeChildren", 0));
    // The same range that SetMDISizePref keeps: a hand-edited 3 reads as 0.
    if (fMaximizeChildren < 0 || fMaximizeChildren > 2)
        fMaximizeChildren = 0;
}

void CTarnvaleApp::LoadDebugOptions()
{
    auto readInt = [this](const char* key, long defaultValue) -> long {
        return static_cast<int>(GetProfileInt(kDebug, key, static_cast<int>(defaultValue)));
    };
    fDebugOptionsValid = readInt("DebugOptionsValid", 0);
    // Without this mark the rest of the section is ignored: the trace members keep their values
    // and no trace is started here.
    if (!fDebugOptionsValid)
        return;
    fTraceCacheManagement = readInt("TraceCacheManagement", 0);
    fTraceEditorView = readInt("TraceEditorView", 0);
    fTraceOutgoingBuffers = readInt("TraceOutgoingBuffers", 0);
    fTraceIncomingBuffers = readInt("TraceIncomingBuffers", 0);
    fTraceRorudManagement = readInt("TraceRorudManagement", 0);
    fTraceIncomingMessages = readInt("TraceIncomingMessages", 0);
    fTraceOutgoingMessages = readInt("TraceOutgoingMessages", 0);
    fTraceWindowControl = readInt("TraceWindowControl", 0);
    fTraceToIDE = readInt("TraceToIDE", 0);
    fTraceServer = readInt("TraceServer", 0);
    fTraceServerLogConsole = readInt("TraceServerLogConsole", 0);
    fCommQualityPercent = readInt("CommQualityPercent", 100);
    fForceFlush = readInt("ForceFlush", 0);
    fLogFileName = GetProfileString(kDebug, "LogFileName", "");
    // The switches are applied before tracing starts, and a trace starts only when a file name was
    // saved.
    ApplyDebugOptions();
    if (!fLogFileName.IsEmpty())
        StartTracing(fLogFileName);
}

// Loads two fonts with different fallbacks. The display font falls back to the built-in one when
// its entry is missing or empty; the directory font has no built-in one and is then just marked as
// not valid.
void CTarnvaleApp::LoadDefaultFont()
{
    fDefaultFontValid = FALSE;
    CString text = GetProfileString(kDefaults, "Font", "");
    if (!text.IsEmpty()) {
        StringToLogfont(fDefaultFont, text);
        // A height of 0 marks a text that gave no usable font.
        fDefaultFontValid = fDefaultFont.lfHeight != 0;
    } else {
        fDefaultFont = BuiltInFont();
        fDefaultFontValid = TRUE;
    }
    fDirectoryFontValid = FALSE;
    text = GetProfileString(kDefaults, "DirectoryFont", "");
    if (!text.IsEmpty()) {
        // Parsed into a local font first, so a text without a usable height leaves fDirectoryFont
        // untouched.
        LOGFONT font{};
        StringToLogfont(font, text);
        if (font.lfHeight != 0) {
            fDirectoryFont = font;
            fDirectoryFontValid = TRUE;
        }
    }
}

// Fills fColorSchemes, which maps the upper-case name to the scheme's full text, from one of two
// sources: the INI file when SchemeCount is above 0, otherwise the string resources.
// fSchemesFromIni records which one was used, and SaveColorSchemes writes nothing while it is off.
void CTarnvaleApp::LoadColorSchemes()
{
    fColorSchemes.clear();
    long count = GetProfileLong(kSchemes, "SchemeCount", 0);
    if (count > 0) {
        CString unreadable;   // keys of the texts that are no scheme
        for (long i = 1; i <= count; ++i) {
            CString key;
            // Keys count from 1, so a count of 2 reads Scheme1 and Scheme2. A missing or empty
            // entry is passed over in silence and does not end the loop.
            key.Format("Scheme%ld", i);
            CString text = GetProfileString(kSchemes, key, "");
            CDecorator scheme;
            if (!text.IsEmpty() && scheme.SetFromString(text)) {
                // When two names differ only in case, the later text replaces the earlier one.
                fColorSchemes[UpperName(scheme.GetName())] = text;
            } else if (!text.IsEmpty()) {
                // A damaged scheme is left out; documents that name it keep the default colours.
                ICC_Check(kICCLogOnly, "Colour scheme %s of the INI file cannot be read; skipped.", key.GetString());
                if (!unreadable.IsEmpty())
                    unreadable += ", ";
                unreadable += key;
            }
        }
        fSchemesFromIni = TRUE;
        // One message after the loop names all the damaged keys, such as "Scheme2, Scheme5",
        // rather than one box for each.
        if (!unreadable.IsEmpty()) {
            CString message;
            WKFormatMessage(message, kStrUnreadableColorSchemes, unreadable);
            AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
        }
    } else {
        // The loop has no upper bound of its own. It ends at the first id without a string, the
        // first unreadable text or a scheme named "***", so the ids must run on from 950 without a
        // gap: a scheme placed behind a gap would not be loaded.
        for (UINT id = 950;; ++id) {
            CString text;
            if (!text.LoadString(id))
                break;
            CDecorator scheme;
            if (!scheme.SetFromString(text) || scheme.GetName() == "***")
                break;
            fColorSchemes[UpperName(scheme.GetName())] = text;
        }
        fSchemesFromIni = FALSE;
    }
}

// Writes the count and then the schemes, numbered from 1 in the map's order, so a number does not
// belong to a particular scheme. After one of three is deleted, the other two go to Scheme1 and
// Scheme2; the old Scheme3 may stay in the file, but the count of 2 keeps it from being read.
void CTarnvaleApp::SaveColorSchemes()
{
    if (!fSchemesFromIni)
        return;
    WriteProfileLong(kSchemes, "SchemeCount", static_cast<long>(fColorSchemes.size()));
    long i = 0;
    for (const auto& entry : fColorSchemes) {
        CString key;
        key.Format("Scheme%ld", ++i);
        WriteProfileString(kSchemes, key, entry.second);
    }
}

// Adds a scheme, or replaces the one of the same name whatever its case.
void CTarnvaleApp::AddColorToList(const CDecorator& scheme)
{
    fColorSchemes[UpperName(scheme.GetName())] = scheme.MakeString();
    // Must be set before saving, or SaveColorSchemes would return at once. From here on the whole
    // list is kept in the INI file, the built-in schemes included.
    fSchemesFromIni = TRUE;
    SaveColorSchemes();
}

void CTarnvaleApp::DeleteColorFromList(const char* name)
{
    fColorSchemes.erase(UpperName(name));
    // Deleting from the built-in list also moves the remaining schemes to the INI file, so the
    // deleted one does not return at the next load. Deleting the last scheme writes a count of 0,
    // and the next load then takes the built-in ones again.
    fSchemesFromIni = TRUE;
    SaveColorSchemes();
}

// Decides which text a restored scheme gets. The name inside the text is looked up, and a scheme
// of that name in the list wins, so later changes to it take effect. An unreadable text or an
// unknown name gives the text back unchanged.
CString CTarnvaleApp::SelectRestoredColorScheme(const char* text)
{
    CDecorator scheme;
    if (scheme.SetFromString(text)) {
        auto found = fColorSchemes.find(UpperName(scheme.GetName()));
        if (found != fColorSchemes.end())
            return found->second;
    }
    return CString(text);
}

// The case of the name does not matter. An unknown name gives an empty string, which callers have
// to expect.
CString CTarnvaleApp::GetColorSchemeFromName(const char* name)
{
    auto found = fColorSchemes.find(UpperName(name));
    return found != fColorSchemes.end() ? found->second : CString();
}

void CTarnvaleApp::SetDefaultColorSchemeName(const char* name)
{
    // A null name is stored as an empty one. Whether the list has a scheme of this name is not
    // checked.
    fDefaultColorSchemeName = name ? name : "";
    WriteProfileString(kDefaults, "DefaultColorSchemeName", fDefaultColorSchemeName);
}

// Returns the state before the switch, not the new one: from 0 it stores 1 and returns FALSE. Any
// non-zero value counts as on and turns to 0.
BOOL CTarnvaleApp::ToggleOverwrite()
{
    BOOL previous = fOverwrite ? TRUE : FALSE;
    fOverwrite = previous ? 0 : 1;
    WriteProfileInt(kDefaults, "Overwrite", static_cast<int>(fOverwrite));
    DebugMessage("ToggleOverwrite: overwrite mode is %s\n", fOverwrite ? "enabled" : "disabled");
    return previous;
}

void CTarnvaleApp::OnUpdateOverwriteIndicator(CCmdUI* cmdUI)
{
    // In MFC a status bar pane shows its text only while enabled, so the indicator appears in
    // overwrite mode and is blank otherwise.
    cmdUI->Enable(fOverwrite ? TRUE : FALSE);
}

void CTarnvaleApp::SetMDISizePref(long value)
{
    // The value is corrected before it is compared, so a 7 while 0 is in force counts as no change
    // and writes nothing.
    if (value < 0 || value > 2)
        value = 0;
    if (value == fMaximizeChildren)
        return;
    // The member changes before the write, so the choice holds for this session even when saving
    // fails and the message appears.
    fMaximizeChildren = value;
    if (!WriteProfileInt(kDefaults, "MaximizeChildren", static_cast<int>(value))) {
        CString text;
        text.LoadString(kStrSaveWindowSizeFailed);
        AfxMessageBox(text, MB_OK);
    }
}

void CTarnvaleApp::LoadMiscellaneousPrefs()
{
    auto readInt = [this](const char* key, long defaultValue) -> long {
        return static_cast<int>(GetProfileInt(kDefaults, key, static_cast<int>(defaultValue)));
    };
    fPrintHeader = readInt("PrintHeader", 1);
    fPrintLineNumbers = readInt("PrintLineNumbers", 0);
    fPrintAbsoluteLines = readInt("PrintAbsoluteLines", 0);
    fWrapLongLines = readInt("WrapLongLines", 1);
    fPrinterHeader = GetProfileString(kDefaults, "PrinterHeader", "&f  &d  &t");
    fPrinterTopMargin = GetProfileLong(kDefaults, "PrinterTopMargin", 3600);
    fPrinterLeftMargin = GetProfileLong(kDefaults, "PrinterLeftMargin", 3600);
    fPrinterRightMargin = GetProfileLong(kDefaults, "PrinterRightMargin", 3600);
    fPrinterBottomMargin = GetProfileLong(kDefaults, "PrinterBottomMargin", 3600);
    fUM = readInt("UM", 0);
    fPrinterLinesPerPage = readInt("PrinterLinesPerPage", 60);
    // The printing code divides by the lines per page.
    if (fPrinterLinesPerPage < 1)
        fPrinterLinesPerPage = 1;
    fPrinterColorPrinting = readInt("PrinterColorPrinting", 0);
    fTabRepeatCount = readInt("TabRepeatCount", 0);
    fLiveScrollingOnRemote = readInt("LiveScrollingOnRemote", 0);
    fAutoSave = readInt("AutoSave", 0);
    fAutoSaveInterval = readInt("AutoSaveInterval", 10);
    fAutoSaveUnits = readInt("AutoSaveUnits", 1);
    fBreakpointColor = readInt("BreakpointColor", 192);
    fCurrentLineMarkerColor = readInt("CurrentLineMarkerColor", 65535);
    fWheelScrollQuantum = readInt("WheelScrollQuantum", 3);
    // The preference page offers 1 to 6 lines a notch.
    if (fWheelScrollQuantum < 1)
        fWheelScrollQuantum = 1;
    else if (fWheelScrollQuantum > 6)
        fWheelScrollQuantum = 6;
    fLocalFileMemoryLimit = readInt("LocalFileMemoryLimit", 32);
    fMaxItemsInLists = readInt("MaxItemsInLists", 20);
    for (int i = 0; i < 16; ++i) {
        CString key;
        key.Format("CustomColor%d", i);
        fCustomColors[i] = static_cast<DWORD>(readInt(key, 16777215));
    }
    // The corrected value is written back at once. StoreMiscellaneousPrefs writes all the values
    // read above, so both corrections must stay behind the last read: placed earlier, they would
    // overwrite saved settings with members not loaded yet.
    if (fUM < 0 || fUM > 2) {
        fUM = 0;
        StoreMiscellaneousPrefs();
    }
    // The interval is reset together with its unit, because the number means nothing without a
    // known unit. The reset gives 5, while a missing interval reads as 10.
    if (fAutoSaveUnits != 1 && fAutoSaveUnits != 2) {
        fAutoSaveUnits = 1;
        fAutoSaveInterval = 5;
        StoreMiscellaneousPrefs();
    }
}

// The counterpart of LoadMiscellaneousPrefs: the same keys, each written in the form it is read
// in. A new preference has to be added to both, or it is lost at the next start or never picked
// up. Values the load has limited go back to the file in their limited form.
void CTarnvaleApp::StoreMiscellaneousPrefs()
{
    auto writeInt = [this](const char* key, long value) { WriteProfileInt(kDefaults, key, static_cast<int>(value)); };
    writeInt("PrintHeader", fPrintHeader);
    writeInt("PrintLineNumbers", fPrintLineNumbers);
    writeInt("PrintAbsoluteLines", fPrintAbsoluteLines);
    writeInt("WrapLongLines", fWrapLongLines);
    WriteProfileString(kDefaults, "PrinterHeader", fPrinterHeader);
    WriteProfileLong(kDefaults, "PrinterTopMargin", fPrinterTopMargin);
    WriteProfileLong(kDefaults, "PrinterBottomMargin", fPrinterBottomMargin);
    WriteProfileLong(kDefaults, "PrinterLeftMargin", fPrinterLeftMargin);
    WriteProfileLong(kDefaults, "PrinterRightMargin", fPrinterRightMargin);
    writeInt("UM", fUM);
    writeInt("PrinterLinesPerPage", fPrinterLinesPerPage);
    writeInt("PrinterColorPrinting", fPrinterColorPrinting);
    writeInt("TabRepeatCount", fTabRepeatCount);
    writeInt("LiveScrollingOnRemote", fLiveScrollingOnRemote);
    writeInt("AutoSave", fAutoSave);
    writeInt("AutoSaveInterval", fAutoSaveInterval);
    writeInt("AutoSaveUnits", fAutoSaveUnits);
    writeInt("BreakpointColor", fBreakpointColor);
    writeInt("CurrentLineMarkerColor", fCurrentLineMarkerColor);
    writeInt("WheelScrollQuantum", fWheelScrollQuantum);
    writeInt("LocalFileMemoryLimit", fLocalFileMemoryLimit);
    writeInt("MaxItemsInLists", fMaxItemsInLists);
    for (int i = 0; i < 16; ++i) {
        CString key;
        key.Format("CustomColor%d", i);
        // A colour above 0x7FFFFFFF is stored as a negative number; the cast to DWORD on loading
        // gives the same bits back.
        writeInt(key, static_cast<long>(fCustomColors[i]));
    }
}

CHostPreferences* CTarnvaleApp::GetHostPreferencesForSystemType(long type) const
{
    // A type is one more than its index, so type 3 is element 2. The array needs an element for
    // each type in this range; anything outside gives null, which callers must test for.
    if (type < kPrefSystemUnix || type > kPrefSystemLocal)
        return nullptr;
    return fHostPreferences[type - 1];
}

namespace {

// The set of a host type; an unknown type is logged and the local-file defaults serve.
CHostPreferences* PreferencesOrLocal(const CTarnvaleApp& app, long type, const char* caller)
{
    // Callers test the result for null all the same, since an element of the array that is not set
    // would come through here.
    CHostPreferences* prefs = app.GetHostPreferencesForSystemType(type);
    if (!prefs) {
        ICC_Check(kICCLogOnly, "%s called with unknown system type %ld.", caller, type);
        prefs = app.GetHostPreferencesForSystemType(kPrefSystemLocal);
    }
    return prefs;
}

} // namespace

// The reference parameters carry defaults in and results out. If no set is found, the ones taken
// from the host type keep what the caller put in.
void CTarnvaleApp::GetDefaultDocOptions(long type, long& wrap, long& convertTabs, long& autoindent,
                                        long& detabbedColumn, long& width, long& trailingBlanks,
                                        CString& colorScheme, long& lineTermination)
{
    CHostPreferences* prefs = PreferencesOrLocal(*this, type, "CTarnvaleApp::GetDefaultDocOptions");
    // The caller's wrap value serves as the default. It is read from the INI file on each call,
    // not from a member.
    wrap = static_cast<int>(GetProfileInt(kDefaults, "WrapOption", static_cast<int>(wrap)));
    // Comes from the general preference, not from the host type, and is set before the null test
    // so that it is filled in either way.
    autoindent = fAutoindent;
    if (!prefs)
        return;
    convertTabs = prefs->fConvertTabsToSpaces;
    detabbedColumn = prefs->fDisplayDetabbedColumn;
    width = prefs->fDocumentWidth;
    trailingBlanks = prefs->fTrailingBlanksSignificant;
    // An empty scheme name in a host set means the application's default scheme;
    // GetColorSchemePref follows the same rule.
    colorScheme = prefs->fColorScheme.IsEmpty() ? fDefaultColorSchemeName : prefs->fColorScheme;
    lineTermination = prefs->fLineTerminationType;
}

CString CTarnvaleApp::GetColorSchemePref(long type)
{
    CHostPreferences* prefs = PreferencesOrLocal(*this, type, "CTarnvaleApp::GetColorSchemePref");
    if (!prefs || prefs->fColorScheme.IsEmpty())
        return fDefaultColorSchemeName;
    return prefs->fColorScheme;
}

void CTarnvaleApp::GetDefaultNewOptions(long type, long& width, long& languageCode, long& lineTermination)
{
    CHostPreferences* prefs = PreferencesOrLocal(*this, type, "CTarnvaleApp::GetDefaultNewOptions");
    // Without a set the three results keep the values the caller passed in.
    if (!prefs)
        return;
    width = prefs->fDocumentWidth;
    languageCode = prefs->fYarloLanguageCode;
    lineTermination = prefs->fLineTerminationType;
}

// --- Page setup defaults ----------------------------------------------------------------------------

void CTarnvaleApp::SetPageDefaults(CKPageSetupDialog* dialog)
{
    if (!dialog)
        return;
    dialog->fPrintLineNumbers = fPrintLineNumbers != 0;
    dialog->fPrintHeadings = fPrintHeader != 0;
    dialog->fUseHostLineNumbers = fPrintAbsoluteLines != 0;
    dialog->fWrapLongLines = fWrapLongLines != 0;
    // Loading accepts 0 to 2 for fUM, but the dialog gets 1 or 0, so a 2 arrives as 0. If the
    // dialog's values are then taken over, 0 is also what gets saved.
    dialog->fUnits = fUM == 1 ? 1 : 0;
    // A negative margin from the INI file is shown as 0. The literal is 0L because std::max needs
    // both arguments of one type.
    dialog->fTopMargin = std::max(0L, fPrinterTopMargin);
    dialog->fLeftMargin = std::max(0L, fPrinterLeftMargin);
    dialog->fRightMargin = std::max(0L, fPrinterRightMargin);
    dialog->fBottomMargin = std::max(0L, fPrinterBottomMargin);
    // A count the page setup would refuse (0 in a hand-edited INI file) keeps the default.
    dialog->fLinesPerPage = fPrinterLinesPerPage >= kMinLinesPerPage && fPrinterLinesPerPage <= kMaxLinesPerPage
                                ? fPrinterLinesPerPage
                                : kDefaultLinesPerPage;
    dialog->fColorPrinting = fPrinterColorPrinting != 0;
    dialog->fHeaderText = fPrinterHeader;
}

// The way back from SetPageDefaults: takes over the dialog's values and saves them at once. The
// store call also rewrites the other miscellaneous preferences from their members, so those must
// have been loaded before.
void CTarnvaleApp::UpdatePageDefaults(const CKPageSetupDialog* dialog)
{
    if (!dialog)
        return;
    fPrintLineNumbers = dialog->fPrintLineNumbers;
    fPrintHeader = dialog->fPrintHeadings;
    fPrintAbsoluteLines = dialog->fUseHostLineNumbers;
    fWrapLongLines = dialog->fWrapLongLines;
    fUM = dialog->fUnits == 1 ? 1 : 0;
    fPrinterTopMargin = dialog->fTopMargin;
    fPrinterLeftMargin = dialog->fLeftMargin;
    fPrinterRightMargin = dialog->fRightMargin;
    fPrinterBottomMargin = dialog->fBottomMargin;
    fPrinterLinesPerPage = dialog->fLinesPerPage;
    fPrinterColorPrinting = dialog->fColorPrinting;
    fPrinterHeader = dialog->fHeaderText;
    StoreMiscellaneousPrefs();
}
