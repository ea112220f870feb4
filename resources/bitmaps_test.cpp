#include "resources/bitmaps.h"

#include "platform/ui/cdc.h"

#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The toolkit's own reading of XPM lines, as ARGB32.
QImage ToolkitImage(const char* const* xpm)
{
    return QImage(xpm).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Every picture of the program reads the same pixels as the toolkit's reader gives.
TEST(Bitmaps, EveryPictureReadsAsTheToolkitReadsIt)
{
    std::vector<std::pair<std::string, const char* const*>> pictures;
    for (UINT id = 0; id < 4096; ++id)
        if (const char* const* xpm = FindBitmapResource(id))
            pictures.emplace_back("bitmap " + std::to_string(id), xpm);
    for (int size : {16, 32, 48})
        pictures.emplace_back("program icon " + std::to_string(size), FindProgramIcon(size));
    ASSERT_GT(pictures.size(), 10u);
    for (const auto& [name, xpm] : pictures) {
        SCOPED_TRACE(name);
        const QImage expected = ToolkitImage(xpm);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(ImageFromXpm(xpm), expected);
    }
}

// Forms the quick reading does not take (other colours, other widths, lines it cannot place) read
// as the toolkit's reader reads them.
TEST(Bitmaps, OtherFormsOfXpmReadAsTheToolkitReadsThem)
{
    const char* const named[] = {"2 1 2 1", "a c red", "b c #0000ff", "ab"};
    const char* const threeWide[] = {"2 1 2 3", "aaa c #ff0000", "bbb c None", "aaabbb"};
    const char* const withMono[] = {"1 1 1 1", "a c #123456 m black", "a"};
    const char* const unknownKey[] = {"2 1 1 1", "a c #123456", "ax"};
    const char* const shortRow[] = {"3 1 1 1", "a c #123456", "aa"};
    const char* const twice[] = {"2 1 2 1", "a c #123456", "a c #654321", "aa"};
    const struct {
        const char* name;
        const char* const* xpm;
    } cases[] = {
        {"a named colour", named},         {"three characters a pixel", threeWide},
        {"a colour for other displays too", withMono}, {"a pixel of no colour", unknownKey},
        {"a row too short", shortRow},     {"a key given twice", twice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageFromXpm(c.xpm), ToolkitImage(c.xpm));
    }
    const char* const notXpm[] = {"not a picture"};
    EXPECT_TRUE(ImageFromXpm(notXpm).isNull());
    EXPECT_TRUE(ImageFromXpm(nullptr).isNull());
}
