// What the server-session fuzz targets check after feeding a session its input: the session is
// driven until it has nothing more to do, and every reply it wrote must be a whole frame of at
// least 12 bytes, every tagged reply a well-formed tagged packet. A failed check aborts.
#pragma once

#include "hostserver/hostsession.h"
#include "platform/core/byteorder.h"
#include "protocol/framing.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <cstdlib>
#include <string>

inline void FuzzCheck(bool condition)
{
    if (!condition)
        abort();
}

// Runs at most maxSteps work passes, then checks every reply written so far.
inline void DriveSessionAndCheckReplies(THostSession& session, int maxSteps)
{
    auto now = THostSession::TClock::now();
    for (int guard = 0; guard < maxSteps && session.DoWork(now) != THostSession::TClock::time_point::max(); ++guard)
        now = THostSession::TClock::now();
    TMessageAssembler replies;
    std::string out = session.TakeOutput();
    FuzzCheck(replies.Feed(out.data(), out.size()));
    FuzzCheck(replies.IsIdle());
    CString body;
    while (replies.NextMessage(&body)) {
        FuzzCheck(body.GetLength() >= kTXHeaderLength);
        int32_t code = static_cast<int32_t>(ReadBE32(body.GetString()));
        bool untagged = code == txOpen || code == txReplaceLines || code == txInsertLines || code == txKeepAlive;
        if (!untagged)
            FuzzCheck(TTaggedYarloPacket(body.GetString(), body.GetLength()).IsWellFormed());
    }
}
