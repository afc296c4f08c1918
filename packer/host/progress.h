// Progress of a long run: a bar with bytes, rate and time left on a terminal,
// one plain line per stage when the output is a file or a pipe, nothing at all
// when quiet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace onesetup {

class Progress {
public:
    enum class Style { Bar, Lines, Quiet };
    // A bar when `out` is a terminal, else lines; Quiet when asked.
    static Style styleFor(bool quiet, std::FILE* out);

    explicit Progress(Style style, std::FILE* out = stderr) : style_(style), out_(out) {}
    ~Progress() { endStage(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Starts a stage; with totalBytes above 0 it is measured in bytes.
    void stage(const std::string& text, std::uint64_t totalBytes = 0);
    // Counts bytes done; safe from any thread.
    void advance(std::uint64_t bytes) { done_ += bytes; }
    // Redraws the bar if enough time has passed; call from the stage's own thread.
    void refresh();
    // Ends the stage's bar line.
    void endStage();

private:
    void draw();

    Style style_;
    std::FILE* out_;
    std::string text_;
    std::uint64_t total_ = 0;
    std::atomic<std::uint64_t> done_{0};
    bool drawing_ = false;
    std::size_t lastLength_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// "12.3 MiB"
std::string formatBytes(std::uint64_t bytes);

}  // namespace onesetup
