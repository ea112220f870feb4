/*
 * Shows the colour, file, font and folder dialogs. Each call copies its starting value into a
 * local, fills a TModalRequest with a pointer to that local and a run function that shows the Qt
 * dialog, and passes it to RunModal. Whoever answers writes the choice through the pointer, and it
 * reaches the caller's data only after IDOK, so a cancel leaves the old value. The file dialog
 * also publishes its extra answers in file-wide variables while it is being asked. The requests
 * point at locals, so they are valid only during the call.
 */
#include "platform/ui/commdlg.h"

#include "platform/ui/cwnd.h"

#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QStringList>
#include <QWidget>

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : fParent(parent)
{
    // Keeps the three colour bytes, red lowest, and drops the top one: 0x12FF8040 becomes
    // 0x00FF8040, which is red 0x40, green 0x80, blue 0xFF.
    m_cc.rgbResult = initial & 0x00FFFFFF;
    m_cc.Flags = flags;
}

int CColorDialog::DoModal()
{
    COLORREF color = m_cc.rgbResult;
    TModalRequest request;
    request.kind = TModalRequest::ColorDialog;
    request.text = "Color";
    request.caption = "Color";
    request.type = MB_OKCANCEL;
    request.color = &color;
    // May be null; otherwise it must point to 16 colours, which are both read and written.
    COLORREF* custom = m_cc.lpCustColors;
    QWidget* parentWidget = fParent ? fParent->GetWidget() : CWnd::OwnerOfTopLevel(nullptr);
    request.run = [&color, custom, parentWidget] {
        QColorDialog dialog(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF), parentWidget);
        // Qt keeps one custom colour list for the whole program, so the caller's colours are
        // loaded into it before the dialog shows. The loop stops at the smaller of 16 and Qt's own
        // count.
        if (custom)
            for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i)
                QColorDialog::setCustomColor(i, QColor(custom[i] & 0xFF, (custom[i] >> 8) & 0xFF, (custom[i] >> 16) & 0xFF));
        if (dialog.exec() != QDialog::Accepted)
            return IDCANCEL;
        const QColor chosen = dialog.selectedColor();
        // Packs the channels back with red lowest: red 255, green 128, blue 0 gives 0x000080FF.
        color = COLORREF(chosen.red()) | (COLORREF(chosen.green()) << 8) | (COLORREF(chosen.blue()) << 16);
        // Reached only after OK, so custom colours edited in a cancelled dialog do not get into
        // the caller's array.
        if (custom)
            for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) {
                const QColor c = QColorDialog::customColor(i);
                custom[i] = COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
            }
        return IDOK;
    };
    const int answer = RunModal(request);
    if (answer == IDOK)
        m_cc.rgbResult = color & 0x00FFFFFF;
    return answer;
}

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExtension, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : fOpen(openFileDialog), fDefaultExtension(defaultExtension ? defaultExtension : ""),
      fPath(fileName ? fileName : ""), fFlags(flags), fFilter(filter ? filter : ""), fParent(parent)
{
}

// For "/tmp/a.txt" the last slash is at 4 and the name starts at 5. Without a slash the whole path
// is the name.
CString CFileDialog::GetFileName() const
{
    const int slash = fPath.ReverseFind('/');
    return slash < 0 ? fPath : fPath.Mid(slash + 1);
}

