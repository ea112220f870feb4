/*
 * Stores the string list and string map as a count followed by the elements, and loads them by
 * reading that count and then as many elements in the same order.
 */
#include "platform/core/collections.h"

#include "platform/core/carchive.h"

void CStringList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        for (POSITION pos = GetHeadPosition(); pos;) ar << GetNext(pos);
    } else {
        for (DWORD n = ar.ReadCount(); n > 0; --n) {
            CString s;
            ar >> s;
            AddTail(s);
        }
    }
}

void CMapStringToString::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        for (POSITION pos = GetStartPosition(); pos;) {
            CString key, value;
            GetNextAssoc(pos, key, value);
            ar << key << value;
        }
    } else {
        for (DWORD n = ar.ReadCount(); n > 0; --n) {
            CString key, value;
            ar >> key >> value;
            // A key already in the map takes the loaded value, so the map may grow by less than
            // the stored count.
            SetAt(key, value);
        }
    }
}
