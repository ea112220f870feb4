// Dialogs built from a resource: controls by id, the user's actions, the modal entry point and
// the data exchange with its messages.
#include "platform/ui/cdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Runs CDialog against small static resources with no user present. In the modal tests a responder
// installed through the fixture is called from inside DoModal; it plays the user on the dialog's
// controls and returns a button id, and the results are checked partly there and partly after
// DoModal has returned. Small CDialog subclasses bind members to controls or record the
// notifications that arrive. The list box test has no modal step: it makes the controls with
// CreateDialogWindow and calls UpdateData itself.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// The radio buttons have consecutive ids from 20 and only the first carries WS_GROUP, so a choice
// is an index from 20: 0, 1 or 2. The combo box sorts, so an item's index depends on its text and
// not on when it was added.
const TDialogResource kSample = {
    500, "Sample", 200, 120, "MS Sans Serif", 8,
    {
        {"Edit", 10, "", 10, 10, 80, 12, kChild},
        {"Edit", 11, "", 10, 30, 80, 12, kChild | ES_PASSWORD},
        {"ComboBox", 12, "", 10, 50, 80, 60, kChild | CBS_DROPDOWNLIST | CBS_SORT},
        {"Button", 13, "Check", 10, 70, 80, 10, kChild | BS_AUTOCHECKBOX},
        {"Button", 20, "One", 100, 10, 50, 10, kChild | BS_AUTORADIOBUTTON | WS_GROUP},
        {"Button", 21, "Two", 100, 22, 50, 10, kChild | BS_AUTORADIOBUTTON},
        {"Button", 22, "Three", 100, 34, 50, 10, kChild | BS_AUTORADIOBUTTON},
        {"Static", -1, "label", 100, 50, 50, 8, kChild},
        {"Button", IDOK, "OK", 40, 100, 50, 14, kChild | BS_DEFPUSHBUTTON},
        {"Button", IDCANCEL, "Cancel", 100, 100, 50, 14, kChild},
    },
};

// A dialog whose edit 10 holds a number from 1 to 8172 and whose radio group starts at 20.
class TNumberDialog : public CDialog {
public:
    TNumberDialog() : CDialog(&kSample) {}
    int fNumber = 5;
    // Index within the radio group, so 1 means button 21.
    int fChoice = 1;
    // Id and code of each notification, in the order of arrival.
    std::vector<std::pair<UINT, UINT>> fNotes;

protected:
    // The order matters. The range check reads the member that DDX_Text has just stored, so 9000
    // is already in fNumber when it is refused. A refusal leaves this method at once, so the radio
    // choice is then not taken over.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 10, fNumber);
        DDV_MinMaxInt(dx, fNumber, 1, 8172);
        DDX_Radio(dx, 20, fChoice);
    }
    BOOL OnControlNotify(UINT id, UINT code) override
    {
        // Recorded before the base sees it, as the base is what turns IDOK and IDCANCEL clicks
        // into OnOK and OnCancel.
        fNotes.emplace_back(id, code);
        return CDialog::OnControlNotify(id, code);
    }
};

class Dialogs : public ::testing::Test {
protected:
    void Answer(std::function<int(const TModalRequest&)> responder) { fPrevious = SetModalResponder(std::move(responder)); }
    void TearDown() override { SetModalResponder(fPrevious); }
    TModalResponder fPrevious;
};

