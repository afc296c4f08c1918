// The inputs of the solid archive's encoders: the payload's files one after
// another, each file's CRC-32 taken as it passes, through the x86 branch
// filter or split by BCJ2 into its main stream and its side streams.
// Internal to packer/payload/solid_archive_writer.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "7zCrc.h"
#include "Bcj2.h"
#include "Bra.h"
#include "packer/host/file_io.h"
#include "packer/host/findings.h"
#include "packer/host/progress.h"
#include "packer/payload/payload_folder.h"

namespace onesetup::solid_writer {

// What the encoders read and the archive is copied at a time.
constexpr std::size_t chunkSize = 1 << 20;

inline PackerError changedWhilePacking(const PayloadEntry& entry) {
    return PackerError("payload: " + entry.displayName + " changed while it was being packed; pack again");
}

// The files' data one after another, each file's CRC-32 taken as it passes.
class FilesReader {
public:
    FilesReader(const std::vector<PayloadEntry>& entries, Progress& progress) : entries_(entries), progress_(progress) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (!entries[i].folder && entries[i].size > 0) lastWithData_ = i + 1;
    }

    // The next bytes of the current file, up to size, into out; a file with
    // data opens when the one before it has ended. 0 after the last file.
    // `starts` tells that these are a file's first bytes (of `fileSize` in
    // all), `ends` that they are its last.
    std::size_t read(Byte* out, std::size_t size, bool& starts, bool& ends) {
        starts = ends = false;
        if (!file_) {
            while (next_ < entries_.size() && (entries_[next_].folder || entries_[next_].size == 0)) ++next_;
            if (next_ == entries_.size()) return 0;
            current_ = &entries_[next_++];
            file_ = std::make_unique<InputFile>(current_->source);
            left_ = current_->size;
            crc_ = CRC_INIT_VAL;
            starts = true;
        }
        const std::size_t n = file_->read(out, static_cast<std::size_t>(std::min<std::uint64_t>(size, left_)));
        if (n == 0) throw changedWhilePacking(*current_);
        crc_ = CrcUpdate(crc_, out, n);
        left_ -= n;
        progress_.advance(n);
        if (left_ == 0) {
            Byte probe;
            if (file_->read(&probe, 1) != 0) throw changedWhilePacking(*current_);
            crcs_.push_back(CRC_GET_DIGEST(crc_));
            file_.reset();
            ends = true;
        }
        return n;
    }

    std::uint64_t fileSize() const { return current_->size; }
    // No file with data follows the current one.
    bool atLastFile() const { return next_ == lastWithData_; }
    bool ended() const { return !file_ && next_ >= lastWithData_; }
    const std::vector<std::uint32_t>& crcs() const { return crcs_; }

private:
    const std::vector<PayloadEntry>& entries_;
    Progress& progress_;
    std::size_t lastWithData_ = 0;  // one past the last entry with data
    std::size_t next_ = 0;          // the entry to open next
    std::unique_ptr<InputFile> file_;
    const PayloadEntry* current_ = nullptr;
    std::uint64_t left_ = 0;  // bytes of the current file still to come
    std::uint32_t crc_ = 0;
    std::vector<std::uint32_t> crcs_;  // of each file with data, in order
};

// The LZMA2 encoder's input reads through this: errors (C++ exceptions) wait
// here, the encoder sees a failed read.
struct EncoderInput {
    ISeqInStream vt;  // first, so the encoder's pointer to it is a pointer to the whole
    std::function<std::size_t(Byte*, std::size_t)> read;
    std::exception_ptr error;

    explicit EncoderInput(std::function<std::size_t(Byte*, std::size_t)> r) : vt{readCallback}, read(std::move(r)) {}

    static SRes readCallback(ISeqInStreamPtr p, void* data, size_t* size) {
        EncoderInput& self = *reinterpret_cast<EncoderInput*>(const_cast<ISeqInStream*>(p));
        try {
            *size = self.read(static_cast<Byte*>(data), *size);
            return SZ_OK;
        } catch (...) {
            self.error = std::current_exception();
            *size = 0;
            return SZ_ERROR_READ;
        }
    }
};

// The files through the x86 branch filter: the layout of the packages made
// before BCJ2, which the installer still reads.
class X86Filtered {
public:
    explicit X86Filtered(FilesReader& files) : files_(files) {}

    std::size_t read(Byte* data, std::size_t size) {
        if (begin_ == converted_) refill();
        const std::size_t n = std::min(size, converted_ - begin_);
        std::memcpy(data, buffer_.data() + begin_, n);
        begin_ += n;
        return n;
    }

private:
    void refill() {
        std::memmove(buffer_.data(), buffer_.data() + converted_, filled_ - converted_);
        position_ += static_cast<std::uint32_t>(converted_);
        filled_ -= converted_;
        begin_ = converted_ = 0;
        bool starts, ends;
        while (filled_ < buffer_.size() && !files_.ended())
            filled_ += files_.read(buffer_.data() + filled_, buffer_.size() - filled_, starts, ends);
        if (files_.ended()) {
            // The last few bytes, which no call could follow, stay as they are.
            z7_BranchConvSt_X86_Enc(buffer_.data(), filled_, position_, &filterState_);
            converted_ = filled_;
        } else {
            converted_ = static_cast<std::size_t>(
                z7_BranchConvSt_X86_Enc(buffer_.data(), filled_, position_, &filterState_) - buffer_.data());
        }
    }

