// Reads arbitrary text as yarlo-hostd's users file, then asks it about the accounts the text may
// have named. Nothing may crash or read outside the text.
#include "hostserver/hostusers.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    THostUsers users;
    std::string error;
    if (!users.Parse(text, error))
        return 0;
    std::string home, group;
    // Accounts with an empty password ("-") are the only ones a check can pass without a hash.
    users.CheckHpux("ann", "", home);
    group = "";
    users.CheckMpe("ANN", "DEV", group, "", "", "");
    group = "SRC";
    users.CheckMpe("ANN", "DEV", group, "", "", "");
    TMpeLogon logon;
    ParseMpeLogon(text.substr(0, 200), logon);
    return 0;
}
