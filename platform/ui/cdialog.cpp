/*
 * Builds Qt dialogs from dialog templates and drives them by Windows-style control ids,
 * notifications and data exchange. CreateDialogWindow makes a widget for each template item and
 * files it under its id, and the item methods look it up there and cast it to the kind they need.
 * A user's action arrives as a Qt signal, goes through Notify as WM_COMMAND, and a click on OK or
 * Cancel ends the dialog. DoModal creates the window, lets OnInitDialog fill it with notifications
 * held back, runs the loop and destroys the window. UpdateData moves values between controls and
 * variables, and a refused value unwinds as an exception.
 */
#include "platform/ui/cdialog.h"

#include "platform/ui/cdc.h"
#include "platform/ui/dlgtemplates.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QStyle>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The program's string table (resources/strings.h), when the program has one.
const char* FindStringResource(UINT id) __attribute__((weak));

namespace {

// A null text becomes an empty string. Each byte is taken as one Latin-1 character, so text set
// here and read back through ToBytes keeps its bytes.
QString FromBytes(const char* text) { return QString::fromLatin1(text ? text : ""); }
// Characters outside Latin-1 have no byte of their own and do not survive this conversion.
CString ToBytes(const QString& text) { return CString(text.toLatin1().toStdString()); }

// Dialog units to pixels: a horizontal unit is a quarter of the dialog font's average character
// width, a vertical one an eighth of its height. The measures never go below those of the 8-point
// dialog font the templates were drawn for (6 x 13 pixels), so a wider or taller font makes the
// dialog and its controls grow with it instead of clipping their texts.
struct TDialogBaseUnits {
    int x = 6;
    int y = 13;
};

TDialogBaseUnits BaseUnitsOf(const QFont& font)
{
    QFontMetrics metrics(font);
    TDialogBaseUnits units;
    // The string holds 52 letters, and adding 26, half of that, before the division rounds to the
    // nearest pixel: a width of 340 gives 366 / 52 = 7, where plain division would give 6.
    const int average = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    units.x = std::max(units.x, average);
    units.y = std::max(units.y, metrics.height());
    return units;
}

// The product is taken before the division, so only the final result is cut to whole pixels: with
// a base of 6, 50 units give 300 / 4 = 75 pixels and 7 units give 42 / 4 = 10.
int DluX(const TDialogBaseUnits& base, int units) { return units * base.x / 4; }
int DluY(const TDialogBaseUnits& base, int units) { return units * base.y / 8; }

// Thrown by CDataExchange::Fail, caught by UpdateData.
struct TDataExchangeFailure {};

// FindStringResource is declared weak, so its address is null when nothing defines it and has to
// be tested before the call. The fallback also serves when the table has no text for the id.
CString LoadOr(UINT id, const char* fallback)
{
    // The program's string table when it is linked in; the layer's own text otherwise.
    const char* text = FindStringResource ? FindStringResource(id) : nullptr;
    return CString(text ? text : fallback);
}

} // namespace

// --- Data exchange ------------------------------------------------------------------------------

void CDataExchange::Fail()
{
    // The focus moves before the throw, so that the user is left at the control whose input was
    // refused. An id of 0 counts as no control.
    if (m_pDlgWnd && m_idLastControl)
        m_pDlgWnd->GotoDlgCtrl(m_idLastControl);
    // Fail does not return. The exchange functions rely on this: what follows their call to Fail
    // runs only for accepted input.
    throw TDataExchangeFailure();
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        dx->m_pDlgWnd->GetDlgItemText(id, value);
    else
        dx->m_pDlgWnd->SetDlgItemText(id, value);
}

// On saving, the variable is assigned only after the whole text has been accepted, so refused
// input leaves its old value in place.
void DDX_Text(CDataExchange* dx, int id, long& value)
{
    dx->PrepareCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        CString text;
        text.Format("%ld", value);
        dx->m_pDlgWnd->SetDlgItemText(id, text);
        return;
    }
    CString text = dx->m_pDlgWnd->GetDlgItemText(id);
    text.Trim();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would otherwise refuse a good number.
    errno = 0;
    long parsed = text.IsEmpty() ? 0 : std::strtol(text, &end, 10);
    // The number must take up the whole trimmed text: "-5" passes, while "12a" stops at the letter
    // and is refused. An empty text is refused as well and does not count as 0.
    if (text.IsEmpty() || !end || *end != '\0' || errno == ERANGE) {
        AfxMessageBox(LoadOr(61712, "Please enter an integer."), MB_OK | MB_ICONEXCLAMATION);
        dx->Fail();
    }
    value = parsed;
}

// Goes through the long version, which does the parsing and reports text that is no number. The
// range test here matters where long is wider than int: 3000000000 then parses as a long but is
// refused for an int.
void DDX_Text(CDataExchange* dx, int id, int& value)
{
    long v = value;
    DDX_Text(dx, id, v);
    if (dx->m_bSaveAndValidate) {
        if (v < INT32_MIN || v > INT32_MAX) {
            AfxMessageBox(LoadOr(61712, "Please enter an integer."), MB_OK | MB_ICONEXCLAMATION);
            dx->Fail();
        }
        value = static_cast<int>(v);
    }
}

// Checks only when saving, so a value outside the range can still be loaded into the dialog. Both
// limits belong to the range. It is given the value already stored by the DDX call, which
// therefore has to come first in DoDataExchange.
void DDV_MinMaxLong(CDataExchange* dx, long value, long minimum, long maximum)
{
    if (!dx->m_bSaveAndValidate || (value >= minimum && value <= maximum))
        return;
    CString text = LoadOr(61714, "Please enter an integer between %1 and %2.");
    CString low, high;
    low.Format("%ld", minimum);
    high.Format("%ld", maximum);
    // Each placeholder is replaced on its own, so a text from the string table may have them in
    // either order or lack one. With limits 1 and 100 the fallback reads "Please enter an integer
    // between 1 and 100." The inserted limits are plain numbers and cannot bring in a "%2" of
    // their own.
    int p1 = text.Find("%1");
    if (p1 >= 0)
        text = text.Left(p1) + low + text.Mid(p1 + 2);
    int p2 = text.Find("%2");
    if (p2 >= 0)
        text = text.Left(p2) + high + text.Mid(p2 + 2);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum)
{
    DDV_MinMaxLong(dx, value, minimum, maximum);
}

// Saving takes the text of the selected item, or an empty string when nothing is selected. Loading
// selects the first item that begins with the value, ignoring case.
void DDX_LBString(CDataExchange* dx, int id, CString& value)
{
    dx->PrepareCtrl(id);
    CDialog* d = dx->m_pDlgWnd;
    if (dx->m_bSaveAndValidate) {
        int selected = d->ListGetCurSel(id);
        value = selected == LB_ERR ? CString() : d->ListGetText(id, selected);
        return;
    }
    // An empty value would match every item as a prefix, so it is kept out of the search. Then, as
    // when nothing matches, -1 goes to ListSetCurSel, which clears the selection.
    int found = -1;
    if (!value.IsEmpty())
        for (int i = 0; i < d->ListGetCount(id) && found < 0; ++i)
            if (d->ListGetText(id, i).Left(value.GetLength()).CompareNoCase(value) == 0)
                found = i;
    d->ListSetCurSel(id, found);
}

