#include "app/install_log_file.h"

#include <string>

#include "core/own_file.h"
#include "core/system_text.h"

namespace onesetup {
namespace {

// The number with leading zeros to `width` digits. (Not snprintf: MinGW's own
// printf family would add some 30 KiB to the stub.)
std::string digits(unsigned value, std::size_t width) {
    std::string text(width, '0');
    for (std::size_t i = width; i-- > 0 && value > 0; value /= 10) text[i] = static_cast<char>('0' + value % 10);
    return text;
}

}  // namespace

InstallLogFile::InstallLogFile(std::wstring_view path) {
    // A deployment script names a log in a folder it has not made yet.
    createFoldersOf(path);
    OwnFile opened = createOwnFile(path, FILE_SHARE_READ);
    if (opened.refusal != OwnFileRefusal::None)
        refusal_ = ownFileRefusalText(gbkTextFromWide(path).value_or(GbkText("?")), opened);
    file_ = std::move(opened.handle);
}

void InstallLogFile::reportRefusal() const {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (refusal_.empty() || error == nullptr || error == INVALID_HANDLE_VALUE) return;
    const std::string text = utf8FromGbk(refusal_.view()) + "\r\n";
    DWORD written = 0;
    WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void InstallLogFile::write(const GbkText& line) {
    if (!file_) return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::string text = digits(now.wYear, 4) + "-" + digits(now.wMonth, 2) + "-" + digits(now.wDay, 2) + " " +
                             digits(now.wHour, 2) + ":" + digits(now.wMinute, 2) + ":" + digits(now.wSecond, 2) + " " +
                             utf8FromGbk(line.view()) + "\r\n";
    DWORD written = 0;
    WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace onesetup
