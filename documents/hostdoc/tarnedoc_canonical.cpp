// A document's file name as the host names it, for finding an open document by its name.
#include "documents/tarnedoc.h"
#include "documents/tarnldoc.h"
#include "host/ksvrconn.h"

BOOL CTarnvaleDoc::CompareCanonicalFilename(const char* name)
{
    if (!name)
        return FALSE;
    // The host knows its own spellings of a name: an MPE host takes any case and the
    // FILE.GROUP.ACCOUNT form. A document whose connection is gone keeps the exact name.
    if (CKServerConnection* connection = GetConnection())
        return connection->SameFullPathname(fActualFilename, name);
    return fActualFilename == name;
}

BOOL CTarnvaleDoc::CanonicalFilenameContains(const char* part)
{
    if (!part)
        return FALSE;
    if (CKServerConnection* connection = GetConnection())
        return connection->FullPathnameContains(fActualFilename, part);
    return fActualFilename.Find(part) >= 0;
}

BOOL CWKLocalDoc::CanonicalFilenameContains(const char* part)
{
    return part && fActualFilename.Find(part) >= 0;
}
