// The uninstall list: the uninstaller reads it from a folder others may write
// to, so any bytes must give a list or nothing, never a crash. Each input is
// read as it is and again with a correct check line after it, so the fuzzer
// reaches the lines' reading and not only the check.
#include <string>

#include "core/md5.h"
#include "core/uninstall_list.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace onesetup;

void checkList(const GbkText& text) {
    const std::optional<UninstallList> list = parseUninstallList(text);
    if (!list) return;
    fuzz::require(!list->softwareName.empty(), "a list names its software");
    fuzz::require(rightText(list->installFolder, 1) == "\\", "a list's folder ends with a backslash");
    // Written again, it reads back the same.
    const std::optional<UninstallList> again = parseUninstallList(formatUninstallList(*list));
    fuzz::require(again.has_value(), "a list read back is a list");
    fuzz::require(again->softwareName == list->softwareName && again->installFolder == list->installFolder &&
                      again->files == list->files && again->folders == list->folders && again->kept == list->kept &&
                      again->currentUser == list->currentUser && again->shortcut == list->shortcut,
                  "a list reads back as written");
    for (const std::vector<GbkText>* paths : {&list->files, &list->folders}) {
        for (const GbkText& path : *paths) {
            if (!liesInsideFolder(path, list->installFolder)) continue;
            const std::string rest = "\\" + path.str().substr(list->installFolder.str().size()) + "\\";
            fuzz::require(rest.find("\\..\\") == std::string::npos, "a path inside has no '..' step");
            fuzz::require(rest.find(':') == std::string::npos, "a path inside has no drive or stream");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkList(GbkText::fromBytes(bytes));
    std::string body = bytes;
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
    const std::string check = md5Hex(textToBytes(GbkText::fromBytes(body))).str();
    checkList(GbkText::fromBytes(body + "check=" + check + "\r\n"));
    return 0;
}
