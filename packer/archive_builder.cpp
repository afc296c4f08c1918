/*
 * Packs a list of payload entries into a ZIP archive: a pool of worker threads compresses files
 * while the calling thread writes entries strictly in list order. Each worker claims the next file
 * and reads it once to get its CRC-32 and, when compression is on, a raw-deflate buffer, then
 * publishes the result in that file's slot. The writer takes the slots in turn and either writes
 * the deflated bytes or re-reads and copies a stored file, then releases the slot. Input bytes
 * claimed but not yet written are capped by a budget, so buffered output stays bounded. A file
 * whose size or content changes between passes stops the pack with an error.
 */
#include "packer/archive_builder.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <zlib.h>

#include "packer/file_io.h"
#include "packer/findings.h"

namespace onesetup {

namespace {

// Each read in both passes over a file (the CRC/deflate pass and the stored copy) takes at most 1
// MiB.
constexpr std::size_t chunkSize = 1 << 20;
// Files compressed ahead of the writer hold at most about this much input, so
// memory stays bounded however large the folder is.
constexpr std::uint64_t aheadBudget = 256ull << 20;

// Both passes throw this when the byte count read differs from entry.size; the stored copy also
// throws it when its CRC differs from the first pass.
PackerError changedWhilePacking(const PayloadEntry& entry) {
    return PackerError("payload: " + entry.displayName + " changed while it was being packed; pack again");
}

// One raw-deflate stream (no zlib header, as ZIP wants it).
class Deflater {
public:
    // -MAX_WBITS selects raw deflate with the largest window. Any result other than Z_OK throws,
    // so a Deflater that was constructed is always usable.
    explicit Deflater(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw PackerError("zlib cannot start compressing");
        }
    }
    // deflateEnd releases zlib's state. Copying is deleted because two copies would end the same
    // stream twice.
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses data onto the end of out; finish ends the stream.
    void feed(const std::uint8_t* data, std::size_t size, bool finish, std::vector<std::uint8_t>& out) {
        // zlib's input pointer is non-const but it only reads through it.
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            const std::size_t used = out.size();
            // Each round grows out by 64 KiB plus half the input: for a 1 MiB chunk, 65536 +
            // 524288 = 589824 bytes. The resize after deflate trims out back to what was actually
            // written.
            const std::size_t room = 64 * 1024 + size / 2;
            out.resize(used + room);
            stream_.next_out = out.data() + used;
            stream_.avail_out = static_cast<uInt>(room);
            const int result = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
            out.resize(used + room - stream_.avail_out);
            if (result == Z_STREAM_ERROR) throw PackerError("zlib failed while compressing");
            // Without finish, the call is done once all input is consumed and deflate left output
            // room unused, so nothing more can be written now. With finish, only Z_STREAM_END ends
            // the loop, so zlib's buffered tail is flushed over as many rounds as it needs.
            if (finish ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0) return;
        }
    }

private:
    z_stream stream_{};
};

// One file's result in a pool slot. The worker sets ready under the pool mutex, and failure
// carries a worker's exception over to the writer, which rethrows it.
struct Compressed {
    bool ready = false;
    std::exception_ptr failure;
    std::uint16_t method = zipStored;
    std::uint32_t crc = 0;
    std::vector<std::uint8_t> deflated;  // empty when the file is stored
};

// Reads the file once, computing the CRC of every byte and advancing progress as it goes. Deflate
// runs only when level is above 0 and the file is not empty. Growth is caught per chunk and
// shrinkage at the end.
Compressed compressFile(const PayloadEntry& entry, int level, Progress& progress) {
    Compressed c;
    InputFile in(entry.source);
    std::vector<std::uint8_t> buffer(chunkSize);
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t total = 0;
    std::optional<Deflater> deflater;
    if (level > 0 && entry.size > 0) deflater.emplace(level);
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0) break;
        total += n;
        if (total > entry.size) throw changedWhilePacking(entry);
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
        progress.advance(n);
        if (deflater) {
            deflater->feed(buffer.data(), n, false, c.deflated);
            // Already no smaller than the file: it will be stored, stop deflating.
            if (c.deflated.size() >= entry.size) deflater.reset(), c.deflated = {};
        }
    }
    // A file that shrank since it was listed ends here, with total below entry.size.
    if (total != entry.size) throw changedWhilePacking(entry);
    if (deflater) {
        deflater->feed(nullptr, 0, true, c.deflated);
        // Deflate is chosen only when strictly smaller: a 1000-byte file that deflates to exactly
        // 1000 bytes is stored.
        if (c.deflated.size() < entry.size) c.method = zipDeflated;
    }
    // A stored result carries no buffer, so its slot holds only the CRC until the writer copies
    // the file.
    if (c.method == zipStored) c.deflated = {};
    c.crc = static_cast<std::uint32_t>(crc);
    return c;
}

// Copies a stored file into the archive, checking it is still what was measured.
void copyStored(const PayloadEntry& entry, std::uint32_t crcExpected, ZipWriter& zip) {
    // Stored data is never held in memory; the file is reopened and streamed chunk by chunk
    // straight into the archive.
    InputFile in(entry.source);
    std::vector<std::uint8_t> buffer(chunkSize);
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0) break;
        total += n;
        if (total > entry.size) throw changedWhilePacking(entry);
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
        zip.writeData(buffer.data(), n);
    }
    // Comparing against the first pass's CRC catches a file edited between compressing and
    // writing, even when its size is unchanged.
    if (total != entry.size || crc != crcExpected) throw changedWhilePacking(entry);
}

