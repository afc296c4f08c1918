/*
 * Writes the payload as a 7z archive with one solid folder. encode sends FilesReader's
 * concatenated file data either through the x86 filter into one LZMA2 stream, or through
 * Bcj2Split. In the BCJ2 case the main output goes to LZMA2, the call and jump streams are then
 * packed with LZMA, and the range coder stream is stored. Each packed stream waits in a temporary
 * file with its size and CRC-32. The header needs those sizes, CRCs and coder properties, so
 * writeSolidArchive builds it only after encode. It then writes the signature header, the packed
 * streams in order, and the header last.
 */
#include "packer/payload/solid_archive_writer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "7zCrc.h"
#include "Lzma2Enc.h"
#include "LzmaEnc.h"
#include "archive/seven_zip_format.h"
#include "core/little_endian.h"
#include "packer/host/text_encoding.h"
#include "packer/payload/solid_archive_writer_streams.h"

namespace onesetup {

namespace {

namespace sz = sevenzip;
using namespace solid_writer;

// The LZMA SDK's allocator over malloc and free; a request of 0 bytes gets nullptr.
void* allocate(ISzAllocPtr, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void release(ISzAllocPtr, void* address) { std::free(address); }
const ISzAlloc allocator = {allocate, release};

// The encoder's output: the packed stream into a temporary file, its CRC-32 taken as it passes.
struct PackedStream {
    // vt must stay the first member: writeCallback casts the encoder's pointer to vt back to the
    // whole PackedStream.
    ISeqOutStream vt;
    OutputFile& file;
    std::uint32_t crc = CRC_INIT_VAL;
    std::exception_ptr error;

    explicit PackedStream(OutputFile& f) : vt{writeCallback}, file(f) {}

    // Returning 0 makes the encoder see a failed write. The exception waits in error until
    // checkResult rethrows it.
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

struct Lzma2Encoder {
    CLzma2EncHandle handle = Lzma2Enc_Create(&allocator, &allocator);
    ~Lzma2Encoder() {
        if (handle != nullptr) Lzma2Enc_Destroy(handle);
    }
};

struct LzmaEncoder {
    CLzmaEncHandle handle = LzmaEnc_Create(&allocator);
    ~LzmaEncoder() {
        if (handle != nullptr) LzmaEnc_Destroy(handle, &allocator, &allocator);
    }
};

using Bytes = std::vector<std::uint8_t>;

// One packed stream of the folder: the file it waits in, its size and
// CRC-32, and its coder's properties and unpacked size.
struct PackedPart {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    Bytes properties;
    std::uint64_t unpackedSize = 0;
};

// Callback exceptions are rethrown first, since the SRes of a failed read or write only says that
// something failed.
void checkResult(SRes result, const EncoderInput& in, const PackedStream& out, const char* encoder) {
    if (in.error) std::rethrow_exception(in.error);
    if (out.error) std::rethrow_exception(out.error);
    if (result == SZ_ERROR_MEM) throw PackerError(std::string("the ") + encoder + " encoder ran out of memory");
    if (result != SZ_OK) throw PackerError(std::string("the ") + encoder + " encoder failed (" + std::to_string(result) + ")");
}

// The main stream through the LZMA2 encoder into `file`.
PackedPart encodeMain(EncoderInput& in, std::uint64_t total, OutputFile& file, const SolidOptions& options) {
    Lzma2Encoder encoder;
    if (encoder.handle == nullptr) throw PackerError("the LZMA2 encoder cannot start: out of memory");
    CLzma2EncProps props;
    Lzma2EncProps_Init(&props);
    props.lzmaProps.level = options.level;
    props.lzmaProps.dictSize = options.dictionarySize;
    props.lzmaProps.fb = options.longestMatch;
    props.lzmaProps.reduceSize = total;  // a smaller payload takes a smaller dictionary
    props.lzmaProps.numThreads = 1;
    // One solid block on one thread: the whole stream is a single LZMA2 block, not split up for
    // parallel work.
    props.blockSize = LZMA2_ENC_PROPS_BLOCK_SIZE_SOLID;
    props.numBlockThreads_Max = 1;
    props.numTotalThreads = 1;
    Lzma2EncProps_Normalize(&props);
    if (Lzma2Enc_SetProps(encoder.handle, &props) != SZ_OK) throw PackerError("the LZMA2 encoder refuses its settings");
    Lzma2Enc_SetDataSize(encoder.handle, total);
    PackedStream out(file);
    checkResult(Lzma2Enc_Encode2(encoder.handle, &out.vt, nullptr, nullptr, &in.vt, nullptr, 0, nullptr), in, out, "LZMA2");
    PackedPart part;
    // The file was just created, so its offset after encoding is the packed size.
    part.size = file.offset();
    part.crc = CRC_GET_DIGEST(out.crc);
    // The LZMA2 coder's properties are the one byte that this call returns.
    part.properties = {Lzma2Enc_WriteProperties(encoder.handle)};
    return part;
}

// A stream of branch targets through the LZMA encoder, as 7-Zip packs them:
// a small dictionary, no literal context, positions in fours.
PackedPart encodeTargets(const std::filesystem::path& from, std::uint64_t size, OutputFile& file,
                         const SolidOptions& options) {
    LzmaEncoder encoder;
    if (encoder.handle == nullptr) throw PackerError("the LZMA encoder cannot start: out of memory");
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = options.level;
    props.dictSize = 1u << 20;
    props.lc = 0;
    props.lp = 2;
    props.fb = 128;
    props.reduceSize = size;
    props.numThreads = 1;
    if (LzmaEnc_SetProps(encoder.handle, &props) != SZ_OK) throw PackerError("the LZMA encoder refuses its settings");
    PackedPart part;
    // The LZMA properties are LZMA_PROPS_SIZE bytes, taken from the encoder once its settings are
    // made; the archive header carries them for the decoder.
    part.properties.resize(LZMA_PROPS_SIZE);
    SizeT propertiesSize = LZMA_PROPS_SIZE;
    LzmaEnc_WriteProperties(encoder.handle, part.properties.data(), &propertiesSize);
    InputFile input(from);
    EncoderInput in([&input](Byte* data, std::size_t n) { return input.read(data, n); });
    PackedStream out(file);
    checkResult(LzmaEnc_Encode(encoder.handle, &out.vt, &in.vt, nullptr, &allocator, &allocator), in, out, "LZMA");
    part.size = file.offset();
    part.crc = CRC_GET_DIGEST(out.crc);
    // A side stream's unpacked size is its raw size, which is known before this stream is packed.
    part.unpackedSize = size;
    return part;
}

// The folder's packed streams, each waiting in a temporary file beside the
// scratch path, in the order they go into the archive.
struct PackedFolder {
    std::vector<std::unique_ptr<TemporaryFile>> files;
    std::vector<PackedPart> parts;
    std::vector<std::uint32_t> fileCrcs;
};

// The packed parts come out in the order they are pushed: one for x86; for BCJ2 the main stream,
// the range coder stream, then call and jump. appendStreams finds call and jump through the
// indices in sz::bcj2, so this order and those indices must agree.
PackedFolder encode(const std::vector<PayloadEntry>& entries, std::uint64_t total, const std::filesystem::path& scratch,
                    const SolidOptions& options, Progress& progress) {
    PackedFolder folder;
    // The temporary files live in folder.files until writeSolidArchive has copied them. unique_ptr
    // keeps each returned reference valid when the vector grows.
    auto temporary = [&](const char* suffix) -> TemporaryFile& {
        folder.files.push_back(std::make_unique<TemporaryFile>(scratch, suffix));
        return *folder.files.back();
    };
    // One packed stream: what encode writes into a new temporary file.
    auto packInto = [&](const char* suffix, const std::function<PackedPart(OutputFile&)>& encode) {
        TemporaryFile& packed = temporary(suffix);
        OutputFile file = packed.create();
        PackedPart part = encode(file);
        file.close();
        part.path = packed.path();
        return part;
    };
    FilesReader files(entries, progress);
    // Wraps a reader so that each read the encoder makes first calls progress.refresh().
    auto refreshing = [&progress](std::function<std::size_t(Byte*, std::size_t)> read) {
        return [&progress, read](Byte* data, std::size_t size) {
            progress.refresh();
            return read(data, size);
        };
    };
    if (options.filter == SolidFilter::X86) {
        X86Filtered filtered(files);
        EncoderInput in(refreshing([&filtered](Byte* d, std::size_t n) { return filtered.read(d, n); }));
        folder.parts.push_back(packInto("packed", [&](OutputFile& file) { return encodeMain(in, total, file, options); }));
        folder.parts.back().unpackedSize = total;
    } else {
        TemporaryFile& callRaw = temporary("call");
        TemporaryFile& jumpRaw = temporary("jump");
        TemporaryFile& rcFile = temporary("rc");
        SideStream call(callRaw.create()), jump(jumpRaw.create()), rc(rcFile.create());
        {
            Bcj2Split split(files, call, jump, rc);
            EncoderInput in(refreshing([&split](Byte* d, std::size_t n) { return split.read(d, n); }));
            folder.parts.push_back(
                packInto("packed", [&](OutputFile& file) { return encodeMain(in, total, file, options); }));
        }
        call.file.close();
        jump.file.close();
        rc.file.close();
        // BCJ2 moves each 4-byte target out of the main stream; the range coder's bytes are extra
        // and not part of the input. For example, 1,000 bytes with 3 calls and 1 jump leave 1000 -
        // 12 - 4 = 984 bytes in the main stream.
        folder.parts.back().unpackedSize = total - call.size - jump.size;
        PackedPart rcPart;
        // The range coder stream is stored as it is, so its packed and unpacked sizes match and
        // its raw file is the packed stream.
        rcPart.size = rcPart.unpackedSize = rc.size;
        rcPart.crc = CRC_GET_DIGEST(rc.crc);
        rcPart.path = rcFile.path();
        folder.parts.push_back(rcPart);
        const struct {
            const SideStream& stream;
            const TemporaryFile& raw;
            const char* packedSuffix;
        } targets[] = {{call, callRaw, "call-packed"}, {jump, jumpRaw, "jump-packed"}};
        // Call and jump are packed only after the main pass, since their raw data and sizes are
        // complete only then.
        for (const auto& side : targets)
            folder.parts.push_back(packInto(side.packedSuffix, [&](OutputFile& file) {
                return encodeTargets(side.raw.path(), side.stream.size, file, options);
            }));
    }
    // The encoder may return before FilesReader has been read to its end; an archive built from
    // that would lack data.
    if (!files.ended()) throw PackerError("the encoder stopped before the end of the payload");
    folder.fileCrcs = files.crcs();
    return folder;
}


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

// A coder: its method's id (most significant byte first, no more bytes
// than it needs), its properties, and for a coder of more than one input
// their count.
void appendCoder(Bytes& h, std::uint32_t method, const Bytes& properties, std::uint8_t inputs = 1) {
    Bytes id;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (!id.empty() || (method >> shift & 0xFF) != 0 || shift == 0) id.push_back(static_cast<std::uint8_t>(method >> shift));
    h.push_back(static_cast<std::uint8_t>(id.size() | (inputs != 1 ? 0x10 : 0) | (properties.empty() ? 0 : 0x20)));
    h.insert(h.end(), id.begin(), id.end());
    if (inputs != 1) {
        sz::appendNumber(h, inputs);
        sz::appendNumber(h, 1);  // one output
    }
    if (!properties.empty()) {
        sz::appendNumber(h, properties.size());
        h.insert(h.end(), properties.begin(), properties.end());
    }
}

// Writes the pack info (each packed stream's size and CRC-32), the single folder's coders, bonds
// and unpack sizes, and the substreams (one per file with data, with each file's CRC-32 in
// FilesReader's order).
void appendStreams(Bytes& h, const std::vector<std::uint64_t>& sizes, const PackedFolder& packed, std::uint64_t total,
                   SolidFilter filter) {
    h.push_back(sz::MainStreamsInfo);
    h.push_back(sz::PackInfo);
    sz::appendNumber(h, 0);  // the packed streams start right after the signature header
    sz::appendNumber(h, packed.parts.size());
    h.push_back(sz::Size);
    for (const PackedPart& part : packed.parts) sz::appendNumber(h, part.size);
    h.push_back(sz::Crc);
    h.push_back(1);  // every stream's CRC-32 given
    for (const PackedPart& part : packed.parts) appendLe32(h, part.crc);
    h.push_back(sz::End);

    h.push_back(sz::UnpackInfo);
    h.push_back(sz::Folder);
    sz::appendNumber(h, 1);
    h.push_back(0);  // not external
    const PackedPart& main = packed.parts[0];
    if (filter == SolidFilter::X86) {
        // LZMA2, its output through the x86 branch filter.
        sz::appendNumber(h, 2);
        appendCoder(h, sz::methodLzma2, main.properties);
        appendCoder(h, sz::methodX86Branch, {});
        // A bond pairs a coder input index with the coder output index that feeds it.
        sz::appendNumber(h, 1);  // the filter's input (stream 1) is LZMA2's output (stream 0)
        sz::appendNumber(h, 0);
        h.push_back(sz::CodersUnpackSize);
        sz::appendNumber(h, total);
        sz::appendNumber(h, total);
    } else {
        namespace b = sz::bcj2;
        const PackedPart& call = packed.parts[b::callPacked];
        const PackedPart& jump = packed.parts[b::jumpPacked];
        sz::appendNumber(h, 4);
        // The coders go jump, call, LZMA2, BCJ2; the unpack sizes below follow the same order.
        appendCoder(h, sz::methodLzma, jump.properties);
        appendCoder(h, sz::methodLzma, call.properties);
        appendCoder(h, sz::methodLzma2, main.properties);
        appendCoder(h, sz::methodBcj2, {}, 4);
        for (const auto& bond : b::bonds) {
            sz::appendNumber(h, bond[0]);
            sz::appendNumber(h, bond[1]);
        }
        for (std::uint32_t input : b::packedInputs) sz::appendNumber(h, input);
        h.push_back(sz::CodersUnpackSize);
        sz::appendNumber(h, jump.unpackedSize);
        sz::appendNumber(h, call.unpackedSize);
        sz::appendNumber(h, main.unpackedSize);
        sz::appendNumber(h, total);
    }
    h.push_back(sz::End);

    h.push_back(sz::SubStreamsInfo);
    h.push_back(sz::NumUnpackStream);
    sz::appendNumber(h, sizes.size());
    h.push_back(sz::Size);
    // The last file's size is left out; the reader takes it as the rest of the folder. Sizes 10,
    // 20 and 5 write 10 and 20, and 5 follows from 35.
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) sz::appendNumber(h, sizes[i]);
    h.push_back(sz::Crc);
    h.push_back(1);
    for (std::uint32_t crc : packed.fileCrcs) appendLe32(h, crc);
    h.push_back(sz::End);
    h.push_back(sz::End);
}

// Names are written in UTF-16LE from the UTF-8 displayName rather than the GBK name. A folder's
// name loses its "/", and each name ends with two zero bytes. Folders and empty files get an
// emptyStream bit. emptyFile holds one bit per such entry, set for files only. Each of the two
// properties is written only when some bit is set.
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
        // The folder bit is set again here, so a folder carries it whatever its entry says.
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
    // The CRC table must be built before any CrcUpdate or CrcCalc runs.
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
    PackedFolder packed;
    // With no file data there are no packed streams: the header holds only the files info, and
    // packedSize stays 0.
    if (!sizes.empty()) packed = encode(entries, summary.inputBytes, scratch, options, progress);
    std::uint64_t packedSize = 0;
    for (const PackedPart& part : packed.parts) packedSize += part.size;

    Bytes header{sz::Header};
    if (!sizes.empty()) appendStreams(header, sizes, packed, summary.inputBytes, options.filter);
    if (!entries.empty()) appendFiles(header, entries);
    header.push_back(sz::End);

    // The signature header holds the signature, two version bytes, the CRC-32 of the start header,
    // and the start header itself. Its fields are the header's offset, which is packedSize because
    // the header follows the packed streams, then the header's size and its CRC-32.
    Bytes signature(std::begin(sz::signature), std::end(sz::signature));
    signature.push_back(sz::versionMajor);
    signature.push_back(sz::versionMinor);
    Bytes startHeader;
    appendLe64(startHeader, packedSize);
    appendLe64(startHeader, header.size());
    appendLe32(startHeader, CrcCalc(header.data(), header.size()));
    appendLe32(signature, CrcCalc(startHeader.data(), startHeader.size()));
    signature.insert(signature.end(), startHeader.begin(), startHeader.end());

    out.write(signature.data(), signature.size());
    std::vector<std::uint8_t> buffer(chunkSize);
    for (const PackedPart& part : packed.parts) {
        InputFile in(part.path);
        std::uint64_t copied = 0;
        for (std::size_t n; (n = in.read(buffer.data(), buffer.size())) != 0; copied += n) out.write(buffer.data(), n);
        // Each temporary file must give back exactly the size that its encoder wrote.
        if (copied != part.size) throw PackerError("cannot read " + pathToUtf8(part.path) + ": it changed while in use");
    }
    out.write(header.data(), header.size());
    progress.endStage();
    // The archive's size counts from where writing began, since out may already hold other bytes.
    summary.archiveBytes = out.offset() - start;
    return summary;
}

}  // namespace onesetup

