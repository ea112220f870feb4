#include "platform/ui/cprint.h"

#include "platform/testing/filesizelimit.h"
#include "platform/testing/unwritablefolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

namespace {

// Whether the printing library is in the process (without loading it).
bool PrintingLibraryLoaded()
{
    void* library = dlopen("libQt6PrintSupport.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library)
        dlclose(library);
    return library != nullptr;
}

} // namespace

// The printing library comes with the printing module, which is opened when something is first
// printed: a program that has not printed yet has not loaded it. Printing through the module then
// works as before: the default printer (here a PDF file) takes the pages.
TEST(PrintModule, LoadedOnFirstPrintAndPrints)
{
    const bool loadedBefore = PrintingLibraryLoaded();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray pdf = QDir(folder.path()).filePath(QStringLiteral("page.pdf")).toLocal8Bit();
    SetDefaultPrinterForTesting([&] { return CString(pdf.constData()); });

    CPrintDialog dialog(FALSE);
    ASSERT_TRUE(dialog.GetDefaults());
    EXPECT_EQ(dialog.GetOutputFile(), pdf.constData());
    std::unique_ptr<CPrinterDC> dc = dialog.DetachPrinterDC();
    SetDefaultPrinterForTesting({});
    ASSERT_NE(dc, nullptr);
    POINT paper{};
    EXPECT_GT(dc->Escape(GETPHYSPAGESIZE, &paper), 0);
    EXPECT_GT(paper.x, 0);
    EXPECT_GT(paper.y, paper.x);   // portrait
    ASSERT_GT(dc->StartDoc("page"), 0);
    ASSERT_GT(dc->StartPage(), 0);
    ASSERT_GT(dc->EndPage(), 0);
    ASSERT_GT(dc->StartPage(), 0);
    ASSERT_GT(dc->EndPage(), 0);
    ASSERT_GT(dc->EndDoc(), 0);
    EXPECT_EQ(dc->GetPageCount(), 2);

    QFile written(QString::fromLocal8Bit(pdf));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.read(5) == "%PDF-");
    EXPECT_FALSE(loadedBefore);
    EXPECT_TRUE(PrintingLibraryLoaded());
}

// A document given up half-way leaves no file behind.
TEST(PrintModule, AbortedDocumentLeavesNoFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray pdf = QDir(folder.path()).filePath(QStringLiteral("aborted.pdf")).toLocal8Bit();
    SetDefaultPrinterForTesting([&] { return CString(pdf.constData()); });
    CPrintDialog dialog(FALSE);
    ASSERT_TRUE(dialog.GetDefaults());
    SetDefaultPrinterForTesting({});
    CPrinterDC* dc = dialog.GetPrinterDC();
    ASSERT_NE(dc, nullptr);
    ASSERT_GT(dc->StartDoc("aborted"), 0);
    ASSERT_GT(dc->StartPage(), 0);
    EXPECT_GT(dc->AbortDoc(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(pdf)));
}

// A print into a PDF file that is there already: one that runs out of room (a file-size limit; a
// full disk alike) ends as out of disc space and one given up half-way ends, each leaving the file
// as it was and nothing beside it; a whole print replaces it.
TEST(PrintModule, APrintIntoAFileReplacesItOnlyWhenWhole)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray pdf = QDir(folder.path()).filePath(QStringLiteral("kept.pdf")).toLocal8Bit();
    const QByteArray before = "%PDF-1.4\n% the print of yesterday\n%%EOF\n";
    {
        QFile old(QString::fromLocal8Bit(pdf));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write(before), before.size());
    }
    auto contents = [&] {
        QFile file(QString::fromLocal8Bit(pdf));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    auto names = [&] { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); };
    SetDefaultPrinterForTesting([&] { return CString(pdf.constData()); });
    CPrintDialog dialog(FALSE);
    ASSERT_TRUE(dialog.GetDefaults());
    SetDefaultPrinterForTesting({});
    CPrinterDC* dc = dialog.GetPrinterDC();
    ASSERT_NE(dc, nullptr);

    const int result = RunUnderFileSizeLimit(512, [&] {
        if (dc->StartDoc("full") <= 0 || dc->StartPage() <= 0 || dc->EndPage() <= 0)
            return 2;
        return dc->EndDoc() == -4 ? 0 : 1;
    });
    EXPECT_EQ(result, 0) << "the print was not reported out of disc space";
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(names(), QStringList{QStringLiteral("kept.pdf")});

    ASSERT_GT(dc->StartDoc("given up"), 0);
    ASSERT_GT(dc->StartPage(), 0);
    EXPECT_GT(dc->AbortDoc(), 0);
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(names(), QStringList{QStringLiteral("kept.pdf")});

    ASSERT_GT(dc->StartDoc("whole"), 0);
    ASSERT_GT(dc->StartPage(), 0);
    ASSERT_GT(dc->EndPage(), 0);
    ASSERT_GT(dc->EndDoc(), 0);
    EXPECT_TRUE(contents().startsWith("%PDF-"));
    EXPECT_NE(contents(), before);
    EXPECT_EQ(names(), QStringList{QStringLiteral("kept.pdf")});
}

// A print into a PDF file the user may write, in a folder where the user may make no file, goes
// into the file itself, as no file can be made beside it.
TEST(PrintModule, APrintIntoAFileInAFolderThisUserMayNotWriteGoesIntoTheFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray pdf = QDir(folder.path()).filePath(QStringLiteral("kept.pdf")).toLocal8Bit();
    const QByteArray before = "%PDF-1.4\n% the print of yesterday\n%%EOF\n";
    {
        QFile old(QString::fromLocal8Bit(pdf));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write(before), before.size());
    }
    SetDefaultPrinterForTesting([&] { return CString(pdf.constData()); });
    CPrintDialog dialog(FALSE);
    ASSERT_TRUE(dialog.GetDefaults());
    SetDefaultPrinterForTesting({});
    CPrinterDC* dc = dialog.GetPrinterDC();
    ASSERT_NE(dc, nullptr);

    const int result = RunWithFolderUnwritable(folder.path().toStdString(), [&] {
        if (dc->StartDoc("in place") <= 0 || dc->StartPage() <= 0 || dc->EndPage() <= 0)
            return 2;
        return dc->EndDoc() > 0 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    QFile file(QString::fromLocal8Bit(pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    EXPECT_TRUE(after.startsWith("%PDF-"));
    EXPECT_NE(after, before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.pdf")});
}
