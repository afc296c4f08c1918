/*
 * Draws each stage's progress on one FILE stream, in the style styleFor picks. stage() ends any
 * open bar, resets the byte count, and then either prints one line (Lines) or starts a bar (Bar).
 * Any thread adds bytes through advance(), while refresh() on the stage's own thread redraws at
 * most every 100 ms. endStage() draws the final state and ends the line; each draw starts with a
 * carriage return, so the bar is rewritten in place.
 */
#include "packer/host/progress.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace onesetup {

namespace {

bool isTerminal(std::FILE* out) {
#ifdef _WIN32
    return _isatty(_fileno(out)) != 0;
#else
    return isatty(fileno(out)) != 0;
#endif
}

std::string formatDuration(double seconds) {
    // Rounds to whole seconds before splitting: 3725.4 gives 3725, shown "1:02:05", and 59.6 gives
    // 60, shown "1:00".
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

}  // namespace

std::string formatBytes(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        // Below 1 MiB the size is shown in KiB with one decimal, so 1536 bytes shows "1.5 KiB".
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    } else if (bytes < 1024ull * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
    } else {
        std::snprintf(text, sizeof text, "%.2f GiB", bytes / (1024.0 * 1024 * 1024));
    }
    return text;
}

Progress::Style Progress::styleFor(bool quiet, std::FILE* out) {
    if (quiet) return Style::Quiet;
    return isTerminal(out) ? Style::Bar : Style::Lines;
}

void Progress::stage(const std::string& text, std::uint64_t totalBytes) {
    // Closes a bar the previous stage left open, so its last state and newline come before the new
    // stage's text.
    endStage();
    text_ = text;
    total_ = totalBytes;
    done_ = 0;
    started_ = std::chrono::steady_clock::now();
    lastDraw_ = started_;
    if (style_ == Style::Lines) {
        std::fprintf(out_, "%s%s\n", text.c_str(),
                     totalBytes > 0 ? (" (" + formatBytes(totalBytes) + ")").c_str() : "");
        std::fflush(out_);
    } else if (style_ == Style::Bar) {
        drawing_ = true;
        lastLength_ = 0;
        draw();
    }
}

void Progress::refresh() {
    if (style_ != Style::Bar || !drawing_) return;
    const auto now = std::chrono::steady_clock::now();
    // Throttles redraws so frequent calls cost little; the first refresh after stage() waits 100
    // ms after the initial draw.
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    draw();
}

void Progress::endStage() {
    if (style_ != Style::Bar || !drawing_) return;
    draw();
    std::fputc('\n', out_);
    std::fflush(out_);
    drawing_ = false;
}

void Progress::draw() {
    std::string line = "\r" + text_;
    if (total_ > 0) {
        // Caps done at total, so the bar never grows past its width and total_ - done never wraps;
        // 3 MiB of 8 MiB gives fraction 0.375, which is 9 '#' and 15 '.'.
        const std::uint64_t done = done_ < total_ ? done_.load() : total_;
        const double fraction = static_cast<double>(done) / static_cast<double>(total_);
        constexpr int width = 24;
        const int filled = static_cast<int>(fraction * width);
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(width - filled), '.') + "] ";
        line += formatBytes(done) + " / " + formatBytes(total_);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        // Rate and time left wait until 0.2 s have passed and some bytes are done, so the rate
        // used as a divisor below is above zero.
        if (elapsed > 0.2 && done > 0) {
            const double rate = static_cast<double>(done) / elapsed;
            line += "  " + formatBytes(static_cast<std::uint64_t>(rate)) + "/s";
            line += "  " + formatDuration(static_cast<double>(total_ - done) / rate) + " left";
        }
    }
    // Spaces cover what a longer earlier line left (no terminal escapes, so
    // the Windows console shows the same).
    const std::size_t length = line.size();
    if (length < lastLength_) line += std::string(lastLength_ - length, ' ');
    lastLength_ = length;
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

}  // namespace onesetup
