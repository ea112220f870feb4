#include "syntax/stylerun.h"

#include "foundation/rorudline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Run {
    int start, length, style;
};

std::vector<Run> RunsOf(const CStyleRunList& list)
{
    std::vector<Run> runs;
    for (int i = 0; i < list.GetRunCount(); ++i)
        runs.push_back({list.GetRun(i).GetRunStart(), list.GetRun(i).GetRunLength(), list.GetRun(i).GetStyle()});
    return runs;
}

std::string Show(const std::vector<Run>& runs)
{
    std::string s;
    for (const Run& r : runs)
        s.append(1, '{')
            .append(std::to_string(r.start))
            .append(1, ',')
            .append(std::to_string(r.length))
            .append(1, ',')
            .append(std::to_string(r.style))
            .append(1, '}');
    return s;
}

void ExpectInvariants(const CStyleRunList& list)
{
    int next = 0;
    for (int i = 0; i < list.GetRunCount(); ++i) {
        EXPECT_EQ(list.GetRun(i).GetRunStart(), next);
        EXPECT_GT(list.GetRun(i).GetRunLength(), 0);
        next += list.GetRun(i).GetRunLength();
    }
    EXPECT_EQ(list.GetLength(), next);
}

} // namespace

TEST(StyleRunList, EmptyList)
{
    CStyleRunList list(0, 0);
    EXPECT_EQ(list.GetLength(), 0);
    EXPECT_EQ(list.StyleAt(0), 0);
    int start = 5, length = 5;
    EXPECT_EQ(list.StyleRunAt(0, start, length), 0);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(CStyleRunList(-3, 2).GetRunCount(), 0);
}

TEST(StyleRunList, SetRunCases)
{
    struct Step {
        int start, length, style;
    };
    struct Case {
        const char* what;
        int initialLength;
        std::vector<Step> steps;
        const char* expected;
    };
    const Case cases[] = {
        {"inside one run", 10, {{3, 2, 4}}, "{0,3,0}{3,2,4}{5,5,0}"},
        {"then over everything", 10, {{3, 2, 4}, {0, 10, 2}}, "{0,10,2}"},
        {"reaching the end", 10, {{7, 3, 2}}, "{0,7,0}{7,3,2}"},
        {"past the end, same style", 10, {{7, 3, 2}, {10, 4, 2}}, "{0,7,0}{7,7,2}"},
        {"adjacent same style joins", 0, {{0, 3, 3}, {3, 2, 3}}, "{0,5,3}"},
        {"gap joins the earlier run", 0, {{0, 3, 3}, {5, 2, 4}}, "{0,5,3}{5,2,4}"},
        {"same style inside changes nothing", 10, {{2, 3, 0}}, "{0,10,0}"},
        {"run starting a run", 10, {{0, 4, 2}}, "{0,4,2}{4,6,0}"},
        {"run ending a run", 10, {{3, 2, 4}, {1, 2, 3}}, "{0,1,0}{1,2,3}{3,2,4}{5,5,0}"},
        {"exact extent changes the style", 10, {{3, 2, 4}, {3, 2, 2}}, "{0,3,0}{3,2,2}{5,5,0}"},
        {"over several runs", 12, {{2, 2, 2}, {5, 2, 3}, {8, 2, 4}, {1, 8, 1}},
         "{0,1,0}{1,8,1}{9,1,4}{10,2,0}"},
        {"over several runs, first run's style", 12, {{2, 2, 2}, {5, 2, 3}, {8, 2, 4}, {3, 6, 2}},
         "{0,2,0}{2,7,2}{9,1,4}{10,2,0}"},
        {"over several runs, last run's style", 12, {{2, 2, 2}, {5, 2, 3}, {8, 2, 4}, {3, 6, 4}},
         "{0,2,0}{2,1,2}{3,7,4}{10,2,0}"},
        {"over runs, ending where a run ends", 12, {{2, 2, 2}, {5, 2, 3}, {3, 4, 1}},
         "{0,2,0}{2,1,2}{3,4,1}{7,5,0}"},
        {"from a run's start across runs", 12, {{2, 2, 2}, {5, 2, 3}, {2, 4, 4}},
         "{0,2,0}{2,4,4}{6,1,3}{7,5,0}"},
        {"length zero changes nothing", 10, {{3, 0, 4}}, "{0,10,0}"},
        {"negative length changes nothing", 10, {{3, -2, 4}}, "{0,10,0}"},
        {"empty list, run after column 0", 0, {{4, 2, 3}}, "{0,4,0}{4,2,3}"},
        {"negative start is cut off", 10, {{-2, 4, 3}}, "{0,2,3}{2,8,0}"},
    };
    for (const Case& c : cases) {
        CStyleRunList list(c.initialLength, 0);
        for (const Step& s : c.steps)
            list.SetRun(s.start, s.length, s.style);
        EXPECT_EQ(Show(RunsOf(list)), c.expected) << c.what;
        ExpectInvariants(list);
    }
}