// The variable holds 0 for cleared, 1 for checked and 2 for the third state. On loading, any other
// non-zero value counts as checked.
void DDX_Check(CDataExchange* dx, int id, int& value)
{
    dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(dx->m_pDlgWnd->IsDlgButtonChecked(id));
    else
        dx->m_pDlgWnd->CheckDlgButton(id, value == 2 ? BST_INDETERMINATE : value ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    dx->PrepareCtrl(id);
    // The group: id and the radio buttons that follow it in the resource up to the next WS_GROUP.
    // The dialog keeps its items by id; radio groups in the resources use consecutive ids.
    if (dx->m_bSaveAndValidate) {
        // Stays -1 when no button of the group is checked. Otherwise the value is the offset from
        // the first id: with ids 100 to 102 and 102 checked it becomes 2.
        value = -1;
        // The walk stops at the first id the dialog has no item for, so the buttons' ids must run
        // on without a gap and the id after the last one must be free.
        for (int i = 0; dx->m_pDlgWnd->HasDlgItem(id + i); ++i)
            if (dx->m_pDlgWnd->IsDlgButtonChecked(id + i)) {
                value = i;
                break;
            }
    } else {
        // Each button is set, not just the chosen one, since Qt's own exclusive handling is
        // switched off for these buttons. A value of -1 therefore clears the whole group.
        for (int i = 0; dx->m_pDlgWnd->HasDlgItem(id + i); ++i)
            dx->m_pDlgWnd->CheckDlgButton(id + i, i == value ? BST_CHECKED : BST_UNCHECKED);
    }
}

// A push button its dialog draws (OnDrawItem).
class TOwnerDrawButton : public QPushButton {
public:
    TOwnerDrawButton(CDialog* dialog, int id, QWidget* parent) : QPushButton(parent), fDialog(dialog), fId(id) {}

protected:
    // The base class is not asked to paint, so the button shows nothing but what OnDrawItem draws.
    // The rectangle is in the button's own coordinates and starts at 0, 0.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The device context draws through the painter, so the painter is declared first and is
        // destroyed last.
        CDC dc(&painter);
        fDialog->OnDrawItem(fId, &dc, RECT{0, 0, width(), height()});
    }

private:
    CDialog* fDialog;
    int fId;
};

// Tells the dialog when an edit gets the focus (EN_SETFOCUS).
class TEditFocusFilter : public QObject {
public:
    TEditFocusFilter(CDialog* dialog, int id, QObject* parent) : QObject(parent), fDialog(dialog), fId(id) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            fDialog->Notify(fId, EN_SETFOCUS);
        // The event is only watched. Returning true would keep the focus change from the edit
        // itself.
        return false;
    }

private:
    CDialog* fDialog;
    int fId;
};

// Enter in a dialog without a default push button: the dialog gets the command of its default id
// (IDOK unless the dialog named another), as the system's dialog manager sends it. A panel whose
// only control is a command box thus runs its command on Enter. A dialog with a default push
// button keeps the button's own handling.
class TDialogEnterFilter : public QObject {
public:
    TDialogEnterFilter(CDialog* dialog, QDialog* widget) : QObject(widget), fDialog(dialog), fWidget(widget) {}

protected:
    // The filter sits on the dialog's widget, so it sees a key once the focused control has passed
    // it up unhandled. Returning true keeps the key from QDialog, and returning false leaves it to
    // QDialog's usual handling.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries the keypad modifier, which is masked out so that it
        // counts as a plain Enter. With Shift, Ctrl or Alt held the key is left alone.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        for (QPushButton* button : fWidget->findChildren<QPushButton*>())
            if (button->isDefault() && button->isVisible())
                return false;   // QDialog presses it (or nothing, when it is disabled)
        const int id = fDialog->GetDefID();
        // A default id without a control of its own still gets its command. Only a control that
        // exists and is hidden or disabled blocks it.
        if (QWidget* control = fDialog->GetDlgItem(id) ? fDialog->GetDlgItem(id)->GetWidget() : nullptr)
            if (!control->isVisible() || !control->isEnabled())
                return true;    // the default control is out of reach: Enter does nothing
        fDialog->SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(id), static_cast<WORD>(BN_CLICKED)), 0);
        return true;
    }

private:
    CDialog* fDialog;
    QDialog* fWidget;
};

// A dialog shown inside another window (a property page) leaves Return, Enter and Esc to the
// window it stands in (unless it has a default button of its own for Return): the toolkit's
// dialog would take them for itself, so that a page's control never reached the sheet's OK or
// Cancel, and Esc hid the page.
class TChildDialogKeys : public QObject {
public:
    explicit TChildDialogKeys(QDialog* widget) : QObject(widget), fWidget(widget) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != fWidget || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Escape)
            return false;
        // window() gives the top-level window around the page, which may be several parents up.
        // Without such a window there is nobody to forward to, and the key stays with the page.
        QWidget* outer = fWidget->parentWidget() ? fWidget->parentWidget()->window() : nullptr;
        if (!outer || outer == fWidget)
            return false;
        // Esc skips this test, because a default button answers Return and Enter only.
        if (key->key() != Qt::Key_Escape)
            for (QPushButton* button : fWidget->findChildren<QPushButton*>())
                if (button->isDefault() && button->isVisible())
                    return false;   // a default button of its own takes it
        // A new event is built because the received one belongs to its sender and is still being
        // delivered. sendEvent works synchronously and does not take ownership, so an event on the
        // stack will do.
        QKeyEvent forwarded(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                            static_cast<ushort>(key->count()));
        QCoreApplication::sendEvent(outer, &forwarded);
        // The key counts as used whatever the outer window did with it, so the page's own QDialog
        // does not act on it too.
        return true;
    }

private:
    QDialog* fWidget;
};

// A group of radio buttons is one tab stop: Tab reaches its checked button (or its first one when
// none is checked), and the arrow keys move within the group, checking the button they reach.
class TRadioGroup : public QObject {
public:
    TRadioGroup(CDialog* dialog, std::vector<std::pair<int, QRadioButton*>> buttons, QObject* owner)
        : QObject(owner), fDialog(dialog), fButtons(std::move(buttons))
    {
        // The filter catches the arrow keys and changes of the enabled state, and toggled covers
        // each change of the check mark, whether made by the user or by the program. Either way
        // the tab stop is worked out again.
        for (const auto& [id, button] : fButtons) {
            button->installEventFilter(this);
            QObject::connect(button, &QAbstractButton::toggled, this, [this] { SetTabStop(); });
        }
        SetTabStop();
    }

    // Picks the checked button if it is enabled, otherwise the first enabled one. The others keep
    // ClickFocus, so the mouse can still focus them while Tab passes them by. With the whole group
    // disabled, no button is a tab stop.
    void SetTabStop()
    {
        QRadioButton* stop = nullptr;
        for (const auto& [id, button] : fButtons)
            if (button->isChecked() && button->isEnabled()) {
                stop = button;
                break;
            }
        for (const auto& [id, button] : fButtons)
            if (!stop && button->isEnabled())
                stop = button;
        for (const auto& [id, button] : fButtons)
            button->setFocusPolicy(button == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A disabled button cannot hold the tab stop, so another one has to take over, or the
        // group could no longer be reached by Tab. The event then goes on to the button.
        if (event->type() == QEvent::EnabledChange) {
            SetTabStop();
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left: step = -1; break;
        case Qt::Key_Down:
        case Qt::Key_Right: step = 1; break;
        default: return false;
        }
        // Arrows with Shift, Ctrl or Alt are not moves within the group. The keypad modifier is
        // ignored, since arrow keys can carry it.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        const int count = static_cast<int>(fButtons.size());
        int at = 0;
        while (at < count && fButtons[at].second != watched)
            ++at;
        // Tries the other buttons in the direction of the arrow, wrapping at the ends and skipping
        // hidden or disabled ones. The second "+ count" keeps the index from going negative: in a
        // group of 3, Up from button 0 gives (-1 % 3 + 3) % 3 = 2.
        for (int i = 1; i < count; ++i) {
            const auto& [id, button] = fButtons[((at + step * i) % count + count) % count];
            if (button->isEnabled() && button->isVisible()) {
                button->setFocus(Qt::OtherFocusReason);
                // ClickDlgItem checks the button, clears the rest of its group and notifies the
                // dialog, so an arrow key has the same effect as a mouse click.
                fDialog->ClickDlgItem(id);
                break;
            }
        }
        // The arrow is used up even when no other button could take the focus, because Qt would
        // otherwise move the focus by its own rules, perhaps out of the group.
        return true;
    }

private:
    CDialog* fDialog;
    std::vector<std::pair<int, QRadioButton*>> fButtons;
};

// A three-state check box that steps as the system's does: cleared, checked, third state.
class TThreeStateCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Qt's own cycle passes through the partial state before the checked one, so the order is
    // spelled out here. ClickDlgItem steps through the same order and has to be kept in line with
    // it.
    void nextCheckState() override
    {
        switch (checkState()) {
        case Qt::Unchecked: setCheckState(Qt::Checked); break;
        case Qt::Checked: setCheckState(Qt::PartiallyChecked); break;
        default: setCheckState(Qt::Unchecked); break;
        }
    }
};

