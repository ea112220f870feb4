// The script control panel, its message log and its source view.
#include "script/scriptpanel.h"

#include "documents/editorapp.h"
#include "documents/commands.h"
#include "documents/tarnldoc.h"
#include "foundation/rorudline.h"
#include "platform/ui/cdc.h"
#include "platform/ui/screens.h"
#include "resources/bitmaps.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "view/tarnevw.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QClipboard>
#include <QStyle>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace {

// SaveWindowPlacement writes under this section and Profile reads from it, so both must go on
// using the same name or saved positions are lost.
const char* const kSection = "SCP Window Position";
constexpr DWORD kPanelChild = WS_CHILD | WS_VISIBLE;

// The panel's template: a sizable window; its controls are made in code.
const TDialogResource kScriptControl = {IDD_SCRIPT_CONTROL, "Script Control", 322, 220, "Arial", 10, {}};

// The one-line log's height and the starting offsets of the label and source view both build on
// this value, which keeps them in step. It is 18 when there is no style to ask.
int CaptionButtonHeight()
{
    return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_TitleBarButtonSize) : 18;
}

QSize ScreenSize()
{
    const SIZE screen = GetPrimaryScreenSize();
    return QSize(static_cast<int>(screen.cx), static_cast<int>(screen.cy));
}

LONG Profile(const char* key, long fallback)
{
    return static_cast<LONG>(GetEditorApp().GetProfileLong(kSection, key, fallback));
}

// The height is in pixels, so callers can pass the row height less a margin and the text fits its
// row. The hint guides Qt to a similar font when the family is not installed.
QFont ItalicFont(const char* family, int height, QFont::StyleHint hint)
{
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(hint);
    font.setPixelSize(height);
    font.setItalic(true);
    font.setWeight(QFont::Normal);
    return font;
}

// The list of source lines, drawn by its window.
class TSourceWidget : public QWidget {
public:
    TSourceWidget(CSourceWindow* owner, QWidget* parent) : QWidget(parent), fOwner(owner)
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        CDC dc(&painter);
        const int height = fOwner->GetItemHeight();
        // An empty list still counts as one row, so that DrawItem is called once and can draw its
        // placeholder text. Otherwise painting stops at the first row starting below the widget:
        // with 20-pixel rows in 50 pixels, rows 0, 1 and 2 are drawn.
        const long rows = fOwner->GetListedCount() == 0 ? 1 : fOwner->GetListedCount() - fOwner->GetTopIndex();
        for (long row = 0; row < rows && row * height < this->height(); ++row) {
            RECT rect{0, static_cast<LONG>(row * height), width(), static_cast<LONG>((row + 1) * height)};
            fOwner->DrawItem(&dc, static_cast<int>(fOwner->GetTopIndex() + row), rect);
        }
    }
    void wheelEvent(QWheelEvent* event) override { fOwner->ScrollBy(event->angleDelta().y() > 0 ? -3 : 3); }
    void mouseDoubleClickEvent(QMouseEvent*) override { fOwner->OnDoubleClick(); }

private:
    CSourceWindow* fOwner;
};

} // namespace

// --- CLogger ------------------------------------------------------------------------------------------------

CLogger::~CLogger()
{
    // The view is detached from the document before it is deleted, and the document is closed
    // last, so the document never holds a deleted view. The document has no delete here because
    // Initialize sets m_bAutoDelete.
    fOneLine.DestroyWindow();
    if (fView) {
        if (fDocument)
            fDocument->RemoveView(fView);
        if (fView->GetSafeHwnd())
            fView->DestroyWindow();
        delete fView;
    }
    if (fDocument) {
        fDocument->OnCloseDocument();
    }
}

