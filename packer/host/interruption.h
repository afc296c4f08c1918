// Ctrl+C (SIGINT) and SIGTERM during a run: the temporary files the run has
// made (the Setup.exe being written, large files' deflate data) are removed
// and the program exits with 128 + the signal's number (130, 143), as shells
// report a program ended by a signal. On Windows, Ctrl+C and Ctrl+Break and
// closing the console do the same, with exit code 130.
#pragma once

#include <filesystem>

namespace onesetup {

// Starts watching for the signals; call once, before any other thread starts.
void removeTemporaryFilesOnInterrupt();

// Adds a path to the files removed on an interrupt (add = true), or takes it
// off the list once the file is gone or in its final place.
void removedOnInterrupt(const std::filesystem::path& path, bool add);

}  // namespace onesetup
