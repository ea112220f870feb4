#include "platform/ui/msgbox.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(ModalResponder, RecordsTextAndIconAndAnswers)
{
    std::vector<TModalRequest> seen;
    int depthInside = -1;
    TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        seen.push_back(r);
        depthInside = GetModalDepth();
        return IDNO;
    });
    EXPECT_EQ(AfxMessageBox("Save changes?", MB_YESNO | MB_ICONQUESTION, 12), IDNO);
    SetModalResponder(previous);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Save changes?");
    EXPECT_EQ(seen[0].type & MB_ICONMASK, MB_ICONQUESTION);
    EXPECT_EQ(seen[0].id, 12u);
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(GetModalDepth(), 0);
}

namespace {

// The unattended answers for the life of the object, with no responder before them.
class TUnattended {
public:
    TUnattended(bool screen, DWORD bound) : fResponder(SetModalResponder({}))
    {
        TUnattendedAnswers answers;
        answers.tell = [this](const TModalRequest& r) {
            told.push_back(r.text.GetString());
            return r.id != kProgressWindow;
        };
        answers.screen = screen;
        answers.bound = bound;
        fPrevious = SetUnattendedAnswers(std::move(answers));
    }
    ~TUnattended()
    {
        SetUnattendedAnswers(std::move(fPrevious));
        SetModalResponder(std::move(fResponder));
    }
    static constexpr UINT kProgressWindow = 77;   // a dialog that asks nothing
    std::vector<std::string> told;

private:
    TModalResponder fResponder;
    TUnattendedAnswers fPrevious;
};

TModalRequest DialogRequest(const char* caption, std::function<int()> run, UINT id = 12)
{
    TModalRequest r;
    r.kind = TModalRequest::Dialog;
    r.id = id;
    r.text = caption;
    r.caption = caption;
    r.run = std::move(run);
    return r;
}

} // namespace

// With no screen, every box and dialog is told and answered at once with the answer that
// changes nothing; a window that only shows work runs; a responder still comes first.
TEST(UnattendedAnswers, WithNoScreenEveryQuestionIsToldAndAnsweredAtOnce)
{
    TUnattended unattended(false, 60000);
    const struct {
        UINT type;
        int answer;
    } boxes[] = {{MB_OK, IDOK},
                 {MB_YESNO | MB_ICONQUESTION, IDNO},
                 {MB_YESNOCANCEL, IDNO},
                 {MB_OKCANCEL, IDCANCEL},
                 {MB_RETRYCANCEL, IDCANCEL},
                 {MB_ABORTRETRYIGNORE, IDABORT}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.type);
        unattended.told.clear();
        EXPECT_EQ(AfxMessageBox("Save changes to notes.txt?", box.type), box.answer);
        EXPECT_EQ(unattended.told, (std::vector<std::string>{"Save changes to notes.txt?"}));
        EXPECT_EQ(GetModalDepth(), 0);
    }
    bool ran = false;
    EXPECT_EQ(RunModal(DialogRequest("Prompt", [&] {
                  ran = true;
                  return IDOK;
              })),
              IDCANCEL);
    EXPECT_FALSE(ran);
    EXPECT_EQ(RunModal(DialogRequest("Fetching lines", [&] {
                  ran = true;
                  return IDOK;
              }, TUnattended::kProgressWindow)),
              IDOK);
    EXPECT_TRUE(ran);
    TModalResponder previous = SetModalResponder([](const TModalRequest&) { return IDYES; });
    unattended.told.clear();
    EXPECT_EQ(AfxMessageBox("Keep?", MB_YESNO), IDYES);
    SetModalResponder(std::move(previous));
    EXPECT_TRUE(unattended.told.empty());
}

// On a screen, a question is shown: a person may answer it, and left alone it is answered, after
// the bound, with the answer that changes nothing (a dialog is cancelled).
TEST(UnattendedAnswers, OnAScreenAQuestionIsShownAndAnsweredOnceLeftAlone)
{
    // Windows earlier tests let go of go now, not under the box that stands over them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TUnattended unattended(true, 300);
    // What is up while the loop runs, and a person who presses Yes when asked to.
    std::vector<std::string> seen;
    bool pressYes = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        const std::string title = modal->windowTitle().toStdString();
        if (seen.empty() || seen.back() != title)
            seen.push_back(title);
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (pressYes && box)
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                const QPointF at(yes->width() / 2.0, yes->height() / 2.0);
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent event(type, at, yes->mapToGlobal(at), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(yes, &event);
                }
            }
    });
    watch.start(10);
    SetMessageBoxCaption("Box");
    EXPECT_EQ(AfxMessageBox("Replace the file?", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(seen, (std::vector<std::string>{"Box"}));
    EXPECT_EQ(unattended.told, (std::vector<std::string>{"Replace the file?"}));
    seen.clear();
    EXPECT_EQ(RunModal(DialogRequest("Prompt",
                                     [] {
                                         QDialog dialog;
                                         dialog.setWindowTitle("Prompt");
                                         return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
                                     })),
              IDCANCEL);
    EXPECT_EQ(seen, (std::vector<std::string>{"Prompt"}));
    pressYes = true;
    EXPECT_EQ(AfxMessageBox("Replace the file?", MB_YESNO), IDYES);
    SetMessageBoxCaption("Tarnvale");
}