// Makes the document and the view but no windows, so lines can be logged before CreateLogWindow
// runs. The state is only stored here; CreateLogWindow applies it.
BOOL CLogger::Initialize(etLoggerDisplayState state, int maximumLines)
{
    // At least one line must be allowed: with a limit of 0, WriteLine would try to delete a line
    // from an empty document.
    fMaximumLines = std::max(1, maximumLines);
    fDocument = new CWKLocalDoc;
    fDocument->m_bAutoDelete = TRUE;
    fDocument->SetTemporary();
    fDocument->OnNewDocument(nullptr, FALSE);
    fDocument->SetTitle("$logger$");
    fView = new CTarnvaleView(true);
    fState = state;
    return TRUE;
}

BOOL CLogger::CreateLogWindow(CWnd* parent, const RECT* rect)
{
    const RECT area = rect ? *rect : RECT{};
    // Both log windows share one place, and SetDisplayState shows at most one of them. With a top
    // of 40 and a button height of 18, the one-line window runs from 38 to 60.
    RECT line{area.left, area.top - 2, area.right, area.top - 2 + CaptionButtonHeight() + 4};
    fOneLine.Create("", WS_CHILD, line, parent, 0xFFFF);
    if (fView && fDocument) {
        fDocument->AddView(fView);
        fView->Create(nullptr, "", WS_CHILD | WS_BORDER, area, parent, 0xFFFF);
        fView->OnInitialUpdate();
        // Both windows are created without WS_VISIBLE, so this call is what brings up the right
        // one.
        const etLoggerDisplayState state = fState;
        SetDisplayState(state);
    }
    // Lines may have been written before the window existed; the newest of them is shown now.
    if (const long count = GetLineCount())
        fOneLine.SetText(GetLine(count - 1));
    return TRUE;
}

// Until the one-line window exists, the call returns without storing the state. Callers must
// therefore set the state again after CreateLogWindow.
void CLogger::SetDisplayState(etLoggerDisplayState state)
{
    if (!fOneLine.GetSafeHwnd())
        return;
    fOneLine.ShowWindow(state == kLoggerOneLine ? SW_SHOW : SW_HIDE);
    if (fView && fView->GetSafeHwnd())
        fView->ShowWindow(state == kLoggerFull ? SW_SHOW : SW_HIDE);
    fState = state;
    if (state == kLoggerFull)
        FollowLastLine();
}

void CLogger::FollowLastLine()
{
    QWidget* widget = fView ? fView->GetWidget() : nullptr;
    if (!widget || !fDocument)
        return;
    const long last = fDocument->GetLineCount() - 1;
    // A line height of zero cannot be divided by, so the view's own line count is used instead.
    // Either way at least one row is assumed.
    const long rows = fView->fLineHeight > 0 ? std::max<long>(1, (widget->height() - fView->fTextTop) / fView->fLineHeight)
                                             : std::max<long>(1, fView->fScreenLineCount);
    if (last >= fView->fCurrentStartingLine + rows)
        fView->fCurrentStartingLine = last - rows + 1;
    widget->update();
}

CWnd* CLogger::GetViewWindow() const { return fView; }

long CLogger::GetLineCount() const
{
    return fDocument ? fDocument->GetLineCount() : 0;
}

CString CLogger::GetLine(long line) const
{
    const TCoreRorudLine* text = fDocument ? fDocument->GetLineReference(line) : nullptr;
    return text ? CString(text->GetBytes(), text->GetLength()) : CString();
}

void CLogger::WriteLine(const CString* text)
{
    if (!fDocument || !text)
        return;
    long count = fDocument->GetLineCount();
    if (count >= fMaximumLines) {
        fDocument->DeleteRange(0, 0, 1, 0, kSendToServer, kUpdateDisplay);
        count = fDocument->GetLineCount();
    }
    // The stored line is cut to the document's text width, while the one-line window below gets
    // the whole text.
    const long length = std::min<long>(text->GetLength(), std::max<long>(0, fDocument->GetTextWidth()));
    fDocument->InsertLineAfter(count - 1, text->GetString(), length);
    // This also runs in the full state, so a later switch to the one-line window already shows the
    // newest text.
    if (fState != kLoggerHidden && fOneLine.GetSafeHwnd())
        fOneLine.SetText(*text);
    if (fState == kLoggerFull)
        FollowLastLine();
}