// An up-down control: two arrows that report their step to the dialog.
class TUpDown : public QWidget {
public:
    // Holds no position of its own: the upper arrow reports 1 and the lower one -1. The callback
    // is copied into both connections, so it need not outlive the constructor's argument.
    TUpDown(QWidget* parent, std::function<void(int)> step) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* up = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        auto* down = new QToolButton(this);
        down->setArrowType(Qt::DownArrow);
        for (QToolButton* b : {up, down}) {
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            layout->addWidget(b);
        }
        QObject::connect(up, &QToolButton::clicked, this, [step] { step(1); });
        QObject::connect(down, &QToolButton::clicked, this, [step] { step(-1); });
    }
};

// --- The list of dialog templates ---------------------------------------------------------------

namespace {

// A static inside the function is made on first use, so template entries that are static objects
// in other source files can register before this file's own statics are set up.
std::vector<const TDialogResource*>& TemplateList()
{
    static std::vector<const TDialogResource*> list;
    return list;
}

} // namespace

// Only the address is kept, so the resource must live as long as the list is used. Entries stand
// in the order they were constructed.
TDialogTemplateEntry::TDialogTemplateEntry(const TDialogResource& resource) { TemplateList().push_back(&resource); }

const std::vector<const TDialogResource*>& RegisteredDialogTemplates() { return TemplateList(); }

// --- CDialog ------------------------------------------------------------------------------------

CDialog::CDialog(const TDialogResource* resource, CWnd* parent) : fResource(resource), fParentWnd(parent) {}

// The derived part of the object is already gone here, so virtual calls made from now on no longer
// reach its overrides. A dialog that needs its own clean-up must be destroyed earlier.
CDialog::~CDialog()
{
    if (m_hWnd)
        DestroyWindow();
}

