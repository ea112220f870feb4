// The small host dialogs: what the server's announcements let Print on Host offer, the values each
// dialog hands back, the help each Help button shows, and pictures of them.
#include "host/conntesthelp.h"
#include "platform/ui/dlgtesthelp.h"

#include "host/hostdialogs.h"
#include "host/hostsaveas.h"
#include "host/hostservicestest.h"
#include "host/newremote.h"
#include "host/optserver.h"
#include "host/srvglobals.h"
#include "platform/ui/screens.h"
#include "resources/dialogs_prefs.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace conntest;

// Runs the print dialog once per table row, against a connection whose announcements are set by
// hand. Each row checks the state of the boxes at opening, then types, clicks and presses OK to
// see which input reaches the fields.
TEST(HostPrintDialog, TheSelectionAndTheServersAnnouncementsChooseWhatCanBeUsed)
{
    struct Case {
        const char* what;
        int selection;
        BOOL device, numbers, shift;
        int range;   // what comes back when OK is pressed at once
    } cases[] = {
        {"nothing announced, no selection", 0, FALSE, FALSE, FALSE, 0},
        {"everything announced, a selection", 1, TRUE, TRUE, TRUE, 1},
        {"device only", 0, TRUE, FALSE, FALSE, 0},
        {"format only, a selection", 1, FALSE, TRUE, TRUE, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TPairedConnection pair("demo");
        CServerGlobals* server = pair.connection->GetServerGlobals();
        // The announcements are set before the dialog runs because OnInitDialog reads them once,
        // at opening.
        server->fPrintDevice = k.device;
        server->fPrintLineNumbers = k.numbers;
        server->fPrintShift = k.shift;
        CHostPrintDialog dialog;
        dialog.Initialize(k.selection, pair.connection);
        TDialogDriver driver;
        const int result = driver.Run<CHostPrintDialog>(dialog, [&](CHostPrintDialog& d) {
            // The selection button is enabled and ticked together, and the whole-file button is
            // ticked exactly when it is not. That one tick is what the save pass turns into range
            // 0 or 1.
            EXPECT_EQ(d.IsDlgItemEnabled(IDC_HPD_SELECTION), k.selection != 0);
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_HPD_SELECTION) == BST_CHECKED, k.selection != 0);
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_HPD_ALL) == BST_CHECKED, k.selection == 0);
            EXPECT_EQ(d.IsDlgItemEnabled(IDC_HPD_DEVICE), k.device != FALSE);
            EXPECT_EQ(d.IsDlgItemEnabled(IDC_HPD_LINE_NUMBERS), k.numbers != FALSE);
            EXPECT_EQ(d.IsDlgItemEnabled(IDC_HPD_SHIFT), k.shift != FALSE);
            // True for the second row only, so one picture is taken, with every control enabled.
            if (k.device && k.numbers) {
                GrabDialog(d, "host_print_dialog.png");
            }
            // The same input is sent in every row, whether or not the control is enabled. A
            // disabled control must ignore it: in the row "format only, a selection" the device
            // stays empty while the line number box becomes 1.
            d.TypeDlgItemText(IDC_HPD_DEVICE, "LP");
            d.ClickDlgItem(IDC_HPD_LINE_NUMBERS);
            d.ClickDlgItem(IDOK);
            return d.GetResult();
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(dialog.fRange, k.range);
        EXPECT_EQ(dialog.fHostLineNumbers, k.numbers ? 1 : 0);
        EXPECT_EQ(dialog.fDeviceName, CString(k.device ? "LP" : ""));
    }
}