    FilesReader& files_;
    // [begin, converted) is filtered and ready; [converted, filled) waits for
    // the bytes after it.
    std::vector<Byte> buffer_ = std::vector<Byte>(chunkSize);
    std::size_t begin_ = 0, converted_ = 0, filled_ = 0;
    std::uint32_t position_ = 0;  // of buffer[0] in the stream, as the filter counts
    std::uint32_t filterState_ = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
};

// One of BCJ2's side streams (CALL, JUMP, range coder) on its way into a
// temporary file, a buffer at a time, its size and CRC-32 taken as it passes.
struct SideStream {
    OutputFile file;
    std::vector<Byte> buffer = std::vector<Byte>(1 << 16);  // a multiple of 4, as BCJ2 needs
    std::uint64_t size = 0;
    std::uint32_t crc = CRC_INIT_VAL;

    explicit SideStream(OutputFile f) : file(std::move(f)) {}
    void flush(Byte* end) {
        const std::size_t n = static_cast<std::size_t>(end - buffer.data());
        file.write(buffer.data(), n);
        crc = CrcUpdate(crc, buffer.data(), n);
        size += n;
    }
};

// The files through BCJ2: the main stream comes out of read() for the LZMA2
// encoder; the branch targets and the range coder's decisions go to their
// side streams. Each file is a block of its own, whose size bounds the
// targets converted, as 7-Zip does.
class Bcj2Split {
public:
    Bcj2Split(FilesReader& files, SideStream& call, SideStream& jump, SideStream& rc) : files_(files) {
        Bcj2Enc_Init(&encoder_);
        sides_[BCJ2_STREAM_CALL] = &call;
        sides_[BCJ2_STREAM_JUMP] = &jump;
        sides_[BCJ2_STREAM_RC] = &rc;
        for (unsigned s = BCJ2_STREAM_CALL; s < BCJ2_NUM_STREAMS; ++s) resetSide(s);
        encoder_.src = encoder_.srcLim = source_.data();
    }

    std::size_t read(Byte* data, std::size_t size) {
        while (begin_ == end_ && encoder_.state != BCJ2_ENC_STATE_FINISHED) step();
        const std::size_t n = std::min(size, end_ - begin_);
        std::memcpy(data, main_.data() + begin_, n);
        begin_ += n;
        return n;
    }

private:
    void resetSide(unsigned s) {
        encoder_.bufs[s] = sides_[s]->buffer.data();
        encoder_.lims[s] = sides_[s]->buffer.data() + sides_[s]->buffer.size();
    }

    // Runs the encoder until its main output is full or the stream ends.
    void step() {
        encoder_.bufs[BCJ2_STREAM_MAIN] = main_.data();
        encoder_.lims[BCJ2_STREAM_MAIN] = main_.data() + main_.size();
        for (;;) {
            Bcj2Enc_Encode(&encoder_);
            if (encoder_.state == BCJ2_STREAM_MAIN) break;
            if (encoder_.state < BCJ2_NUM_STREAMS) {
                sides_[encoder_.state]->flush(encoder_.bufs[encoder_.state]);
                resetSide(encoder_.state);
            } else if (encoder_.state == BCJ2_ENC_STATE_FINISHED) {
                for (unsigned s = BCJ2_STREAM_CALL; s < BCJ2_NUM_STREAMS; ++s) sides_[s]->flush(encoder_.bufs[s]);
                break;
            } else {
                feed();
            }
        }
        begin_ = 0;
        end_ = static_cast<std::size_t>(encoder_.bufs[BCJ2_STREAM_MAIN] - main_.data());
    }

    // The encoder has taken its input: the next bytes of the files. A file's
    // last bytes end its block; the last file's end the stream.
    void feed() {
        bool starts, ends;
        const std::size_t n = files_.read(source_.data(), source_.size(), starts, ends);
        if (n == 0) throw PackerError("BCJ2 asked for more than the payload holds");
        if (starts) {
            // The block before ended here, so nothing waits in the encoder.
            encoder_.fileIp64 = encoder_.ip64;
            Bcj2Enc_SET_FileSize(&encoder_, files_.fileSize())
        }
        encoder_.src = source_.data();
        encoder_.srcLim = source_.data() + n;
        encoder_.finishMode = !ends                 ? BCJ2_ENC_FINISH_MODE_CONTINUE
                              : files_.atLastFile() ? BCJ2_ENC_FINISH_MODE_END_STREAM
                                                    : BCJ2_ENC_FINISH_MODE_END_BLOCK;
    }

    FilesReader& files_;
    CBcj2Enc encoder_;
    SideStream* sides_[BCJ2_NUM_STREAMS] = {};
    std::vector<Byte> source_ = std::vector<Byte>(chunkSize);
    std::vector<Byte> main_ = std::vector<Byte>(chunkSize);
    std::size_t begin_ = 0, end_ = 0;  // of the main stream not read yet
};

}  // namespace onesetup::solid_writer
