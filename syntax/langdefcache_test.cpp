/*
 * Exercises TLanguageDefinitionCache mainly by loading small definition files through a language
 * manager and looking at which rules come out. The central device is a cache or shipped copy that
 * holds other rules than the file beside it, so the name of the loaded language tells whether the
 * copy or the parser answered. A simulated start makes a fresh cache and manager, loads the cache,
 * lets the manager read a definition through it and then saves, so that state passes from one
 * start to the next in files alone. Other tests patch the encoded bytes directly and therefore
 * depend on the layout of the cache file.
 */
#include "syntax/langdefcache.h"
#include "syntax/collectreports.h"
#include "syntax/langdef.h"
#include "syntax/langmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of its own for one test, made under /tmp and removed with everything in it when the
// object goes out of scope. Paths handed out by it are useless after that.
class CacheScratch {
public:
    CacheScratch()
    {
        // mkdtemp writes the generated suffix over the six X characters, so the name has to be a
        // writable array and not a pointer to a literal.
        char name[] = "/tmp/langdefcache_testXXXXXX";
        fPath = mkdtemp(name);
    }
    ~CacheScratch() { fs::remove_all(fPath); }
    std::string Write(const std::string& relative, const std::string& text) const
    {
        fs::path p = fs::path(fPath) / relative;
        // Lets a test name a file in a folder that does not exist yet, such as "System/lang.xml".
        fs::create_directories(p.parent_path());
        // The stream is a temporary, destroyed at the end of this statement, so the text is on
        // file before the path is returned. Callers set the file's time next, and a later flush
        // would overwrite that time.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        return p.string();
    }
    // An empty relative name gives the scratch folder itself, with a slash at the end; tests use
    // this to list the folder and to offer a folder where a file is expected.
    std::string Path(const std::string& relative) const { return (fs::path(fPath) / relative).string(); }

private:
    std::string fPath;
};

// Gives the bytes unchanged, NULs included, and an empty string for a file that cannot be opened.
// It does not go through the cache class, so it can serve as the independent measure of what is on
// disk.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Without the environment variable the tests look below the current folder, so they then have to
// be started from the top of the source tree.
std::string CacheSourceFolder()
{
    const char* source = std::getenv("TARNVALE_SOURCE_DIR");
    return source ? source : ".";
}

// Apart from the name and extension the text is fixed, so two definitions whose name and extension
// have equal total length are files of equal size: "One"/"aaa" and "Two"/"bbb" match, while
// "Three"/"bbb" is two bytes longer. The tests of size and time depend on this.
std::string CacheDefinition(const std::string& name, const std::string& extension)
{
    return "<?xml version=\"1.0\"?>\n<language name=\"" + name + "\" yarlolanguagecode=\"2\">\n<extension>" +
           extension + "</extension>\n<continuation/>\n<comments/>\n</language>\n";
}

const char kCacheBrokenAtLine4[] = "<?xml version=\"1.0\"?>\n<language name=\"Bad\">\n<continuation/>\n<comments>\n</language>\n";