CString CFileDialog::GetFileExt() const
{
    // Searches the name and not the path, so a dot in a folder does not count: "/tmp/v1.2/notes"
    // has no extension, and "a.tar.gz" has "gz".
    const CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

namespace {

DWORD gLastFileDialogError = 0;
// The file dialog being asked now (file dialogs do not nest).
const TModalRequest* gAskedRequest = nullptr;
// Holds pointers to locals of the running DoModal, so it means something only while gAskedRequest
// is set.
TFileDialogExtras gAskedExtras;

} // namespace

DWORD CommDlgExtendedError()
{
    return gLastFileDialogError;
}

const TFileDialogExtras* FileDialogExtrasOf(const TModalRequest& request)
{
    // Compares addresses, not contents: a copy of the request gets null, and so does the request
    // itself once its dialog has been answered.
    return &request == gAskedRequest ? &gAskedExtras : nullptr;
}

int CFileDialog::DoModal()
{
    // Reset at the start, so an earlier failure does not show through after an OK or a plain
    // Cancel.
    gLastFileDialogError = 0;
    CString path = fPath;
    std::vector<CString> chosen;
    DWORD error = 0;
    // Multiple selection counts only when opening; a save dialog ignores the flag.
    const bool several = fOpen && (fFlags & OFN_ALLOWMULTISELECT) != 0;
    TModalRequest request;
    request.kind = TModalRequest::FileDialog;
    request.caption = fOpen ? "Open" : "Save As";
    request.text = request.caption;
    request.type = fOpen ? 0 : 1;
    request.path = &path;
    QWidget* parentWidget = fParent ? fParent->GetWidget() : CWnd::OwnerOfTopLevel(nullptr);
    const bool open = fOpen != 0;
    const bool askOverwrite = (fFlags & OFN_OVERWRITEPROMPT) != 0;
    // The read-only box of an open dialog.
    const bool offerReadOnly = open && (fFlags & OFN_HIDEREADONLY) == 0;
    // Taken from the flag even when no box is offered; it then passes through unchanged and the
    // flag keeps its value.
    BOOL readOnly = (fFlags & OFN_READONLY) != 0 ? TRUE : FALSE;
    const CString caption = request.caption;
    // "Text files|*.txt;*.text|" pairs become Qt's "Text files (*.txt *.text)" filters.
    QStringList filters;
    {
        const QStringList parts = QString::fromLatin1(fFilter.GetString(), fFilter.GetLength()).split('|');
        // "Text|*.txt;*.text||" splits into "Text", "*.txt;*.text" and two empty parts. The first
        // pair becomes "Text (*.txt *.text)" and the empty pair is skipped; a last part without a
        // partner is never read.
        for (int i = 0; i + 1 < parts.size(); i += 2)
            if (!parts[i].isEmpty())
                filters << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    }
    request.run = [&path, &chosen, &readOnly, parentWidget, open, several, askOverwrite, offerReadOnly, caption, filters] {
        QFileDialog dialog(parentWidget, QString::fromLatin1(caption.GetString()));
        dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        QCheckBox* readOnlyBox = nullptr;
        if (offerReadOnly) {
            // The box goes under the dialog's own controls, which only Qt's own dialog has.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            // If the layout is not a grid the box is left out and readOnly keeps its starting
            // value.
            if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
                readOnlyBox = new QCheckBox(QStringLiteral("Open as &read-only"), &dialog);
                readOnlyBox->setChecked(readOnly != FALSE);
                // Placed in a new row below the last one, across all columns.
                grid->addWidget(readOnlyBox, grid->rowCount(), 0, 1, grid->columnCount());
            }
        }
        // Opening accepts only existing files, while saving must allow a name that does not exist
        // yet.
        dialog.setFileMode(several ? QFileDialog::ExistingFiles : open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        if (!askOverwrite)
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        if (!path.IsEmpty())
            dialog.selectFile(QString::fromLocal8Bit(path.GetString(), path.GetLength()));
        // The check for an empty selection also guards chosen.front() below.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return IDCANCEL;
        if (readOnlyBox)
            readOnly = readOnlyBox->isChecked() ? TRUE : FALSE;
        chosen.clear();
        for (const QString& file : dialog.selectedFiles())
            chosen.emplace_back(file.toLocal8Bit().constData());
        path = chosen.front();
        return IDOK;
    };
    // The previous pair is put back after RunModal, so the file-wide variables do not keep
    // pointing at this call's locals.
    const TModalRequest* outerRequest = gAskedRequest;
    const TFileDialogExtras outerExtras = gAskedExtras;
    gAskedRequest = &request;
    // A null member tells the responder that the answer does not apply to this dialog.
    gAskedExtras = TFileDialogExtras{several ? &chosen : nullptr, &error, offerReadOnly ? &readOnly : nullptr};
    const int answer = RunModal(request);
    gAskedRequest = outerRequest;
    gAskedExtras = outerExtras;
    if (answer != IDOK) {
        // An error number counts only with an answer other than IDOK; each such answer is returned
        // as IDCANCEL.
        gLastFileDialogError = error;
        return IDCANCEL;
    }
    // A responder may fill in just the path, even with multiple selection; the path then becomes a
    // list of one.
    if (!several || chosen.empty())
        chosen.assign(1, path);
    // An OK that leaves no usable name is treated as a cancel, before any member changes.
    std::erase_if(chosen, [](const CString& name) { return name.IsEmpty(); });
    if (chosen.empty())
        return IDCANCEL;
    fPaths = chosen;
    fPath = fPaths.front();
    // Writes the box back into the flags, where GetReadOnlyPref reads it and a second DoModal
    // takes its starting tick.
    if (readOnly)
        fFlags |= OFN_READONLY;
    else
        fFlags &= ~OFN_READONLY;
    // Runs after fPath is set, because GetFileExt reads it. With "txt" as default, "/tmp/report"
    // becomes "/tmp/report.txt" in both the path and the list.
    if (!fOpen && !fDefaultExtension.IsEmpty() && GetFileExt().IsEmpty()) {
        fPath += "." + fDefaultExtension;
        fPaths.front() = fPath;
    }
    return IDOK;
}

// --- Font dialog and folder browser -------------------------------------------------------------

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>

#include <cstring>
#include <limits>

CFontDialog::CFontDialog(const LOGFONT* initial, DWORD flags, CWnd* parent) : fFlags(flags), fParent(parent)
{
    if (initial)
        m_lf = *initial;
}

int CFontDialog::DoModal()
{
    LOGFONT font = m_lf;
    // Without the flag, the font given to the constructor is ignored and the dialog starts from an
    // empty description.
    if (!(fFlags & CF_INITTOLOGFONTSTRUCT))
        font = LOGFONT{};
    TModalRequest request;
    request.kind = TModalRequest::FontDialog;
    request.caption = "Font";
    request.text = request.caption;
    request.type = fFlags;
    request.font = &font;
    QWidget* parentWidget = fParent ? fParent->GetWidget() : CWnd::OwnerOfTopLevel(nullptr);
    const DWORD flags = fFlags;
    request.run = [&font, flags, parentWidget] {
        QFont start(QString::fromLatin1(font.lfFaceName));
        // The sign of the height is dropped, so -13 and 13 both start at 13 pixels; 0 leaves Qt's
        // default size.
        if (font.lfHeight != 0)
            start.setPixelSize(std::abs(static_cast<int>(font.lfHeight)));
        // The dialog selects a style by name; without one it may land on a slanted style of a family
        // whose upright style is not called "Normal" (e.g. "Book"). Name the family's own style that
        // matches the font's slant and weight.
        const bool italic = font.lfItalic != 0;
        // Splits the weights in two: 500 looks for a regular style, 600 and up for a bold one.
        const bool bold = font.lfWeight >= 600;
        start.setItalic(italic);
        start.setBold(bold);
        QString bestStyle;
        int bestScore = std::numeric_limits<int>::min();
        for (const QString& style : QFontDatabase::styles(start.family())) {
            // An oblique style is slanted too, though the database does not call it italic.
            const QFont face = QFontDatabase::font(start.family(), style, 12);
            const bool slanted = face.style() != QFont::StyleNormal;
            // Slant outweighs weight. For an upright bold font, an upright style of weight 700
            // scores 10000, an upright one of 400 scores 9700 and a slanted one of 700 scores 0.
            // On a tie the first style listed stays.
            const int score = (slanted == italic ? 10000 : 0) - std::abs(face.weight() - (bold ? 700 : 400));
            if (score > bestScore) {
                bestScore = score;
                bestStyle = style;
            }
        }
        // A family with no listed styles keeps just the italic and bold settings made above.
        if (!bestStyle.isEmpty())
            start.setStyleName(bestStyle);
        QFontDialog::FontDialogOptions options;
        if (flags & CF_FIXEDPITCHONLY)
            options |= QFontDialog::MonospacedFonts;
        options |= QFontDialog::DontUseNativeDialog;
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, start, parentWidget, QStringLiteral("Font"), options);
        if (!ok)
            return IDCANCEL;
        LOGFONT result{};
        // Qt gives no positive pixel size for a font set in points, so points are converted at 96
        // dots per inch: 12 becomes 16, and 10 becomes 13 with the fraction dropped.
        const int pixels = chosen.pixelSize() > 0 ? chosen.pixelSize() : chosen.pointSize() * 96 / 72;
        // A negative LOGFONT height means character height; the next call removes the sign again.
        result.lfHeight = -pixels;
        result.lfWeight = chosen.bold() ? 700 : 400;
        result.lfItalic = chosen.italic() ? 1 : 0;
        result.lfPitchAndFamily = (flags & CF_FIXEDPITCHONLY) ? 1 : 0;
        // The result starts zeroed and at most LF_FACESIZE - 1 bytes are copied, so the name stays
        // terminated; a longer one is cut.
        std::strncpy(result.lfFaceName, chosen.family().toLatin1().constData(), LF_FACESIZE - 1);
        font = result;
        return IDOK;
    };
    const int answer = RunModal(request);
    if (answer == IDOK)
        m_lf = font;
    return answer;
}

// The path is both the starting folder and the result; it stays as it was unless the answer is
// IDOK.
int BrowseForFolder(const char* title, CString& path, CWnd* parent)
{
    CString chosen = path;
    TModalRequest request;
    request.kind = TModalRequest::FolderDialog;
    request.caption = title ? title : "";
    request.text = request.caption;
    request.path = &chosen;
    QWidget* parentWidget = parent ? parent->GetWidget() : CWnd::OwnerOfTopLevel(nullptr);
    request.run = [&chosen, parentWidget, &request] {
        const QString folder = QFileDialog::getExistingDirectory(
            parentWidget, QString::fromLatin1(request.text.GetString()), QString::fromLatin1(chosen.GetString()));
        // Qt reports a cancelled dialog as an empty name.
        if (folder.isEmpty())
            return IDCANCEL;
        chosen = CString(folder.toLatin1().toStdString());
        return IDOK;
    };
    const int answer = RunModal(request);
    if (answer == IDOK)
        path = chosen;
    return answer;
}
