// The colour customizer, driven through the modal responder as a user would: pick a scheme,
// change a colour in the colour dialog, save it under a new name, and find it in the INI file.
#include "app/colorcust.h"

#include "app/apptesting.h"
#include "platform/core/profile.h"
#include "platform/ui/cdc.h"
#include "platform/ui/dlgtesthelp.h"
#include "platform/ui/sound.h"
#include "resources/dialogs.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string ArtifactPath(const char* name) { return DialogArtifactPath(name); }

// QRgb and COLORREF hold red and blue in opposite places, so the channels are taken apart and
// packed again before tests compare them with RGB values.
COLORREF PixelOf(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}

// Starts a full application for each test and answers its modal dialogs from code. A test sets
// fNextColour, passes its user actions to Run, then checks the dialog's working copy, the
// application's list or the INI file.
class Customizer : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // A fatal failure here keeps the test body from running on an application that did not
        // start.
        ASSERT_TRUE(fApp.InitInstance());
    }
    void TearDown() override
    {
        // The application shuts down before the base fixture takes its own set-up apart.
        fApp.ExitInstance();
        AppFixture::TearDown();
    }

    // Runs the dialog; `drive` acts as the user while it is up and returns the button pressed
    // last. Colour dialogs answer with fNextColour (IDCANCEL when it is 0xFFFFFFFF).
    int Run(CColorCustomizer& dialog, std::function<int(CColorCustomizer&)> drive)
    {
        // Colour dialogs open while `drive` is still running, so this responder is entered a
        // second time from inside its own call for the customizer.
        SetModalResponder([&](const TModalRequest& r) {
            if (r.kind == TModalRequest::ColorDialog) {
                // The starting colour is recorded before the answer is chosen, so cancelled colour
                // dialogs are counted too.
                fColourStarts.push_back(*r.color);
                if (fNextColour == 0xFFFFFFFF)
                    return IDCANCEL;
                *r.color = fNextColour;
                return IDOK;
            }
            if (r.kind == TModalRequest::Dialog && r.id == IDD_COLOR_CUSTOMIZER)
                return drive(*static_cast<CColorCustomizer*>(r.dialog));
            // Anything else, such as a message box, is noted and answered with OK so that no test
            // waits for a user.
            fShown.push_back(r.text.GetString());
            return IDOK;
        });
        return dialog.DoModal();
    }

    // Reads the INI file itself instead of asking fApp, so a test sees what was really written. A
    // missing key gives an empty string.
    std::string Stored(const char* key)
    {
        char buffer[1024];
        GetPrivateProfileString("ColorSchemes", key, "", buffer, sizeof buffer, IniPath().c_str());
        return buffer;
    }

    CTarnvaleApp fApp;
    // The default cancels colour dialogs; a test that wants a colour sets one first.
    COLORREF fNextColour = 0xFFFFFFFF;
    std::vector<COLORREF> fColourStarts;
};

