// CCmdTarget: the base of every object that can take part in command routing (windows, the
// application object, documents, templates).
#pragma once

#include "platform/core/cobject.h"

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Offers the command (id, notification code) to this target; true when it was handled. The
    // base target handles nothing; routing classes pass the command along their chain.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);
};
