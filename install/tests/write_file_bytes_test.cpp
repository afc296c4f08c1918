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

}  // namespace
}  // namespace onesetup
