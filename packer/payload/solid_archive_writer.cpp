#include "packer/payload/solid_archive_writer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "7zCrc.h"
#include "Bra.h"
#include "Lzma2Enc.h"
#include "archive/seven_zip_format.h"
#include "core/little_endian.h"
#include "packer/host/text_encoding.h"

namespace onesetup {

namespace {

namespace sz = sevenzip;

void* allocate(ISzAllocPtr, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void release(ISzAllocPtr, void* address) { std::free(address); }
const ISzAlloc allocator = {allocate, release};

constexpr std::size_t chunkSize = 1 << 20;

PackerError changedWhilePacking(const PayloadEntry& entry) {
    return PackerError("payload: " + entry.displayName + " changed while it was being packed; pack again");
}

// The encoder's input: the files' data one after another, each file's CRC-32
// taken as it passes, then the x86 branch filter over the whole. Errors
// (C++ exceptions) wait here, the encoder sees a failed read.
struct FilesStream {
    ISeqInStream vt;  // first, so the encoder's pointer to it is a pointer to the whole
    const std::vector<PayloadEntry>& entries;
    Progress& progress;
    std::size_t next = 0;  // the entry to open next
    std::unique_ptr<InputFile> file;
    const PayloadEntry* current = nullptr;
    std::uint64_t left = 0;  // bytes of the current file still to come
    std::uint32_t crc = 0;
    std::vector<std::uint32_t> crcs;  // of each file with data, in order
    bool ended = false;               // every file read
    // [begin, converted) is filtered and ready; [converted, filled) waits for
    // the bytes after it.
    std::vector<Byte> buffer = std::vector<Byte>(chunkSize);
    std::size_t begin = 0, converted = 0, filled = 0;
    std::uint32_t position = 0;  // of buffer[0] in the stream, as the filter counts
    std::uint32_t filterState = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    std::exception_ptr error;

    FilesStream(const std::vector<PayloadEntry>& e, Progress& p) : vt{readCallback}, entries(e), progress(p) {}

    static SRes readCallback(ISeqInStreamPtr p, void* data, size_t* size) {
        FilesStream& self = *reinterpret_cast<FilesStream*>(const_cast<ISeqInStream*>(p));
        try {
            *size = self.read(static_cast<Byte*>(data), *size);
            return SZ_OK;
        } catch (...) {
            self.error = std::current_exception();
            *size = 0;
            return SZ_ERROR_READ;
        }
    }

    std::size_t read(Byte* data, std::size_t size) {
        if (begin == converted) refill();
        const std::size_t n = std::min(size, converted - begin);
        std::memcpy(data, buffer.data() + begin, n);
        begin += n;
        return n;
    }

    void refill() {
        std::memmove(buffer.data(), buffer.data() + converted, filled - converted);
        position += static_cast<std::uint32_t>(converted);
        filled -= converted;
        begin = converted = 0;
        while (filled < buffer.size() && !ended) fillFromFiles();
        if (ended) {
            // The last few bytes, which no call could follow, stay as they are.
            z7_BranchConvSt_X86_Enc(buffer.data(), filled, position, &filterState);
            converted = filled;
        } else {
            converted = static_cast<std::size_t>(
                z7_BranchConvSt_X86_Enc(buffer.data(), filled, position, &filterState) - buffer.data());
        }
        progress.refresh();
    }

    void fillFromFiles() {
        if (!file) {
            while (next < entries.size() && (entries[next].folder || entries[next].size == 0)) ++next;
            if (next == entries.size()) {
                ended = true;
                return;
            }
            current = &entries[next++];
            file = std::make_unique<InputFile>(current->source);
            left = current->size;
            crc = CRC_INIT_VAL;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - filled, left));
        const std::size_t n = file->read(buffer.data() + filled, want);
        if (n == 0) throw changedWhilePacking(*current);
        crc = CrcUpdate(crc, buffer.data() + filled, n);
        filled += n;
        left -= n;
        progress.advance(n);
        if (left == 0) {
            Byte probe;
            if (file->read(&probe, 1) != 0) throw changedWhilePacking(*current);
            crcs.push_back(CRC_GET_DIGEST(crc));
            file.reset();
        }
    }
};

// The encoder's output: the packed stream into a temporary file, its CRC-32 taken as it passes.
struct PackedStream {
    ISeqOutStream vt;
    OutputFile& file;
    std::uint32_t crc = CRC_INIT_VAL;
    std::exception_ptr error;

    explicit PackedStream(OutputFile& f) : vt{writeCallback}, file(f) {}