// Sets access and modification time alike, to the nanosecond. The assertion needs a void function
// and on failure leaves only this function, so the calling test runs on.
void SetFileTime(const std::string& path, const timespec& time)
{
    timespec times[2] = {time, time};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec FileTimeOf(const std::string& path)
{
    // Zeroed first, so a failing stat yields time zero and not stray bytes.
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mtim;
}

// Every rule of two definitions agrees.
void ExpectSameCachedRules(const CGenericLanguageAnalyzer& a, const CGenericLanguageAnalyzer& b)
{
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetLanguageCodes(), b.GetLanguageCodes());
    EXPECT_EQ(a.GetHorizon(), b.GetHorizon());
    EXPECT_EQ(a.GetStartColumn(), b.GetStartColumn());
    EXPECT_EQ(a.IsCaseSignificant(), b.IsCaseSignificant());
    EXPECT_EQ(a.GetExtensions(), b.GetExtensions());
    EXPECT_EQ(a.GetKeywords(), b.GetKeywords());
    // The counts are asserted, not merely expected: with different counts the loop below would
    // index past the end of the shorter list. The comments and continuations are guarded in the
    // same way.
    ASSERT_EQ(a.GetQuotes().size(), b.GetQuotes().size());
    for (size_t i = 0; i < a.GetQuotes().size(); ++i) {
        const stQuoteDescriptor &x = a.GetQuotes()[i], &y = b.GetQuotes()[i];
        EXPECT_EQ(x.delimiter, y.delimiter);
        EXPECT_EQ(x.doubledDelimiterEscape, y.doubledDelimiterEscape);
        EXPECT_EQ(x.escapeCount, y.escapeCount);
        // Compares the whole array, also the places beyond escapeCount, so a cached copy has to
        // bring back the unused places as the parser left them. The opening and closing arrays of
        // comments are held to the same rule.
        EXPECT_EQ(std::memcmp(x.escapes, y.escapes, sizeof x.escapes), 0);
        EXPECT_EQ(x.continuable, y.continuable);
        EXPECT_EQ(x.reopenContinuation, y.reopenContinuation);
    }
    ASSERT_EQ(a.GetComments().size(), b.GetComments().size());
    for (size_t i = 0; i < a.GetComments().size(); ++i) {
        const stCommentDescriptor &x = a.GetComments()[i], &y = b.GetComments()[i];
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.position, y.position);
        EXPECT_EQ(std::memcmp(x.opening, y.opening, sizeof x.opening), 0);
        EXPECT_EQ(x.openingLength, y.openingLength);
        EXPECT_EQ(std::memcmp(x.closing, y.closing, sizeof x.closing), 0);
        EXPECT_EQ(x.closingLength, y.closingLength);
    }
    ASSERT_EQ(a.GetContinuations().size(), b.GetContinuations().size());
    for (size_t i = 0; i < a.GetContinuations().size(); ++i) {
        EXPECT_EQ(a.GetContinuations()[i].kind, b.GetContinuations()[i].kind);
        EXPECT_EQ(a.GetContinuations()[i].position, b.GetContinuations()[i].position);
        EXPECT_EQ(a.GetContinuations()[i].character, b.GetContinuations()[i].character);
    }
    // Goes through all 256 byte values; where char is signed, those from 128 up reach IsIDChar as
    // negative numbers, so this covers both halves of its range.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(a.IsIDChar(static_cast<char>(c)), b.IsIDChar(static_cast<char>(c))) << "character " << c;
}

// The index must name a generic analyzer, since the result of the cast is used without a check.
const CGenericLanguageAnalyzer& GenericAt(const CLanguageManager& manager, int index)
{
    return *dynamic_cast<const CGenericLanguageAnalyzer*>(manager.GetLanguage(index));
}

// Loads one file with a cache kept at cachePath (read first, written after); the name of what loaded, or
// "" when nothing did.
std::string LoadWithCache(const std::string& cachePath, const std::string& build, const std::string& file,
                          std::vector<Report>* reports = nullptr)
{
    // A new cache and a new manager for each call stand for one start of the program; only the
    // file at cachePath links one call to the next.
    TLanguageDefinitionCache cache(cachePath.c_str(), build);
    cache.Load();
    CLanguageManager manager;
    manager.SetDefinitionCache(&cache);
    std::vector<Report> ignored;
    // The result is not looked at here: a definition that fails to load shows as a language count
    // of zero and so as the empty name.
    manager.LoadLanguageFile(file.c_str(), Collect, reports ? reports : &ignored);
    manager.SetDefinitionCache(nullptr);
    EXPECT_TRUE(cache.Save());
    return manager.GetLanguageCount() ? std::string(manager.GetLanguage(0)->GetName()) : std::string();
}

