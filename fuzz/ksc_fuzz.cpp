// Loads arbitrary bytes as a compiled-script file. Loading must end with a script or an error;
// a script that loads must pass its own checks, get its property values, list its code and save
// and load again to the same code.
#include "fuzzfile.h"
#include "script/script.h"

#include <cstring>
#include <string>

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzInput("ksc_fuzz", data, size);
    if (path.empty())
        return 0;
    CScript script;
    CScriptError error = script.Load(path.c_str());
    if (error.Error()) {
        Require(error.fNumber >= 152 && error.fNumber <= 155);
        error.GetMessageText();
        return 0;
    }
    Require(script.Validate());
    script.Initialize();
    script.DumpCode([](const char*) {});
    static const std::string again = path + ".again";
    Require(!script.Save(again.c_str()).Error());
    CScript reloaded;
    Require(!reloaded.Load(again.c_str()).Error());
    Require(reloaded.GetCodeFile().FileSize() == script.GetCodeFile().FileSize());
    Require(memcmp(reloaded.GetCodeFile().GetBuffer(), script.GetCodeFile().GetBuffer(),
                   static_cast<size_t>(script.GetCodeFile().FileSize())) == 0);
    return 0;
}
