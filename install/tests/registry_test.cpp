// The registry layer: path splitting, root keys and reading through the
// 64-bit view from this 32-bit program.
#include <gtest/gtest.h>

#include <string>

#include "install/registry.h"

namespace onesetup {
namespace {

// The last backslash divides key from value. A trailing backslash makes the whole path a key, a
// path with no backslash stays whole as keyPath with no value name, and a leading one leaves the
// key path empty.
TEST(SplitRegistryPath, SplitsAtTheLastBackslashUnlessThePathNamesAKey) {
    struct Case {
        const char* path;
        const char* keyPath;
        const char* valueName;
        bool namesKey;
    };
    const Case cases[] = {
        {"SOFTWARE\\Uninstall\\Sample\\", "SOFTWARE\\Uninstall\\Sample\\", "", true},
        {"SOFTWARE\\Uninstall\\Sample\\UninstallString", "SOFTWARE\\Uninstall\\Sample", "UninstallString", false},
        {"Value", "Value", "", false},
        {"\\Value", "", "Value", false},
        {"", "", "", false},
        // The second byte of 乗 is 0x5C, which is no backslash in the search.
        {"SOFTWARE\\乗x", "SOFTWARE", "乗x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RegistryPath split = splitRegistryPath(c.path);
        EXPECT_EQ(split.keyPath, GbkText(c.keyPath));
        EXPECT_EQ(split.valueName, GbkText(c.valueName));
        EXPECT_EQ(split.namesKey, c.namesKey);
    }
}

// The five numbers map in the order listed. Zero, negatives and anything above five give an empty
// optional rather than a key.
TEST(RootKeyNumbers, MapOneToFiveAndNothingElse) {
    EXPECT_EQ(rootKeyForNumber(1), HKEY_CLASSES_ROOT);
    EXPECT_EQ(rootKeyForNumber(2), HKEY_CURRENT_CONFIG);
    EXPECT_EQ(rootKeyForNumber(3), HKEY_CURRENT_USER);
    EXPECT_EQ(rootKeyForNumber(4), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(rootKeyForNumber(5), HKEY_USERS);
    EXPECT_FALSE(rootKeyForNumber(0).has_value());
    EXPECT_FALSE(rootKeyForNumber(6).has_value());
    EXPECT_FALSE(rootKeyForNumber(-1).has_value());
}

// An unknown root number is the installer's own mistake, not a missing entry:
// the reads give nothing at all, and the message names the number.
TEST(RootKeyNumbers, AnUnknownNumberIsAnErrorNotAnAbsentEntry) {
    // An unknown root gives an empty optional from all three reads. A missing entry under a real
    // root gives 0 or empty bytes instead, as the last check here and the test below show.
    for (std::int32_t number : {0, 6, -1}) {
        EXPECT_FALSE(registryEntryExists(number, "SOFTWARE\\").has_value()) << number;
        EXPECT_FALSE(readRegistryBytes(number, "SOFTWARE\\Value").has_value()) << number;
        EXPECT_FALSE(readRegistryText(number, "SOFTWARE\\Value").has_value()) << number;
    }
    EXPECT_EQ(unknownRootKeyMessage(6), GbkText("未知的注册表根键编号：6"));
    EXPECT_EQ(registryEntryExists(4, "SOFTWARE\\"), 1);
}

// Keys below HKLM\SOFTWARE\onesetup-unit-tests in one view of the registry.
class TestKey {
public:
    // The key is created or opened in the given view only. If that fails, key_ stays nullptr,
    // which created() reports so the test can stop before writing.
    TestKey(const char* subKey, REGSAM view)
        : path_(std::string("SOFTWARE\\onesetup-unit-tests\\") + subKey), view_(view) {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key_,
                        nullptr);
    }
    // The key is deleted in the same view it was made in, so each TestKey removes its own key when
    // it goes out of scope, even after a failed assertion.
    ~TestKey() {
        if (key_) RegCloseKey(key_);
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), view_, 0);
    }
    bool created() const { return key_ != nullptr; }
    void set(const char* name, DWORD type, const std::string& bytes) {
        RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
    }

private:
    std::string path_;
    REGSAM view_;
    HKEY key_ = nullptr;
};

// The same value name is stored in both views with different text. Reads under root 4 must return
// the 64-bit one and treat the 32-bit key as absent.
TEST(RegistryReads, SeeThe64BitViewOnlyAndTakeRawBytes) {
    if (isNative64Bit() == 0) GTEST_SKIP() << "32-bit Windows has one view only";
    TestKey sixty("Sixty", KEY_WOW64_64KEY);
    TestKey thirtyTwo("ThirtyTwo", KEY_WOW64_32KEY);
    ASSERT_TRUE(sixty.created());
    ASSERT_TRUE(thirtyTwo.created());
    // The 26 bytes are the 25 characters of the path plus its terminating zero, so the read must
    // not carry the zero into the text.
    sixty.set("UninstallString", REG_SZ, std::string("C:\\Apps\\Sample\\uninst.exe", 26));  // with its zero
    sixty.set("Empty", REG_BINARY, "");
    sixty.set("Binary", REG_BINARY, std::string("ab\0cd", 5));
    // These 17 bytes are the path without a terminating zero.
    thirtyTwo.set("UninstallString", REG_SZ, std::string("C:\\Old\\uninst.exe", 17));

    const GbkText base = "SOFTWARE\\onesetup-unit-tests\\";
    EXPECT_EQ(registryEntryExists(4, concatText({base, "Sixty\\"})), 1);
    EXPECT_EQ(registryEntryExists(4, concatText({base, "Sixty\\UninstallString"})), 1);
    EXPECT_EQ(registryEntryExists(4, concatText({base, "Sixty\\Empty"})), 0) << "no bytes count as absent";
    EXPECT_EQ(registryEntryExists(4, concatText({base, "Sixty\\Missing"})), 0);
    // The key exists only in the 32-bit view, so through the 64-bit view it counts as absent.
    EXPECT_EQ(registryEntryExists(4, concatText({base, "ThirtyTwo\\"})), 0);
    EXPECT_EQ(registryEntryExists(4, concatText({base, "ThirtyTwo\\UninstallString"})), 0);

    EXPECT_EQ(readRegistryText(4, concatText({base, "Sixty\\UninstallString"})),
              GbkText("C:\\Apps\\Sample\\uninst.exe"));
    ByteSet binary = *readRegistryBytes(4, concatText({base, "Sixty\\Binary"}));
    EXPECT_EQ(binary.asStringView(), std::string_view("ab\0cd", 5));
    // Read as text, the value stops at its first zero byte, so "ab\0cd" comes back as "ab".
    EXPECT_EQ(readRegistryText(4, concatText({base, "Sixty\\Binary"})), GbkText("ab"));
    // A missing value, a value seen only in the other view and a missing key all give a present
    // but empty ByteSet, unlike an unknown root, which gives nothing.
    EXPECT_TRUE(readRegistryBytes(4, concatText({base, "Sixty\\Missing"}))->empty());
    EXPECT_TRUE(readRegistryBytes(4, concatText({base, "ThirtyTwo\\UninstallString"}))->empty());
    EXPECT_TRUE(readRegistryBytes(4, concatText({base, "Nowhere\\UninstallString"}))->empty());
}

// The reads may choose the 64-bit registry view but must not switch off the file-system
// redirection of this 32-bit process. While redirection is on, the probe written to SysWOW64 is
// visible through System32.
TEST(RegistryReads, LeaveTheFileSystemRedirectionOn) {
    if (isNative64Bit() == 0) GTEST_SKIP() << "no redirection on 32-bit Windows";
    // For this 32-bit program System32 is SysWOW64 while the redirection is
    // on: a file put into SysWOW64 shows through System32.
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string probe = "onesetup-redirection-probe.txt";
    const std::string real = std::string(windows) + "\\SysWOW64\\" + probe;
    const std::string seen = std::string(windows) + "\\System32\\" + probe;
    HANDLE file = CreateFileA(real.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // This confirms redirection is on before any read, so a failure at the end can only come from
    // the reads.
    ASSERT_NE(GetFileAttributesA(seen.c_str()), INVALID_FILE_ATTRIBUTES);

    // The results are ignored; only the reads' effect on redirection is checked afterwards.
    readRegistryText(4, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProductName");
    registryEntryExists(4, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\");
    registryEntryExists(4, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProductName");

    EXPECT_NE(GetFileAttributesA(seen.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(real.c_str());
}

}  // namespace
}  // namespace onesetup
