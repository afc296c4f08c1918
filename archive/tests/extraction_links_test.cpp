// Links planted below the destination while the walk is under way: an entry
// whose way meets one is refused, however many entries of the same walk were
// written before it, and nothing is written where the link leads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_extractor.h"
#include "archive/tests/zip_builder.h"
#include "tests/e2e/driver.h"
#include "tests/support/test_files.h"

namespace onesetup {
namespace {

using namespace testing;

struct PlantedLink {
    const char* what;
    std::vector<const char*> folders;  // below the destination before the walk
    const char* link;                  // made below the destination after the first entry
    bool toFolder;                     // to the outside folder, or to the file kept.txt in it
    const char* refused;               // the entry whose way meets the link, the last one
};

TEST(ExtractionLinks, PlantedDuringTheWalkAreMetAtTheirEntry) {
    const PlantedLink cases[] = {
        {"a folder the walk has not reached yet", {"a", "b"}, "b", true, "b/2.txt"},
        {"a folder below one the walk has written into", {"a", "a\\sub"}, "a\\sub", true, "a/sub/2.txt"},
        {"a file in a folder the walk has written into", {"a"}, "a\\2.txt", false, "a/2.txt"},
    };
    for (const PlantedLink& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string rootName = std::string("planted link ") + c.what;
        removeUnixLink("C:\\onesetup-e2e\\" + rootName + "\\target\\" + c.link);  // left by an earlier run
        const std::string root = freshFolder(rootName);
        const std::string destination = root + "target\\";
        const std::string outside = root + "OUT\\";
        const std::string link = destination + c.link;
        CreateDirectoryA(destination.c_str(), nullptr);
        for (const char* made : c.folders) CreateDirectoryA((destination + made).c_str(), nullptr);
        CreateDirectoryA(outside.c_str(), nullptr);
        writeFile(outside + "kept.txt", "kept");
        const std::string archive = root + "package.zip";
        writeFile(archive, buildZip({fileEntry("a/1.txt", "1"), fileEntry(c.refused, "2")}));

        ArchiveExtractor extractor(nullptr);
        std::vector<std::int32_t> events;
        bool planted = false;
        extractor.onExtractionProgress([&](std::int32_t percent) -> std::optional<bool> {
            if (events.empty()) {  // after the first entry, before the one the link is for
                RemoveDirectoryA(link.c_str());
                planted = makeUnixLink(link, c.toFolder ? outside : outside + "kept.txt");
            }
            events.push_back(percent);
            return std::nullopt;
        });
        EXPECT_EQ(extractor.extractArchive(GbkText(archive.c_str()), GbkText(destination.c_str())), 0);
        EXPECT_TRUE(planted);
        EXPECT_EQ(events, (std::vector<std::int32_t>{0, 100}));
        EXPECT_EQ(readFile(destination + "a\\1.txt"), "1");
        EXPECT_FALSE(exists(outside + "2.txt"));
        EXPECT_EQ(readFile(outside + "kept.txt"), "kept");
        removeUnixLink(link);
    }
}

}  // namespace
}  // namespace onesetup
