// The browser fallback's command line: the ".htm" class's open command cut at
// its placeholder, then one space and the address.
#include <gtest/gtest.h>

#include "ui/web_page.h"

using namespace onesetup;

TEST(BrowserCommand, CutAtThePlaceholder) {
    struct Case {
        const char* openCommand;
        const char* expected;
    };
    const Case cases[] = {
        {"\"C:\\Browser\\browser.exe\" \"%1\"", "\"C:\\Browser\\browser.exe\"  http://a.example/"},
        {"C:\\Browser\\browser.exe -url \"%1\" -new", "C:\\Browser\\browser.exe -url  http://a.example/"},
        {"C:\\Browser\\browser.exe %1", "C:\\Browser\\browser.exe  http://a.example/"},
        {"C:\\Browser\\browser.exe -nohome", "C:\\Browser\\browser.exe -nohome http://a.example/"},
        // The quoted placeholder is looked for first, wherever it stands.
        {"browser.exe %1 \"%1\"", "browser.exe %1  http://a.example/"},
        {"", " http://a.example/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fallbackCommandLine(c.openCommand, "http://a.example/"), GbkText(c.expected)) << c.openCommand;
}