// Makes the window and its controls but neither shows nor fills them; CreateAsChild and DoModal go
// on from there. An existing window is kept and counts as success. FALSE means there is no
// template or the window could not be attached.
BOOL CDialog::CreateDialogWindow()
{
    if (m_hWnd)
        return TRUE;
    if (!fResource)
        return FALSE;
    QWidget* parentWidget = fParentWnd ? fParentWnd->GetWidget() : nullptr;
    if (!parentWidget && !fChild)
        parentWidget = CWnd::OwnerOfTopLevel(this);
    // A QDialog is a window of its own by default, even with a parent. The Qt::Widget flag makes
    // it an ordinary child that stands inside its parent.
    auto* dialog = fChild ? new QDialog(parentWidget, Qt::Widget) : new QDialog(parentWidget);
    dialog->setWindowTitle(FromBytes(fResource->caption));
    if (fResource->fontSize > 0) {
        // The template's point size (its face is left to the platform), so that texts fit the
        // dialog units the controls are laid out in.
        QFont font = dialog->font();
        // The font has to be set before the base units are measured, since all positions and sizes
        // below derive from it.
        font.setPointSize(fResource->fontSize);
        dialog->setFont(font);
    }
    const TDialogBaseUnits base = BaseUnitsOf(dialog->font());
    // With the smallest base of 6 x 13, a template of 200 x 100 units becomes 300 x 162 pixels.
    dialog->setFixedSize(DluX(base, fResource->cx), DluY(base, fResource->cy));
    // The same object can create its window again, for instance in a second DoModal, and must not
    // start with the styles and item data of the previous one.
    fItems.clear();
    fItemStyles.clear();
    fItemData.clear();
    // Every control made, by its place in the template, and the labels with a mnemonic ("&File
    // name:"): Alt and the letter move to the next control a person tabs to, as the system's do.
    std::vector<QWidget*> made;
    std::vector<std::pair<QLabel*, size_t>> mnemonicLabels;
    for (const TDialogItem& item : fResource->items) {
        QWidget* w = nullptr;
        CString cls(item.className);
        const int id = item.id;
        if (cls == "Button") {
            DWORD kind = item.style & BS_TYPEMASK;
            if (kind == BS_AUTO3STATE) {
                auto* b = new TThreeStateCheckBox(FromBytes(item.text), dialog);
                b->setTristate(true);
                // clicked comes from the user's action and not from setChecked or setCheckState,
                // so CheckDlgButton does not notify the dialog. The same holds for the other
                // buttons below.
                QObject::connect(b, &QAbstractButton::clicked, b, [this, id] { Notify(id, BN_CLICKED); });
                w = b;
            } else if (kind == BS_AUTOCHECKBOX) {
                auto* b = new QCheckBox(FromBytes(item.text), dialog);
                QObject::connect(b, &QAbstractButton::clicked, b, [this, id] { Notify(id, BN_CLICKED); });
                w = b;
            } else if (kind == BS_AUTORADIOBUTTON) {
                auto* b = new QRadioButton(FromBytes(item.text), dialog);
                b->setAutoExclusive(false);   // groups are kept by the layer (ClickDlgItem)
                // Qt has already toggled this button by now. ClickDlgItem sets it again together
                // with the rest of its group, so a click on a checked radio button leaves it
                // checked, and it sends the notification too.
                QObject::connect(b, &QAbstractButton::clicked, b, [this, id] {
                    ClickDlgItem(id);
                });
                w = b;
            } else if (kind == BS_GROUPBOX) {
                w = new QGroupBox(FromBytes(item.text), dialog);
            } else if (kind == BS_OWNERDRAW) {
                auto* b = new TOwnerDrawButton(this, id, dialog);
                b->setAutoDefault(false);
                QObject::connect(b, &QAbstractButton::clicked, b, [this, id] { Notify(id, BN_CLICKED); });
                w = b;
            } else {
                auto* b = new QPushButton(FromBytes(item.text), dialog);
                // In a QDialog, Qt would otherwise let whichever push button has the focus act as
                // the default button, and Enter would press that one.
                b->setAutoDefault(false);
                if (kind == BS_DEFPUSHBUTTON) {
                    // If a template marks several buttons as default, fDefID ends up with the last
                    // of them.
                    fDefID = id;
                    b->setDefault(true);
                }
                QObject::connect(b, &QAbstractButton::clicked, b, [this, id] { Notify(id, BN_CLICKED); });
                w = b;
            }
        } else if (cls == "Edit") {
            auto* e = new QLineEdit(dialog);
            e->setText(FromBytes(item.text));
            if (item.style & ES_PASSWORD)
                e->setEchoMode(QLineEdit::Password);
            // The validator restricts what the user types and allows an empty edit. Text set by
            // the program bypasses it, which is why TypeDlgItemText filters the digits itself.
            if (item.style & ES_NUMBER)
                e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
            // textEdited is emitted for the user's typing only, so SetDlgItemText does not cause
            // EN_CHANGE.
            QObject::connect(e, &QLineEdit::textEdited, e, [this, id] { Notify(id, EN_CHANGE); });
            e->installEventFilter(new TEditFocusFilter(this, id, e));
            w = e;
        } else if (cls == "ComboBox") {
            auto* c = new QComboBox(dialog);
            // Qt chooses the item that holds the text of the edit when the edit is left (the focus
            // goes elsewhere, Enter): the system's combo box chooses nothing then, and a dialog that
            // takes a choice's settings would undo what the user (or the program) has just set.
            // Such a choice is not passed on.
            auto editFinishing = std::make_shared<bool>(false);
            // Only the CBS_DROPDOWN kind gets an edit. In the others the user can just choose from
            // the list, and SetDlgItemText leaves them unchanged.
            if ((item.style & 0x3) == CBS_DROPDOWN) {
                auto* edit = new QLineEdit(c);
                // Slots run in the order they were connected: this one raises the flag, the
                // combo's own handler follows and may emit activated, and the one connected after
                // setLineEdit lowers the flag. Moving any of the three lines breaks this order.
                QObject::connect(edit, &QLineEdit::editingFinished, c, [editFinishing] { *editFinishing = true; });
                c->setLineEdit(edit);   // the combo's own handling of the edit's end comes after the line above
                QObject::connect(edit, &QLineEdit::editingFinished, c, [editFinishing] { *editFinishing = false; });
                c->setInsertPolicy(QComboBox::NoInsert);
                // What the user types stands as typed: no completion from the list fills in the
                // rest (Enter after "ls" must not send a longer command from the history).
                c->setCompleter(nullptr);
                QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [this, id] { Notify(id, CBN_EDITCHANGE); });
            }
            // activated reports a choice by the user, while setCurrentIndex does not emit it, so
            // ComboSetCurSel stays silent.
            QObject::connect(c, &QComboBox::activated, c, [this, id, editFinishing] {
                if (!*editFinishing)
                    Notify(id, CBN_SELCHANGE);
            });
            // Creates an empty list of item data, which the combo methods keep at one entry for
            // each item.
            fItemData[id];
            w = c;
        } else if (cls == "ListBox") {
            auto* l = new QListWidget(dialog);
            l->setSelectionMode(QAbstractItemView::SingleSelection);
            QObject::connect(l, &QListWidget::itemClicked, l, [this, id] { Notify(id, LBN_SELCHANGE); });
            QObject::connect(l, &QListWidget::itemDoubleClicked, l, [this, id] { Notify(id, LBN_DBLCLK); });
            w = l;
        } else if (cls == "msctls_trackbar32") {
            auto* slider = new QSlider(Qt::Horizontal, dialog);
            slider->setTickPosition(QSlider::TicksBelow);
            slider->setTickInterval(1);
            slider->setPageStep(1);
            w = slider;
        } else if (cls == "msctls_updown32") {
            w = new TUpDown(dialog, [this, id](int step) { SpinDlgItem(id, step); });
        } else if (cls == "Static" && (item.style & 0xF) == SS_ICON) {
            // An icon by name: "IDI_WARNING" is the system's warning sign; other names show
            // nothing.
            auto* l = new QLabel(dialog);
            if (CString(item.text) == "IDI_WARNING") {
                const QIcon icon = dialog->style()->standardIcon(QStyle::SP_MessageBoxWarning);
                // The smaller side of the item is used, since the icon is square and must fit both
                // ways: 20 x 20 units at the smallest base are 30 x 32 pixels and give an icon of
                // 30.
                l->setPixmap(icon.pixmap(std::min(DluX(base, item.cx), DluY(base, item.cy))));
            }
            w = l;
        } else {
            auto* l = new QLabel(FromBytes(item.text), dialog);
            CString shown(item.text);
            // A doubled ampersand stands for a literal one, so it is removed before the search:
            // "Save && Exit" has no mnemonic, "&File" has one.
            shown.Replace("&&", "");
            if (cls == "Static" && shown.Find('&') >= 0)
                mnemonicLabels.emplace_back(l, made.size());
            if (cls == "Static" && (item.style & 0xF) == SS_RIGHT)
                l->setAlignment(Qt::AlignRight | Qt::AlignTop);
            // A static of two lines or more breaks its text at word ends, as the system's does.
            if (item.cy >= 16) {
                l->setWordWrap(true);
                // Only the vertical part changes to the top; an SS_RIGHT alignment set above is
                // kept.
                l->setAlignment((l->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
            }
            w = l;
        }
        int height = DluY(base, item.cy);
        // At the smallest base, a template height of 60 units is 97 pixels and one line of 12
        // units is 19. If the box asks for 24, the result is min(97, max(19, 24)) = 24.
        if (qobject_cast<QComboBox*>(w)) {
            // A combo box's template height includes its drop-down list; the box itself is one
            // line high.
            height = std::min(height, std::max(DluY(base, 12), w->sizeHint().height()));
        }
        w->setGeometry(DluX(base, item.x), DluY(base, item.y), DluX(base, item.cx), height);
        if (item.style & WS_DISABLED)
            w->setEnabled(false);
        // A widget hidden explicitly stays hidden when its dialog is shown, while the others
        // appear along with it.
        if (!(item.style & WS_VISIBLE))
            w->hide();
        // Items without a reachable id are added as well, because the radio group and mnemonic
        // steps below use the same index for this list and the template's items.
        made.push_back(w);
        if (id == -1)
            continue;   // a label nobody reaches
        // When an id occurs twice in a template, the later control replaces the earlier one in
        // lookups.
        fItems[id] = w;
        fItemStyles[id] = item.style;
    }
    // Radio groups: the radio buttons that follow each other in the template, a WS_GROUP starting
    // a new group.
    {
        const std::vector<TDialogItem>& items = fResource->items;
        std::vector<std::pair<int, QRadioButton*>> group;
        auto close = [&] {
            if (!group.empty())
                new TRadioGroup(this, std::move(group), dialog);
            // The vector was moved from, so it is cleared to a known empty state before the next
            // group uses it. The new TRadioGroup itself belongs to the dialog's widget.
            group.clear();
        };
        for (size_t i = 0; i < made.size() && i < items.size(); ++i) {
            // The class name is checked too, since the same style bits mean something else for
            // controls that are not buttons.
            auto* radio = (items[i].style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && CString(items[i].className) == "Button"
                              ? qobject_cast<QRadioButton*>(made[i])
                              : nullptr;
            // Any control that is not a radio button ends the group. A radio button with WS_GROUP
            // closes the previous group first and then starts the new one with itself.
            if (!radio || (items[i].style & WS_GROUP))
                close();
            if (radio)
                group.emplace_back(items[i].id, radio);
        }
        close();
    }
    for (const auto& [label, index] : mnemonicLabels) {
        const std::vector<TDialogItem>& items = fResource->items;
        // The search starts after the label and takes the first item with WS_TABSTOP, passing over
        // texts and frames in between. The label's buddy is what Alt and the letter give the focus
        // to.
        for (size_t next = index + 1; next < made.size() && next < items.size(); ++next)
            if (items[next].style & WS_TABSTOP) {
                label->setBuddy(made[next]);
                break;
            }
    }
    if (!Attach(dialog, fParentWnd, fResource->id, true)) {
        // Deleting the dialog's widget also deletes the controls, event filters and radio groups
        // that are its children.
        delete dialog;
        return FALSE;
    }
    if (!fChild)
        dialog->installEventFilter(new TDialogEnterFilter(this, dialog));
    else
        dialog->installEventFilter(new TChildDialogKeys(dialog));
    // Esc reaches the dialog as Qt's rejected signal and is turned into OnCancel, so an override
    // decides about it as it does for the Cancel button. The test of fEnded keeps a dialog that
    // has already ended from being cancelled on top of its result.
    if (!fChild)
        QObject::connect(dialog, &QDialog::rejected, dialog, [this] {
            if (!fEnded)
                OnCancel();
        });
    return TRUE;
}

BOOL CDialog::CreateAsChild(CWnd* parent)
{
    if (m_hWnd)
        return TRUE;
    // Has to be set before CreateDialogWindow, which takes the window flags, the choice of owner
    // and the key filter from it.
    fChild = true;
    fParentWnd = parent;
    if (!CreateDialogWindow())
        return FALSE;
    // Notify drops everything while this is set, so filling the controls does not run the handlers
    // for user actions.
    fFilling = true;
    OnInitDialog();
    fFilling = false;
    return TRUE;
}

// Returns the value given to EndDialog, or -1 when the window could not be made. The window is
// destroyed before returning, so the next call builds a fresh one from the template.
int CDialog::DoModal()
{
    fEnded = false;
    fResult = 0;
    if (!CreateDialogWindow())
        return -1;
    fFilling = true;
    OnInitDialog();
    fFilling = false;
    // OnInitDialog may already have ended the dialog, and then it is not shown at all.
    if (!fEnded && m_hWnd) {
        bool ranLoop = false;
        TModalRequest request;
        request.kind = TModalRequest::Dialog;
        request.id = fResource->id;
        GetWindowText(request.caption);
        request.text = request.caption;
        request.dialog = this;
        // The function refers to ranLoop on this stack frame, so it may only be called before
        // DoModal returns. The flag tells whether the dialog was really run or RunModal got its
        // answer in some other way.
        request.run = [this, &ranLoop] {
            ranLoop = true;
            return RunModalLoop();
        };
        int answer = RunModal(request);
        // Without a loop, the answer is played back as a click on that button. If the handler does
        // not end the dialog, for instance because OnOK found invalid input, the dialog is
        // cancelled, since nobody is there to correct the input.
        if (!fEnded && !ranLoop && m_hWnd) {
            // The responder's answer is the button the user pressed last.
            Notify(answer, BN_CLICKED);
            if (!fEnded)
                EndDialog(IDCANCEL);   // the refused input was given up
        }
    }
    int result = fResult;
    if (m_hWnd)
        DestroyWindow();
    return result;
}

int CDialog::RunModalLoop()
{
    if (fEnded)
        return fResult;
    QEventLoop loop;
    // The loop lives on the stack, so the pointer is reset right after exec. Otherwise a later
    // EndDialog would call into a loop that no longer exists.
    fLoop = &loop;
    if (QWidget* w = GetWidget()) {
        w->setWindowModality(Qt::ApplicationModal);
        w->show();
    }
    // Blocks here until EndDialog calls exit on the loop. The result is read from fResult, which
    // EndDialog has set by then.
    loop.exec();
    fLoop = nullptr;
    return fResult;
}

// Hides the window but leaves its destruction to DoModal, so a handler may still read controls
// after this call. It also works before the loop has started: fLoop is null then, and fEnded keeps
// the loop from being run.
void CDialog::EndDialog(int result)
{
    fResult = result;
    fEnded = true;
    if (QWidget* w = GetWidget())
        w->hide();
    if (fLoop)
        fLoop->exit(result);
}

// Loads the variables into the controls. An override has to call this version or UpdateData(FALSE)
// itself if its exchanged values are to appear.
BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // Invalid input keeps the dialog open, with the message already shown and the focus at the
    // control concerned.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

// TRUE takes the controls' contents into the variables, FALSE does the reverse. The exchange runs
// in the order of the calls in DoDataExchange, so after a failure the variables before the refused
// one already hold their new values.
BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const TDataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

// Handles clicks on OK and Cancel only. FALSE for anything else lets OnCommand pass the command on
// to CWnd, so an override should return this version's result for ids it does not know.
BOOL CDialog::OnControlNotify(UINT id, UINT code)
{
    if (code != BN_CLICKED)
        return FALSE;
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Undoes the packing done in Notify: the control's id is in the low word and the notification
    // code in the high word.
    if (OnControlNotify(LOWORD(wParam), HIWORD(wParam)))
        return TRUE;
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Closing the window counts as Cancel and passes through OnCancel, so an override can refuse
    // it by not ending the dialog.
    if (message == WM_CLOSE) {
        if (!fEnded)
            OnCancel();
        *result = 0;
        return TRUE;
    }
    return CWnd::OnMessage(message, wParam, lParam, result);
}

void CDialog::OnDestroy()
{
    // The lookup tables are emptied before the base class goes on, so that no id leads to a
    // control of the destroyed window. Styles and item data stay until the next CreateDialogWindow
    // clears them.
    fItemWnds.clear();
    fItems.clear();
    CWnd::OnDestroy();
}

// The one way from a control's event to the dialog's command handling. Nothing is sent without a
// window or while OnInitDialog fills the controls. Both values are cut to 16 bits to fit the
// command's word.
void CDialog::Notify(int id, UINT code)
{
    if (!m_hWnd || fFilling)
        return;
    SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(id), static_cast<WORD>(code)), 0);
}