void CLogger::Clear()
{
    if (!fDocument)
        return;
    const long count = fDocument->GetLineCount();
    if (count > 0)
        fDocument->DeleteRange(0, 0, count, 0, kSendToServer, kUpdateDisplay);
    if (fState != kLoggerHidden) {
        if (fOneLine.GetSafeHwnd())
            fOneLine.SetText("");
        // The starting line and the selection could still refer to deleted lines, so both are
        // reset.
        if (fView) {
            fView->fCurrentStartingLine = 0;
            CSelectionDescriptor empty;
            fDocument->SetSelectionTo(empty, fView);
        }
    }
}

// Joins the lines with a newline after each, the last included, and hands them over as Latin-1. An
// empty log leaves the clipboard as it was.
void CLogger::Copy()
{
    if (!fDocument || fDocument->GetLineCount() == 0)
        return;
    CString all;
    for (long line = 0; line < fDocument->GetLineCount(); ++line)
        all += GetLine(line) + "\n";
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromLatin1(all.GetString(), all.GetLength()));
}

// The width is held to at least 48 and the full view's height to at least 40. The one-line window
// takes only the width and keeps the height it was created with.
void CLogger::Resize(SIZE size)
{
    const int width = std::max<int>(48, size.cx);
    if (fView && fView->GetWidget()) {
        fView->GetWidget()->resize(width, std::max<int>(size.cy, 40));
        fView->GetWidget()->repaint();
    }
    if (QWidget* line = fOneLine.GetWidget()) {
        line->resize(width, line->height());
        line->repaint();
    }
}

// Gives the rectangle relative to the parent, not the screen, because it comes from a child
// widget's geometry. Outside the one-line state the full view is measured, even when hidden; with
// no widget the result is empty.
void CLogger::GetWindowRect(RECT* rect) const
{
    QWidget* widget = fState == kLoggerOneLine ? fOneLine.GetWidget() : (fView ? fView->GetWidget() : nullptr);
    if (!rect)
        return;
    *rect = RECT{};
    if (widget) {
        const QRect g = widget->geometry();
        *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }
}

// Moves the rectangle to the origin, so {22, 40, 300, 120} becomes {0, 0, 278, 80}. The right and
// bottom must be reduced before the left and top are cleared.
void CLogger::GetClientRect(RECT* rect) const
{
    GetWindowRect(rect);
    if (rect) {
        rect->right -= rect->left;
        rect->bottom -= rect->top;
        rect->left = rect->top = 0;
    }
}

// --- CSourceWindow --------------------------------------------------------------------------------------------

BOOL CSourceWindow::Create(CScriptControlPanel* panel, const RECT& rect)
{
    fPanel = panel;
    // Without WS_VISIBLE the source view starts hidden, which matches the panel until
    // DisplayFullSource shows it.
    return CWnd::Create(nullptr, "", WS_CHILD | WS_BORDER, rect, panel, IDC_SCP_SOURCE);
}

QWidget* CSourceWindow::CreateWidget(QWidget* parentWidget, DWORD)
{
    return new TSourceWidget(this, parentWidget);
}

void CSourceWindow::Redraw()
{
    if (QWidget* widget = GetWidget())
        widget->repaint();
}

void CSourceWindow::ScrollBy(int rows)
{
    // The last line may be scrolled up to the top row but no further. With nothing listed, both
    // limits are 0.
    fTopIndex = std::clamp<long>(fTopIndex + rows, 0, std::max<long>(0, GetListedCount() - 1));
    Redraw();
}

void CSourceWindow::MeasureItem(int& width, int& height) const
{
    width = GetWidget() ? GetWidget()->width() : 0;
    height = fItemHeight;
}

