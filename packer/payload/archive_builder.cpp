#include "packer/payload/archive_builder.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <libdeflate.h>
#include <zlib.h>

#include "packer/host/findings.h"

namespace onesetup {

namespace {

constexpr std::size_t chunkSize = 1 << 20;
// Whole files started ahead of the writer hold at most about this much input
// (and, while they compress, as much again of output), so memory stays
// bounded however large the folder is.
constexpr std::uint64_t aheadBudget = 128ull << 20;

PackerError changedWhilePacking(const PayloadEntry& entry) {
    return PackerError("payload: " + entry.displayName + " changed while it was being packed; pack again");
}

std::uint32_t crcOf(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

// One libdeflate compressor, kept by a worker for all its whole files.
class WholeFileDeflater {
public:
    explicit WholeFileDeflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
        if (compressor_ == nullptr) throw PackerError("libdeflate cannot start compressing");
    }
    ~WholeFileDeflater() { libdeflate_free_compressor(compressor_); }
    WholeFileDeflater(const WholeFileDeflater&) = delete;
    WholeFileDeflater& operator=(const WholeFileDeflater&) = delete;

    // Raw deflate data of `in`, or nothing when it would not be smaller than
    // `in` (libdeflate also gives up when it would save only a few bytes).
    std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& in) {
        if (in.size() < 2) return {};
        const std::size_t room = in.size() - 1;
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room]);
        const std::size_t n = libdeflate_deflate_compress(compressor_, in.data(), in.size(), out.get(), room);
        return std::vector<std::uint8_t>(out.get(), out.get() + n);
    }

private:
    libdeflate_compressor* compressor_;
};

// One raw-deflate stream through zlib (no zlib header, as ZIP wants it).
class StreamDeflater {
public:
    explicit StreamDeflater(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw PackerError("zlib cannot start compressing");
        }
    }
    ~StreamDeflater() { deflateEnd(&stream_); }
    StreamDeflater(const StreamDeflater&) = delete;
    StreamDeflater& operator=(const StreamDeflater&) = delete;

    // Compresses data into out (replacing what it held); finish ends the stream.
    void feed(const std::uint8_t* data, std::size_t size, bool finish, std::vector<std::uint8_t>& out) {
        out.clear();
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            const std::size_t used = out.size();
            const std::size_t room = 64 * 1024 + size / 2;
            out.resize(used + room);
            stream_.next_out = out.data() + used;
            stream_.avail_out = static_cast<uInt>(room);
            const int result = ::deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
            out.resize(used + room - stream_.avail_out);
            if (result == Z_STREAM_ERROR) throw PackerError("zlib failed while compressing");
            if (finish ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0) return;
        }
    }

private:
    z_stream stream_{};
};

struct Compressed {
    bool ready = false;
    std::exception_ptr failure;
    std::uint16_t method = zipStored;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::vector<std::uint8_t> deflated;           // a whole file's deflate data
    std::vector<std::uint8_t> stored;             // or its bytes, when deflate did not shrink them
    std::unique_ptr<TemporaryFile> deflatedFile;  // or a large file's
};

// Reads the file whole, checking it is still as large as it was measured
// (by its size when opened: no read past the end just to find it, which
// counts with tens of thousands of small files).
std::vector<std::uint8_t> readExactly(const PayloadEntry& entry) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(entry.size));
    InputFile in(entry.source);
    if (in.size() != entry.size || in.read(bytes.data(), bytes.size()) != bytes.size())
        throw changedWhilePacking(entry);
    return bytes;
}

Compressed compressWhole(const PayloadEntry& entry, WholeFileDeflater& deflater, Progress& progress) {
    Compressed c;
    std::vector<std::uint8_t> bytes = readExactly(entry);
    c.crc = crcOf(0, bytes.data(), bytes.size());
    c.deflated = deflater.compress(bytes);
    if (!c.deflated.empty()) {
        c.method = zipDeflated;
        c.compressedSize = c.deflated.size();
    } else {
        c.stored = std::move(bytes);  // written from memory, not read again
    }
    progress.advance(entry.size);
    return c;
}

// Reads the file in chunks, handing each to use(bytes, size), and returns its
// CRC-32; throws when the file is no longer as large as it was measured.
template <typename Use>
std::uint32_t readInChunks(const PayloadEntry& entry, Use use) {
    InputFile in(entry.source);
    std::vector<std::uint8_t> buffer(chunkSize);
    std::uint32_t crc = 0;
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0) break;
        total += n;
        if (total > entry.size) throw changedWhilePacking(entry);
        crc = crcOf(crc, buffer.data(), n);
        use(buffer.data(), n);
    }
    if (total != entry.size) throw changedWhilePacking(entry);
    return crc;
}

