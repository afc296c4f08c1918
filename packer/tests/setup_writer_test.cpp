// The streamed Setup.exe writer against the core's package writer: the same
// bytes and the same integrity code, however the archive arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "core/package.h"
#include "packer/host/file_io.h"
#include "packer/setup/setup_writer.h"
#include "packer/tests/test_fixtures.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::freshFolder;
using test::readFile;

// Fills every field except licenceText and installTitle with contents that are easy to get wrong
// when each field is encoded separately: Chinese GBK text, a CRLF line break, backslashes, a cover
// picture whose first byte is zero, and the real icon fixture. This lets the streamed writer and
// buildInstallData disagree visibly.
InstallSettings someSettings(const std::string& archive) {
    InstallSettings s;
    s.programArchive = bytesOf(archive);
    s.licenceTitle = GbkText("许可协议 标题");
    s.installText = GbkText("第一行\r\n第二行");  // licenceText and installTitle left empty
    s.softwareIcon = bytesOf(test::iconFile());
    s.coverPicture = bytesOf(std::string("\0\x01\x02", 3));
    s.runAfterCommand = GbkText("Sample\\Sample.exe --go");
    s.killList = GbkText("Sample.exe,Tray.exe");
    s.shortcutSpec = GbkText("Sample\\Sample.exe|示例");
    s.softwareName = GbkText("示例");
    s.errorPageAddress = GbkText("https://example.com/");
    return s;
}

TEST(PackerSetupWriter, WritesTheCoresPackageBlockAfterTheStub) {
    const fs::path folder = freshFolder("setup-writer");
    std::string archive;
    // i * 31 % 251 repeats every 251 bytes and yields only values 0 to 250. For example, i = 9
    // gives 279 % 251 = 28. The bytes are fixed from run to run, so a failing piece size can be
    // reproduced.
    for (int i = 0; i < 3000; ++i) archive += static_cast<char>(i * 31 % 251);
    const InstallSettings settings = someSettings(archive);
    const ByteSet installData = buildInstallData(settings);
    // The reference is built the non-streaming way: the stub, then the core's package block made
    // from installData, which holds the whole archive at once.
    const std::string expected =
        test::minimalPeImage() + std::string(buildPackageBlock(buildInstallPackage(installData)).asStringView());

    // Each size slices the same 3000 bytes differently. Pieces of 64 give 46 full writes and a
    // last write of 56 (3000 - 2944), which is why the write length is clamped with std::min. The
    // archive's own size sends everything in one write.
    for (std::size_t piece : {std::size_t{1}, std::size_t{64}, std::size_t{1000}, archive.size()}) {
        GbkText code;
        {
            // The scope ends the SetupWriter and the OutputFile before readFile looks at
            // Setup.exe, so each pass reads a finished file.
            OutputFile out(folder / "Setup.exe");
            SetupWriter setup(out, bytesOf(test::minimalPeImage()));
            for (std::size_t at = 0; at < archive.size(); at += piece) {
                setup.archive().write(archive.data() + at, std::min(piece, archive.size() - at));
            }
            EXPECT_EQ(setup.archive().offset(), archive.size());
            // This archive holds no tag, so nothing may be reported.
            EXPECT_FALSE(setup.archiveTag());
            // finish takes the settings whose programArchive equals what was streamed. Its code
            // must match the one computed over the core's own install data.
            code = setup.finish(settings);
            out.close();
        }
        EXPECT_EQ(code, computeIntegrityCode(installData)) << "pieces of " << piece;
        EXPECT_TRUE(readFile(folder / "Setup.exe") == expected) << "pieces of " << piece;
    }

    // An empty archive too (the reader refuses it, but the bytes are the same).
    const InstallSettings empty = someSettings("");
    OutputFile out(folder / "empty.exe");
    SetupWriter setup(out, bytesOf(test::minimalPeImage()));
    // finish runs with no archive write at all, which is the zero-length edge of the streamed
    // path.
    setup.finish(empty);
    out.close();
    EXPECT_TRUE(readFile(folder / "empty.exe") == test::setupImage(empty));
}

TEST(PackerSetupWriter, ReportsTheFirstTagInTheArchive) {
    const fs::path folder = freshFolder("setup-writer-tag");
    // The tag's bytes are placed twice, back to back, after "PK" and 100 filler bytes, so its
    // first copy starts at offset 102.
    const std::string tag(startTag(tags::integrityCheck).asStringView());
    OutputFile out(folder / "Setup.exe");
    SetupWriter setup(out, bytesOf(test::minimalPeImage()));
    const std::string archive = "PK" + std::string(100, 'x') + tag + tag;
    // The split at 60 falls before the tag, so the tag arrives whole in the second write. The
    // reported offset must still count from the archive's first byte.
    setup.archive().write(archive.data(), 60);
    setup.archive().write(archive.data() + 60, archive.size() - 60);
    ASSERT_TRUE(setup.archiveTag());
    // Only the first copy is reported: 2 + 100 = 102, not the second copy's start.
    EXPECT_EQ(setup.archiveTag()->offset, 102u);
    EXPECT_EQ(setup.archiveTag()->tag, u8"<完整性校验>");
}

}  // namespace
}  // namespace onesetup
