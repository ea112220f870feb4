#include "host/hostscripts.h"

namespace {

CHostScriptObserver* gHostScriptObserver = nullptr;

} // namespace

void SetHostScriptObserver(CHostScriptObserver* observer) { gHostScriptObserver = observer; }

CHostScriptObserver* GetHostScriptObserver() { return gHostScriptObserver; }
