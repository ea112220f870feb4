// The login dialog of an HP-UX template reads arbitrary bytes as the server's answer to its
// logon: framing, the login reply (error code, text, working directory) and whatever follows it.
// Nothing may crash, leak or read outside what arrived.
#include "logindrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    logindrive::Start();
    if (size > 65536)
        return 0;
    int port = 0;
    int service = logindrive::Listen(port);
    if (service < 0)
        return 0;
    GetTarnvaleApp().fServerPort = static_cast<WORD>(port);
    logindrive::Run(kTemplateTypeHPUX, service, data, size);
    ::close(service);
    return 0;
}
