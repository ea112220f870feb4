/*
 * Walks the application's own scheme map in key order, one entry per call, so the entry it stands
 * on must not be erased meanwhile.
 */
#include "app/coloriter.h"

#include "app/tarnvaleapp.h"
#include "documents/decorator.h"

CColorIterator::CColorIterator(const CTarnvaleApp& app) : fSchemes(app.fColorSchemes), fNext(fSchemes.begin()) {}

bool CColorIterator::GetNextColor(CString& key, CString& name, CString& text)
{
    if (fNext == fSchemes.end())
        return false;
    key = fNext->first;
    text = fNext->second;
    CDecorator scheme;
    if (scheme.SetFromString(text))
        name = scheme.GetName();
    ++fNext;
    return true;
}
