/*
 * Gives the fuzz targets one scratch folder per process, writes an input there as a named file,
 * and turns a failed property into an abort that the fuzzer records as a crash. writeInput depends
 * on scratchFolder having made the folder first.
 */
#include "tests/fuzz/fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace onesetup::fuzz {

std::filesystem::path scratchFolder() {
    // Made once per process, on the first call; the process id in its name keeps parallel fuzzing
    // processes out of each other's folders.
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("onesetup-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return folder;
}

std::filesystem::path writeInput(const std::uint8_t* data, std::size_t size, const char* name) {
    const std::filesystem::path path = scratchFolder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

}  // namespace onesetup::fuzz
