#include "script/scriptmgr.h"

CScriptManager* gScriptManager = nullptr;
