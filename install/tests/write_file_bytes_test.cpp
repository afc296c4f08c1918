// Writing the temporary archive: one write, a new or truncated file, no
// folders created, nothing left of a write that failed part-way.
#include <gtest/gtest.h>

#include <memory>

#include "install/install_sequence.h"
#include "tests/e2e/driver.h"

namespace onesetup {
namespace {

class WriteFileBytes : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing::freshFolder("write file bytes"); }
    void TearDown() override { testing::removeTree(folder_.substr(0, folder_.size() - 1)); }
    std::string folder_;
};

TEST_F(WriteFileBytes, ReplacesTheWholeContentOfAnExistingFile) {
    const std::string path = folder_ + "Sample安装包文件.zip";
    ASSERT_TRUE(testing::writeFile(path, std::string(1000, 'x')));
    EXPECT_EQ(writeFileBytes(path.c_str(), ByteSet::copyOf(std::string("PK\3\4\0data", 9))), 1);
    EXPECT_EQ(testing::readFile(path), std::string("PK\3\4\0data", 9));
}

TEST_F(WriteFileBytes, EmptyDataLeaveAnEmptyFile) {
    const std::string path = folder_ + "empty.zip";
    EXPECT_EQ(writeFileBytes(path.c_str(), ByteSet()), 1);
    EXPECT_TRUE(testing::fileExists(path));
    EXPECT_EQ(testing::readFile(path), "");
}

TEST_F(WriteFileBytes, FailsWithoutTouchingAnythingWhenTheFileCannotBeOpened) {
    const ByteSet data = ByteSet::copyOf(std::string("new"));
    EXPECT_EQ(writeFileBytes("", data), 0);
    EXPECT_EQ(writeFileBytes((folder_ + "missing\\a.zip").c_str(), data), 0);
    EXPECT_FALSE(testing::folderExists(folder_ + "missing"));

    // Held open without sharing by someone else.
    const std::string held = folder_ + "held.zip";
    ASSERT_TRUE(testing::writeFile(held, "old"));
    HANDLE other = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(writeFileBytes(held.c_str(), data), 0);
    CloseHandle(other);
    EXPECT_EQ(testing::readFile(held), "old");
}

TEST_F(WriteFileBytes, DeletesAFileThatCouldNotBeWrittenInFull) {
    // Bytes whose second half cannot be read make the one write fail after
    // the file was created, as a full disk does.
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
    auto* memory = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(VirtualAlloc(memory, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    std::fill(memory, memory + page, std::uint8_t{'z'});
    std::shared_ptr<const void> owner(memory, [](const void* p) { VirtualFree(const_cast<void*>(p), 0, MEM_RELEASE); });
    const ByteSet halfReadable = ByteSet::view(owner, memory, 2 * page);

    const std::string path = folder_ + "Sample安装包文件.zip";
    EXPECT_EQ(writeFileBytes(path.c_str(), halfReadable), 0);
    EXPECT_FALSE(testing::fileExists(path));
}

// uninst.exe and its list are written where other programs of the user may
// have planted something: a link, or a second name of a file elsewhere, at
// the path or on the way is refused, and the file it leads to is untouched.
TEST_F(WriteFileBytes, NeverWritesThroughALinkOrASecondName) {
    enum class Plant { LinkToFile, HardLink, FolderLinkOnTheWay };
    struct Case {
        const char* what;
        Plant plant;
    };
    const Case cases[] = {
        {"a link to a file", Plant::LinkToFile},
        {"a second name of a file", Plant::HardLink},
        {"a folder link on the way", Plant::FolderLinkOnTheWay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string outside = folder_ + "outside\\";
        const std::string inside = folder_ + "inside\\";
        testing::removeUnixLink(inside + "uninst.lst");
        testing::removeUnixLink(folder_ + "inside");
        testing::removeTree(folder_ + "inside");
        testing::removeTree(folder_ + "outside");
        CreateDirectoryA(outside.c_str(), nullptr);
        ASSERT_TRUE(testing::writeFile(outside + "uninst.lst", "someone else's"));
        if (c.plant == Plant::FolderLinkOnTheWay) {
            ASSERT_TRUE(testing::makeUnixLink(folder_ + "inside", outside));
        } else {
            CreateDirectoryA(inside.c_str(), nullptr);
            if (c.plant == Plant::HardLink)
                ASSERT_TRUE(CreateHardLinkA((inside + "uninst.lst").c_str(), (outside + "uninst.lst").c_str(), nullptr));
            else
                ASSERT_TRUE(testing::makeUnixLink(inside + "uninst.lst", outside + "uninst.lst"));
        }
        EXPECT_EQ(writeFileBytes((inside + "uninst.lst").c_str(), ByteSet::copyOf(std::string("list"))), 0);
        EXPECT_EQ(testing::readFile(outside + "uninst.lst"), "someone else's");
        testing::removeUnixLink(inside + "uninst.lst");
        testing::removeUnixLink(folder_ + "inside");
    }
}

}  // namespace
}  // namespace onesetup