// Drives three dialogs in turn through one driver, each with its fields filled beforehand, and
// compares the fields or the result after the dialog has closed.
TEST(HostDialogs, ValuesComeBackAfterOKAndAreCheckedOrCut)
{
    // Host Information keeps at most 80 characters of the name and 5 of the port.
    HostInfoDialog info;
    info.fHostName = "old";
    info.fPort = "1";
    TDialogDriver driver;
    driver.Run<HostInfoDialog>(info, [](HostInfoDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_HID_HOST), CString("old"));
        GrabDialog(d, "host_info_dialog.png");
        // 100 characters go in and 80 must come back.
        d.TypeDlgItemText(IDC_HID_HOST, std::string(100, 'h').c_str());
        // The port is cut to 12345 before its range is checked, so OK succeeds. The uncut number
        // would be above 65535.
        d.TypeDlgItemText(IDC_HID_PORT, "1234567");
        d.ClickDlgItem(IDOK);
        return d.GetResult();
    });
    EXPECT_EQ(info.fHostName, CString(std::string(kHostInfoNameLimit, 'h').c_str()));
    EXPECT_EQ(info.fPort, CString("12345"));

    // Configure Server Settings: a port that is not a number keeps the dialog open.
    COptionServerDialog options;
    options.fMPEServerName = "YARLO";
    options.fPort = 2001;
    options.fPubYarlomgr = 1;
    int tries = 0;
    driver.Run<COptionServerDialog>(options, [&](COptionServerDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_SRV_PORT), CString("2001"));
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_SRV_PUB), static_cast<UINT>(BST_CHECKED));
        GrabDialog(d, "option_server_dialog.png");
        d.TypeDlgItemText(IDC_SRV_PORT, "20x1");
        d.ClickDlgItem(IDOK);
        // Counts the refused OK. The dialog must still be open here, or the corrections below
        // would have nothing to act on.
        tries += d.IsEnded() ? 0 : 1;
        d.TypeDlgItemText(IDC_SRV_PORT, "3001");
        // Ticks a box that this test leaves at its default, which is why fGroupYarlomgr is
        // expected to be 1 afterwards.
        d.ClickDlgItem(IDC_SRV_GROUP);
        d.TypeDlgItemText(IDC_SRV_TEMPLATE, "templates.ini");
        d.ClickDlgItem(IDOK);
        return d.GetResult();
    });
    EXPECT_EQ(tries, 1);
    // One message for two presses of OK: the first, with 20x1, is refused and the second, with
    // 3001, goes through silently.
    EXPECT_EQ(driver.TakeMessages(), std::vector<std::string>{"Please enter an integer."});
    EXPECT_EQ(options.fPort, 3001);
    EXPECT_EQ(options.fGroupYarlomgr, 1);
    EXPECT_EQ(options.fTemplateFilename, CString("templates.ini"));

    // Force Close shows the caller's message; Cancel keeps the document open.
    CForceCloseDialog force;
    // The dialog has no text of its own for the question; the exchange copies this field into the
    // message control.
    force.fMessage = "demo has not finished saving the file. Do you want to close anyway? Some information may be "
                     "lost.";
    const int answer = driver.Run<CForceCloseDialog>(force, [&](CForceCloseDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_FCD_MESSAGE), force.fMessage);
        GrabDialog(d, "force_close_dialog.png");
        d.ClickDlgItem(IDCANCEL);
        return d.GetResult();
    });
    EXPECT_EQ(answer, IDCANCEL);
}

// Presses Help in six dialogs and compares what the recording services collected. Five dialogs ask
// for a topic by name, while Host Information opens a help file, so its call is expected in a
// separate list.
TEST(HostDialogs, HelpShowsEachDialogsTopic)
{
    TPairedConnection pair("demo");
    THostServicesStandIn services;
    services.fRecordHelp = true;
    TDialogDriver driver;
    // Help leaves the dialog open, so Cancel has to follow to end it. The id is a parameter
    // because the dialogs do not all use the same constant for their Help button.
    auto pressHelp = [](CDialog& d, int id) {
        d.ClickDlgItem(id);
        d.ClickDlgItem(IDCANCEL);
        return d.GetResult();
    };
    CHostPrintDialog print;
    print.Initialize(0, pair.connection);
    driver.Run<CHostPrintDialog>(print, [&](CHostPrintDialog& d) { return pressHelp(d, IDC_HOST_DIALOG_HELP); });
    CForceCloseDialog force;
    driver.Run<CForceCloseDialog>(force, [&](CForceCloseDialog& d) { return pressHelp(d, IDC_HOST_DIALOG_HELP); });
    COptionServerDialog options;
    driver.Run<COptionServerDialog>(options, [&](COptionServerDialog& d) { return pressHelp(d, IDC_SRV_HELP); });
    CNewRemoteDialog create;
    driver.Run<CNewRemoteDialog>(create, [&](CNewRemoteDialog& d) { return pressHelp(d, IDC_HOST_DIALOG_HELP); });
    CHostSaveAsDialog saveAs;
    // OnInitDialog looks the connection up by this name, which is the one given to the pair above.
    saveAs.fConnectionName = "demo";
    driver.Run<CHostSaveAsDialog>(saveAs, [&](CHostSaveAsDialog& d) { return pressHelp(d, IDC_HSA_HELP); });
    HostInfoDialog info;
    driver.Run<HostInfoDialog>(info, [&](HostInfoDialog& d) { return pressHelp(d, IDC_HOST_DIALOG_HELP); });

    // The order must follow the runs above, since the topics are compared by position. A new
    // dialog with a topic needs its entry at the matching place.
    const char* const topics[] = {"printingonahostprinter1", "forcingacloseonahostfile", "customizingtheserver",
                                  "creatinganewhostfile", "savingafile"};
    // ASSERT rather than EXPECT: with too few recorded topics the loop would index past the end of
    // the list.
    ASSERT_EQ(services.fHelpTopics.size(), std::size(topics));
    for (size_t i = 0; i < std::size(topics); ++i)
        EXPECT_EQ(services.fHelpTopics[i], topics[i]);
    // Host Information opens the help file at its start page.
    EXPECT_EQ(services.fHelpFiles, std::vector<std::string>{"zubo.chm"});
}
