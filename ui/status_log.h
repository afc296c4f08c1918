// The StatusLog (the content box while installing), waits that keep the window
// responsive, the progress handler and opening web pages.
#pragma once

#include <cstdint>
#include <optional>

#include "core/gbk_text.h"

namespace onesetup {

// Appends message + "\r\n\r\n" to the content box, then waits 10 ms.
void appendStatus(const GbkText& message);

// Spins for about `milliseconds`, dispatching pending messages as the main
// loop does; a quit message is left at the head of the queue.
void waitProcessingEvents(std::int32_t milliseconds);

// Dispatches the pending messages once (the main loop's own handling, Esc and
// Tab included), leaving a quit message in the queue.
void dispatchPendingMessages();

// The ExtractionProgress handler: moves the progress bar, gives no answer.
std::optional<bool> onExtractionProgress(std::int32_t percent);

// Opens a web address in the default browser through the hyperlink box.
void openWebPage(const GbkText& address);

// The address the cover opens (a setting of the build).
GbkText makerSiteAddress();

}  // namespace onesetup