// The 64-bit FNV-1a hash: each byte is mixed in before the multiplication, and swapping the two
// steps would give another hash. It has to agree with the checksum the cache writes, or the
// resealed files below would be refused for their checksum and their real defect would go
// untested.
uint64_t CacheChecksum(const std::string& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A cache file whose body was changed and whose length and checksum were made to fit it again.
std::string ResealedCache(std::string bytes, size_t offset, uint32_t value)
{
    // The value goes in before the body is copied out, since the checksum has to cover the change.
    // The offset counts from the start of the file, not of the body.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    // The header takes 24 bytes: the body's length stands at 8 and its checksum at 16, both
    // covering only what follows the header. The first 8 bytes are left as they are.
    const std::string body = bytes.substr(24);
    const uint64_t length = body.size(), sum = CacheChecksum(body);
    std::memcpy(bytes.data() + 8, &length, 8);
    std::memcpy(bytes.data() + 16, &sum, 8);
    return bytes;
}

} // namespace

// Compares rules parsed without a cache to rules read back from a cache file that an earlier
// manager filled.
TEST(LanguageDefinitionCache, EveryShippedDefinitionComesBackWithTheSameRules)
{
    CacheScratch folder;
    const std::string languages = CacheSourceFolder() + "/resources/System/Language/";
    const std::string cachePath = folder.Path("definitions.cache");

    // This manager is given no cache, so its rules and reports are the measure for the cached
    // ones.
    CLanguageManager parsed;
    std::vector<Report> parsedReports;
    ASSERT_TRUE(parsed.LoadLanguagesFromDirectory(languages.c_str(), Collect, &parsedReports));
    // Guards against a wrong source folder, where comparing a handful of definitions, or none,
    // would pass without showing anything.
    ASSERT_GT(parsed.GetLanguageCount(), 10);

    {
        // The inner scope ends this cache and its manager before the file is read again, so what
        // follows can come only from what was saved.
        TLanguageDefinitionCache cache(cachePath.c_str(), "A");
        cache.Load();
        CLanguageManager first;
        first.SetDefinitionCache(&cache);
        std::vector<Report> reports;
        ASSERT_TRUE(first.LoadLanguagesFromDirectory(languages.c_str(), Collect, &reports));
        ASSERT_TRUE(cache.Save());
    }

    TLanguageDefinitionCache cache(cachePath.c_str(), "A");
    cache.Load();
    for (const auto& entry : fs::directory_iterator(languages)) {
        struct stat info {};
        ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
        // Asks the cache directly, because equal rules alone would not tell a hit from a file that
        // was quietly parsed again.
        EXPECT_NE(cache.Find(entry.path().c_str(), info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec), nullptr)
            << entry.path();
    }
    CLanguageManager cached;
    cached.SetDefinitionCache(&cache);
    std::vector<Report> cachedReports;
    ASSERT_TRUE(cached.LoadLanguagesFromDirectory(languages.c_str(), Collect, &cachedReports));
    EXPECT_EQ(cachedReports.size(), parsedReports.size());
    ASSERT_EQ(cached.GetLanguageCount(), parsed.GetLanguageCount());
    for (int i = 0; i < parsed.GetLanguageCount(); ++i) {
        SCOPED_TRACE(std::string(parsed.GetLanguage(i)->GetName()));
        ExpectSameCachedRules(GenericAt(parsed, i), GenericAt(cached, i));
    }
}

