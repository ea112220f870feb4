// Tests: runs a piece of code under a given time zone (a POSIX TZ value, which needs no zone
// database) and restores the previous zone afterwards.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        const char* previous = std::getenv("TZ");
        fHadZone = previous != nullptr;
        if (previous)
            fPrevious = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (fHadZone)
            setenv("TZ", fPrevious.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    bool fHadZone = false;
    std::string fPrevious;
};