// The workers and what they share. Jobs are the file entries, taken in order.
class CompressionPool {
public:
    // Jobs are the indices of non-folder entries, so job k is the k-th file in entry order, and
    // results_ has one slot per job. Threads come from options.threads, else the hardware count,
    // with at least 1 and at most one per file; with no files, none start. Workers start at once
    // and read the members above, so workers_ must stay declared last.
    CompressionPool(const std::vector<PayloadEntry>& entries, const CompressionOptions& options, Progress& progress)
        : entries_(entries), level_(options.level), progress_(progress) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].folder) jobs_.push_back(i);
        }
        results_.resize(jobs_.size());
        unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
        if (threads == 0) threads = 1;
        if (threads > jobs_.size()) threads = static_cast<unsigned>(jobs_.size());
        for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    }

    // stop_ is set under the lock so a worker cannot miss it between testing its condition and
    // waiting. A worker in the middle of a file finishes that file before it sees stop_, and join
    // waits for it. This also runs when the writer throws, so no worker is left running.
    ~CompressionPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    CompressionPool(const CompressionPool&) = delete;
    CompressionPool& operator=(const CompressionPool&) = delete;

    // The next job's result, waiting for it (and keeping the bar moving).
    Compressed take() {
        // take must be called once per file, in entry order, and each call followed by written().
        // The 100 ms timed wait lets the progress bar refresh while a large file is still
        // compressing. The lock is dropped during the refresh so workers are not held up.
        std::unique_lock<std::mutex> lock(mutex_);
        while (!results_[nextToWrite_].ready) {
            changed_.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            progress_.refresh();
            lock.lock();
        }
        Compressed c = std::move(results_[nextToWrite_]);
        // Resetting the slot after the move frees its buffer at once instead of at the pool's end.
        results_[nextToWrite_] = Compressed();
        return c;
    }

    // The taken job is in the archive: its memory is free for the jobs ahead.
    void written() {
        {
            // A file's size leaves the budget only once its data is in the archive; the notify
            // then wakes workers waiting on mayStart.
            std::lock_guard<std::mutex> lock(mutex_);
            ahead_ -= entries_[jobs_[nextToWrite_]].size;
            ++nextToWrite_;
        }
        changed_.notify_all();
    }

private:
    void work() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            // A worker sleeps until it is stopped, every job is claimed, or the budget admits the
            // next job.
            changed_.wait(lock, [this] { return stop_ || nextJob_ == jobs_.size() || mayStart(); });
            if (stop_ || nextJob_ == jobs_.size()) return;
            const std::size_t job = nextJob_++;
            const PayloadEntry& entry = entries_[jobs_[job]];
            // The size enters ahead_ while still locked, so two workers cannot both count on the
            // same headroom.
            ahead_ += entry.size;
            lock.unlock();

            Compressed c;
            // Compression runs unlocked. Any exception is captured rather than ending the thread,
            // and it waits in the slot for the writer.
            try {
                c = compressFile(entry, level_, progress_);
            } catch (...) {
                c.failure = std::current_exception();
            }
            lock.lock();
            // The slot is replaced whole and ready is set only afterwards, both under the lock
            // that take reads them with.
            results_[job] = std::move(c);
            results_[job].ready = true;
            lock.unlock();
            changed_.notify_all();
        }
    }

    // The job the writer waits for always starts; others while the budget lasts.
    bool mayStart() const {
        // With 200 MiB ahead, a 100 MiB job waits (300 MiB exceeds 256 MiB) until written() frees
        // room. Once every earlier file is written, it is the job the writer waits for and starts
        // whatever its size, so a file larger than the budget cannot stall the pack.
        return nextJob_ == nextToWrite_ || ahead_ + entries_[jobs_[nextJob_]].size <= aheadBudget;
    }

    const std::vector<PayloadEntry>& entries_;
    const int level_;
    Progress& progress_;
    std::vector<std::size_t> jobs_;
    std::vector<Compressed> results_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t nextJob_ = 0;
    std::size_t nextToWrite_ = 0;
    // Input bytes of files claimed but not yet written, whether still compressing or waiting in
    // their slot.
    std::uint64_t ahead_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace

// Folders skip the pool and are written with beginEntry alone. Because pool jobs are the files in
// entry order, each take() returns the current entry's result. The pool lives in an inner scope,
// so every worker is joined before zip.finish and the close.
ArchiveSummary writeFolderArchive(const std::vector<PayloadEntry>& entries, const std::filesystem::path& output,
                                  const CompressionOptions& options, Progress& progress) {
    ArchiveSummary summary;
    std::size_t files = 0;
    for (const PayloadEntry& e : entries) {
        summary.inputBytes += e.size;
        if (!e.folder) ++files;
    }
    progress.stage("compressing " + std::to_string(files) + " files", summary.inputBytes);

    OutputFile out(output);
    ZipWriter zip(out);
    {
        CompressionPool pool(entries, options, progress);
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
            // A stored entry's compressed size is its full size.
            record.compressedSize = c.method == zipDeflated ? c.deflated.size() : entry.size;
            zip.beginEntry(record);
            if (c.method == zipDeflated) {
                zip.writeData(c.deflated.data(), c.deflated.size());
            } else {
                copyStored(entry, c.crc, zip);
                // Empty files are stored too, but only non-empty stored files are counted.
                if (entry.size > 0) ++summary.storedFiles;
            }
            pool.written();
            progress.refresh();
        }
    }
    zip.finish();
    summary.entries = entries.size();
    // This is the offset after zip.finish, so it includes the central directory.
    summary.archiveBytes = out.offset();
    out.close();
    progress.endStage();
    return summary;
}

}  // namespace onesetup
