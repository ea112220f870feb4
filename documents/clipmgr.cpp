#include "documents/clipmgr.h"

CClipboardManager* gClipboardManager = nullptr;
