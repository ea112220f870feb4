#include "script/datetimeproxy.h"

#include "foundation/datetime.h"

CDateTimeProxyObject::~CDateTimeProxyObject()
{
    if (fReferenceCount <= 0)
        delete fValue;
}