QWidget* CDialog::Item(int id) const
{
    auto it = fItems.find(id);
    return it == fItems.end() ? nullptr : it->second;
}

// Makes the CWnd for a control on the first request and returns the same one afterwards. The
// dialog owns it: the pointer is good until the item is replaced, removed or the window destroyed,
// and the caller must not delete it.
CWnd* CDialog::GetDlgItem(int id)
{
    auto it = fItemWnds.find(id);
    if (it != fItemWnds.end())
        return it->second.get();
    QWidget* w = Item(id);
    if (!w)
        return nullptr;
    auto wnd = std::make_unique<CWnd>();
    if (!wnd->Attach(w, this, static_cast<UINT>(id), false))
        return nullptr;
    CWnd* raw = wnd.get();
    fItemWnds[id] = std::move(wnd);
    return raw;
}

// The kind of widget decides what its text is: an edit's content, a button's label, a frame's
// title. QAbstractButton covers push buttons, check boxes and radio buttons alike. No change
// notification results, since Qt's textEdited is not emitted for text set by the program.
void CDialog::SetDlgItemText(int id, const char* text)
{
    QWidget* w = Item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(FromBytes(text));
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable())
            c->setEditText(FromBytes(text));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(FromBytes(text));
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(FromBytes(text));
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(FromBytes(text));
}

// For an id without a widget, or one whose widget has no text, the string is emptied and 0
// returned, so old content does not remain in it.
int CDialog::GetDlgItemText(int id, CString& text) const
{
    QWidget* w = Item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        text = ToBytes(e->text());
    else if (auto* c = qobject_cast<QComboBox*>(w))
        text = ToBytes(c->currentText());
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = ToBytes(b->text());
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        text = ToBytes(g->title());
    else if (auto* l = qobject_cast<QLabel*>(w))
        text = ToBytes(l->text());
    else
        text.Empty();
    return text.GetLength();
}

CString CDialog::GetDlgItemText(int id) const
{
    CString text;
    GetDlgItemText(id, text);
    return text;
}

void CDialog::CheckDlgButton(int id, UINT check)
{
    // Three-state boxes come first because the general button interface knows only on and off. For
    // a two-state button below, BST_INDETERMINATE ends up as cleared.
    if (auto* c = qobject_cast<QCheckBox*>(Item(id)); c && c->isTristate()) {
        c->setCheckState(check == BST_INDETERMINATE ? Qt::PartiallyChecked
                         : check == BST_CHECKED     ? Qt::Checked
                                                    : Qt::Unchecked);
        return;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(Item(id))) {
        // Push buttons are not checkable by default, and setChecked would have no effect on them.
        b->setCheckable(true);
        b->setChecked(check == BST_CHECKED);
    }
}

