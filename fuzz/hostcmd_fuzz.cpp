// Feeds a run of arbitrary replies to the readers of host command output: the command runner of
// the host command panel and of scripts (output and error chunks with carriage control, step
// text, results, exit code, error replies) and the command line's system and execute commands.
// Nothing may crash, leak or read outside a reply; the runner takes no reply after its last.
#include "fuzzreplies.h"

#include "documents/commands.h"
#include "host/syscmdmon.h"

#include <string>

namespace {

class TCountedOutput : public CSystemCommandOutputStream {
public:
    void PutOutputLine(const char* text, long length) override { bytes += static_cast<size_t>(length < 0 ? 0 : length); (void)text; }
    size_t bytes = 0;
};

class TOneCommand : public CSystemCommandCommandStream {
public:
    bool GetNextLine(CString& line) override
    {
        if (fGiven)
            return false;
        fGiven = true;
        line = "LISTF @,2";
        return true;
    }

private:
    bool fGiven = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzreplies::Start();
    if (size < 1 || size > 65536)
        return 0;
    const int which = data[0] % 3;
    std::vector<fuzzreplies::TReply> replies =
        fuzzreplies::Split(data + 1, size - 1, {txXeqSysCmd, txXeqSysCmd, txXeqSysCmd, txSysCommand});
    if (which == 0) {
        fuzzreplies::TConnection pair;
        TCountedOutput lines;
        TOneCommand commands;
        CSystemCommandMonitor runner(&commands, nullptr, &lines, pair.connection);
        if (!runner.Start())
            return 0;
        for (fuzzreplies::TReply& reply : replies) {
            if (!runner.InProgress())
                break;
            runner.OnReceivedMessage(reply.Words(), reply.Length());
        }
        pair.Drain();
    } else {
        TEditorSystemCommand* command = which == 1 ? new TEditorSystemCommand("fuzz", "SHOWTIME")
                                                   : new TEditorXeqCommand("fuzz", "SHOWTIME");
        for (fuzzreplies::TReply& reply : replies)
            command->OnReceivedMessage(reply.Words(), reply.Length());
        delete command;
    }
    fuzzreplies::Settle();
    return 0;
}
