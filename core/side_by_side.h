// Two pieces of work at the same time, for the passes over a large package
// that do not depend on each other.
#pragma once

#include <functional>

namespace onesetup {

// Runs `background` on a thread of its own and `foreground` on the calling
// thread, and returns when both are done. An exception from either is thrown
// here once both have ended (the foreground's first). When no thread can be
// started, both run on the calling thread, one after the other.
void runSideBySide(const std::function<void()>& background, const std::function<void()>& foreground);

}  // namespace onesetup
