// `onesetup init [FOLDER] [-o MANIFEST]`: a first manifest for a program
// folder, with what can be guessed from its files (the name and top folder,
// the main program, an icon, a licence, the program's own version
// information) and comments for the rest. It never overwrites a file, and
// what it writes packs as it is.
#pragma once

#include <cstdio>
#include <filesystem>

namespace onesetup {

struct InitRequest {
    std::filesystem::path folder = ".";  // the program folder, or a payload folder holding it
    std::filesystem::path manifest = "setup.toml";
};

// 0 written, 1 nothing written (the manifest exists, the folder does not
// fit). What was guessed and what to check go to out, errors to err.
int runInit(const InitRequest& request, std::FILE* out, std::FILE* err);

}  // namespace onesetup
