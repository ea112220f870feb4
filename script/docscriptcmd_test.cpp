// The document commands that hand a document's script to the scripting side.
#include "documents/commands.h"
#include "documents/tarnedoc.h"
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An open document that counts the saves of its script.
class TSavedScriptDoc : public CTarnvaleDoc {
public:
    TSavedScriptDoc()
    {
        fDocState = kdsOpenOnRemote;
        fBusy = FALSE;
    }
    void SaveScript(const char*) override { ++fSaves; }

    int fSaves = 0;
};

TEST(DocumentScriptCommands, SavingAScriptWithoutANameReportsItAndSavesNothing)
{
    std::vector<std::string> shown;
    TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        shown.push_back(r.text.GetString());
        return IDOK;
    });
    TSavedScriptDoc doc;
    TEditorSaveDocBasedScriptCommand command(&doc, "out.ksc");
    EXPECT_TRUE(command.Preflight());
    EXPECT_EQ(command.GetState(), kcsRefused);
    command.DoIt();
    EXPECT_EQ(doc.fSaves, 0);
    EXPECT_EQ(shown, std::vector<std::string>{"A script must be named in order to be saved as compiled."});
    SetModalResponder(previous);
}

} // namespace