void CSourceWindow::SetScriptAndLine(CScript* script, long line)
{
    // The source is followed only while the script is paused. If no script is running, a redraw is
    // still needed, because DrawItem leaves out the marker in that case.
    if (!GetEditorApp().IsScriptPaused()) {
        if (!gScriptManager || !gScriptManager->Running())
            Redraw();
        return;
    }
    // A script deleted since it was shown (its document recompiled or closed, or the Scripts
    // dialog removed it) counts as another one, even when a new script took its address.
    const bool changed = script != fScript || (fScript && fScriptLife.expired());
    if (changed) {
        // The count doubles as the index of the next line to fetch, so it must start at 0; the
        // loop ends at the first line the script cannot supply.
        fListedCount = 0;
        fTopIndex = 0;
        if (script && script->GetSourceLineCount() > 0) {
            TDynString text;
            while (script->GetSourceLine(fListedCount, text))
                ++fListedCount;
        }
        fScript = script;
        fScriptLife = script ? script->LifeToken() : std::weak_ptr<const int>();
    }
    if (GetWidget())
        fVisible = std::max<long>(1, GetWidget()->height() / fItemHeight);
    // Lines from the first on are brought into view (line 0 and 1 included).
    if (!changed && line >= 0 && (line < fTopIndex || line > fTopIndex + fVisible - 2))
        fTopIndex = std::max<long>(0, line - fVisible / 2);
    else if (changed && line >= fVisible - 1)
        fTopIndex = std::max<long>(0, line - fVisible / 2);
    const long previous = fCurrentLine;
    fCurrentLine = line;
    if (changed || line != previous)
        Redraw();
}

void CSourceWindow::DrawItem(CDC* dc, int item, const RECT& rect)
{
    QPainter* painter = dc ? dc->GetPainter() : nullptr;
    if (!painter)
        return;
    CScript* script = GetScript();
    if (GetListedCount() == 0 || !script) {
        CString text;
        text.LoadString(400);
        painter->setFont(ItalicFont("Arial", fItemHeight - 4, QFont::SansSerif));
        painter->setPen(Qt::black);
        painter->drawText(QRect(rect.left + 20, rect.top, rect.right - rect.left - 20, rect.bottom - rect.top),
                          Qt::AlignVCenter | Qt::AlignLeft, QString::fromLatin1(text.GetString(), text.GetLength()));
        return;
    }
    const char* text = nullptr;
    int length = 0;
    // A row past the script's end is left blank.
    if (!script->GetSourceLine(item, &text, &length))
        return;
    QFont font = ItalicFont("Lucida Console", fItemHeight - 4, QFont::TypeWriter);
    painter->setFont(font);
    painter->setPen(Qt::black);
    // Tabs expand to stops of eight average characters, measured from the text's origin.
    QString line;
    // For "ab", a tab and "c", two characters are already in the line, so the tab adds six spaces
    // and "c" lands in column 8. A tab that already stands on a stop adds a full eight.
    const int tab = 8;
    // Going through unsigned char turns bytes above 127 into Latin-1 characters instead of
    // negative values.
    for (int i = 0; i < length; ++i) {
        if (text[i] == '\t')
            line += QString(tab - line.size() % tab, QChar(' '));
        else
            line += QChar(static_cast<unsigned char>(text[i]));
    }
    painter->drawText(QRect(rect.left + 20, rect.top, rect.right - rect.left - 20, rect.bottom - rect.top),
                      Qt::AlignVCenter | Qt::AlignLeft, line);
    // The marker goes in the 20 pixels the text leaves free at the left, centred in the row, and
    // only while a script runs.
    if (item == fCurrentLine && gScriptManager && gScriptManager->Running()) {
        CBitmap marker;
        if (marker.LoadBitmap(234) && marker.GetImage()) {
            const QImage& image = *marker.GetImage();
            painter->drawImage(8, rect.top + (fItemHeight - image.height()) / 2, image);
        }
    }
}