// A large file (or any file at level 0) in chunks: its CRC-32 and, when
// level > 0, its deflate data in a temporary file beside scratch.
Compressed compressInChunks(const PayloadEntry& entry, int level, const fs::path& scratch, std::size_t job,
                            Progress& progress) {
    Compressed c;
    std::vector<std::uint8_t> deflated;
    std::optional<StreamDeflater> deflater;
    std::unique_ptr<TemporaryFile> file;
    std::optional<OutputFile> out;
    if (level > 0 && entry.size > 0) {
        deflater.emplace(level);
        file = std::make_unique<TemporaryFile>(scratch, "entry" + std::to_string(job));
        out.emplace(file->create());
    }
    c.crc = readInChunks(entry, [&](const std::uint8_t* bytes, std::size_t n) {
        progress.advance(n);
        if (deflater) {
            deflater->feed(bytes, n, false, deflated);
            out->write(deflated.data(), deflated.size());
            // Already no smaller than the file: it will be stored, stop deflating.
            if (out->offset() >= entry.size) deflater.reset();
        }
    });
    if (deflater) {
        deflater->feed(nullptr, 0, true, deflated);
        out->write(deflated.data(), deflated.size());
    }
    if (out) {
        out->close();
        if (deflater && out->offset() < entry.size) {
            c.method = zipDeflated;
            c.compressedSize = out->offset();
            c.deflatedFile = std::move(file);
        }
    }
    return c;
}

// Copies a stored file into the archive, checking it is still what was measured.
void copyStored(const PayloadEntry& entry, std::uint32_t crcExpected, ZipWriter& zip) {
    const std::uint32_t crc =
        readInChunks(entry, [&zip](const std::uint8_t* bytes, std::size_t n) { zip.writeData(bytes, n); });
    if (crc != crcExpected) throw changedWhilePacking(entry);
}

// Copies a large file's deflate data from its temporary file into the archive.
void copyDeflated(const TemporaryFile& file, std::uint64_t size, ZipWriter& zip) {
    InputFile in(file.path());
    std::vector<std::uint8_t> buffer(chunkSize);
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0) break;
        total += n;
        zip.writeData(buffer.data(), n);
    }
    if (total != size) throw PackerError("cannot read " + pathToUtf8(file.path()) + ": it changed while in use");
}

// The workers and what they share. Jobs are the file entries, taken in order;
// small files in runs, so that tens of thousands of them cost a lock and a
// wake-up per run, not per file.
class CompressionPool {
public:
    CompressionPool(const std::vector<PayloadEntry>& entries, const fs::path& scratch,
                    const CompressionOptions& options, Progress& progress)
        : entries_(entries), scratch_(scratch), options_(options), progress_(progress) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].folder) jobs_.push_back(i);
        }
        results_.resize(jobs_.size());
        unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
        if (threads == 0) threads = 1;
        if (threads > jobs_.size()) threads = static_cast<unsigned>(jobs_.size());
        for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    }

    ~CompressionPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        budgetFreed_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    CompressionPool(const CompressionPool&) = delete;
    CompressionPool& operator=(const CompressionPool&) = delete;

    // The next job's result, waiting for it (and keeping the bar moving).
    Compressed take() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!results_[nextToWrite_].ready) {
            writerWaiting_ = true;
            resultReady_.wait_for(lock, std::chrono::milliseconds(100));
            writerWaiting_ = false;
            lock.unlock();
            progress_.refresh();
            lock.lock();
        }
        Compressed c = std::move(results_[nextToWrite_]);
        results_[nextToWrite_] = Compressed();
        return c;
    }

    // The taken job is in the archive: its memory is free for the jobs ahead.
    void written() {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ahead_ -= memoryOf(jobs_[nextToWrite_]);
            ++nextToWrite_;
            wake = waitingWorkers_ > 0;
        }
        if (wake) budgetFreed_.notify_all();
    }