// Each case fills the cache from "One", replaces the file, and loads twice more: the first load
// shows whether the cache noticed the change, the second whether the new result was saved.
TEST(LanguageDefinitionCache, AFileOfAnotherSizeOrTimeIsReadAgain)
{
    struct Case {
        const char* what;
        std::string replacement;
        bool sameTime;
        std::string expected;
    };
    // The first case pins down that contents are not compared: the file says "Two", but with size
    // and time unchanged the cache still answers "One".
    const Case cases[] = {
        {"same size and time: the cache serves", CacheDefinition("Two", "bbb"), true, "One"},
        {"another time", CacheDefinition("Two", "bbb"), false, "Two"},
        {"another size", CacheDefinition("Three", "bbb"), true, "Three"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CacheScratch folder;
        const std::string cachePath = folder.Path("definitions.cache");
        const std::string file = folder.Write("lang.xml", CacheDefinition("One", "aaa"));
        const timespec original{1700000000, 123456789};
        SetFileTime(file, original);
        EXPECT_EQ(LoadWithCache(cachePath, "A", file), "One");

        folder.Write("lang.xml", c.replacement);
        // The other time is later by a single nanosecond, so a cache that kept only seconds, or
        // rounded, would fail here.
        SetFileTime(file, c.sameTime ? original : timespec{1700000000, 123456790});
        EXPECT_EQ(LoadWithCache(cachePath, "A", file), c.expected);
        // What was read again is kept for the next time.
        SetFileTime(file, FileTimeOf(file));
        EXPECT_EQ(LoadWithCache(cachePath, "A", file), c.expected);
    }
}

// Keeps one sound cache of "One" beside a file that now says "Two" with the same size and time. An
// accepted cache answers "One", a refused one leads to the parser and "Two".
TEST(LanguageDefinitionCache, ADamagedOrForeignCacheIsReadNeitherTrustedNorReported)
{
    CacheScratch folder;
    const std::string cachePath = folder.Path("definitions.cache");
    const std::string file = folder.Write("lang.xml", CacheDefinition("One", "aaa"));
    const timespec original{1700000000, 5};
    SetFileTime(file, original);
    ASSERT_EQ(LoadWithCache(cachePath, "A", file), "One");
    const std::string good = ReadWholeFile(cachePath);
    // The offsets patched below start at 24 and 33, so a file shorter than this would be read past
    // its end.
    ASSERT_GT(good.size(), 40u);
    // The same file now holds other rules; only a cache that is read as sound says "One".
    folder.Write("lang.xml", CacheDefinition("Two", "bbb"));
    SetFileTime(file, original);
    ASSERT_EQ(LoadWithCache(cachePath, "A", file), "One");

    // The definition's name "One" read as "ONe".
    std::string flipped = good;
    ASSERT_NE(good.find("One"), std::string::npos);
    // Turns 'n' (0x6E) into 'N' (0x4E) without resealing, so the body no longer fits the checksum
    // in the header.
    flipped[good.find("One") + 1] ^= 0x20;
    // The first entry: its path's length and bytes, size and time, its "read whole" flag, then its
    // count of reports.
    uint32_t pathLength = 0;
    // Offset 33 is the 24 bytes of header, 4 for the build's length, 1 for the build "A" and 4 for
    // the entry count. A build name of another length would move this and the later offsets.
    std::memcpy(&pathLength, good.data() + 33, sizeof pathLength);
    // With a path of 37 bytes, for example, the count stands at 33 + 4 + 37 + 24 + 1 = 99.
    const size_t reportCount = 33 + 4 + pathLength + 3 * 8 + 1;
    // A cache of build "B" of the same file (the body starts with the build's length, 1, and its byte).
    std::string otherBuild = good;
    otherBuild[28] = 'B';
    // Writes the length 1 that already stands there; the call serves only to renew the checksum,
    // so that the build's name is the one thing wrong with this cache.
    otherBuild = ResealedCache(otherBuild, 24, 1);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The first cases spoil the file as a whole. The last three are resealed, so length and
    // checksum fit, and only the decoder's own bounds checks on counts and lengths can refuse
    // them.
    const Case cases[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() - 7)},
        {"header only", good.substr(0, 24)},
        {"a byte changed", flipped},
        {"another build", otherBuild},
        {"longer", good + "x"},
        {"foreign text", std::string(200, 'T')},
        {"an entry count past the end", ResealedCache(good, 29, 0xFFFFFFF0u)},
        {"a path length past the end", ResealedCache(good, 33, 0x7FFFFFFFu)},
        {"a report count past the end", ResealedCache(good, reportCount, 0xFFFFFFF0u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(cachePath, std::ios::binary | std::ios::trunc) << c.bytes;
        std::vector<Report> reports;
        EXPECT_EQ(LoadWithCache(cachePath, "A", file, &reports), "Two");
        EXPECT_TRUE(reports.empty());
        // It was written anew and serves the next start.
        TLanguageDefinitionCache rebuilt(cachePath.c_str(), "A");
        // Decodes the bytes directly because Load gives no sign when it ignores a bad file.
        EXPECT_TRUE(rebuilt.Decode(ReadWholeFile(cachePath)));
        // Back to the sound cache of "One" for the next case.
        std::ofstream(cachePath, std::ios::binary | std::ios::trunc) << good;
    }
}

// A definition that failed to parse is cached with its problems, so the second round has to give
// the same error code, line and text as a load without a cache, and again no language.
TEST(LanguageDefinitionCache, ADefinitionWithAnErrorIsReportedTheSameEveryTime)
{
    CacheScratch folder;
    const std::string cachePath = folder.Path("definitions.cache");
    const std::string file = folder.Write("bad.xml", kCacheBrokenAtLine4);

    CLanguageManager plain;
    std::vector<Report> parsed;
    // Loaded without a cache, to get the report that both rounds below are compared with.
    EXPECT_EQ(plain.LoadLanguageFile(file.c_str(), Collect, &parsed).fType, yeLanguageFile);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].line, 5);

    for (const char* round : {"read and kept", "from the cache"}) {
        SCOPED_TRACE(round);
        TLanguageDefinitionCache cache(cachePath.c_str(), "A");
        cache.Load();
        CLanguageManager manager;
        manager.SetDefinitionCache(&cache);
        std::vector<Report> reports;
        EXPECT_EQ(manager.LoadLanguageFile(file.c_str(), Collect, &reports).fType, yeLanguageFile);
        EXPECT_EQ(manager.GetLanguageCount(), 0);
        ASSERT_EQ(reports.size(), parsed.size());
        EXPECT_EQ(reports[0].line, parsed[0].line);
        EXPECT_EQ(reports[0].text, parsed[0].text);
        EXPECT_TRUE(cache.Save());
    }
}