// --- CScriptControlPanel -------------------------------------------------------------------------------------

CScriptControlPanel::CScriptControlPanel(CScriptManager* manager) : CDialog(&kScriptControl, nullptr), fManager(manager)
{
    // The log takes lines from here on, before the panel has a window, and keeps the newest 500.
    fLog.Initialize(kLoggerHidden, 500);
}

CScriptControlPanel::~CScriptControlPanel()
{
    // The window is destroyed while this object is still a complete panel, so its own OnDestroy
    // can run and save the placement. By the time the base destructor ran, the members it reads
    // would be gone.
    if (GetSafeHwnd())
        DestroyWindow();
}

BOOL CScriptControlPanel::Create(const RECT&)
{
    if (!CreateDialogWindow())
        return FALSE;
    if (QWidget* widget = GetWidget()) {
        const SIZE minimum = MinimumSize();
        widget->setMinimumSize(static_cast<int>(minimum.cx), static_cast<int>(minimum.cy));
        widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        widget->setWindowFlag(Qt::Tool, true);
    }
    // The controls must exist before RestoreWindowState is called, since the log ignores a display
    // state until its window is there.
    CreateControls();
    ShowWindow(SW_HIDE);
    return TRUE;
}

SIZE CScriptControlPanel::MinimumSize() const
{
    // Room for the log at its own smallest beside the triangle, and for the buttons above it.
    const SIZE log = fLog.CalculateMinSize();
    // The fourth button ends at 122, and the 16-pixel right margin makes 138. The 48 is the log's
    // top of 40 plus 8 below it.
    return SIZE{std::max<LONG>(log.cx + 60, 138), log.cy + 48};
}

void CScriptControlPanel::CreateControls()
{
    const int cw = GetWidget() ? GetWidget()->width() : 480;
    // The rows here, the buttons and the ids below share one index, so they must stay in the same
    // order.
    const UINT bitmaps[4][3] = {{191, 192, 223}, {193, 194, 222}, {198, 199, 220}, {195, 196, 221}};
    CBitmapButton* buttons[4] = {&fStart, &fPause, &fStop, &fStep};
    const int ids[4] = {IDC_SCP_START, IDC_SCP_PAUSE, IDC_SCP_STOP, IDC_SCP_STEP};
    for (int i = 0; i < 4; ++i) {
        // Each button is 24 pixels square and 30 from the last, so they start at 8, 38, 68 and 98.
        const RECT rect{8 + 30 * i, 8, 32 + 30 * i, 32};
        buttons[i]->Create(kPanelChild | BS_OWNERDRAW, rect, this, ids[i]);
        buttons[i]->LoadBitmaps(bitmaps[i][0], bitmaps[i][1], bitmaps[i][2]);
    }
    RECT logRect{22, 40, cw - 16, 40 + fLogHeight};
    fLog.CreateLogWindow(this, &logRect);
    fLog.SetDisplayState(fLogDisplayState);
    fLogTriangle.Create(RECT{8, 42, 18, 52}, WS_VISIBLE, this, IDC_SCP_LOG_TRIANGLE);
    // These offsets follow RethinkLayout for a one-line log. Its height of c + 4 gives y = c + 44,
    // so the label is at y + 8 = c + 52 and the source at y + 36 = c + 80.
    const int c = CaptionButtonHeight();
    fLabel.Create("", kPanelChild, RECT{22, c + 52, cw - 16, c + 72}, this, IDC_SCP_LABEL);
    fSourceTriangle.Create(RECT{8, c + 55, 18, c + 65}, WS_VISIBLE, this, IDC_SCP_SOURCE_TRIANGLE);
    fSource.Create(this, RECT{22, c + 80, cw - 16, c + 240});
}

