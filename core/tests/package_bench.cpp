// Benchmark (not a test): how fast the package reader checks and reads a large
// package, and how much memory it takes beyond the package itself.
//   core_package_bench [archive MiB, default 256]
// The reader must not copy: its peak memory growth stays small whatever the size.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <psapi.h>
#endif

#include "core/package.h"

namespace {

using namespace onesetup;

// The peak memory of the process so far, in bytes.
std::size_t peakMemory() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
#else
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    std::size_t kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtoul(line + 6, nullptr, 10);
    }
    std::fclose(status);
    return kib * 1024;
#endif
}

// The processor time of the process so far, every thread's, in seconds: with
// one core free it is what the reader takes, whatever the other cores do.
double processorSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

void append(std::vector<std::uint8_t>& out, const ByteSet& b) { out.insert(out.end(), b.data(), b.data() + b.size()); }

// The package, built in one buffer so that only one copy of the archive exists.
ByteSet largePackage(std::size_t archiveBytes) {
    std::vector<std::uint8_t> package;
    package.reserve(archiveBytes + 4096);
    append(package, startTag(tags::installData));
    const std::size_t dataStart = package.size();
    append(package, startTag(tags::settingsInOrder[0]));
    std::uint32_t state = 2463534242u;  // xorshift: incompressible-looking archive bytes
    for (std::size_t i = 0; i < archiveBytes; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        package.push_back(static_cast<std::uint8_t>(state));
    }
    append(package, endTag(tags::settingsInOrder[0]));
    for (int i = 1; i < 12; ++i) {
        append(package, startTag(tags::settingsInOrder[i]));
        append(package, textToBytes("value"));
        append(package, endTag(tags::settingsInOrder[i]));
    }
    const std::size_t dataEnd = package.size();
    append(package, endTag(tags::installData));
    append(package, startTag(tags::integrityCheck));
    const ByteSet whole = ByteSet::view(nullptr, package.data(), package.size());
    const GbkText code = computeIntegrityCode(whole.slice(dataStart, dataEnd - dataStart));
    append(package, textToBytes(code));
    append(package, endTag(tags::integrityCheck));
    return ByteSet::adopt(std::move(package));
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const ByteSet package = largePackage(mebibytes << 20);
    const std::size_t peakBefore = peakMemory();

    const double processorBefore = processorSeconds();
    const auto started = std::chrono::steady_clock::now();
    const PackageReading reading = readInstallPackage(package);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double processor = processorSeconds() - processorBefore;
    const std::size_t peakAfter = peakMemory();

    const bool viewed = reading.settings.programArchive.data() > package.data() &&
                        reading.settings.programArchive.data() < package.data() + package.size();
    std::printf("package            %zu MiB\n", package.size() >> 20);
    std::printf("status             %s\n", reading.status == PackageStatus::Sound ? "sound" : "REFUSED");
    std::printf("read and check     %.3f s (%.0f MiB/s)\n", seconds,
                static_cast<double>(package.size() >> 20) / seconds);
    std::printf("processor time     %.3f s (%.0f MiB/s)\n", processor,
                static_cast<double>(package.size() >> 20) / processor);
    std::printf("archive            %s\n", viewed ? "a view of the package" : "COPIED");
    std::printf("peak memory growth %zu KiB\n", (peakAfter - peakBefore) >> 10);
    return reading.status == PackageStatus::Sound && viewed ? 0 : 1;
}
