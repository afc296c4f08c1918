// The command line of the browser fallback (portable: the native tests check it).
#include "ui/web_page.h"

namespace onesetup {

GbkText fallbackCommandLine(const GbkText& openCommand, const GbkText& address) {
    std::int32_t cut = findText(openCommand, "\"%1\"");
    if (cut == -1) cut = findText(openCommand, "%1");
    const GbkText program = cut == -1 ? openCommand : leftText(openCommand, cut - 1);
    return concatText({program, " ", address});
}

}  // namespace onesetup