UINT CDialog::IsDlgButtonChecked(int id) const
{
    if (auto* c = qobject_cast<QCheckBox*>(Item(id)); c && c->isTristate())
        return c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
               : c->checkState() == Qt::Checked        ? BST_CHECKED
                                                       : BST_UNCHECKED;
    auto* b = qobject_cast<QAbstractButton*>(Item(id));
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CDialog::EnableDlgItem(int id, BOOL enable)
{
    if (QWidget* w = Item(id))
        w->setEnabled(enable != FALSE);
}

void CDialog::AddDlgItem(int id, CWnd* control)
{
    if (QWidget* w = control ? control->GetWidget() : nullptr) {
        // A CWnd kept for this id still refers to the previous widget, so it is dropped and
        // GetDlgItem makes a new one when asked.
        fItemWnds.erase(id);
        fItems[id] = w;
        // A style of 0 means that none of the style-dependent cases, such as sorted lists,
        // digits-only edits or radio buttons, applies to an added control.
        fItemStyles[id] = 0;
    }
}

BOOL CDialog::IsDlgItemEnabled(int id) const
{
    QWidget* w = Item(id);
    return w && w->isEnabled();
}

void CDialog::ShowDlgItem(int id, BOOL show)
{
    if (QWidget* w = Item(id))
        w->setVisible(show != FALSE);
}

BOOL CDialog::IsDlgItemVisible(int id) const
{
    QWidget* w = Item(id);
    // isHidden tells whether the control itself was hidden. isVisible would also be false for each
    // control as long as the dialog is not on the screen, for example during OnInitDialog.
    return w && !w->isHidden();
}

void CDialog::DestroyDlgItem(int id)
{
    fItemWnds.erase(id);
    auto it = fItems.find(id);
    if (it == fItems.end())
        return;
    QWidget* w = it->second;
    fItems.erase(it);
    w->hide();
    // Deletion waits for the event loop, because this may be called from a handler of the very
    // widget being removed. It is hidden and out of the tables at once.
    w->deleteLater();
}

RECT CDialog::GetDlgItemRect(int id) const
{
    RECT r;
    if (QWidget* w = Item(id)) {
        QRect g = w->geometry();
        r.left = g.left();
        r.top = g.top();
        // Right and bottom lie just outside the control, as usual for a RECT. QRect::right() would
        // be one less: for left 10 and width 50 it gives 59, and the sum gives 60.
        r.right = g.left() + g.width();
        r.bottom = g.top() + g.height();
    }
    return r;
}

void CDialog::MoveDlgItem(int id, int x, int y)
{
    if (QWidget* w = Item(id))
        w->move(x, y);
}

SIZE CDialog::GetDialogSize() const
{
    SIZE s;
    if (QWidget* w = GetWidget()) {
        s.cx = w->width();
        s.cy = w->height();
    }
    return s;
}

void CDialog::SetDialogSize(int cx, int cy)
{
    // Fixes the size, so the user cannot change it. The controls keep their places.
    if (QWidget* w = GetWidget())
        w->setFixedSize(cx, cy);
}

void CDialog::SetDefID(int id)
{
    if (auto* old = qobject_cast<QPushButton*>(Item(fDefID)))
        old->setDefault(false);
    // The id is kept even when it is not a push button's, because TDialogEnterFilter sends the
    // command of this id when there is no default button to press.
    fDefID = id;
    if (auto* b = qobject_cast<QPushButton*>(Item(id)))
        b->setDefault(true);
}

void CDialog::GotoDlgCtrl(int id)
{
    fFocusID = id;
    if (QWidget* w = Item(id))
        w->setFocus();
}

// --- Combo boxes --------------------------------------------------------------------------------

namespace {
// Gives null both for an id without a widget and for another kind of widget, so the callers need
// only one test.
QComboBox* Combo(QWidget* w) { return qobject_cast<QComboBox*>(w); }
} // namespace

int CDialog::ComboAddString(int id, const char* text)
{
    QComboBox* c = Combo(Item(id));
    if (!c)
        return CB_ERR;
    int index = c->count();
    if (fItemStyles[id] & CBS_SORT) {
        QString q = FromBytes(text);
        index = 0;
        // A new text goes after those equal to it when case is ignored: "ALPHA" added to "Alpha",
        // "beta" lands at index 1. This relies on the items being in order already, which
        // ComboInsertString at a given index does not ensure.
        while (index < c->count() && QString::compare(c->itemText(index), q, Qt::CaseInsensitive) <= 0)
            ++index;
    }
    return ComboInsertString(id, index, text);
}

int CDialog::ComboInsertString(int id, int index, const char* text)
{
    QComboBox* c = Combo(Item(id));
    if (!c)
        return CB_ERR;
    // An index of -1, or any other outside the list, means the end. The index returned is the one
    // really used.
    if (index < 0 || index > c->count())
        index = c->count();
    // Inserting into an empty combo makes Qt select the new item and put its text into the edit,
    // so text and selection are saved first and restored afterwards.
    QString keep = c->isEditable() ? c->currentText() : QString();
    int selected = c->currentIndex();
    c->insertItem(index, FromBytes(text));
    std::vector<DWORD_PTR>& data = fItemData[id];
    // The data list has to move in step with the items. The new item starts with 0 until
    // ComboSetItemData is called.
    data.insert(data.begin() + index, 0);
    if (c->isEditable()) {
        // An item inserted at or before the selected one pushes it down: with 2 selected, an
        // insertion at 1 makes it 3. Without a selection, -1 stays -1.
        c->setCurrentIndex(selected >= index && selected >= 0 ? selected + 1 : selected);
        c->setEditText(keep);
    }
    return index;
}

// Returns the number of items left, or CB_ERR for a wrong index. The data entry goes together with
// its item.
int CDialog::ComboDeleteString(int id, int index)
{
    QComboBox* c = Combo(Item(id));
    if (!c || index < 0 || index >= c->count())
        return CB_ERR;
    c->removeItem(index);
    std::vector<DWORD_PTR>& data = fItemData[id];
    data.erase(data.begin() + index);
    return c->count();
}

void CDialog::ComboResetContent(int id)
{
    if (QComboBox* c = Combo(Item(id))) {
        c->clear();
        fItemData[id].clear();
    }
}

int CDialog::ComboGetCount(int id) const
{
    QComboBox* c = Combo(Item(id));
    return c ? c->count() : CB_ERR;
}

int CDialog::ComboGetCurSel(int id) const
{
    QComboBox* c = Combo(Item(id));
    if (!c)
        return CB_ERR;
    int index = c->currentIndex();
    // In an editable combo Qt keeps the last index while the user types something else. Text that
    // differs from the item counts as no selection, and the caller should read it with
    // GetDlgItemText.
    if (index >= 0 && c->isEditable() && c->currentText() != c->itemText(index))
        return CB_ERR;
    return index < 0 ? CB_ERR : index;
}

void CDialog::ComboSetCurSel(int id, int index)
{
    if (QComboBox* c = Combo(Item(id))) {
        c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
        // A negative index also empties the edit, so typed text does not remain as if it had been
        // chosen.
        if (index < 0 && c->isEditable())
            c->setEditText(QString());
    }
}

CString CDialog::ComboGetLBText(int id, int index) const
{
    QComboBox* c = Combo(Item(id));
    if (!c || index < 0 || index >= c->count())
        return CString();
    return ToBytes(c->itemText(index));
}

void CDialog::ComboSetItemData(int id, int index, DWORD_PTR data)
{
    auto it = fItemData.find(id);
    if (it != fItemData.end() && index >= 0 && static_cast<size_t>(index) < it->second.size())
        it->second[static_cast<size_t>(index)] = data;
}

// 0 stands both for an item whose data was never set and for an unknown id or index, so the caller
// cannot tell these apart.
DWORD_PTR CDialog::ComboGetItemData(int id, int index) const
{
    auto it = fItemData.find(id);
    if (it == fItemData.end() || index < 0 || static_cast<size_t>(index) >= it->second.size())
        return 0;
    return it->second[static_cast<size_t>(index)];
}

// The whole text must match, though case is ignored. The first of several equal items is returned.
int CDialog::ComboFindStringExact(int id, const char* text) const
{
    QComboBox* c = Combo(Item(id));
    if (!c)
        return CB_ERR;
    QString q = FromBytes(text);
    for (int i = 0; i < c->count(); ++i)
        if (QString::compare(c->itemText(i), q, Qt::CaseInsensitive) == 0)
            return i;
    return CB_ERR;
}

// --- List boxes ---------------------------------------------------------------------------------

namespace {
QListWidget* List(QWidget* w) { return qobject_cast<QListWidget*>(w); }

// Draws a list item whose text holds tabs: each part after a tab starts at the next stop.
class TTabStopDelegate : public QStyledItemDelegate {
public:
    TTabStopDelegate(std::vector<int> stops, QObject* parent) : QStyledItemDelegate(parent), fStops(std::move(stops)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const QString text = plain.text;
        // The style draws the item without its text, so background, selection and focus look as
        // usual. The parts are then drawn on top, one by one.
        plain.text.clear();
        QStyle* style = plain.widget ? plain.widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        // The view uses the same painter for its other items, so font and pen must be put back at
        // the end.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
        const QStringList parts = text.split(QLatin1Char('\t'));
        const QRect area = option.rect.adjusted(2, 0, -2, 0);
        const QFontMetrics metrics(option.font);
        int x = area.left();
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                // The first stop right of what is drawn; past the last stop, a blank's width on.
                int next = x + metrics.horizontalAdvance(QLatin1Char(' '));
                // The first stop that fits is taken, so the stops must be in ascending order. With
                // stops 40 and 80 and the area starting at 2, text ending at 30 continues at 42
                // and text ending at 50 at 82; after 90 the next part follows a blank's width on.
                for (int stop : fStops)
                    if (area.left() + stop >= x + 1) {
                        next = area.left() + stop;
                        break;
                    }
                x = next;
            }
            // A part that starts beyond the right edge gets a width of 0, as the difference would
            // be negative.
            const QRect cell(x, area.top(), std::max(0, area.right() - x), area.height());
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts[i]);
            x += metrics.horizontalAdvance(parts[i]);
        }
        painter->restore();
    }

