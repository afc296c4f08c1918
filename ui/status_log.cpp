#include "ui/status_log.h"

#include <windows.h>

#include "ui/main_window.h"
#include "ui/web_page.h"

namespace onesetup {

void appendStatus(const GbkText& message) {
    MainWindow& window = mainWindow();
    window.setText(Control::Content, concatText({window.text(Control::Content), message, "\r\n\r\n"}));
    waitProcessingEvents(10);
}

void dispatchPendingMessages() {
    MSG message;
    // Look before taking: a quit message stays at the head for the main loop.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        if (message.message == WM_QUIT) return;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return;
        if (message.message == WM_QUIT) {  // cannot happen on one thread; put it back all the same
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        handleQueuedMessage(message);
    }
}

void waitProcessingEvents(std::int32_t milliseconds) {
    if (milliseconds <= 0) return;
    const DWORD start = GetTickCount();
    const DWORD length = static_cast<DWORD>(milliseconds);
    // The time is measured as elapsed ticks, which stays right when the
    // 32-bit tick count wraps around (every 49.7 days).
    for (;;) {
        dispatchPendingMessages();
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed > length) return;
        // Sleeps until a message arrives or the time is up: every message is
        // still handled at once, and the wait does not keep a core busy.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, length - elapsed + 1, QS_ALLINPUT);
    }
}

std::optional<bool> onExtractionProgress(std::int32_t percent) {
    mainWindow().setProgress(percent);
    return std::nullopt;  // no answer: extraction is never cancelled from the window
}

void openWebPage(const GbkText& address) {
    MainWindow& window = mainWindow();
    window.setHyperlinkAddress(address);
    navigateHyperlink(window.hyperlinkAddress());
}

GbkText makerSiteAddress() { return ONESETUP_MAKER_SITE; }

}  // namespace onesetup
