/*
 * Builds one log line from a description, a path and a Windows error code, adding the system's
 * wording when FormatMessageW has some that converts to GBK.
 */
#include "install/failure_text.h"

#include <windows.h>

#include <iterator>
#include <string>

#include "core/system_text.h"

namespace onesetup {
namespace {

// The system's text for the error, without its line break; empty when it has none.
GbkText systemText(std::uint32_t error) {
    wchar_t buffer[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    // The system text ends in a line break, which would split the log line. A failed call (length
    // 0) yields empty text.
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
        --length;
    return gbkTextFromWide(std::wstring_view(buffer, length)).value_or(GbkText());
}

}  // namespace

GbkText failureLine(const GbkText& what, const GbkText& path, std::uint32_t error) {
    const GbkText text = systemText(error);
    // Codes above 0x7FFFFFFF come out negative: 0x80004005 shows as -2147467259.
    const GbkText number = intToText(static_cast<std::int32_t>(error));
    return concatText({what, "：", path, "（Windows 错误 ", number, text.empty() ? "" : "：", text, "）"});
}

}  // namespace onesetup
