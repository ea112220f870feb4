// The FTP library as the FTP control reaches it: through a small module of its own
// (tarnvale-ftp.so, built from platform/ui/ftpmodule/) that the control opens from the program's
// folder on its first connection, so that a start of the program does not load the library and
// the many it pulls in. Both sides are built together; the version guards against a module left
// over from another build.
#pragma once

#include <curl/curl.h>

namespace ftpcurl {

inline constexpr int kInterfaceVersion = 1;
inline constexpr const char kModuleFileName[] = "tarnvale-ftp.so";
inline constexpr const char kEntryPoint[] = "tarnvale_ftp_interface";

// The library's functions the control calls.
struct Interface {
    int version;
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* curl);
    const char* (*easy_strerror)(CURLcode code);
    void (*easy_cleanup)(CURL* curl);
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

} // namespace ftpcurl