// Every call matches a plain column-by-column model of the colouring.
TEST(StyleRunList, MatchesAColumnModel)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        const int initial = static_cast<int>(random() % 12);
        CStyleRunList list(initial, 0);
        std::vector<int> model(static_cast<size_t>(initial), 0);
        for (int step = 0; step < 25; ++step) {
            const int start = static_cast<int>(random() % 20);
            const int length = static_cast<int>(random() % 8) + 1;
            const int style = static_cast<int>(random() % 5);
            const int end = start + length;
            if (model.empty()) {
                model.assign(static_cast<size_t>(start), 0);
            } else if (start >= static_cast<int>(model.size())) {
                model.resize(static_cast<size_t>(start), model.back());
            }
            if (end >= static_cast<int>(model.size()))
                model.resize(static_cast<size_t>(end));
            for (int c = start; c < end; ++c)
                model[static_cast<size_t>(c)] = style;
            list.SetRun(start, length, style);
            ASSERT_EQ(list.GetLength(), static_cast<int>(model.size())) << "round " << round << " step " << step;
            for (int c = 0; c < static_cast<int>(model.size()); ++c)
                ASSERT_EQ(list.StyleAt(c), model[static_cast<size_t>(c)]) << "round " << round << " column " << c;
            ExpectInvariants(list);
        }
    }
}

TEST(StyleRunList, StyleRunAtGivesTheRun)
{
    CStyleRunList list(10, 0);
    list.SetRun(3, 2, 4);
    int start = 0, length = 0;
    EXPECT_EQ(list.StyleRunAt(4, start, length), 4);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(list.StyleRunAt(10, start, length), 0);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(list.StyleAt(-1), 0);
}

TEST(StyleRunList, SameAs)
{
    CStyleRunList a(10, 0);
    a.SetRun(3, 2, 4);
    CStyleRunList b(0, 0);
    b.SetRun(0, 3, 0);
    b.SetRun(3, 7, 4);
    b.SetRun(5, 5, 0);
    EXPECT_TRUE(a.SameAs(b));
    CStyleRunList c(0, 0);
    c.SetRun(0, 3, 0);
    c.SetRun(3, 2, 4);
    c.SetRun(5, 6, 0);
    EXPECT_FALSE(a.SameAs(c));
    EXPECT_TRUE(CStyleRunList().SameAs(CStyleRunList(0, 3)));
}

