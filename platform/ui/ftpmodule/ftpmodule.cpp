// The FTP control's module (tarnvale-ftp.so): hands the control the FTP library's functions
// (platform/ui/ftpcurl.h). It is opened on the first connection only.
#include "platform/core/moduleentry.h"
#include "platform/ui/ftpcurl.h"

namespace {

const ftpcurl::Interface kInterface = {
    ftpcurl::kInterfaceVersion, &curl_global_init, &curl_easy_init,   &curl_easy_setopt,  &curl_easy_perform,
    &curl_easy_strerror,        &curl_easy_cleanup, &curl_easy_getinfo, &curl_slist_append, &curl_slist_free_all,
};

} // namespace

TARNVALE_MODULE_ENTRY(tarnvale_ftp_interface);

const void* tarnvale_ftp_interface()
{
    return &kInterface;
}