CWnd* CScriptControlPanel::GetControl(int id)
{
    switch (id) {
    case IDC_SCP_START: return &fStart;
    case IDC_SCP_PAUSE: return &fPause;
    case IDC_SCP_STOP: return &fStop;
    case IDC_SCP_STEP: return &fStep;
    case IDC_SCP_LOG_TRIANGLE: return &fLogTriangle;
    case IDC_SCP_SOURCE_TRIANGLE: return &fSourceTriangle;
    case IDC_SCP_SOURCE: return &fSource;
    case IDC_SCP_LABEL: return &fLabel;
    default: return nullptr;
    }
}

// Sends the same WM_COMMAND as a real click, so both take one path. An unknown id or a disabled
// control does nothing.
void CScriptControlPanel::ClickControl(int id)
{
    if (CWnd* control = GetControl(id); control && control->IsWindowEnabled())
        SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED), 0);
}

BOOL CScriptControlPanel::OnControlNotify(UINT id, UINT code)
{
    if (code != BN_CLICKED)
        return FALSE;
    CEditorApp& app = GetEditorApp();
    switch (id) {
    // Start and Step differ only in the single-step flag, which is set before KickTheChock so that
    // it already holds when the script begins or resumes.
    case IDC_SCP_START:
        app.SetSingleStepFlag(FALSE);
        KickTheChock();
        return TRUE;
    case IDC_SCP_STEP:
        app.SetSingleStepFlag(TRUE);
        KickTheChock();
        return TRUE;
    case IDC_SCP_PAUSE:
        app.SetPauseFlag(TRUE);
        return TRUE;
    case IDC_SCP_STOP:
        app.AbortScript();
        return TRUE;
    case IDC_SCP_LOG_TRIANGLE:
        // Any state other than full goes to full, so a hidden log opens too. The two windows
        // differ in height, hence the new layout afterwards.
        fLogDisplayState = fLog.GetDisplayState() == kLoggerFull ? kLoggerOneLine : kLoggerFull;
        fLog.SetDisplayState(fLogDisplayState);
        fLogTriangle.SetDisclosure(fLogDisplayState != kLoggerOneLine);
        RethinkLayout(true);
        return TRUE;
    case IDC_SCP_SOURCE_TRIANGLE:
        if (fSourceShown)
            RemoveFullSource();
        else
            DisplayFullSource();
        return TRUE;
    default:
        return FALSE;
    }
}

// A running script is only released from its pause. Otherwise the active document is run as a
// script, provided it allows commands and has at least one line; typing in progress is ended
// before the command is posted.
void CScriptControlPanel::KickTheChock()
{
    CEditorApp& app = GetEditorApp();
    if (fManager && fManager->Running()) {
        app.SetPauseFlag(FALSE);
        return;
    }
    CTarnvaleDoc* document = app.GetActiveDocument();
    if (document && document->CommandsAllowed() && document->GetLineCount() > 0) {
        document->EndTyping();
        app.PostCommand(new TEditorRunDocBasedScriptCommand(document, 1));
    }
}

void CScriptControlPanel::UpdateUI()
{
    if (!GetSafeHwnd())
        return;
    CEditorApp& app = GetEditorApp();
    const bool running = fManager && fManager->Running();
    fStop.EnableWindow(running);
    fPause.EnableWindow(running && !app.IsScriptPaused());
    fStart.EnableWindow(running || app.GetActiveDocument() != nullptr);
    fStep.EnableWindow(TRUE);
    // fPriorRunState is 1 while a script runs and 2 once its end has been noticed. The source is
    // thus redrawn just once after a run, which removes the marker.
    if (fPriorRunState == 1 && !running) {
        fPriorRunState = 2;
        fSource.Redraw();
    } else if (running) {
        fPriorRunState = 1;
    }
}

void CScriptControlPanel::SetScriptAndLine(CScript* script, long line)
{
    fSource.SetScriptAndLine(script, line);
    const CString name = script ? script->GetName() : "";
    // A negative line leaves the label alone. Comparing names avoids setting the same text at each
    // step.
    if (line >= 0 && name != fOldScriptName) {
        fLabel.SetText(name);
        fOldScriptName = name;
    }
}

