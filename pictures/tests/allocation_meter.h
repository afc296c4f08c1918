// The most heap memory a piece of code holds at once, counted by replacing
// malloc and its relatives (and with them operator new and what libpng,
// libjpeg and zlib allocate) in the program that links this file. Linux with
// glibc only; a program of its own, since every allocation goes through it.
#pragma once

#include <cstddef>

namespace onesetup::testing {

// Starts counting afresh from what is held now.
void resetAllocationPeak();
// The most bytes held at once, above what was held at the last reset.
std::size_t allocationPeak();

}  // namespace onesetup::testing