// Follows one scheme through the whole path: list, working copy, colour dialog, button face, new
// name, INI file and back into memory.
TEST_F(Customizer, PickAScheme_ChangeAColour_SaveItUnderANewName_AndFindItInTheIni)
{
    CColorCustomizer dialog;
    CDecorator start;
    start.SetName("Yarlo Default");
    dialog.SetDecorator(start);
    fNextColour = RGB(12, 34, 56);
    // Slate's own keyword colour, expected both in the working copy and as the colour dialog's
    // starting value.
    const COLORREF slateKeywords = RGB(233, 168, 238);

    const int result = Run(dialog, [&](CColorCustomizer& d) {
        // The list holds the twelve built-in schemes, sorted; the name box the working copy's.
        EXPECT_EQ(d.ListGetCount(IDC_COLOR_SCHEMES), 12);
        EXPECT_EQ(std::string(d.ListGetText(IDC_COLOR_SCHEMES, 0)), "Amber");
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_COLOR_SCHEME_NAME)), "Yarlo Default");
        EXPECT_FALSE(d.IsDlgItemVisible(1281));
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_COLOR_DUPLICATE));

        const int slate = d.ListFindStringExact(IDC_COLOR_SCHEMES, "Slate");
        EXPECT_GE(slate, 0);
        d.ChooseDlgItem(IDC_COLOR_SCHEMES, slate);
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_COLOR_SCHEME_NAME)), "Slate");
        // Choosing the list item already replaced the working copy, with no further button
        // pressed.
        EXPECT_EQ(d.GetDecorator()->GetPaletteColor(kColorKeywords), slateKeywords);

        // Keywords: the colour dialog starts at Slate's colour and gives the new one.
        d.ClickDlgItem(CColorCustomizer::ButtonForEntry(kColorKeywords));
        // Exactly one colour dialog has opened so far, and it started from the scheme just picked.
        EXPECT_EQ(fColourStarts, std::vector<COLORREF>{slateKeywords});
        EXPECT_EQ(d.GetDecorator()->GetPaletteColor(kColorKeywords), RGB(12, 34, 56));

        QWidget* window = d.GetWidget();
        EXPECT_TRUE(window->grab().save(QString::fromStdString(ArtifactPath("color_customizer.png"))));
        // The keyword button shows its new colour inside a black frame and a white border.
        QWidget* button = d.GetDlgItem(CColorCustomizer::ButtonForEntry(kColorKeywords))->GetWidget();
        const QImage face = button->grab().toImage();
        // Halfway down, the pixels from the left edge cross each layer once: x = 0 is the frame, 1
        // the border and 2 the colour.
        const int midY = face.height() / 2;
        EXPECT_EQ(PixelOf(face, 0, midY), RGB(0, 0, 0));
        EXPECT_EQ(PixelOf(face, 1, midY), RGB(255, 255, 255));
        EXPECT_EQ(PixelOf(face, 2, midY), RGB(12, 34, 56));
        EXPECT_EQ(PixelOf(face, face.width() / 2, midY), RGB(12, 34, 56));

        // The outer spaces are trimmed before the lookup and the save, while the inner ones stay.
        // The name is not stored yet, so the button offers to add it and there is nothing to
        // delete.
        d.TypeDlgItemText(IDC_COLOR_SCHEME_NAME, "  Slate at dusk ");
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_COLOR_SAVE)), "&Add");
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_COLOR_SAVE));
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_COLOR_DELETE));
        d.ClickDlgItem(IDC_COLOR_SAVE);
        EXPECT_EQ(d.ListGetCount(IDC_COLOR_SCHEMES), 13);
        EXPECT_GE(d.ListFindStringExact(IDC_COLOR_SCHEMES, "Slate at dusk"), 0);
        // Select closes the dialog with IDOK and leaves the working copy for the caller to read.
        return IDC_COLOR_SELECT;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(std::string(dialog.GetDecorator()->GetName()), "Slate at dusk");

    // The whole list went to the INI file, the new scheme with its colour.
    EXPECT_EQ(Stored("SchemeCount"), "13");
    bool found = false;
    // The keys count from 1, and the new scheme's place depends on the order of the list, so every
    // entry is searched.
    for (int i = 1; i <= 13; ++i) {
        const std::string text = Stored(("Scheme" + std::to_string(i)).c_str());
        // A stored text begins with the quoted name; a match at position 0 cannot be fooled by the
        // same words further on.
        if (text.rfind("\"Slate at dusk\"", 0) != 0)
            continue;
        found = true;
        CDecorator stored;
        ASSERT_TRUE(stored.SetFromString(text.c_str()));
        EXPECT_EQ(stored.GetPaletteColor(kColorKeywords), RGB(12, 34, 56));
        // Only the keyword colour was edited, so the background must still be the one copied from
        // Slate.
        EXPECT_EQ(stored.GetPaletteColor(kColorBackground), RGB(60, 60, 60)) << "Slate's other colours";
    }
    EXPECT_TRUE(found);

    // Reading the file again gives it back.
    fApp.fColorSchemes.clear();
    fApp.LoadColorSchemes();
    CDecorator back;
    ASSERT_TRUE(back.SetFromString(fApp.GetColorSchemeFromName("SLATE AT DUSK")));
    EXPECT_EQ(back.GetPaletteColor(kColorKeywords), RGB(12, 34, 56));
    EXPECT_EQ(fApp.fColorSchemes.size(), 13u);
}

// Covers the case where the typed name matches a stored scheme: "aMbEr" is looked up as "AMBER",
// so saving replaces that scheme.
TEST_F(Customizer, AnExistingNameInOtherLettersShowsUpdateDisabledUntilAColourChanges)
{
    CColorCustomizer dialog;
    CDecorator amber;
    ASSERT_TRUE(amber.SetFromString(fApp.GetColorSchemeFromName("AMBER")));
    dialog.SetDecorator(amber);
    fNextColour = RGB(1, 2, 3);
    Run(dialog, [&](CColorCustomizer& d) {
        d.TypeDlgItemText(IDC_COLOR_SCHEME_NAME, "aMbEr");
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_COLOR_SAVE)), "&Update");
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_COLOR_SAVE));
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_COLOR_DELETE));
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_COLOR_DUPLICATE));
        d.ClickDlgItem(CColorCustomizer::ButtonForEntry(kColorCaret));
        // The caret colour now differs from the stored text, which is what UpdateSaveButton looks
        // for.
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_COLOR_SAVE));
        // Choosing the colour it had before: nothing changes.
        fNextColour = RGB(1, 2, 3);
        d.ClickDlgItem(CColorCustomizer::ButtonForEntry(kColorCaret));
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_COLOR_SAVE));
        d.ClickDlgItem(IDC_COLOR_SAVE);
        // Cancelling does not take back the save, which went to the application's list at once.
        return IDCANCEL;
    });
    CDecorator stored;
    ASSERT_TRUE(stored.SetFromString(fApp.GetColorSchemeFromName("AMBER")));
    // The key stays "AMBER", but the display name takes the spelling typed last.
    EXPECT_EQ(std::string(stored.GetName()), "aMbEr");
    EXPECT_EQ(stored.GetPaletteColor(kColorCaret), RGB(1, 2, 3));
}