// Two threads stand for the two programs, each replacing the same cache file 40 times while the
// other may be reading it.
TEST(LanguageDefinitionCache, TwoProgramsWritingAtOnceLeaveAWholeCache)
{
    CacheScratch folder;
    const std::string cachePath = folder.Path("definitions.cache");
    const std::string one = folder.Write("one.xml", CacheDefinition("One", "aaa"));
    const std::string two = folder.Write("two.xml", CacheDefinition("Two", "bbb"));
    auto writer = [&](const std::string& file) {
        for (int i = 0; i < 40; ++i) {
            // Load is left out, so every round starts empty and has a new entry for Save to write.
            TLanguageDefinitionCache cache(cachePath.c_str(), "A");
            CLanguageManager manager;
            manager.SetDefinitionCache(&cache);
            std::vector<Report> reports;
            manager.LoadLanguageFile(file.c_str(), Collect, &reports);
            EXPECT_TRUE(cache.Save());
            TLanguageDefinitionCache reader(cachePath.c_str(), "A");
            // Whichever writer came last, the file must decode as a whole. This holds because a
            // rename replaces the file in one step; writing in place would let this read meet half
            // a cache.
            EXPECT_TRUE(reader.Decode(ReadWholeFile(cachePath)));
        }
    };
    std::thread first(writer, one), second(writer, two);
    first.join();
    second.join();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.Path("")))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // The exact list shows that no temporary file is left behind after 80 saves.
    EXPECT_EQ(left, (std::vector<std::string>{"definitions.cache", "one.xml", "two.xml"}));
}