// Stacks the label, triangle and source below the log and returns the height needed, or 0 without
// a window. A log 22 high gives y = 62 and a height of 98; a shown source 160 high brings that to
// 98 + 160 + 8 = 266.
int CScriptControlPanel::RethinkLayout(bool resize)
{
    QWidget* widget = GetWidget();
    if (!widget)
        return 0;
    RECT log;
    fLog.GetWindowRect(&log);
    const int y = 40 + (log.bottom - log.top);
    if (QWidget* label = fLabel.GetWidget())
        label->move(22, y + 8);
    if (QWidget* source = fSource.GetWidget())
        source->move(22, y + 36);
    if (QWidget* triangle = fSourceTriangle.GetWidget())
        triangle->move(8, y + 10);
    int height = y + 36;
    if (fSourceShown && fSource.GetWidget())
        height += fSource.GetWidget()->height() + 8;
    if (height != widget->height()) {
        if (resize)
            widget->resize(widget->width(), height);
        else
            widget->update();
    }
    return height;
}

void CScriptControlPanel::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    // A size message can arrive before CreateControls has made the label, and then there is
    // nothing to arrange.
    if (!fLabel.GetWidget())
        return;
    // This is RethinkLayout's sum in reverse. With a 20-pixel label, no source and cy = 200, the
    // log gets 124; then y is 164 and the needed height is 200 again.
    int space = cy - 56 - fLabel.GetWidget()->height();
    if (fSourceShown && fSource.GetWidget())
        space -= fSource.GetWidget()->height() + 8;
    // The 38 is the left margin of 22 plus the right margin of 16.
    fLog.Resize(SIZE{cx - 38, space});
    fSource.GetWidget()->resize(cx - 38, fSource.GetWidget()->height());
    fLabel.GetWidget()->resize(cx - 38, fLabel.GetWidget()->height());
    // Passing false keeps the layout from resizing the window inside its own size handler.
    RethinkLayout(false);
}

void CScriptControlPanel::DisplayFullSource()
{
    if (fSourceShown)
        return;
    // The flag must change before RethinkLayout, which reads it to decide whether the source's
    // height counts.
    fSourceShown = true;
    fSourceTriangle.SetDisclosure(TRUE);
    fSource.ShowWindow(SW_SHOW);
    RethinkLayout(true);
}

void CScriptControlPanel::RemoveFullSource()
{
    if (!fSourceShown)
        return;
    fSourceShown = false;
    fSourceTriangle.SetDisclosure(FALSE);
    fSource.ShowWindow(SW_HIDE);
    RethinkLayout(true);
}

void CScriptControlPanel::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    if (show && !fShownOnce) {
        fShownOnce = true;
        RethinkLayout(true);
    }
}

BOOL CScriptControlPanel::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Handled here so that closing hides the panel and keeps its log, instead of taking the
    // default path.
    if (message == WM_CLOSE) {
        OnClose();
        *result = 0;
        return TRUE;
    }
    return CDialog::OnMessage(message, wParam, lParam, result);
}

void CScriptControlPanel::OnCancel()
{
    // Esc hides the panel as closing does.
    OnClose();
}

void CScriptControlPanel::OnClose()
{
    SaveWindowPlacement();
    if (fManager)
        fManager->HideControlPanel();
    else
        ShowWindow(SW_HIDE);
}

void CScriptControlPanel::OnDestroy()
{
    // Saved before the base class runs, while the widget can still be measured.
    SaveWindowPlacement();
    CDialog::OnDestroy();
}