TEST(StyleRunList, GenericListKeepsItsEndingState)
{
    CGenericParserStyleRunList list(5, 2);
    EXPECT_EQ(list.GetLineEndingState(), kEndsInNormalText);
    list.SetLineEndingState(kEndsInInlineComment, 3);
    CGenericParserStyleRunList copy(list);
    EXPECT_EQ(copy.GetLineEndingState(), kEndsInInlineComment);
    EXPECT_EQ(copy.GetExpectedClosingEntry(), 3);

    CGenericParserStyleRunList assigned;
    const CStyleRunList& asBase = list;
    assigned = asBase;
    EXPECT_EQ(assigned.GetExpectedClosingEntry(), 3);
    EXPECT_TRUE(assigned.SameAs(list));

    CStyleRunList plain(4, 3);
    CGenericParserStyleRunList fromPlain(plain);
    EXPECT_EQ(fromPlain.GetLineEndingState(), kEndsInNormalText);
    EXPECT_EQ(fromPlain.GetExpectedClosingEntry(), 0);
    assigned = static_cast<const CStyleRunList&>(plain);
    EXPECT_EQ(assigned.GetLineEndingState(), kEndsInNormalText);
    EXPECT_EQ(kStyleToColorType[kStyleKeyword], 4);
    EXPECT_EQ(kStyleToColorType[kStyleComment], 14);
}

TEST(StyleRunList, ALineDeletesTheRunsItHolds)
{
    // Under the address sanitizer a leak or double delete here fails the test.
    TCoreRorudLine line("abc");
    line.SetRunInformation(new CGenericParserStyleRunList(3, 2));
    line.SetRunInformation(new CStyleRunList(3, 0));
    EXPECT_EQ(line.GetRunInformation()->GetLength(), 3);
}

// A line of one-character runs of alternating styles (the longest host line): its storage grows
// geometrically, so it moves a few times, not once every few runs.
TEST(StyleRunList, ALongLineOfShortRunsGrowsGeometrically)
{
    const int count = 8172;
    CStyleRunList list;
    list.SetRun(0, 1, kStyleKeyword);
    const CStyleRun* storage = &list.GetRun(0);
    int moves = 0;
    for (int column = 1; column < count; ++column) {
        list.SetRun(column, 1, column % 2 ? kStylePlain : kStyleKeyword);
        if (&list.GetRun(0) != storage) {
            storage = &list.GetRun(0);
            ++moves;
        }
    }
    EXPECT_LE(moves, 20);
    ASSERT_EQ(list.GetRunCount(), count);
    ExpectInvariants(list);
    EXPECT_EQ(list.StyleAt(count - 1), kStylePlain);
    EXPECT_EQ(list.StyleAt(count - 2), kStyleKeyword);
}

// Reset empties a list (or makes it one run) as construction does, and a generic list ends in
// normal text again.
TEST(StyleRunList, ResetStartsOver)
{
    CGenericParserStyleRunList list(10, kStylePlain);
    list.SetRun(2, 3, kStyleQuote);
    list.SetLineEndingState(kEndsInInlineComment, 2);
    list.Reset(4, kStyleComment);
    EXPECT_EQ(Show(RunsOf(list)), "{0,4,2}");
    EXPECT_EQ(list.GetLineEndingState(), kEndsInNormalText);
    EXPECT_EQ(list.GetExpectedClosingEntry(), 0);
    list.Reset(0, kStylePlain);
    EXPECT_EQ(list.GetRunCount(), 0);
}

// A copy made in one block holds the runs and ending state of its original, and grows past the
// room it was made with as any list does.
TEST(StyleRunList, OneBlockCopyKeepsAndGrows)
{
    CGenericParserStyleRunList original(20, kStylePlain);
    original.SetRun(2, 3, kStyleKeyword);
    original.SetRun(10, 10, kStyleComment);
    original.SetLineEndingState(kEndsInInlineComment, 1);
    CGenericParserStyleRunList* copy = CGenericParserStyleRunList::NewCopy(original);
    EXPECT_TRUE(copy->SameAs(original));
    EXPECT_EQ(copy->GetLineEndingState(), kEndsInInlineComment);
    EXPECT_EQ(copy->GetExpectedClosingEntry(), 1);
    for (int column = 0; column < 20; column += 2)
        copy->SetRun(column, 1, kStyleQuote);
    ExpectInvariants(*copy);
    EXPECT_EQ(copy->GetRunCount(), 20);
    EXPECT_TRUE(RunsOf(original).size() == 4u);
    // A line takes the copy over and deletes it with itself.
    TCoreRorudLine line(20, "01234567890123456789");
    line.SetRunInformation(copy);
    CGenericParserStyleRunList empty;
    line.SetRunInformation(CGenericParserStyleRunList::NewCopy(empty));
    EXPECT_EQ(line.GetRunInformation()->GetRunCount(), 0);
}

