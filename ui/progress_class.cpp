/*
 * Asks comctl32 for the progress class at run time; when the DLL or function can't be found,
 * nothing is registered and nothing reports it.
 */
#include "ui/progress_class.h"

#include <windows.h>
#include <commctrl.h>

#include "core/dll_search.h"

namespace onesetup {

void registerProgressClass() {
    using InitCommonControlsExFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const auto init =
        systemFunction<InitCommonControlsExFunction>(loadSystemDll(L"comctl32.dll"), "InitCommonControlsEx");
    const INITCOMMONCONTROLSEX common{sizeof common, ICC_PROGRESS_CLASS};
    if (init != nullptr) init(&common);
}

}  // namespace onesetup
