// A document reaches the scripting side only through the registered observer: its script object
// and the word that a method finished, the find-all result it still holds, its compiled script,
// the script commands, and whether a script runs. Without an observer it has none of them.
#include "documents/docscripts.h"

#include "documents/commands.h"
#include "documents/findall.h"
#include "documents/tarnedoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pointers the stand-in hands out; the document never looks behind them.
template <typename T>
T* Token(int which)
{
    // Each T gets its own array, so the same type and index give the same address every time and
    // two indexes of one type differ. That makes == a valid check; which has to stay within 0..3.
    static char tokens[4];
    return reinterpret_cast<T*>(&tokens[which]);
}

// Logs the calls a test compares and answers with tokens. It is registered while it lives and then
// puts the former observer back, so nested ones must end in reverse order, and it has to outlive
// documents whose destructors still report to it.
class TScriptsStandIn : public CDocumentScriptObserver {
public:
    TScriptsStandIn() : fPrevious(GetDocumentScriptObserver()) { SetDocumentScriptObserver(this); }
    ~TScriptsStandIn() override { SetDocumentScriptObserver(fPrevious); }

    CScriptProxyObject* GetDocumentProxy(CTarnvaleDoc* document) override
    {
        fCalls.push_back("proxy");
        // The document's own fProxy has to be filled here: the later finished and vacate calls
        // pass it back, and Note checks it against this token.
        if (!document->fProxy)
            document->fProxy = Token<CDocProxyObject>(0);
        return Token<CScriptProxyObject>(0);
    }
    void VacateDocumentProxy(CDocProxyObject* proxy) override { Note("vacate", proxy == Token<CDocProxyObject>(0)); }
    void DocumentMethodFinished(CDocProxyObject* proxy) override
    {
        Note("finished", proxy == Token<CDocProxyObject>(0));
    }
    std::unique_ptr<CFindAllEventHandler> MakeFindAllHandler(const CString&) override { return nullptr; }
    void DeleteFindAllResult(CScriptRecord* record) override
    {
        Note("delete result", record == Token<CScriptRecord>(1));
    }
    CScriptLineSource* MakeScriptLineSource(CTarnvaleDoc*) override { return Token<CScriptLineSource>(3); }
    int CompileDocument(CTarnvaleDoc* document, int showSuccess) override
    {
        fCalls.push_back("compile " + std::to_string(showSuccess));
        // Leaves the script with the document, whose deleter later calls DisposeOfScript with this
        // token; index 2 is what the dispose check expects.
        document->fCompiledScript.reset(Token<CScript>(2));
        return TRUE;
    }
    void RunDocumentScript(CTarnvaleDoc*) override { fCalls.push_back("run"); }
    void SaveDocumentScript(CTarnvaleDoc*, const char* fileName) override
    {
        fCalls.push_back(std::string("save ") + fileName);
    }
    void DisposeOfScript(CScript* script) override { Note("dispose", script == Token<CScript>(2)); }
    CString GetScriptName(const CScript*) override { return "Tidy"; }
    BOOL AskCompiledScriptPath(CString& path) override
    {
        fCalls.push_back("ask");
        // An empty fChosenPath plays the cancelled dialog: path stays untouched and the command
        // sees FALSE.
        if (fChosenPath.IsEmpty())
            return FALSE;
        path = fChosenPath;
        return TRUE;
    }
    BOOL RunScriptFile(const CString& fileName) override
    {
        fCalls.push_back(std::string("run file ") + fileName.GetString());
        return fRunsFiles;
    }
    BOOL IsScriptRunning() override { return fRunning; }

    std::vector<std::string> fCalls;
    CString fChosenPath;
    BOOL fRunsFiles = TRUE;
    BOOL fRunning = FALSE;

private:
    // Records the call, marked when it did not get the token the document was given.
    void Note(const char* call, bool expected) { fCalls.push_back(expected ? call : std::string(call) + " (other)"); }

    CDocumentScriptObserver* fPrevious;
};

// A host document that allows commands.
class TReadyDoc : public CTarnvaleDoc {
public:
    TReadyDoc()
    {
        // Sets the state directly, without a host; with it CommandsAllowed is true until a script
        // runs.
        fDocState = kdsOpenOnRemote;
        fBusy = FALSE;
    }
};

