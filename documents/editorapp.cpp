#include "documents/editorapp.h"

namespace {

// The first application object made (the program's own); later ones are a test's.
CEditorApp* gFirstEditorApp = nullptr;

} // namespace

CEditorApp::CEditorApp(const char* appName) : CWinApp(appName)
{
    if (!gFirstEditorApp)
        gFirstEditorApp = this;
}

CEditorApp::~CEditorApp()
{
    if (gFirstEditorApp == this)
        gFirstEditorApp = nullptr;
}

CEditorApp& GetEditorApp()
{
    if (auto* app = dynamic_cast<CEditorApp*>(AfxGetApp()))
        return *app;
    return *gFirstEditorApp;
}
