/*
 * Stores what the property pages hold, freeing a stop map only when the page owns it.
 */
#include "documents/docpages.h"

#include "documents/decorator.h"
#include "documents/tarnedoc.h"

CTabsPageBase::~CTabsPageBase()
{
    if (fOwnsMap)
        delete[] fStopMap;
}

void CTabsPageBase::SetStopMap(unsigned char* map, long count, BOOL owns)
{
    // An owned map is freed before the new one is stored, so map must not be that same array.
    if (fOwnsMap)
        delete[] fStopMap;
    fStopMap = map;
    fColumnCount = count;
    fOwnsMap = owns;
}

void CDocInfoPageBase::InitDocInfo(CTarnvaleDoc* document)
{
    fDocument = document;
    fFileInfo = document ? document->fActualFilename : CString();
}

CDocOptionsPageBase::~CDocOptionsPageBase() = default;

void CDocOptionsPageBase::SetColorScheme(const CDecorator& scheme)
{
    fColorScheme = std::make_unique<CDecorator>(scheme);
}
