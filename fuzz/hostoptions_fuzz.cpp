// Reads arbitrary bytes as yarlo-hostd's command line (arguments separated by zero bytes).
// Parsing either fails with a message or gives options within their documented ranges.
#include "hostserver/hostoptions.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args;
    std::string arg;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (!arg.empty())
        args.push_back(arg);
    THostOptions options;
    std::string error;
    if (!ParseHostOptions(args, options, error)) {
        if (error.empty())
            abort();
        return 0;
    }
    if (options.port < 0 || options.port > 65535)
        abort();
    return 0;
}