private:
    // A run of small files goes to one worker at once.
    static constexpr std::size_t runFiles = 64;
    static constexpr std::uint64_t runBytes = 256 * 1024;

    bool whole(const PayloadEntry& entry) const {
        return options_.level > 0 && entry.size > 0 && entry.size <= options_.wholeFileLimit;
    }

    // What a job holds in memory until it is written: a whole file's bytes
    // (counted as its input); a file in chunks holds only its buffers.
    std::uint64_t memoryOf(std::size_t entry) const { return whole(entries_[entry]) ? entries_[entry].size : 0; }

    void work() {
        std::unique_ptr<WholeFileDeflater> deflater;  // made when the first whole file comes
        std::vector<Compressed> done;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++waitingWorkers_;
            budgetFreed_.wait(lock, [this] { return stop_ || nextJob_ == jobs_.size() || mayStart(); });
            --waitingWorkers_;
            if (stop_ || nextJob_ == jobs_.size()) return;
            // One job, and after it more small whole files while the run and the budget last.
            const std::size_t first = nextJob_;
            std::uint64_t runSize = 0;
            do {
                const PayloadEntry& entry = entries_[jobs_[nextJob_]];
                ahead_ += memoryOf(jobs_[nextJob_]);
                runSize += entry.size;
                ++nextJob_;
            } while (nextJob_ < jobs_.size() && nextJob_ - first < runFiles && whole(entries_[jobs_[first]]) &&
                     whole(entries_[jobs_[nextJob_]]) && runSize + entries_[jobs_[nextJob_]].size <= runBytes &&
                     ahead_ + memoryOf(jobs_[nextJob_]) <= aheadBudget);
            const std::size_t last = nextJob_;
            lock.unlock();

            done.clear();
            for (std::size_t job = first; job < last; ++job) {
                const PayloadEntry& entry = entries_[jobs_[job]];
                Compressed c;
                try {
                    if (whole(entry)) {
                        if (!deflater) deflater = std::make_unique<WholeFileDeflater>(options_.level);
                        c = compressWhole(entry, *deflater, progress_);
                    } else {
                        c = compressInChunks(entry, options_.level, scratch_, job, progress_);
                    }
                } catch (...) {
                    c = Compressed();
                    c.failure = std::current_exception();
                }
                done.push_back(std::move(c));
            }
            lock.lock();
            for (std::size_t job = first; job < last; ++job) {
                results_[job] = std::move(done[job - first]);
                results_[job].ready = true;
            }
            const bool wake = writerWaiting_;
            lock.unlock();
            if (wake) resultReady_.notify_one();
        }
    }

    // The job the writer waits for always starts; others while the budget lasts.
    bool mayStart() const { return nextJob_ == nextToWrite_ || ahead_ + memoryOf(jobs_[nextJob_]) <= aheadBudget; }

    const std::vector<PayloadEntry>& entries_;
    const fs::path scratch_;
    const CompressionOptions options_;
    Progress& progress_;
    std::vector<std::size_t> jobs_;
    std::vector<Compressed> results_;
    std::mutex mutex_;
    std::condition_variable resultReady_;  // the writer waits here
    std::condition_variable budgetFreed_;  // the workers wait here
    std::size_t nextJob_ = 0;
    std::size_t nextToWrite_ = 0;
    std::uint64_t ahead_ = 0;
    unsigned waitingWorkers_ = 0;
    bool writerWaiting_ = false;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace

ArchiveSummary writeFolderArchive(const std::vector<PayloadEntry>& entries, ByteSink& out, const fs::path& scratch,
                                  const CompressionOptions& options, Progress& progress) {
    ArchiveSummary summary;
    std::size_t files = 0;
    for (const PayloadEntry& e : entries) {
        summary.inputBytes += e.size;
        if (!e.folder) ++files;
    }
    progress.stage("compressing " + std::to_string(files) + " files", summary.inputBytes);

    ZipWriter zip(out);
    {
        CompressionPool pool(entries, scratch, options, progress);
        for (const PayloadEntry& entry : entries) {
            ZipEntryRecord record;
            record.name = entry.name;
            record.folder = entry.folder;
            record.writeTime = entry.writeTime;
            record.dosAttributes = entry.dosAttributes;
            if (entry.folder) {
                zip.beginEntry(record);
                continue;
            }
            Compressed c = pool.take();
            if (c.failure) std::rethrow_exception(c.failure);
            record.method = c.method;
            record.crc = c.crc;
            record.size = entry.size;
            record.compressedSize = c.method == zipDeflated ? c.compressedSize : entry.size;
            zip.beginEntry(record);
            if (c.deflatedFile) {
                copyDeflated(*c.deflatedFile, c.compressedSize, zip);
            } else if (c.method == zipDeflated) {
                zip.writeData(c.deflated.data(), c.deflated.size());
            } else {
                if (!c.stored.empty()) {
                    zip.writeData(c.stored.data(), c.stored.size());
                } else {
                    copyStored(entry, c.crc, zip);
                }
                if (entry.size > 0) ++summary.storedFiles;
            }
            pool.written();
            progress.refresh();
        }
    }
    zip.finish();
    summary.entries = entries.size();
    summary.archiveBytes = out.offset();
    summary.entryOffsets = zip.entryOffsets();
    progress.endStage();
    return summary;
}

ArchiveSummary writeFolderArchive(const std::vector<PayloadEntry>& entries, const fs::path& output,
                                  const CompressionOptions& options, Progress& progress) {
    OutputFile out(output);
    const ArchiveSummary summary = writeFolderArchive(entries, out, output, options, progress);
    out.close();
    return summary;
}

}  // namespace onesetup