    static size_t writeCallback(ISeqOutStreamPtr p, const void* data, size_t size) {
        PackedStream& self = *reinterpret_cast<PackedStream*>(const_cast<ISeqOutStream*>(p));
        try {
            self.file.write(data, size);
            self.crc = CrcUpdate(self.crc, data, size);
            return size;
        } catch (...) {
            self.error = std::current_exception();
            return 0;
        }
    }
};

struct EncoderHandle {
    CLzma2EncHandle handle = Lzma2Enc_Create(&allocator, &allocator);
    ~EncoderHandle() {
        if (handle != nullptr) Lzma2Enc_Destroy(handle);
    }
};

struct PackedData {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    Byte dictionaryProperty = 0;
    std::vector<std::uint32_t> fileCrcs;
};

PackedData encode(const std::vector<PayloadEntry>& entries, std::uint64_t total, OutputFile& packed,
                  const SolidOptions& options, Progress& progress) {
    EncoderHandle encoder;
    if (encoder.handle == nullptr) throw PackerError("the LZMA2 encoder cannot start: out of memory");
    CLzma2EncProps props;
    Lzma2EncProps_Init(&props);
    props.lzmaProps.level = options.level;
    props.lzmaProps.dictSize = options.dictionarySize;
    props.lzmaProps.fb = options.longestMatch;
    props.lzmaProps.reduceSize = total;  // a smaller payload takes a smaller dictionary
    props.lzmaProps.numThreads = 1;
    props.blockSize = LZMA2_ENC_PROPS_BLOCK_SIZE_SOLID;
    props.numBlockThreads_Max = 1;
    props.numTotalThreads = 1;
    Lzma2EncProps_Normalize(&props);
    if (Lzma2Enc_SetProps(encoder.handle, &props) != SZ_OK) throw PackerError("the LZMA2 encoder refuses its settings");
    Lzma2Enc_SetDataSize(encoder.handle, total);

    FilesStream in(entries, progress);
    PackedStream out(packed);
    const SRes result = Lzma2Enc_Encode2(encoder.handle, &out.vt, nullptr, nullptr, &in.vt, nullptr, 0, nullptr);
    if (in.error) std::rethrow_exception(in.error);
    if (out.error) std::rethrow_exception(out.error);
    if (result == SZ_ERROR_MEM) throw PackerError("the LZMA2 encoder ran out of memory");
    if (result != SZ_OK) throw PackerError("the LZMA2 encoder failed (" + std::to_string(result) + ")");
    if (!in.ended) throw PackerError("the LZMA2 encoder stopped before the end of the payload");

    PackedData data;
    data.size = packed.offset();
    data.crc = CRC_GET_DIGEST(out.crc);
    data.dictionaryProperty = Lzma2Enc_WriteProperties(encoder.handle);
    data.fileCrcs = std::move(in.crcs);
    return data;
}

using Bytes = std::vector<std::uint8_t>;

void appendLe32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void appendLe64(Bytes& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A property of the files list: its id, its size, its bytes.
void appendProperty(Bytes& out, sz::Property id, const Bytes& body) {
    out.push_back(id);
    sz::appendNumber(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

// One bit per item, the first in the highest bit.
Bytes bitField(const std::vector<bool>& bits) {
    Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    return out;
}

// Seconds since 1970 as a Windows file time; none before 1601.
std::uint64_t fileTimeOf(std::int64_t unixSeconds) {
    constexpr std::int64_t secondsFrom1601 = 11644473600;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(unixSeconds, -secondsFrom1601) + secondsFrom1601) *
           10000000u;
}

void appendStreams(Bytes& h, const std::vector<std::uint64_t>& sizes, const PackedData& packed, std::uint64_t total) {
    h.push_back(sz::MainStreamsInfo);
    h.push_back(sz::PackInfo);
    sz::appendNumber(h, 0);  // the packed stream starts right after the signature header
    sz::appendNumber(h, 1);
    h.push_back(sz::Size);
    sz::appendNumber(h, packed.size);
    h.push_back(sz::Crc);
    h.push_back(1);  // every stream's CRC-32 given
    appendLe32(h, packed.crc);
    h.push_back(sz::End);

    // One folder: LZMA2, its output through the x86 branch filter.
    h.push_back(sz::UnpackInfo);
    h.push_back(sz::Folder);
    sz::appendNumber(h, 1);
    h.push_back(0);  // not external
    sz::appendNumber(h, 2);
    h.push_back(0x21);  // id of one byte, with properties
    h.push_back(static_cast<std::uint8_t>(sz::methodLzma2));
    sz::appendNumber(h, 1);
    h.push_back(packed.dictionaryProperty);
    h.push_back(0x04);  // id of four bytes, most significant first
    for (int shift = 24; shift >= 0; shift -= 8) h.push_back(static_cast<std::uint8_t>(sz::methodX86Branch >> shift));
    sz::appendNumber(h, 1);  // the filter's input (stream 1) is LZMA2's output (stream 0)
    sz::appendNumber(h, 0);
    h.push_back(sz::CodersUnpackSize);
    sz::appendNumber(h, total);
    sz::appendNumber(h, total);
    h.push_back(sz::End);

    h.push_back(sz::SubStreamsInfo);
    h.push_back(sz::NumUnpackStream);
    sz::appendNumber(h, sizes.size());
    h.push_back(sz::Size);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) sz::appendNumber(h, sizes[i]);
    h.push_back(sz::Crc);
    h.push_back(1);
    for (std::uint32_t crc : packed.fileCrcs) appendLe32(h, crc);
    h.push_back(sz::End);
    h.push_back(sz::End);
}

void appendFiles(Bytes& h, const std::vector<PayloadEntry>& entries) {
    h.push_back(sz::FilesInfo);
    sz::appendNumber(h, entries.size());
    std::vector<bool> emptyStream, emptyFile;
    Bytes names{0}, times{1, 0}, attributes{1, 0};  // not external; every item given
    for (const PayloadEntry& e : entries) {
        const bool empty = e.folder || e.size == 0;
        emptyStream.push_back(empty);
        if (empty) emptyFile.push_back(!e.folder);
        std::string name = e.displayName;
        if (e.folder && !name.empty() && name.back() == '/') name.pop_back();
        for (char16_t c : utf8ToUtf16(name)) {
            names.push_back(static_cast<std::uint8_t>(c));
            names.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        names.push_back(0);
        names.push_back(0);
        appendLe64(times, fileTimeOf(e.writeTime));
        appendLe32(attributes, e.dosAttributes | (e.folder ? 0x10u : 0u));
    }
    if (std::find(emptyStream.begin(), emptyStream.end(), true) != emptyStream.end()) {
        appendProperty(h, sz::EmptyStream, bitField(emptyStream));
        if (std::find(emptyFile.begin(), emptyFile.end(), true) != emptyFile.end())
            appendProperty(h, sz::EmptyFile, bitField(emptyFile));
    }
    appendProperty(h, sz::Name, names);
    appendProperty(h, sz::WriteTime, times);
    appendProperty(h, sz::WinAttributes, attributes);
    h.push_back(sz::End);
}

}  // namespace

ArchiveSummary writeSolidArchive(const std::vector<PayloadEntry>& entries, ByteSink& out,
                                 const std::filesystem::path& scratch, const SolidOptions& options, Progress& progress) {
    CrcGenerateTable();
    ArchiveSummary summary;
    summary.entries = entries.size();
    std::vector<std::uint64_t> sizes;  // of the files with data, in order
    for (const PayloadEntry& e : entries) {
        if (e.folder || e.size == 0) continue;
        sizes.push_back(e.size);
        summary.inputBytes += e.size;
    }
    const std::uint64_t start = out.offset();
    progress.stage("compressing " + std::to_string(sizes.size()) + " files into one LZMA2 stream", summary.inputBytes);
    TemporaryFile packedFile(scratch, "packed");
    PackedData packed;
    {
        OutputFile file(packedFile.path());
        if (!sizes.empty()) packed = encode(entries, summary.inputBytes, file, options, progress);
        file.close();
    }

    Bytes header{sz::Header};
    if (!sizes.empty()) appendStreams(header, sizes, packed, summary.inputBytes);
    if (!entries.empty()) appendFiles(header, entries);
    header.push_back(sz::End);

    Bytes signature(std::begin(sz::signature), std::end(sz::signature));
    signature.push_back(sz::versionMajor);
    signature.push_back(sz::versionMinor);
    Bytes startHeader;
    appendLe64(startHeader, packed.size);
    appendLe64(startHeader, header.size());
    appendLe32(startHeader, CrcCalc(header.data(), header.size()));
    appendLe32(signature, CrcCalc(startHeader.data(), startHeader.size()));
    signature.insert(signature.end(), startHeader.begin(), startHeader.end());

    out.write(signature.data(), signature.size());
    InputFile in(packedFile.path());
    std::vector<std::uint8_t> buffer(chunkSize);
    std::uint64_t copied = 0;
    for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) != 0; copied += n) out.write(buffer.data(), n);
    if (copied != packed.size) throw PackerError("cannot read " + pathToUtf8(packedFile.path()) + ": it changed while in use");
    out.write(header.data(), header.size());
    progress.endStage();
    summary.archiveBytes = out.offset() - start;
    return summary;
}

}  // namespace onesetup
