/*
 * Reads a [winget] table into WingetValues by matching each key against a null-terminated name
 * list whose positions line up with a parallel array of the struct's optional text fields. An
 * unknown key or a wrong type adds an error naming the file and line, and reading goes on, so
 * every bad key is reported.
 */
#include "packer/manifest/winget_table.h"

#include <string>

#include "packer/host/file_io.h"

namespace onesetup {

namespace {

// Position i here must match texts[i] in readWingetTable; the closing nullptr ends both the key
// search and the list printed for an unknown key.
const char* const keys[] = {"license", "short-description", "description", "publisher-url", "license-url",
                            "tags",    "moniker",           nullptr};

std::string place(const std::filesystem::path& file, const toml::node& node) {
    return pathToUtf8(file.filename()) + ", line " + std::to_string(node.source().begin.line);
}

}  // namespace

const char* const* wingetKeys() { return keys; }

WingetValues readWingetTable(const toml::table& table, const std::filesystem::path& file, Findings& findings) {
    WingetValues values;
    values.given = true;
    // The nullptr at position 5 lines up with "tags", so that key skips the string path and
    // reaches the array check below.
    std::optional<std::string>* const texts[] = {&values.license,      &values.shortDescription, &values.description,
                                                 &values.publisherUrl, &values.licenseUrl,       nullptr,
                                                 &values.moniker};
    for (const auto& [name, node] : table) {
        const std::string key(name.str());
        std::size_t index = 0;
        while (keys[index] != nullptr && key != keys[index]) ++index;
        // A key that matches nothing leaves index on the terminator, and the message lists every
        // accepted key: "license, short-description, description, publisher-url, license-url,
        // tags, moniker".
        if (keys[index] == nullptr) {
            std::string known;
            for (const char* const* k = keys; *k != nullptr; ++k) known += std::string(known.empty() ? "" : ", ") + *k;
            findings.error("unknown key \"winget." + key + "\" (" + place(file, node) + "): [winget] takes " + known);
            continue;
        }
        if (texts[index] != nullptr) {
            if (const auto* s = node.as_string()) {
                *texts[index] = s->get();
            } else {
                findings.error("\"winget." + key + "\" (" + place(file, node) + ") must be a string");
            }
            continue;
        }
        const toml::array* tags = node.as_array();
        bool strings = tags != nullptr;
        // One non-string element rejects the whole array, so none of its tags are kept.
        for (std::size_t i = 0; strings && i < tags->size(); ++i) strings = (*tags)[i].is_string();
        if (!strings) {
            findings.error("\"winget.tags\" (" + place(file, node) + ") must be an array of strings");
            continue;
        }
        for (const toml::node& tag : *tags) values.tags.push_back(tag.as_string()->get());
    }
    return values;
}

}  // namespace onesetup