private:
    std::vector<int> fStops;   // pixels from the item's left edge
};
} // namespace

void CDialog::ListSetTabStops(int id, int count, const int* stops)
{
    QListWidget* l = List(Item(id));
    if (!l || count < 0 || (count > 0 && !stops))
        return;
    // The stops are given in dialog units and measured with the dialog's font, like the layout of
    // the controls: at the smallest base, 40 units are 60 pixels.
    const TDialogBaseUnits base = BaseUnitsOf(GetWidget() ? GetWidget()->font() : l->font());
    std::vector<int> pixels;
    for (int i = 0; i < count; ++i)
        pixels.push_back(DluX(base, stops[i]));
    // A view does not own its delegate, so replacing one does not delete it. Only a delegate whose
    // parent is this list is removed, since another may be in use elsewhere, and deletion waits
    // for the event loop.
    if (QAbstractItemDelegate* old = l->itemDelegate(); old && old->parent() == l)
        old->deleteLater();
    l->setItemDelegate(new TTabStopDelegate(std::move(pixels), l));
    l->viewport()->update();
}

int CDialog::DialogUnitsFromPixels(int pixels) const
{
    const TDialogBaseUnits base = BaseUnitsOf(GetWidget() ? GetWidget()->font() : QFont());
    // The reverse of DluX, rounded down: at a base of 6, both 75 and 76 pixels give 50 units.
    return pixels * 4 / std::max(1, base.x);
}

int CDialog::ListAddString(int id, const char* text)
{
    QListWidget* l = List(Item(id));
    if (!l)
        return LB_ERR;
    const QString q = FromBytes(text);
    int index = l->count();
    // Sorts as ComboAddString does, ignoring case and placing equal texts after each other. The
    // caller needs the returned index, because the new item need not be the last.
    if (fItemStyles[id] & LBS_SORT) {
        index = 0;
        while (index < l->count() && QString::compare(l->item(index)->text(), q, Qt::CaseInsensitive) <= 0)
            ++index;
    }
    l->insertItem(index, q);
    return index;
}

void CDialog::ListResetContent(int id)
{
    if (QListWidget* l = List(Item(id)))
        l->clear();
}

int CDialog::ListGetCount(int id) const
{
    QListWidget* l = List(Item(id));
    return l ? l->count() : LB_ERR;
}

int CDialog::ListGetCurSel(int id) const
{
    QListWidget* l = List(Item(id));
    if (!l)
        return LB_ERR;
    const int row = l->currentRow();
    // Qt's current row is the place of the keyboard focus and can remain on an item that is not
    // selected, so both conditions are needed.
    return row >= 0 && l->item(row)->isSelected() ? row : LB_ERR;
}

void CDialog::ListSetCurSel(int id, int index)
{
    QListWidget* l = List(Item(id));
    if (!l)
        return;
    if (index < 0 || index >= l->count()) {
        l->clearSelection();
        // Clearing the selection alone would leave the current row where it was.
        l->setCurrentRow(-1);
        return;
    }
    // The item alone is selected, in a list of several selections too.
    l->clearSelection();
    l->setCurrentRow(index);
    l->item(index)->setSelected(true);
}

CString CDialog::ListGetText(int id, int index) const
{
    QListWidget* l = List(Item(id));
    if (!l || index < 0 || index >= l->count())
        return CString();
    return ToBytes(l->item(index)->text());
}

int CDialog::ListFindStringExact(int id, const char* text) const
{
    QListWidget* l = List(Item(id));
    if (!l)
        return LB_ERR;
    const QString q = FromBytes(text);
    for (int i = 0; i < l->count(); ++i)
        if (QString::compare(l->item(i)->text(), q, Qt::CaseInsensitive) == 0)
            return i;
    return LB_ERR;
}

void CDialog::InvalidateDlgItem(int id)
{
    if (QWidget* w = Item(id))
        w->update();
}

// Does nothing by default, so an owner-drawn button stays empty until the dialog overrides this.
void CDialog::OnDrawItem(int, CDC*, const RECT&) {}

// --- The user's actions -------------------------------------------------------------------------

