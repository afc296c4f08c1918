// How ExtractionProgress travels: the walk sends this message to the
// component's own window, whose procedure calls the bound handler and returns
// its answer as one of the codes below.
#pragma once

#include <windows.h>

namespace onesetup {

constexpr UINT kExtractionProgressMessage = WM_APP + 1;  // wParam: the percentage
constexpr LRESULT kNoAnswer = 0;
constexpr LRESULT kAnswerTrue = 1;
constexpr LRESULT kAnswerFalse = 2;

}  // namespace onesetup