TEST_F(Dialogs, DataExchangeRefusesBadNumbersWithItsMessages)
{
    // The accepted range is 1 to 8172, so 0 and 9000 fall just below and well above it. Text that
    // is no integer leaves the member at its initial 5.
    struct Case {
        const char* typed;
        const char* message;
        int result;
        int number;   // -1: the member's value does not matter after a refusal
    } cases[] = {
        {"42", nullptr, IDOK, 42},
        {"abc", "Please enter an integer.", IDCANCEL, 5},
        {"", "Please enter an integer.", IDCANCEL, 5},
        {"9000", "Please enter an integer between 1 and 8172.", IDCANCEL, -1},
        {"0", "Please enter an integer between 1 and 8172.", IDCANCEL, -1},
    };
    for (const Case& c : cases) {
        std::vector<CString> boxes;
        int focusAfter = 0;
        // This responder is entered a second time while its first call is still running: the click
        // on OK opens the message box of a refusal, which comes here as a request of its own. That
        // kind has to be answered first, since the checks below are about the dialog.
        Answer([&](const TModalRequest& r) {
            if (r.kind == TModalRequest::MessageBox) {
                boxes.push_back(r.text);
                return IDOK;
            }
            EXPECT_EQ(r.id, 500u);
            EXPECT_EQ(r.caption, "Sample");
            EXPECT_EQ(r.dialog->GetDlgItemText(10), "5");   // filled by OnInitDialog
            r.dialog->TypeDlgItemText(10, c.typed);
            r.dialog->ClickDlgItem(IDOK);
            focusAfter = r.dialog->GetFocusID();
            // For 42 the click on OK has already ended the dialog, and DoModal is expected to
            // return that IDOK rather than this answer.
            return IDCANCEL;   // pressed after a refusal: the user gives up
        });
        TNumberDialog dialog;
        EXPECT_EQ(dialog.DoModal(), c.result) << c.typed;
        if (c.number >= 0) {
            EXPECT_EQ(dialog.fNumber, c.number);
        }
        if (c.message) {
            // Stops the test here on a wrong count, because boxes[0] must exist for the next line.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], c.message);
            EXPECT_EQ(focusAfter, 10);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
}

TEST_F(Dialogs, ControlsByIdAndTheUsersActions)
{
    Answer([](const TModalRequest& r) {
        CDialog& d = *r.dialog;
        // The cast holds because the dialog run below is a TNumberDialog.
        auto& notes = static_cast<TNumberDialog&>(d).fNotes;
        EXPECT_TRUE(d.IsDlgButtonChecked(21));   // choice 1
        d.ClickDlgItem(22);
        EXPECT_FALSE(d.IsDlgButtonChecked(21));
        EXPECT_TRUE(d.IsDlgButtonChecked(22));
        d.ClickDlgItem(13);
        EXPECT_TRUE(d.IsDlgButtonChecked(13));
        d.SetDlgItemText(11, "secret");   // from code: nobody is told
        EXPECT_EQ(d.GetDlgItemText(11), "secret");
        EXPECT_EQ(d.ComboAddString(12, "pear"), 0);
        // Apple sorts before pear and pushes it to index 1; zoo then goes last, at 2. The data set
        // at index 1 is therefore pear's.
        EXPECT_EQ(d.ComboAddString(12, "Apple"), 0);
        EXPECT_EQ(d.ComboAddString(12, "zoo"), 2);
        d.ComboSetItemData(12, 1, 77);
        EXPECT_EQ(d.ComboFindStringExact(12, "PEAR"), 1);
        EXPECT_EQ(d.ComboGetItemData(12, 1), 77u);
        d.ChooseDlgItem(12, 2);
        EXPECT_EQ(d.ComboGetCurSel(12), 2);
        EXPECT_EQ(d.ComboDeleteString(12, 0), 2);
        EXPECT_EQ(d.ComboGetItemData(12, 0), 77u);   // data moves with its item
        d.EnableDlgItem(13, FALSE);
        d.ClickDlgItem(13);   // a disabled control takes no clicks
        EXPECT_TRUE(d.IsDlgButtonChecked(13));
        EXPECT_FALSE(d.HasDlgItem(-1));
        // Neither filling the controls from code nor the click on the disabled check box may
        // appear here, and button 21 losing its check sends nothing of its own.
        std::vector<std::pair<UINT, UINT>> expected = {{22, BN_CLICKED}, {13, BN_CLICKED}, {12, CBN_SELCHANGE}};
        EXPECT_EQ(notes, expected);
        return IDOK;
    });
    TNumberDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Answering IDOK without clicking the button still takes the data: button 22 is 22 - 20 = 2 in
    // its group.
    EXPECT_EQ(dialog.fChoice, 2);
    EXPECT_EQ(dialog.m_hWnd, nullptr);   // destroyed when DoModal returns
}

// A drop-down combo box tells of a choice from its list only: leaving its edit with a text that
// one of the items holds chooses nothing, as the system's combo box does.
// Key presses and a click as the window system delivers them.
void PressKey(QWidget* w, int key, const QString& text = QString())
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack.
        QKeyEvent event(type, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &event);
    }
}
void ClickIn(QWidget* w)
{
    const QPointF at(4, w->height() / 2.0);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The buttons argument is the state after the event: left held on the press, none on the
        // release.
        QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
}