void CDialog::ClickDlgItem(int id)
{
    // Does to a control what a mouse click would, for callers other than the mouse. Disabled
    // controls ignore it.
    QWidget* w = Item(id);
    if (!w || !w->isEnabled())
        return;
    DWORD kind = fItemStyles[id] & BS_TYPEMASK;
    if (auto* c = qobject_cast<QCheckBox*>(w); c && c->isTristate()) {
        const UINT state = IsDlgButtonChecked(id);
        // CheckDlgButton does not emit clicked, so the notification below is the only one for this
        // click. The handler runs with the new state already in place.
        CheckDlgButton(id, state == BST_UNCHECKED ? BST_CHECKED : state == BST_CHECKED ? BST_INDETERMINATE : BST_UNCHECKED);
        Notify(id, BN_CLICKED);
        return;
    }
    if (qobject_cast<QCheckBox*>(w)) {
        CheckDlgButton(id, IsDlgButtonChecked(id) ? BST_UNCHECKED : BST_CHECKED);
        Notify(id, BN_CLICKED);
        return;
    }
    if (kind == BS_AUTORADIOBUTTON) {
        // Checks this button and clears the others of its group (the radio buttons next to it in
        // the resource, up to the next WS_GROUP).
        const std::vector<TDialogItem>& items = fResource->items;
        size_t self = 0;
        while (self < items.size() && items[self].id != id)
            ++self;
        size_t first = self;
        // Goes back to the button that starts the group: one that has WS_GROUP itself or has no
        // radio button before it.
        while (first > 0 && !(items[first].style & WS_GROUP) &&
               (items[first - 1].style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            --first;
        // The first button's own WS_GROUP must not end the walk, hence the test for i > first.
        // With radio buttons 10, 11, 12, 13 and WS_GROUP on 10 and 13, a click on 12 clears 10 and
        // 11, checks 12 and stops before 13.
        for (size_t i = first; i < items.size(); ++i) {
            if ((items[i].style & BS_TYPEMASK) != BS_AUTORADIOBUTTON || (i > first && (items[i].style & WS_GROUP)))
                break;
            CheckDlgButton(items[i].id, items[i].id == id ? BST_CHECKED : BST_UNCHECKED);
        }
        Notify(id, BN_CLICKED);
        return;
    }
    Notify(id, BN_CLICKED);
}

// Replaces the whole text, as if the user had typed it, and sends the change notification that
// SetDlgItemText leaves out. For a digits-only edit "12a3" becomes "123".
void CDialog::TypeDlgItemText(int id, const char* text)
{
    QWidget* w = Item(id);
    if (!w || !w->isEnabled())
        return;
    if (fItemStyles[id] & ES_NUMBER) {
        // A digits-only edit takes the digits of what is typed.
        CString digits;
        for (const char* p = text ? text : ""; *p; ++p)
            if (*p >= '0' && *p <= '9')
                digits += *p;
        SetDlgItemText(id, digits);
    } else {
        SetDlgItemText(id, text);
    }
    Notify(id, qobject_cast<QComboBox*>(w) ? CBN_EDITCHANGE : EN_CHANGE);
}

void CDialog::FocusDlgItem(int id)
{
    QWidget* w = Item(id);
    if (!w || !w->isEnabled() || w->isHidden())
        return;
    fFocusID = id;
    // If the focus really moves to an edit, TEditFocusFilter sends EN_SETFOCUS. The test of
    // hasFocus below keeps it from being sent a second time.
    w->setFocus(Qt::TabFocusReason);
    // Outside an active window (offscreen, or a dialog not shown yet) Qt moves no focus, so the
    // edit's notification comes from here.
    if (!w->hasFocus() && qobject_cast<QLineEdit*>(w))
        Notify(id, EN_SETFOCUS);
}

void CDialog::EditSetSel(int id, int start, int end)
{
    if (auto* e = qobject_cast<QLineEdit*>(Item(id))) {
        const int length = static_cast<int>(e->text().size());
        // A negative end means the end of the text, so 0 and -1 select everything. In a text of 5
        // characters, 2 to 99 becomes 2 to 5, and setSelection is given the start 2 and the length
        // 3.
        if (end < 0 || end > length)
            end = length;
        if (start < 0)
            start = 0;
        if (start > end)
            start = end;
        e->setSelection(start, end - start);
    }
}

void CDialog::EditGetSel(int id, int& start, int& end) const
{
    start = end = 0;
    if (auto* e = qobject_cast<QLineEdit*>(Item(id))) {
        if (e->hasSelectedText()) {
            start = e->selectionStart();
            end = e->selectionEnd();
        } else {
            // Without a selection both values give the cursor's place, so an equal pair means that
            // nothing is selected.
            start = end = e->cursorPosition();
        }
    }
}

// Chooses an entry as the user would, in a list box or a combo box. An index outside the list
// clears the choice, and the notification is still sent.
void CDialog::ChooseDlgItem(int id, int index)
{
    if (QListWidget* l = List(Item(id))) {
        if (!l->isEnabled())
            return;
        ListSetCurSel(id, index);
        Notify(id, LBN_SELCHANGE);
        return;
    }
    QComboBox* c = Combo(Item(id));
    if (!c || !c->isEnabled())
        return;
    ComboSetCurSel(id, index);
    Notify(id, CBN_SELCHANGE);
}

void CDialog::DoubleClickDlgItem(int id, int index)
{
    QListWidget* l = List(Item(id));
    if (!l || !l->isEnabled() || index < 0 || index >= l->count())
        return;
    ListSetCurSel(id, index);
    // A double click begins with a selection, so LBN_SELCHANGE is sent first and the double-click
    // handler finds the dialog already showing the chosen item.
    Notify(id, LBN_SELCHANGE);
    Notify(id, LBN_DBLCLK);
}

// --- Sliders, up-down controls, list box tab stops ----------------------------------------------

void CDialog::SliderSetRange(int id, int minimum, int maximum)
{
    if (auto* slider = qobject_cast<QSlider*>(Item(id)))
        slider->setRange(minimum, maximum);
}

void CDialog::SliderSetPos(int id, int position)
{
    if (auto* slider = qobject_cast<QSlider*>(Item(id)))
        slider->setValue(position);
}

int CDialog::SliderGetPos(int id) const
{
    auto* slider = qobject_cast<QSlider*>(Item(id));
    return slider ? slider->value() : 0;
}

void CDialog::SlideDlgItem(int id, int position)
{
    QWidget* w = Item(id);
    if (!w || !w->isEnabled())
        return;
    // Sends no notification, just as dragging the slider sends none. The dialog reads the position
    // with SliderGetPos when it needs it.
    SliderSetPos(id, position);
}

// Range and position are kept in the dialog, since the widget has only its arrows. A position set
// earlier is not fitted to the new range.
void CDialog::UpDownSetRange(int id, int minimum, int maximum) { fUpDownRange[id] = {minimum, maximum}; }

void CDialog::UpDownSetPos(int id, int position)
{
    auto range = fUpDownRange.find(id);
    if (range != fUpDownRange.end())
        position = std::clamp(position, range->second.first, range->second.second);
    fUpDownPos[id] = position;
}

int CDialog::UpDownGetPos(int id) const
{
    auto it = fUpDownPos.find(id);
    return it == fUpDownPos.end() ? 0 : it->second;
}

// Reports 0 to 100 for a control whose range was never set.
void CDialog::UpDownGetRange(int id, int& minimum, int& maximum) const
{
    auto it = fUpDownRange.find(id);
    minimum = it == fUpDownRange.end() ? 0 : it->second.first;
    maximum = it == fUpDownRange.end() ? 100 : it->second.second;
}

void CDialog::SpinDlgItem(int id, int delta)
{
    QWidget* w = Item(id);
    if (!w || !w->isEnabled())
        return;
    // The step can be read only while the notification is being handled and is 0 again afterwards.
    // The position is not changed here: the handler of UDN_DELTAPOS has to apply the step.
    fUpDownDelta = delta;
    Notify(id, UDN_DELTAPOS);
    fUpDownDelta = 0;
}

int CDialog::GetDialogBaseUnitX() const
{
    QWidget* w = GetWidget();
    // Without a window there is no font to measure, so the smallest base width used by BaseUnitsOf
    // is returned.
    return w ? BaseUnitsOf(w->font()).x : 6;
}

int CDialog::DialogUnitsToPixelsX(int units) const { return units * GetDialogBaseUnitX() / 4; }

void CDialog::ListSetTabStops(int id, const std::vector<int>& stops)
{
    // An empty vector may give a null pointer, which the other version accepts for a count of 0.
    ListSetTabStops(id, static_cast<int>(stops.size()), stops.data());
}