void CScriptControlPanel::SaveWindowPlacement()
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    CEditorApp& app = GetEditorApp();
    const QRect g = widget->geometry();
    // The screen size is stored with the position so that a later start on another screen can
    // scale it.
    const QSize screen = ScreenSize();
    app.WriteProfileLong(kSection, "left", g.left());
    app.WriteProfileLong(kSection, "top", g.top());
    app.WriteProfileLong(kSection, "right", g.left() + g.width());
    app.WriteProfileLong(kSection, "bottom", g.top() + g.height());
    app.WriteProfileLong(kSection, "lastx", screen.width());
    app.WriteProfileLong(kSection, "lasty", screen.height());
    // A hidden panel is never recorded as such; only maximized or normal is written.
    app.WriteProfileLong(kSection, "show", widget->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    app.WriteProfileLong(kSection, "logger", fLog.GetDisplayState());
    app.WriteProfileLong(kSection, "srcwin", fSourceShown ? 1 : 0);
}

void CScriptControlPanel::AdjustScreenSize(RECT& rect)
{
    const long lastx = Profile("lastx", 600), lasty = Profile("lasty", 400);
    if (lastx <= 0 || lasty <= 0)
        return;
    const QSize screen = ScreenSize();
    // Scaling works in whole tenths. From a width of 1280 to 1920 the factor is 15, so a left edge
    // of 100 becomes 150; from 1024 to 1366 it is cut to 13.
    const long horizontal = screen.width() * 10 / lastx, vertical = screen.height() * 10 / lasty;
    rect.left = rect.left * horizontal / 10;
    rect.right = rect.right * horizontal / 10;
    rect.top = rect.top * vertical / 10;
    rect.bottom = rect.bottom * vertical / 10;
}

BOOL CScriptControlPanel::RestoreWindowState()
{
    QWidget* widget = GetWidget();
    if (!widget)
        return FALSE;
    // The -1 fallback marks a value that was never saved, which the check further down turns into
    // a FALSE return. The log and source states are applied before that check, so they take effect
    // either way.
    RECT rect{Profile("left", -1), Profile("top", -1), Profile("right", -1), Profile("bottom", -1)};
    const long lastx = Profile("lastx", 600), lasty = Profile("lasty", 400), show = Profile("show", -1);
    const long logger = Profile("logger", kLoggerOneLine);
    // Any stored value other than hidden or full is read as one-line.
    fLogDisplayState = logger == kLoggerHidden || logger == kLoggerFull ? static_cast<etLoggerDisplayState>(logger)
                                                                        : kLoggerOneLine;
    fLog.SetDisplayState(fLogDisplayState);
    fLogTriangle.SetDisclosure(fLogDisplayState != kLoggerOneLine);
    if (Profile("srcwin", 0) != 0)
        DisplayFullSource();
    else
        RemoveFullSource();
    if (rect.left < 0 || rect.top < 0 || rect.right < 0 || rect.bottom < 0 || show < 0)
        return FALSE;
    const QSize screen = ScreenSize();
    if (lastx > 0 && lasty > 0 && (lastx != screen.width() || lasty != screen.height()))
        AdjustScreenSize(rect);
    const SIZE minimum = MinimumSize();
    widget->setGeometry(rect.left, rect.top, std::max<LONG>(minimum.cx, rect.right - rect.left),
                        std::max<LONG>(minimum.cy, rect.bottom - rect.top));
    ShowWindow(show == SW_HIDE ? SW_SHOW : static_cast<int>(show));
    RethinkLayout(true);
    // Saving at once pairs the adjusted position with the current screen size, so the next start
    // does not scale it a second time.
    SaveWindowPlacement();
    return TRUE;
}

void CScriptControlPanel::WriteLog(const CString& text)
{
    fLog.WriteLine(&text);
}

void CScriptControlPanel::WriteLog(const char* text, int length)
{
    // Null text or a negative length logs an empty line.
    const CString line(text ? text : "", text ? std::max(0, length) : 0);
    fLog.WriteLine(&line);
}

void CScriptControlPanel::ClearLog()
{
    fLog.Clear();
}
