// CHostPreferences: the document defaults of one host type, kept in an INI section of its own:
// [UnixHostDefaults] (type 1, HP-UX), [MPEHostDefaults] (type 2) and [LocalHostDefaults] (type 3).
#pragma once

#include "documents/tarnedoc.h"
#include "platform/core/cstring.h"

class CWinApp;
class CDocOptionsPropertyPage;

enum etPrefSystemType {
    kPrefSystemUnix = 1,
    kPrefSystemMPE = 2,
    kPrefSystemLocal = 3,
};

class CHostPreferences {
public:
    // The defaults are read from and written to the profile of app.
    explicit CHostPreferences(CWinApp* app) : fApp(app) {}
    virtual ~CHostPreferences() = default;

    // Keeps the host type, names its section and reads the keys.
    virtual void InitSystem(long type);
    // Reads the seven keys with the host type's defaults.
    virtual void LoadPreferences();
    // Writes the seven keys.
    virtual void SavePreferences();
    // Fills a preference sheet's options page with these defaults.
    virtual void CopyOptionsToPage(CDocOptionsPropertyPage* page);
    // Takes the page's values back and writes the section.
    virtual void ApplyOptions(CDocOptionsPropertyPage* page);

    long fDocumentWidth = 0;
    long fYarloLanguageCode = 0;
    long fConvertTabsToSpaces = 0;
    long fDisplayDetabbedColumn = 0;
    long fTrailingBlanksSignificant = 0;
    CString fColorScheme;
    long fLineTerminationType = 1;   // 0 LF, 1 CR LF, 2 CR
    long fSystemType = 0;
    CString fSectionName;

private:
    CWinApp* fApp;
};