// A start whose user cache does not hold a definition takes it from the compiled copy shipped beside
// it when the file has the contents the copy was made from, without reading the file with the
// parser, and keeps it in the user's cache; any other contents, a copy of another build or a
// damaged copy leave the file to the parser. To tell the two apart, the copies here hold what the
// parser reads from another definition ("Shipped") under the digest of the file's own contents.
TEST(LanguageDefinitionCache, AShippedCopyServesTheContentsItWasMadeFrom)
{
    const std::string own = CacheDefinition("Own", "aaa");
    langdefparse::Result other;
    {
        const std::string text = CacheDefinition("Shipped", "bbb");
        CString error;
        ASSERT_TRUE(ParseLanguageDefinition(text.data(), text.size(), "other.xml", other, error)) << error.GetString();
    }
    struct Case {
        const char* what;
        std::string build;          // of the shipped copy
        std::string madeFrom;       // the contents its entry for lang.xml was made from
        bool damaged;
        std::string expected;
    };
    // "Owx" has the length of "Own", so in the second case the size agrees and only the digest can
    // tell the contents apart.
    const Case cases[] = {
        {"the same contents", TLanguageDefinitionCache::ShippedBuild(), own, false, "Shipped"},
        {"other contents of the same size", TLanguageDefinitionCache::ShippedBuild(), CacheDefinition("Owx", "aaa"), false, "Own"},
        {"another build", "shipped by another build", own, false, "Own"},
        {"a damaged copy", TLanguageDefinitionCache::ShippedBuild(), own, true, "Own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CacheScratch folder;
        const std::string file = folder.Write("System/lang.xml", own);
        const std::string shippedPath = std::string(TLanguageDefinitionCache::ShippedPath(folder.Path("System").c_str()));
        {
            TLanguageDefinitionCache shipped(shippedPath.c_str(), c.build);
            // A shipped entry goes by the bare file name and uses the time fields differently: the
            // digest stands in place of the seconds, and the nanoseconds are 0. A lookup has to
            // pass the same values to find it.
            shipped.Store("lang.xml", static_cast<int64_t>(c.madeFrom.size()), TLanguageDefinitionCache::ContentDigest(c.madeFrom), 0,
                          other);
            ASSERT_TRUE(shipped.Save());
        }
        if (c.damaged) {
            std::string bytes = ReadWholeFile(shippedPath);
            // Changes one byte in the middle and leaves the header's checksum as it was.
            bytes[bytes.size() / 2] ^= 0x55;
            std::ofstream(shippedPath, std::ios::binary | std::ios::trunc) << bytes;
        }
        const std::string userCache = folder.Path("user/definitions.cache");
        // Made beforehand so that the user's cache has a folder to be saved in.
        fs::create_directories(folder.Path("user"));
        EXPECT_EQ(LoadWithCache(userCache, "A", file), c.expected);
        // Kept in the user's cache: the next start finds it there, even with the shipped copy gone.
        fs::remove(shippedPath);
        // In the first case "Shipped" can now come only from the user's cache, since parsing the
        // file would give "Own".
        EXPECT_EQ(LoadWithCache(userCache, "A", file), c.expected);
    }
}

// The copy the build makes of the program's own definitions serves every one of them with the
// rules the parser reads.
TEST(LanguageDefinitionCache, TheShippedCopyOfTheProgramsDefinitionsHoldsThemAll)
{
    CacheScratch folder;
    const std::string languages = CacheSourceFolder() + "/resources/System/Language/";
    // Written to the scratch folder, so the test leaves the source tree as it was.
    const std::string shippedPath = folder.Path("shipped");
    CString error;
    ASSERT_TRUE(TLanguageDefinitionCache::WriteShipped(languages.c_str(), shippedPath.c_str(), error)) << error.GetString();

    TLanguageDefinitionCache shipped(shippedPath.c_str(), TLanguageDefinitionCache::ShippedBuild());
    shipped.Load();
    CLanguageManager parsed;
    std::vector<Report> reports;
    ASSERT_TRUE(parsed.LoadLanguagesFromDirectory(languages.c_str(), Collect, &reports));
    int found = 0;
    for (const auto& entry : fs::directory_iterator(languages)) {
        if (entry.path().extension() != ".xml")
            continue;
        const std::string bytes = ReadWholeFile(entry.path().string());
        const langdefparse::Result* result = shipped.Find(entry.path().filename().c_str(), static_cast<int64_t>(bytes.size()),
                                                          TLanguageDefinitionCache::ContentDigest(bytes), 0);
        ASSERT_NE(result, nullptr) << entry.path();
        CGenericLanguageAnalyzer applied(nullptr);
        // Turns the cached result into an analyzer without a manager, so that its rules can be
        // compared with those of the parsed language of the same name.
        ASSERT_TRUE(ApplyLanguageDefinition(*result, applied, nullptr, nullptr));
        for (int i = 0; i < parsed.GetLanguageCount(); ++i)
            if (GenericAt(parsed, i).GetName() == applied.GetName()) {
                SCOPED_TRACE(std::string(applied.GetName()));
                ExpectSameCachedRules(GenericAt(parsed, i), applied);
                ++found;
            }
    }
    // Counts the matches by name, so a parsed language for which the copy gave no rules would
    // leave the sum short.
    EXPECT_EQ(found, parsed.GetLanguageCount());
}

// The shipped copy names the parser module by the build ID its linker wrote, which a package's
// stripping of the file leaves as it is (here: bytes added to the file's end), and a file without
// one by its contents.
TEST(LanguageDefinitionCache, TheModuleIsKnownByItsBuildWhateverElseOfItsFileChanges)
{
    const std::string module = ReadWholeFile(std::string(LanguageParserModulePath()));
    ASSERT_FALSE(module.empty());
    const std::string identity = TLanguageDefinitionCache::ModuleIdentity(module);
    ASSERT_EQ(identity.rfind("build id ", 0), 0u) << identity;
    ASSERT_GT(identity.size(), std::string("build id ").size());
    // The 4096 added bytes change the file's size and digest, so an identity taken from either
    // would differ here.
    EXPECT_EQ(TLanguageDefinitionCache::ModuleIdentity(module + std::string(4096, '\0')), identity);

    // Another build ID: another build.
    std::string id;
    // Starts after the 9 characters of "build id " and turns each pair of hex digits into a byte:
    // "4fa0" becomes 0x4F, 0xA0. The raw bytes are needed to find the ID inside the module.
    for (size_t i = 9; i + 1 < identity.size(); i += 2)
        id += static_cast<char>(std::stoi(identity.substr(i, 2), nullptr, 16));
    const size_t at = module.find(id);
    ASSERT_NE(at, std::string::npos);
    std::string other = module;
    // Flips the lowest bit of the ID's first byte and leaves the size alone.
    other[at] = static_cast<char>(other[at] ^ 1);
    EXPECT_NE(TLanguageDefinitionCache::ModuleIdentity(other), identity);

    // Both texts have the same length and differ in the last letter, so the digest has to make the
    // difference, not the size.
    EXPECT_NE(TLanguageDefinitionCache::ModuleIdentity("not a module"), TLanguageDefinitionCache::ModuleIdentity("not a modulf"));
}

// Files are read whole to their end, also a file the system gives no size, and only regular
// files are read.
TEST(LanguageDefinitionCache, FilesAreReadWholeOrNotAtAll)
{
    CacheScratch scratch;
    std::string bytes(100000, 'x');
    // Every seventh byte counts up from 0 to 255 and starts over, about 55 times in 100000 bytes,
    // so a read that stops at a NUL or alters a byte shows up.
    for (size_t i = 0; i < bytes.size(); i += 7)
        bytes[i] = static_cast<char>(i / 7 % 256);   // NULs and every other byte value among them
    struct TCase {
        const char* what;
        std::string path;
        bool read;
        std::string expected;
    } cases[] = {
        {"empty", scratch.Write("empty.xml", ""), true, ""},
        {"bytes of every value", scratch.Write("big.xml", bytes), true, bytes},
        {"missing", scratch.Path("missing.xml"), false, ""},
        {"a folder", scratch.Path(""), false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled beforehand to show that the old contents are gone after any of these calls, also
        // after the two that fail.
        std::string got = "left over";
        EXPECT_EQ(TLanguageDefinitionCache::ReadFile(c.path.c_str(), got), c.read);
        EXPECT_EQ(got, c.expected);
    }
    std::string status;
    // Files under /proc report a size of 0 although they have contents, so a reader that trusts
    // the reported size would return nothing.
    ASSERT_TRUE(TLanguageDefinitionCache::ReadFile("/proc/self/status", status));
    EXPECT_NE(status.find("\nPid:"), std::string::npos);
    // The closing line break shows that the last line was read to its end.
    EXPECT_EQ(status.back(), '\n');
}
