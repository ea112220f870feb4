// The main of every unit and end-to-end test executable: a Qt application on the offscreen
// platform (no display needed), then GoogleTest.
//
// A modal request that a test did not answer itself would wait forever for a user: the default
// responder fails the running test instead, naming the text, and answers as if OK (or Cancel
// where there is one) had been pressed.
#include "platform/ui/msgbox.h"

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The source and build folders of this build, for fixtures and artifacts (a caller's own
    // values win).
    setenv("TARNVALE_SOURCE_DIR", TARNVALE_TEST_SOURCE_DIR, 0);
    setenv("TARNVALE_BINARY_DIR", TARNVALE_TEST_BINARY_DIR, 0);
    // A test that runs its own program again for one named test (a child to kill, say) gets that
    // test, whichever shard of the run started it: a filter given here overrides the shard
    // settings the child inherits.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_filter=", 15) == 0) {
            unsetenv("GTEST_TOTAL_SHARDS");
            unsetenv("GTEST_SHARD_INDEX");
        }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    SetModalResponder([](const TModalRequest& r) {
        ADD_FAILURE() << "unanswered modal request (kind " << r.kind << ", id " << r.id << "): "
                      << r.text.GetString();
        return (r.type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    });
    return RUN_ALL_TESTS();
}
