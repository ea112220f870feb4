// The login dialog of an MPE remote-start template reads arbitrary bytes as the remote process
// service's reply to its start request (announced length, result code). Nothing may crash or
// read outside what arrived; the dialog then waits for a call-back that never comes.
#include "logindrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    logindrive::Start();
    if (size > 4096)
        return 0;
    int port = 0;
    int service = logindrive::Listen(port);
    if (service < 0)
        return 0;
    SetRemoteProcessPortForTesting(static_cast<WORD>(port));
    logindrive::Run(kTemplateTypeMPERemote, service, data, size);
    ::close(service);
    return 0;
}
