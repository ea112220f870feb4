// Loads arbitrary bytes as a connection template file (with the INI check set to accept any
// file ID), then stores what was loaded and loads it again: every load must end in a list or in
// a reported error, never in a crash, a leak or a double free.
#include "host/conntmpl.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/msgbox.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One scratch folder per process, removed when the process ends.
    static struct TScratch {
        std::string path;
        TScratch()
        {
            char dir[] = "/tmp/conntmplfuzzXXXXXX";
            path = ::mkdtemp(dir);
        }
        ~TScratch() { std::system(("rm -rf '" + path + "'").c_str()); }
    } scratch;
    const std::string& folder = scratch.path;
    static CWinApp* app = [] {
        auto* a = new CWinApp("conntmpl_fuzz");
        a->m_strProfileName = (folder + "/fuzz.ini").c_str();
        return a;
    }();
    SetModalResponder([](const TModalRequest&) { return IDOK; });
    std::string path = folder + "/YRLCONN.DAT";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    app->WriteProfileString("TarnvaleDefaults", "ConnectionID", std::to_string(kConnectionIDAcceptAny).c_str());

    CConnTemplateList list;
    LoadConnTemplateFile(list, path.c_str(), *app);
    if (list.GetCount() > 0 && !list.fLoadFailed) {
        StoreConnTemplateFile(list, path.c_str(), *app);
        app->WriteProfileString("TarnvaleDefaults", "ConnectionID", std::to_string(kConnectionIDAcceptAny).c_str());
        CConnTemplateList again;
        LoadConnTemplateFile(again, path.c_str(), *app);
        if (again.GetCount() != list.GetCount())
            std::abort();
    }
    ::unlink((path + ".bad").c_str());
    return 0;
}