namespace {

// A generic list of `runs` runs of alternating styles, one column each, ending in the state.
CGenericParserStyleRunList ListOfRuns(int runs, int seed)
{
    CGenericParserStyleRunList list;
    for (int column = 0; column < runs; ++column)
        list.SetRun(column, 1, (column + seed) % 2 ? kStyleKeyword : kStyleQuote);
    list.SetLineEndingState(seed % 2 ? kEndsInInlineComment : kEndsInNormalText, seed % 7);
    return list;
}

// That many copies of the list, made one after another.
std::vector<CGenericParserStyleRunList*> CopiesOf(const CGenericParserStyleRunList& original, int count)
{
    std::vector<CGenericParserStyleRunList*> copies;
    for (int i = 0; i < count; ++i)
        copies.push_back(CGenericParserStyleRunList::NewCopy(original));
    return copies;
}

} // namespace

// Copies of every length, short ones made in the run store and long ones not, keep their runs
// and state while others are made and deleted around them in any order, whether deleted as
// lines drop them or as plain lists.
TEST(StyleRunList, CopiesKeepTheirRunsWhileOthersComeAndGo)
{
    struct Live {
        std::unique_ptr<CStyleRunList> copy;
        int runs, seed;
    };
    std::mt19937 random(99);
    std::vector<Live> live;
    auto expectIntact = [&](const Live& l) {
        const CGenericParserStyleRunList expected = ListOfRuns(l.runs, l.seed);
        const auto& copy = static_cast<const CGenericParserStyleRunList&>(*l.copy);
        ASSERT_TRUE(copy.SameAs(expected)) << l.runs << " runs, seed " << l.seed;
        EXPECT_EQ(copy.GetLineEndingState(), expected.GetLineEndingState());
        EXPECT_EQ(copy.GetExpectedClosingEntry(), expected.GetExpectedClosingEntry());
    };
    for (int step = 0; step < 6000; ++step) {
        if (live.size() < 300 && (live.empty() || random() % 5 < 3)) {
            const int runs = static_cast<int>(random() % (CGenericParserStyleRunList::kMostStoredRuns + 8));
            const int seed = static_cast<int>(random() % 1000);
            live.push_back({std::unique_ptr<CStyleRunList>(CGenericParserStyleRunList::NewCopy(ListOfRuns(runs, seed))), runs, seed});
        } else {
            const size_t victim = random() % live.size();
            expectIntact(live[victim]);
            if (victim % 2) {
                TCoreRorudLine line("x");
                line.SetRunInformation(live[victim].copy.release());
            }
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
        }
    }
    for (const Live& l : live)
        expectIntact(l);
}

// Lines coloured afresh after their copies were deleted, in whatever order, get the blocks of
// those copies back in the order the copies were first made (the lowest free first), so that the
// lines' runs lie in the order of the lines again.
TEST(StyleRunList, CopiesMadeAgainTakeTheFreedBlocksInOrder)
{
    const CGenericParserStyleRunList original = ListOfRuns(5, 0);
    std::vector<CGenericParserStyleRunList*> copies = CopiesOf(original, 200);
    const std::vector<CGenericParserStyleRunList*> first = copies;
    std::shuffle(copies.begin(), copies.end(), std::mt19937(7));
    for (CGenericParserStyleRunList* copy : copies)
        delete copy;
    copies = CopiesOf(original, 200);
    EXPECT_EQ(copies, first);
    for (CGenericParserStyleRunList* copy : copies) {
        EXPECT_TRUE(copy->SameAs(original));
        delete copy;
    }
}

