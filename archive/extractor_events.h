// How ExtractionProgress travels: the walk sends this message to the
// component's own window, whose procedure calls the bound handler and returns
// its answer as one of the codes below.
#pragma once

#include <windows.h>

namespace onesetup {

constexpr UINT extractionProgressMessage = WM_APP + 1;  // wParam: the percentage
constexpr LRESULT noAnswer = 0;
constexpr LRESULT answerTrue = 1;
constexpr LRESULT answerFalse = 2;

}  // namespace onesetup