TEST(DocumentScripts, TheDocumentsScriptObjectAndItsResultsGoThroughTheObserver)
{
    TScriptsStandIn scripts;
    // On the heap so that the test can delete it while scripts is still registered and then read
    // the calls its destructor made.
    auto* document = new TReadyDoc;
    // No object yet: nothing to tell.
    document->NotifyScriptProxy();
    EXPECT_EQ(document->GetProxy(), Token<CScriptProxyObject>(0));
    document->NotifyScriptProxy();
    EXPECT_EQ(document->GetScriptLineSource(), Token<CScriptLineSource>(3));
    EXPECT_TRUE(document->CompileAsScript(1));
    EXPECT_EQ(document->GetCompiledScript(), Token<CScript>(2));
    document->RunScript();
    document->SaveScript("out.ksc");
    // A result nobody took, and the compiled script, go with the document.
    document->fFindAllResult = Token<CScriptRecord>(1);
    delete document;
    // One finished entry, though NotifyScriptProxy ran twice, shows that the call before GetProxy
    // told nobody. The last three entries come from the delete.
    EXPECT_EQ(scripts.fCalls, (std::vector<std::string>{"proxy", "finished", "compile 1", "run", "save out.ksc",
                                                          "vacate", "delete result", "dispose"}));
}

TEST(DocumentScripts, EditingWaitsWhileAScriptRuns)
{
    TScriptsStandIn scripts;
    TReadyDoc document;
    EXPECT_TRUE(document.CommandsAllowed());
    scripts.fRunning = TRUE;
    EXPECT_FALSE(document.CommandsAllowed());
}

TEST(DocumentScripts, TheScriptCommandsAskTheObserver)
{
    struct Case {
        const char* name;
        const char* givenPath;     // the command's file name
        const char* chosenPath;    // what the file dialog gives ("" for Cancel)
        etCommandState state;      // after Preflight
        std::vector<std::string> calls;
    };
    // In each row the compile comes first with showSuccess 0, then the dialog only if no path was
    // given. A cancelled dialog leaves a compiled script unsaved, which still has to be disposed
    // of.
    const std::vector<Case> cases = {
        {"named path", "a.ksc", "", kcsReady, {"compile 0", "save a.ksc", "dispose"}},
        {"path asked for", "", "b.ksc", kcsReady, {"compile 0", "ask", "save b.ksc", "dispose"}},
        {"file dialog cancelled", "", "", kcsRefused, {"compile 0", "ask", "dispose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptsStandIn scripts;
        scripts.fChosenPath = c.chosenPath;
        {
            // The inner block ends the document before the calls are compared, since its
            // destructor adds the dispose entry.
            TReadyDoc document;
            TEditorSaveDocBasedScriptCommand command(&document, c.givenPath);
            // Preflight returns true in the refused case as well; the state tells them apart.
            EXPECT_TRUE(command.Preflight());
            EXPECT_EQ(command.GetState(), c.state);
            command.DoIt();
        }
        EXPECT_EQ(scripts.fCalls, c.calls);
    }

    TScriptsStandIn scripts;
    TEditorRunFileBasedScriptCommand run("job.ksl");
    EXPECT_EQ(run.DoIt(), 1);
    scripts.fRunsFiles = FALSE;
    // The observer's FALSE comes back as 0, and the file was still asked for, hence two equal
    // entries below.
    EXPECT_EQ(run.DoIt(), 0);
    EXPECT_EQ(scripts.fCalls, (std::vector<std::string>{"run file job.ksl", "run file job.ksl"}));
}

TEST(DocumentScripts, WithoutAnObserverThereIsNoScriptSide)
{
    CDocumentScriptObserver* registered = GetDocumentScriptObserver();
    SetDocumentScriptObserver(nullptr);
    {
        TReadyDoc document;
        EXPECT_EQ(document.GetProxy(), nullptr);
        document.NotifyScriptProxy();
        EXPECT_EQ(document.GetScriptLineSource(), nullptr);
        EXPECT_FALSE(document.CompileAsScript(0));
        EXPECT_EQ(document.GetCompiledScript(), nullptr);
        document.RunScript();
        document.SaveScript("out.ksc");
        // No observer counts as no script running, so commands stay allowed.
        EXPECT_TRUE(document.CommandsAllowed());
        TEditorSaveDocBasedScriptCommand save(&document, "out.ksc");
        save.Preflight();
        EXPECT_EQ(save.GetState(), kcsRefused);
        TEditorRunFileBasedScriptCommand run("job.ksl");
        EXPECT_EQ(run.DoIt(), 0);
    }
    // EXPECT failures do not leave the test early, so the observer is put back even when a check
    // above failed.
    SetDocumentScriptObserver(registered);
}

} // namespace
