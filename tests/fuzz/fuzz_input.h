// What the fuzz targets share: the entry point's signature, and a folder of
// their own for the commands that read a file by its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace onesetup::fuzz {

// A folder for this process, made on first use and emptied by the caller.
std::filesystem::path scratchFolder();

// The input as the file scratchFolder()/name, replacing what was there.
std::filesystem::path writeInput(const std::uint8_t* data, std::size_t size, const char* name);

// Stops the program (a finding) when a property of the code fails.
void require(bool holds, const char* what);

}  // namespace onesetup::fuzz
