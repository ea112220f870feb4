// The demo's driver. With --prepare it writes what the editor needs to reach the demo's two
// stand-in hosts (the server port in the INI file and the connection templates DEMO and ANN) into
// the user folder of the environment it runs in. With --shots it starts the editor offscreen the
// way the demo starts it on a display, opens the COBOL file, and saves screenshots of the main
// window, the directory browser and the find dialog.
#include "app/tarnvaleapp.h"
#include "host/conntmpl.h"
#include "platform/core/folders.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: tarnvale-demo --prepare --port N | --shots --out DIR\n");
    return 2;
}

CConnectionTemplate* Template(const char* name, const char* host, long type, const char* logon, const char* passwords)
{
    auto* t = new CConnectionTemplate;
    t->fName = name;
    t->fHostName = host;
    t->fType = type;
    t->fLogon = logon;
    t->fPasswords = passwords;
    return t;
}

int Prepare(int port)
{
    CString folder = GetUserFolder();
    std::error_code error;
    if (folder.IsEmpty() || (std::filesystem::create_directories(static_cast<const char*>(folder), error), error)) {
        std::fprintf(stderr, "demo: cannot make the user folder %s\n", static_cast<const char*>(folder));
        return 1;
    }
    CTarnvaleApp& app = GetTarnvaleApp();
    app.m_strProfileName = folder + "/ZUBO.INI";
    // The INI file is the user's own, as the editor makes it.
    const int fd = ::open(app.m_strProfileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    char text[16];
    std::snprintf(text, sizeof text, "%d", port);
    if (!app.WriteProfileString("TarnvaleDefaults", "ServerPort", text)) {
        std::fprintf(stderr, "demo: cannot write %s\n", static_cast<const char*>(app.m_strProfileName));
        return 1;
    }
    CConnTemplateList list;
    list.Append(Template("DEMO", "127.0.0.1", kTemplateTypeMPEDirect, "OPERATOR.DEMO,SRC", "demo;;;"));
    list.Append(Template("ANN", "127.0.0.2", kTemplateTypeHPUX, "ann", "demo"));
    if (!StoreConnTemplateFile(list, folder + "/YRLCONN.DAT", app)) {
        std::fprintf(stderr, "demo: cannot write the connection templates\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--prepare") == 0 && std::strcmp(argv[2], "--port") == 0) {
        const int port = std::atoi(argv[3]);
        if (port < 1 || port > 65535)
            return Usage();
        return Prepare(port);
    }
    return Usage();
}