struct TNameCase {
    const char* typed;
    bool enabled;
};

TEST_F(Customizer, OnlyValidNewNamesCanBeAdded)
{
    // Three spaces trim down to an empty name. The tab sits inside its word, where trimming does
    // not reach, so the character check has to refuse it.
    const TNameCase cases[] = {
        {"Night #2, v1.0/b_c*!", true}, {"   ", false}, {"", false}, {"Semi;colon", false}, {"Quote\"d", false},
        {"Tab\there", false},
    };
    CColorCustomizer dialog;
    // Gives the dialog a working copy, so that the name alone decides what can be saved.
    dialog.SetDecorator(CDecorator());
    Run(dialog, [&](CColorCustomizer& d) {
        for (const TNameCase& c : cases) {
            d.TypeDlgItemText(IDC_COLOR_SCHEME_NAME, c.typed);
            EXPECT_EQ(d.IsDlgItemEnabled(IDC_COLOR_SAVE) != 0, c.enabled) << c.typed;
            EXPECT_EQ(std::string(d.GetDlgItemText(IDC_COLOR_SAVE)), "&Add") << c.typed;
        }
        d.TypeDlgItemText(IDC_COLOR_SCHEME_NAME, "Semi;colon");
        d.ClickDlgItem(IDC_COLOR_SAVE);   // disabled: nothing happens
        return IDCANCEL;
    });
    EXPECT_TRUE(fApp.GetColorSchemeFromName("SEMI;COLON").IsEmpty());
    EXPECT_FALSE(fApp.fSchemesFromIni);
}

TEST_F(Customizer, DeleteDoubleClickAndACancelledColourDialog)
{
    CColorCustomizer dialog;
    CDecorator start;
    dialog.SetDecorator(start);
    const int result = Run(dialog, [&](CColorCustomizer& d) {
        // fNextColour still has its default, so the colour dialog is cancelled.
        d.ClickDlgItem(CColorCustomizer::ButtonForEntry(kColorBackground));   // cancelled
        EXPECT_EQ(d.GetDecorator()->GetPaletteColor(kColorBackground), start.GetPaletteColor(kColorBackground));
        EXPECT_FALSE(d.GetDecorator()->IsChanged());
        // Lower case is enough, because the deletion uses the upper-cased name as its key.
        d.TypeDlgItemText(IDC_COLOR_SCHEME_NAME, "giverny");
        d.ClickDlgItem(IDC_COLOR_DELETE);
        // One fewer than the twelve built-in schemes.
        EXPECT_EQ(d.ListGetCount(IDC_COLOR_SCHEMES), 11);
        EXPECT_EQ(d.ListFindStringExact(IDC_COLOR_SCHEMES, "Giverny"), LB_ERR);
        d.DoubleClickDlgItem(IDC_COLOR_SCHEMES, d.ListFindStringExact(IDC_COLOR_SCHEMES, "Green"));
        return IDCANCEL;   // never reached: the double-click closed the dialog
    });
    // The double-click had already ended the dialog with IDOK, so the IDCANCEL returned above has
    // no effect.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(std::string(dialog.GetDecorator()->GetName()), "Green");
    EXPECT_EQ(Stored("SchemeCount"), "11");
}

TEST_F(Customizer, WithoutAWorkingCopyColourButtonsBeepAndShowGrey)
{
    std::vector<UINT> beeps;
    // The recorder writes into a local vector, so the previous one must be put back before the
    // test ends.
    TBeepRecorder previous = SetBeepRecorder([&](UINT type) { beeps.push_back(type); });
    CColorCustomizer dialog;
    Run(dialog, [&](CColorCustomizer& d) {
        d.ClickDlgItem(CColorCustomizer::ButtonForEntry(kColorGuides));
        const QImage face = d.GetDlgItem(CColorCustomizer::ButtonForEntry(kColorGuides))->GetWidget()->grab().toImage();
        EXPECT_EQ(PixelOf(face, face.width() / 2, face.height() / 2), RGB(128, 128, 128));
        return IDCANCEL;
    });
    SetBeepRecorder(previous);
    // One click, one beep: ChooseColor returns before it opens a colour dialog.
    EXPECT_EQ(beeps.size(), 1u);
    EXPECT_TRUE(fColourStarts.empty()) << "no colour dialog without a scheme";
}

} // namespace
