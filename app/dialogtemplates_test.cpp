// Every dialog template of the program, opened once as it stands: each control the template
// declares visible is shown, lies inside the dialog and is covered by no other control; every
// text fits; a picture of each dialog is kept (artifacts/dialogs/). A control declared hidden
// must be one its dialog shows when it is needed (the table below): a template whose controls
// lack the visible style shows an empty box.
#include "platform/ui/dlgtesthelp.h"

#include "platform/ui/cdialog.h"
#include "platform/ui/dlgtemplates.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace {

// Controls declared hidden on purpose (template id, control id).
const std::pair<UINT, int> kShownWhenNeeded[] = {
    // Search: the replace text and its label show in Replace mode; the search results group
    // and its two choices stay hidden.
    {108, 1117}, {108, 1032}, {108, 1030}, {108, 1024}, {108, 1025},
    // Directory browser: the static that marks where the busy indicator goes.
    {111, 1100},
    // Defaults: the document database directory row.
    {208, -1}, {208, 1292}, {208, 1293},
    // Options: line termination (local files) and default colours, shown by the page.
    {210, 1266}, {210, 1267}, {210, 1268}, {210, 1269},
    // Start-up: Cancel and Continue show while a start-up script waits for the user.
    {269, IDCANCEL}, {269, 1280},
    // Color Customization: Duplicate is kept hidden and disabled.
    {242, 1258},
};

// Controls that share a place on purpose: the dialog shows one of the two at a time (template
// id, the two controls' ids).
struct TSharedPlace {
    UINT dialog;
    int first, second;
};
const TSharedPlace kSharedPlaces[] = {
    // Connection List: the user password row (MPE) and the initial directory row (HP-UX).
    {109, 1038, 1066},
    {109, 1033, 1044},
    {109, 1148, 1044},
};

bool ShownWhenNeeded(UINT dialog, int id)
{
    for (const auto& [d, c] : kShownWhenNeeded)
        if (d == dialog && c == id)
            return true;
    return false;
}

bool SharePlace(UINT dialog, int a, int b)
{
    for (const TSharedPlace& s : kSharedPlaces)
        if (s.dialog == dialog && ((s.first == a && s.second == b) || (s.first == b && s.second == a)))
            return true;
    return false;
}

std::string Name(const TDialogResource& r)
{
    std::string name = std::to_string(r.id) + "-";
    for (const char* c = r.caption; *c; ++c)
        name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
    return name;
}

// The control of a template item in the dialog made from it, found by its place (labels share
// the id -1).
QWidget* ControlOf(CDialog& dialog, const TDialogItem& item, size_t index)
{
    if (item.id != -1)
        if (CWnd* w = dialog.GetDlgItem(item.id))
            return w->GetWidget();
    QWidget* top = dialog.GetWidget();
    const QList<QWidget*> children = top->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return index < static_cast<size_t>(children.size()) ? children[static_cast<int>(index)] : nullptr;
}

} // namespace

TEST(DialogTemplates, EveryTemplateShowsEachOfItsControlsWholeAndApart)
{
    const std::vector<const TDialogResource*>& templates = RegisteredDialogTemplates();
    // The templates of every part of the program are on the list.
    std::vector<std::string> captions;
    for (const TDialogResource* r : templates)
        captions.push_back(r->caption);
    for (const char* expected : {"Open Host File", "Connection List", "Login", "Go To Line", "Search", "Scripts",
                                 "About Yarlo", "Tip of the Day", "New Favorites Folder", "Paste",
                                 "Host Save As", "General", "Page Setup"}) {
        bool found = false;
        for (const std::string& c : captions)
            found = found || c.rfind(expected, 0) == 0;
        EXPECT_TRUE(found) << "no dialog template captioned \"" << expected << "\"";
    }

    TDialogDriver driver;
    QDir().mkpath(QString::fromStdString(DialogArtifactPath("dialogs")));
    for (const TDialogResource* r : templates) {
        SCOPED_TRACE(Name(*r));
        for (const TDialogItem& item : r->items) {
            if (!(item.style & WS_VISIBLE)) {
                EXPECT_TRUE(ShownWhenNeeded(r->id, item.id))
                    << "control " << item.id << " (\"" << item.text << "\") lacks the visible style: nobody sees it";
            }
        }
        CDialog dialog(r, nullptr);
        driver.Run<CDialog>(dialog, [&](CDialog& d) {
            QWidget* top = d.GetWidget();
            EXPECT_NE(top, nullptr);
            if (!top)
                return IDCANCEL;
            // On the screen, as its modal loop shows it.
            top->show();
            QApplication::processEvents();
            const QRect inside(QPoint(0, 0), top->size());
            struct TShown {
                QWidget* widget;
                int id;
                std::string text;
            };
            std::vector<TShown> shown;
            for (size_t i = 0; i < r->items.size(); ++i) {
                const TDialogItem& item = r->items[i];
                if (!(item.style & WS_VISIBLE))
                    continue;
                QWidget* w = ControlOf(d, item, i);
                EXPECT_NE(w, nullptr) << "control " << item.id << " was not made";
                if (!w)
                    continue;
                EXPECT_TRUE(w->isVisible()) << "control " << item.id << " (\"" << item.text << "\") is hidden";
                EXPECT_TRUE(inside.contains(w->geometry()))
                    << "control " << item.id << " (\"" << item.text << "\") leaves the dialog";
                if (!qobject_cast<QGroupBox*>(w))   // a group box frames others
                    shown.push_back({w, item.id, item.text});
            }
            for (size_t a = 0; a < shown.size(); ++a) {
                for (size_t b = a + 1; b < shown.size(); ++b) {
                    if (shown[a].widget->geometry().intersects(shown[b].widget->geometry())) {
                        EXPECT_TRUE(SharePlace(r->id, shown[a].id, shown[b].id))
                            << "controls " << shown[a].id << " (\"" << shown[a].text << "\") and " << shown[b].id
                            << " (\"" << shown[b].text << "\") overlap";
                    }
                }
            }
            // Push buttons side by side stand at one height.
            for (const TShown& a : shown) {
                for (const TShown& b : shown) {
                    auto* pa = qobject_cast<QPushButton*>(a.widget);
                    auto* pb = qobject_cast<QPushButton*>(b.widget);
                    const QRect ra = a.widget->geometry(), rb = b.widget->geometry();
                    const int shared = std::min(ra.bottom(), rb.bottom()) - std::max(ra.top(), rb.top());
                    if (pa && pb && pa != pb && !pa->text().isEmpty() && !pb->text().isEmpty() &&
                        shared * 2 > std::min(ra.height(), rb.height()) && ra.top() < rb.top()) {
                        ADD_FAILURE() << "buttons \"" << a.text << "\" and \"" << b.text << "\" stand at different heights ("
                                      << ra.top() << ", " << rb.top() << ")";
                    }
                }
            }
            ExpectTextsFit(d);
            GrabDialog(d, ("dialogs/" + Name(*r) + ".png").c_str());
            return IDCANCEL;
        });
    }
}
