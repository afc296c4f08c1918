/*
 * Checks the MD5 helpers against known digests: the reference messages, inputs whose lengths fall
 * around the padding and block boundaries, and input fed to an Md5 object in pieces. md5Hex hashes
 * a whole ByteSet in one call, while Md5 gathers bytes through update and can report hexDigest at
 * any point, more than once.
 */
#include "core/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/tests/test_values.h"

namespace onesetup {
namespace {

// In the boundary test, message holds the decimal length of the generated input rather than the
// text to hash.
struct DigestCase {
    std::string message;
    const char* digest;
};

// The test suite of RFC 1321.
TEST(Md5, MatchesTheReferenceDigestsInLowercase) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const DigestCase& c : cases) EXPECT_EQ(md5Hex(bytesOf(c.message)), GbkText(c.digest)) << c.message;
}

// Lengths around the 56-byte padding boundary and the 64-byte block; the
// digests were computed independently (Python's hashlib) over bytes i*7+3.
TEST(Md5, PadsCorrectlyAroundTheBlockBoundaries) {
    const DigestCase cases[] = {
        {"55", "52c0e574e1198de5fe3f8f11440dcb1b"}, {"56", "46c9907fc908ee68b1e7b8e71286a518"},
        {"63", "a62f6d59e837867693f042f5b8f5a236"}, {"64", "7160b8fb5e9e4023d549c3971fbaeead"},
        {"65", "70bd662e7aefbda85a0f7244167b7897"}, {"1000000", "4e8560dbecc9d8178fccd03632c646cb"},
    };
    for (const DigestCase& c : cases) {
        // 55 is the longest input that fits in one block: 55 bytes plus the 0x80 byte plus the
        // 8-byte length make 64, so 56 needs a second block.
        const std::size_t length = std::stoul(c.message);
        std::vector<std::uint8_t> bytes(length);
        // The cast wraps i*7+3 modulo 256, so the result repeats the byte pattern the reference
        // digests were computed over.
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        EXPECT_EQ(md5Hex(ByteSet::adopt(bytes)), GbkText(c.digest)) << length << " bytes";
    }
}

// Bytes given in pieces of every size, split across block and padding
// boundaries, hash as the whole; a digest taken midway changes nothing.
TEST(Md5, PiecesHashAsTheWhole) {
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const GbkText whole = md5Hex(ByteSet::adopt(bytes));
    for (std::size_t piece : {1, 3, 55, 56, 63, 64, 65, 130, 999}) {
        Md5 md5;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            md5.update(bytes.data() + at, std::min(piece, bytes.size() - at));
            if (at == 0) {
                // After the first piece, the running digest must equal that piece's own digest,
                // and taking it must not disturb the state, because updating continues afterwards.
                EXPECT_EQ(md5.hexDigest(), md5Hex(ByteSet::copyOf(bytes.data(), piece))) << piece;
            }
        }
        EXPECT_EQ(md5.hexDigest(), whole) << "pieces of " << piece;
        // A second request gives the same digest, so reporting it leaves the gathered state as it
        // was.
        EXPECT_EQ(md5.hexDigest(), whole) << "asked twice";
    }
    // An Md5 that was given no input reports the digest of the empty message.
    EXPECT_EQ(Md5().hexDigest(), GbkText("d41d8cd98f00b204e9800998ecf8427e"));
}

}  // namespace
}  // namespace onesetup