TEST_F(Dialogs, LeavingAComboBoxsEditWithTheTextOfAnItemChoosesNothing)
{
    static const TDialogResource kCombo = {
        501, "Combo", 200, 80, "MS Sans Serif", 8,
        {
            {"ComboBox", 30, "", 10, 10, 80, 60, kChild | CBS_DROPDOWN},
            {"Edit", 31, "", 10, 40, 80, 12, kChild},
            {"Button", IDCANCEL, "Cancel", 100, 60, 50, 14, kChild},
        },
    };
    class TComboDialog : public CDialog {
    public:
        TComboDialog() : CDialog(&kCombo) {}
        int fChoices = 0;

    protected:
        BOOL OnControlNotify(UINT id, UINT code) override
        {
            // Typing reports CBN_EDITCHANGE, so it does not count as a choice.
            if (id == 30 && code == CBN_SELCHANGE)
                ++fChoices;
            return CDialog::OnControlNotify(id, code);
        }
    };
    // Starting at -1 makes both checks fail if the responder gives up early for want of an edit.
    int afterLeaving = -1, afterChoosing = -1;
    CString chosen;
    Answer([&](const TModalRequest& r) {
        auto& d = static_cast<TComboDialog&>(*r.dialog);
        d.ComboAddString(30, "alpha");
        d.ComboAddString(30, "beta");
        d.SetDlgItemText(30, "");
        QWidget* window = d.GetWidget();
        // With a responder the dialog is not shown by itself, and Qt gives keyboard focus only
        // within an active window.
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        auto* combo = qobject_cast<QComboBox*>(d.GetDlgItem(30)->GetWidget());
        QLineEdit* edit = combo ? combo->lineEdit() : nullptr;
        if (!edit)
            return IDCANCEL;
        ClickIn(edit);
        edit->setFocus();
        for (char c : std::string("beta"))
            PressKey(edit, Qt::Key_A + (c - 'a'), QString(QChar(c)));
        PressKey(edit, Qt::Key_Tab);   // on to the next control
        QApplication::processEvents();
        afterLeaving = d.fChoices;
        // Up on the combo box chooses the item above in its list.
        edit->setFocus();
        // A single-line edit has no use for Up, so Qt hands the key to its parent, the combo box,
        // which steps from beta to alpha. The counter is not reset, so the expected 1 covers the
        // whole run.
        PressKey(edit, Qt::Key_Up);
        QApplication::processEvents();
        afterChoosing = d.fChoices;
        chosen = d.GetDlgItemText(30);
        return IDCANCEL;
    });
    TComboDialog dialog;
    dialog.DoModal();
    EXPECT_EQ(afterLeaving, 0);
    EXPECT_EQ(afterChoosing, 1);
    EXPECT_EQ(chosen, "alpha");
}

TEST_F(Dialogs, RunningTheDialogsOwnLoopEndsWithEndDialog)
{
    Answer([](const TModalRequest& r) {
        CDialog* d = r.dialog;
        // Posted before the loop starts, because run() does not return until the dialog ends. The
        // queued click reaches OnCancel, which ends the loop.
        d->PostMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
        return r.run();
    });
    TNumberDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

} // namespace

namespace {

// The list box has no LBS_SORT, so its lines stay in the order they are added.
const TDialogResource kListSample = {
    501, "List", 200, 120, "MS Sans Serif", 8,
    {
        {"ListBox", 30, "", 10, 10, 120, 60, kChild},
        {"Edit", 31, "", 10, 80, 80, 12, kChild | WS_DISABLED},
        {"Button", IDOK, "OK", 40, 100, 50, 14, kChild | BS_DEFPUSHBUTTON},
    },
};

class TListDialog : public CDialog {
public:
    TListDialog() : CDialog(&kListSample) {}
    CString fChosen;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_LBString(dx, 30, fChosen); }
};

// A list box keeps its lines in the order they were added, and its selected line is exchanged
// as text; a control the template disables starts disabled.
TEST(DialogListBox, KeepsLinesAndExchangesTheSelectedOne)
{
    TListDialog d;
    ASSERT_TRUE(d.CreateDialogWindow());
    EXPECT_FALSE(d.IsDlgItemEnabled(31));
    for (const char* line : {"zeta", "alpha", "Beta two"})
        d.ListAddString(30, line);
    ASSERT_EQ(d.ListGetCount(30), 3);
    EXPECT_EQ(d.ListGetText(30, 0), "zeta");
    EXPECT_EQ(d.ListGetText(30, 2), "Beta two");
    // An index past the last line gives an empty text.
    EXPECT_EQ(d.ListGetText(30, 3), "");

    ASSERT_TRUE(d.UpdateData(TRUE));
    EXPECT_EQ(d.fChosen, "");   // nothing selected
    d.fChosen = "beta";         // the first line starting with it, case-blind
    d.UpdateData(FALSE);
    EXPECT_EQ(d.ListGetCurSel(30), 2);
    d.ListSetCurSel(30, 1);
    ASSERT_TRUE(d.UpdateData(TRUE));
    EXPECT_EQ(d.fChosen, "alpha");
    d.fChosen = "nothing like it";
    d.UpdateData(FALSE);
    EXPECT_EQ(d.ListGetCurSel(30), LB_ERR);
}

} // namespace
