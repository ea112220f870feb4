/*
 * Keeps one host type's document defaults in step with its profile section and with a preference
 * sheet's options page. A fixed table gives each type its section name and fallback values.
 * InitSystem has to run first, because loading looks up the table by the stored type and both
 * loading and saving use the stored section name. From there values go from profile to fields to
 * page, and ApplyOptions brings them back the same way and saves at once.
 */
#include "app/hostprefs.h"

#include "app/docoptpage.h"
#include "platform/ui/cwinapp.h"

namespace {

struct THostDefaults {
    const char* section;
    long width;
    long languageCode;
    long convertTabs;
    long lineTermination;   // 0 LF, 1 CR LF, 2 CR
};

// The rows stand in the order of etPrefSystemType, so type 2 reads row 1; a new type needs its row
// at the matching place and the upper bound moved. Any type outside 1 to 3 gives null, which
// callers must check. The table is static, so the pointer stays valid after the return.
const THostDefaults* DefaultsFor(long type)
{
    // Local files end their lines as the files of this system do.
    static const THostDefaults defaults[] = {
        {"UnixHostDefaults", 8172, 9, 0, 1},
        {"MPEHostDefaults", 256, 7, 1, 1},
        {"LocalHostDefaults", 8172, 7, 0, 0},
    };
    if (type < kPrefSystemUnix || type > kPrefSystemLocal)
        return nullptr;
    return &defaults[type - 1];
}

} // namespace

void CHostPreferences::InitSystem(long type)
{
    fSystemType = type;
    const THostDefaults* defaults = DefaultsFor(type);
    // An unknown type leaves the section name empty, which makes SavePreferences write nothing,
    // and LoadPreferences then returns with the fields as they were.
    fSectionName = defaults ? defaults->section : "";
    LoadPreferences();
}

void CHostPreferences::LoadPreferences()
{
    const THostDefaults* defaults = DefaultsFor(fSystemType);
    if (!defaults || !fApp)
        return;
    const char* s = fSectionName;
    fDocumentWidth = static_cast<int>(fApp->GetProfileInt(s, "DocumentWidth", static_cast<int>(defaults->width)));
    // A width the documents cannot take is brought into their range.
    if (fDocumentWidth < 1)
        fDocumentWidth = 1;
    else if (fDocumentWidth > kMaxDocumentWidth)
        fDocumentWidth = kMaxDocumentWidth;
    fYarloLanguageCode = static_cast<int>(fApp->GetProfileInt(s, "YarloLanguageCode", static_cast<int>(defaults->languageCode)));
    fConvertTabsToSpaces = static_cast<int>(fApp->GetProfileInt(s, "ConvertTabsToSpaces", static_cast<int>(defaults->convertTabs)));
    fDisplayDetabbedColumn = static_cast<int>(fApp->GetProfileInt(s, "DisplayDetabbedColumn", 0));
    fTrailingBlanksSignificant = static_cast<int>(fApp->GetProfileInt(s, "TrailingBlanksSignificant", 0));
    fColorScheme = fApp->GetProfileString(s, "ColorScheme", "");
    fLineTerminationType = static_cast<int>(fApp->GetProfileInt(s, "LineTerminationType", static_cast<int>(defaults->lineTermination)));
    // Unlike the width, a bad value here is replaced, not moved to the nearest limit: a stored 5
    // becomes 1 for type 1 but 0 for type 3.
    if (fLineTerminationType < 0 || fLineTerminationType > 2)
        fLineTerminationType = defaults->lineTermination;
}

void CHostPreferences::SavePreferences()
{
    if (!fApp || fSectionName.IsEmpty())
        return;
    const char* s = fSectionName;
    fApp->WriteProfileInt(s, "DocumentWidth", static_cast<int>(fDocumentWidth));
    fApp->WriteProfileInt(s, "YarloLanguageCode", static_cast<int>(fYarloLanguageCode));
    fApp->WriteProfileInt(s, "ConvertTabsToSpaces", static_cast<int>(fConvertTabsToSpaces));
    fApp->WriteProfileInt(s, "DisplayDetabbedColumn", static_cast<int>(fDisplayDetabbedColumn));
    fApp->WriteProfileInt(s, "TrailingBlanksSignificant", static_cast<int>(fTrailingBlanksSignificant));
    fApp->WriteProfileInt(s, "LineTerminationType", static_cast<int>(fLineTerminationType));
    fApp->WriteProfileString(s, "ColorScheme", fColorScheme);
}

void CHostPreferences::CopyOptionsToPage(CDocOptionsPropertyPage* page)
{
    if (!page)
        return;
    page->fPreferenceMode = TRUE;
    page->fLanguageMode = fSystemType != kPrefSystemLocal;
    page->fRecordLength = fDocumentWidth;
    page->fMaximumRecordLength = fDocumentWidth;
    page->fLanguage = fYarloLanguageCode;
    // Any nonzero stored flag becomes 1, so a profile value of 5 reaches the page as 1.
    page->fUseSpacesForTabs = fConvertTabsToSpaces ? 1 : 0;
    page->fDisplayDetabbedColumn = fDisplayDetabbedColumn ? 1 : 0;
    page->fPreserveTrailingBlanks = fTrailingBlanksSignificant ? 1 : 0;
    page->fSchemeName = fColorScheme;
    page->fLineTermination = fLineTerminationType;
    // Copied last, so the initial values match the normalized ones the page starts with.
    page->fInitialRecordLength = page->fRecordLength;
    page->fInitialUseSpacesForTabs = page->fUseSpacesForTabs;
    page->fInitialDisplayDetabbedColumn = page->fDisplayDetabbedColumn;
    page->fInitialPreserveTrailingBlanks = page->fPreserveTrailingBlanks;
}

void CHostPreferences::ApplyOptions(CDocOptionsPropertyPage* page)
{
    if (!page)
        return;
    fDocumentWidth = page->fRecordLength;
    fYarloLanguageCode = page->fLanguage;
    fConvertTabsToSpaces = page->fUseSpacesForTabs;
    fDisplayDetabbedColumn = page->fDisplayDetabbedColumn;
    fTrailingBlanksSignificant = page->fPreserveTrailingBlanks;
    fColorScheme = page->fSchemeName;
    fLineTerminationType = page->fLineTermination;
    SavePreferences();
}
