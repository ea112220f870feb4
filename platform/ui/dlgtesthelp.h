// Test support for the editing dialogs: runs a dialog through the modal responder with a drive
// function acting as the user, records every message box it shows (answered OK), and keeps
// pictures of the dialogs in the build folder's artifacts.
#pragma once

#include "platform/ui/cdialog.h"
#include "platform/ui/msgbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

struct TShownMessage {
    std::string text;
    UINT type;
};

class TDialogDriver {
public:
    TDialogDriver()
    {
        fOld = SetModalResponder([this](const TModalRequest& r) {
            if (r.kind == TModalRequest::Dialog && r.dialog == fDialog && fDrive)
                return fDrive(*fDialog);
            fMessages.push_back(TShownMessage{r.text.GetString(), r.type});
            return IDOK;
        });
    }
    ~TDialogDriver() { SetModalResponder(fOld); }

    // Shows the dialog; drive acts as the user and answers with the button pressed last.
    template <class D>
    int Run(D& dialog, std::function<int(D&)> drive)
    {
        fDialog = &dialog;
        fDrive = [drive](CDialog& d) { return drive(static_cast<D&>(d)); };
        const int result = dialog.DoModal();
        fDialog = nullptr;
        return result;
    }

    // The texts of the message boxes shown since the last call, then forgotten.
    std::vector<std::string> TakeMessages()
    {
        std::vector<std::string> texts;
        for (const TShownMessage& m : fMessages)
            texts.push_back(m.text);
        fMessages.clear();
        return texts;
    }

    std::vector<TShownMessage> fMessages;

private:
    TModalResponder fOld;
    CDialog* fDialog = nullptr;
    std::function<int(CDialog&)> fDrive;
};

// Where the pictures of the dialogs are kept: the build folder's "artifacts".
inline std::string DialogArtifactPath(const char* name)
{
    const char* dir = std::getenv("TARNVALE_BINARY_DIR");
    const std::string build = dir ? dir : QCoreApplication::applicationDirPath().toStdString() + "/..";
    QDir().mkpath(QString::fromStdString(build + "/artifacts"));
    return build + "/artifacts/" + name;
}

// Grabs the dialog as it stands to a PNG in the artifacts folder.
inline void GrabDialog(CDialog& dialog, const char* name)
{
    QWidget* w = dialog.GetWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->grab().save(QString::fromStdString(DialogArtifactPath(name))));
}

// Every visible label, check box, radio button and push button of the dialog shows its whole
// text inside its own rectangle (none clipped by the dialog-unit layout); defined in the test
// support library.
void ExpectTextsFit(CDialog& dialog);