// Copies may be made and deleted on other threads too, also while the main thread colours: made
// there they keep their runs, and freed there the store gets their blocks back, handed to the
// main thread, which makes its next copies in them in order again.
TEST(StyleRunList, CopiesMadeOrDeletedOnOtherThreadsKeepTheStoreWhole)
{
    const CGenericParserStyleRunList original = ListOfRuns(5, 0);
    std::vector<CGenericParserStyleRunList*> copies = CopiesOf(original, 200);
    const std::vector<CGenericParserStyleRunList*> first = copies;

    // Another thread frees them (half as lines drop their runs) while this one makes and frees
    // copies of its own, and it makes copies of its own that this thread frees afterwards.
    std::vector<std::unique_ptr<CStyleRunList>> madeThere;
    std::thread other([&] {
        for (size_t i = 0; i < copies.size(); ++i) {
            if (i % 2) {
                TCoreRorudLine line("x");
                line.SetRunInformation(copies[i]);
            } else {
                delete copies[i];
            }
            madeThere.emplace_back(CGenericParserStyleRunList::NewCopy(ListOfRuns(static_cast<int>(i % 20), static_cast<int>(i))));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        std::unique_ptr<CStyleRunList> here(CGenericParserStyleRunList::NewCopy(ListOfRuns(i % 20, i)));
        EXPECT_TRUE(here->SameAs(ListOfRuns(i % 20, i))) << i;   // not ASSERT: the thread is joined below
    }
    other.join();
    copies.clear();

    for (size_t i = 0; i < madeThere.size(); ++i)
        ASSERT_TRUE(madeThere[i]->SameAs(ListOfRuns(static_cast<int>(i % 20), static_cast<int>(i)))) << i;
    madeThere.clear();
    copies = CopiesOf(original, 200);
    EXPECT_EQ(copies, first);
    for (CGenericParserStyleRunList* copy : copies)
        delete copy;
}

// A run set inside the last run, at its start or in its middle, splits it as anywhere else.
TEST(StyleRunList, RunsInsideTheLastRun)
{
    CStyleRunList list(10, kStylePlain);
    list.SetRun(0, 2, kStyleKeyword);
    EXPECT_EQ(Show(RunsOf(list)), "{0,2,4}{2,8,0}");
    list.SetRun(4, 2, kStyleQuote);
    EXPECT_EQ(Show(RunsOf(list)), "{0,2,4}{2,2,0}{4,2,3}{6,4,0}");
    list.SetRun(6, 1, kStylePlain);
    EXPECT_EQ(Show(RunsOf(list)), "{0,2,4}{2,2,0}{4,2,3}{6,4,0}");
    list.SetRun(6, 3, kStyleComment);
    EXPECT_EQ(Show(RunsOf(list)), "{0,2,4}{2,2,0}{4,2,3}{6,3,2}{9,1,0}");
    ExpectInvariants(list);
    const CStyleRunList copy(list);
    EXPECT_TRUE(copy.SameAs(list));
}

namespace {

// Counts its own destruction so that tests can see a runs list freed exactly once.
struct CountingRuns : CStyleRunList {
    explicit CountingRuns(int* deaths) : fDeaths(deaths) {}
    ~CountingRuns() override { ++*fDeaths; }
    int* fDeaths;
};

TEST(TCoreRorudLine, RunsAreOwnedAndNeverShared)
{
    int sourceDeaths = 0, targetDeaths = 0;
    {
        TCoreRorudLine source("abc");
        source.SetRunInformation(new CountingRuns(&sourceDeaths));
        TCoreRorudLine target("def");
        target.SetRunInformation(new CountingRuns(&targetDeaths));
        TCoreRorudLine copy(source);
        EXPECT_EQ(copy.GetRunInformation(), nullptr);
        target = source;
        EXPECT_EQ(targetDeaths, 1);
        EXPECT_EQ(target.GetRunInformation(), nullptr);
        EXPECT_NE(source.GetRunInformation(), nullptr);
    }
    EXPECT_EQ(sourceDeaths, 1);
    EXPECT_EQ(targetDeaths, 1);
}

} // namespace
