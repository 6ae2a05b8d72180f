#include "formats/jpgcodec.h"

#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formats/exivmetadata.h"
#include "formats/metadata.h"

namespace {

constexpr uint32_t kSourceBufferSize = 2048;
constexpr size_t kDestinationBufferSize = 4096;
constexpr int kIccMarker = JPEG_APP0 + 2;
// "ICC_PROFILE", a zero byte, the sequence number and the number of markers.
constexpr uint32_t kIccHeaderSize = 14;
constexpr uint32_t kIccChunkSize = 65533 - kIccHeaderSize;
constexpr char kIccSignature[12] = "ICC_PROFILE";

constexpr uint32_t kMaxReadPiece = 0x40000000;

const char kWriteErrorText[] = "File write error (disk full?)";
const char kTruncatedText[] = "File truncated";
const char kNoMemoryText[] = "Not enough memory";

// The library's own allocations (a progressive file's coefficients of the
// whole image above all): 1 GiB holds those of about 180 megapixels in full
// colour, 360 with the usual halved chroma.
constexpr long kMaxLibraryMemory = 1L << 30;
// Every scan of a progressive file runs over all of its blocks, whatever few
// bytes it holds: real files have ten or so, and a crafted one of thousands
// would keep the reader busy for minutes.
constexpr int kMaxScans = 100;
// Every scan works through all of its blocks, whatever its data holds: one
// that runs out of data goes on with zeros, and so does an arithmetic one
// that meets a marker early (legal there), or one whose end-of-band runs
// cover the picture. Photos hold a few blocks of scans per byte of scan data
// at any point of their reading (2 to 5 in noisy ones, up to 26 in smooth
// gradients coded with Huffman tables); far beyond that is a few bytes
// making hundreds of passes over a picture of their own. Only the bytes the
// decoder takes as scan data count: marker segments (padding among them),
// bytes skipped before a marker and the 0xFF fill before one buy no work.
constexpr uint64_t kMaxBlockScansPerByte = 100;
// A smooth or flat picture in arithmetic coding passes that rule easily (a
// plain white 12 megapixels: thousands of blocks per byte) and is soon
// decoded all the same: whole data is refused only past this much work too,
// 1.5 to 3 s of a photo's scans (a 13-megapixel one holds 3 million block-
// scans) and half a second of scans that hold next to nothing. Data that
// ran short has the rule alone: the rest of its work would be made up.
constexpr uint64_t kMinRefusedBlockScans = 10'000'000;
// The library's state while jpeg_start_decompress reads a file of several
// scans (DSTATE_PRELOAD of its private jpegint.h).
constexpr int kPreloadState = 203;

// ---- source manager over an IxaFile

struct JpegSource {
    jpeg_source_mgr pub;  // first: libjpeg's pointer to it is ours too
    JOCTET* buffer;
    IxaFile* file;
    // The scan data ended before the image: the library goes on with made-up
    // zeros, as many rows as the header declares.
    bool cut;
    // The file ran out and the source made up an end-of-image marker.
    bool ended;
    // Bytes handed to the library (made-up ones too), and those it skipped
    // before a marker as extraneous.
    uint64_t supplied;
    uint64_t skipped;
    // The 0xFF fill bytes the library swallowed without a word: every 0xFF
    // after another one, counted up to `counted` in the buffer; `afterFF`
    // says whether the byte before that was one.
    uint64_t fill;
    const JOCTET* counted;
    bool afterFF;
    // While a file of several scans is read whole: the scan and its row of
    // blocks seen last, the furthest source position seen, the bytes decoded
    // as scan data, the scan's blocks, and the blocks of the scans before it.
    int scan;
    JDIMENSION row;
    int64_t position;
    uint64_t scanBytes;
    uint64_t scanBlocks;
    uint64_t doneBlocks;
    // Refused for the work its few bytes ask for, not for a cut.
    bool tooCostly;
};

void JpegInitSource(j_decompress_ptr) {}

// Counts the fill among the bytes the library has taken since the last count.
// Scan data never holds two 0xFF in a row (an 0xFF of data is followed by a
// stuffed zero), so each 0xFF after another is fill before a marker, however
// long the run. The bytes handed over are never changed: marker segments
// (ICC profiles) may hold such runs.
void CountFill(JpegSource* source, const JOCTET* upTo) {
    const JOCTET* const from = source->counted;
    if (!from || from >= upTo) return;
    uint64_t fill = source->afterFF && from[0] == 0xFF;
    for (const JOCTET* p = from + 1; p < upTo; ++p) fill += (p[0] == 0xFF) & (p[-1] == 0xFF);
    source->fill += fill;
    source->afterFF = upTo[-1] == 0xFF;
    source->counted = upTo;
}

boolean JpegFillInputBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    // The buffer is about to be reused: all of it has been taken. The count
    // serves only the work bound of a file of several scans read whole.
    if (info->global_state == kPreloadState)
        CountFill(source, source->pub.next_input_byte + source->pub.bytes_in_buffer);
    uint32_t count = source->file->Read(source->buffer, kSourceBufferSize);
    if (count == 0) {
        // A cut file ends its image here instead of failing the library. The
        // arithmetic decoder says nothing when it runs dry, so for it the end
        // of the file is the end of the data.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
        source->ended = true;
        if (info->arith_code) source->cut = true;
    }
    source->supplied += count;
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = count;
    source->counted = source->buffer;
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
        count -= static_cast<long>(source->pub.bytes_in_buffer);
        JpegFillInputBuffer(info);
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

// Gives the bytes read ahead back to the file.
void JpegTermSource(j_decompress_ptr info) {
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    if (source->pub.bytes_in_buffer > 0)
        source->file->Seek(-static_cast<int64_t>(source->pub.bytes_in_buffer), 1);
    source->pub.bytes_in_buffer = 0;
}

// Both allocations come from the permanent pool: destroying the object frees them.
void SetupJpegSource(j_decompress_ptr info, IxaFile* file) {
    auto* source = static_cast<JpegSource*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegSource)));
    source->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, kSourceBufferSize));
    source->file = file;
    source->cut = false;
    source->ended = false;
    source->supplied = 0;
    source->skipped = 0;
    source->fill = 0;
    source->counted = nullptr;
    source->afterFF = false;
    source->scan = 0;
    source->row = 0;
    source->position = 0;
    source->scanBytes = 0;
    source->scanBlocks = 0;
    source->doneBlocks = 0;
    source->tooCostly = false;
    source->pub.init_source = JpegInitSource;
    source->pub.fill_input_buffer = JpegFillInputBuffer;
    source->pub.skip_input_data = JpegSkipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = JpegTermSource;
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
    info->src = &source->pub;
}

// ---- destination manager through FormatBase::WriteBytes

struct JpegDestination {
    jpeg_destination_mgr pub;  // first: libjpeg's pointer to it is ours too
    FormatBase* encoder;
    JOCTET* buffer;
};

void JpegInitDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    destination->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kDestinationBufferSize));
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kDestinationBufferSize;
}

boolean JpegEmptyOutputBuffer(j_compress_ptr info) {
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    if (!destination->encoder->WriteBytes(destination->buffer, kDestinationBufferSize)) ERREXIT(info, JERR_FILE_WRITE);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kDestinationBufferSize;
    return TRUE;
}

void JpegTermDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    const size_t used = kDestinationBufferSize - destination->pub.free_in_buffer;
    if (used > 0 && !destination->encoder->WriteBytes(destination->buffer, used)) ERREXIT(info, JERR_FILE_WRITE);
}

void SetupJpegDestination(j_compress_ptr info, FormatBase* encoder) {
    auto* destination = static_cast<JpegDestination*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegDestination)));
    destination->encoder = encoder;
    destination->buffer = nullptr;
    destination->pub.init_destination = JpegInitDestination;
    destination->pub.empty_output_buffer = JpegEmptyOutputBuffer;
    destination->pub.term_destination = JpegTermDestination;
    destination->pub.next_output_byte = nullptr;
    destination->pub.free_in_buffer = 0;
    info->dest = &destination->pub;
}

// ---- error exits

// The library's warnings (a cut file, extra bytes) interest nobody.
void JpegSilentMessage(j_common_ptr) {}

void JpegDecoderErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Silent too, but a Huffman scan that needed bits where the image ended (the
// made-up end marker or a real one too early) marks the data as cut; so does
// any Huffman scan of a file of several scans that ends before its blocks
// do. An arithmetic scan may end early at a marker (its decoder goes on
// with zeros) and says nothing.
void JpegDecoderMessage(j_common_ptr info, int level) {
    if (level == -1 && info->err->msg_code == JWRN_EXTRANEOUS_DATA && info->is_decompressor) {
        auto* source = reinterpret_cast<JpegSource*>(reinterpret_cast<j_decompress_ptr>(info)->src);
        source->skipped += static_cast<unsigned>(info->err->msg_parm.i[0]);
        return;
    }
    if (level >= 0 || info->err->msg_code != JWRN_HIT_MARKER || !info->is_decompressor) return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->unread_marker == JPEG_EOI || decompress->global_state == kPreloadState)
        reinterpret_cast<JpegSource*>(decompress->src)->cut = true;
}

void JpegPreloadLimits(j_common_ptr info) {
    if (!info->is_decompressor) return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        info->err->msg_code = JERR_BAD_PROGRESSION;
        (*info->err->error_exit)(info);
    }
    if (decompress->global_state != kPreloadState) return;
    // A file of several scans is read whole before its first row, here one
    // row of blocks at a time. The work is counted as it is done: a scan's
    // blocks all at its start would be read against its first bytes only.
    // The bytes read since the last call are scan data when the same scan
    // has moved on by rows; marker segments are read between scans.
    auto* source = reinterpret_cast<JpegSource*>(decompress->src);
    CountFill(source, decompress->src->next_input_byte);
    // Signed: the library counts as skipped the made-up bits of a Huffman
    // scan that ran into a marker too, so this can fall below zero (and then
    // must not wrap round to a position past everything).
    const int64_t position = static_cast<int64_t>(source->supplied - decompress->src->bytes_in_buffer) -
                             static_cast<int64_t>(source->skipped + source->fill);
    if (decompress->input_scan_number != source->scan) {
        source->scan = decompress->input_scan_number;
        source->doneBlocks += source->scanBlocks;
        source->scanBlocks = uint64_t{decompress->MCUs_per_row} * decompress->MCU_rows_in_scan *
                             static_cast<uint64_t>(decompress->blocks_in_MCU);
    } else if (decompress->input_iMCU_row > source->row && position > source->position) {
        source->scanBytes += static_cast<uint64_t>(position - source->position);
    }
    source->row = decompress->input_iMCU_row;
    // The furthest position: bits a Huffman scan had read ahead and throws
    // away at a restart are counted as skipped too, once counted as data.
    source->position = std::max(source->position, position);
    const uint64_t work =
        source->doneBlocks + source->scanBlocks * decompress->input_iMCU_row / decompress->total_iMCU_rows;
    if (work <= kMaxBlockScansPerByte * source->scanBytes) return;
    // A file that ran short is cut, the rest of its work made up; another is
    // a few bytes asking too much, unless all it asks is soon done.
    if (source->cut || source->ended) {
        info->err->msg_code = JERR_INPUT_EOF;
    } else {
        if (work <= kMinRefusedBlockScans) return;
        info->err->msg_code = JERR_IMAGE_TOO_BIG;
        source->tooCostly = true;
    }
    (*info->err->error_exit)(info);
}

void JpegEncoderErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegErrorManager*>(info->err);
    char text[JMSG_LENGTH_MAX];
    if (error->pub.msg_code == JERR_FILE_WRITE) {
        std::memcpy(text, kWriteErrorText, sizeof(kWriteErrorText));
    } else {
        text[0] = '\0';
        (*error->pub.format_message)(info, text);
    }
    ReportCodecError(text);
    jpeg_destroy(info);
    std::longjmp(error->jump, 1);
}

void SetupErrorManager(JpegErrorManager& error, void (*exit)(j_common_ptr)) {
    jpeg_std_error(&error.pub);
    error.pub.error_exit = exit;
    error.pub.output_message = JpegSilentMessage;
}

// ---- ICC profile markers

void SetupJpegIccMarkers(j_decompress_ptr info) { jpeg_save_markers(info, kIccMarker, 0xFFFF); }

// Reassembles the profile from the saved APP2 markers; false, the output
// untouched, when they do not form one complete set.
bool ReadJpegIccProfile(j_decompress_ptr info, std::vector<uint8_t>& profile) {
    const jpeg_marker_struct* chunks[256] = {};
    int count = -1;
    for (const jpeg_marker_struct* marker = info->marker_list; marker; marker = marker->next) {
        if (marker->marker != kIccMarker || marker->data_length <= 13 ||
            std::memcmp(marker->data, kIccSignature, sizeof(kIccSignature)) != 0)
            continue;
        const int sequence = marker->data[12];
        const int markers = marker->data[13];
        if (count < 0) count = markers;
        if (markers != count || sequence == 0 || sequence > count || chunks[sequence]) return false;
        chunks[sequence] = marker;
    }
    if (count <= 0) return false;
    size_t total = 0;
    for (int sequence = 1; sequence <= count; ++sequence) {
        if (!chunks[sequence]) return false;
        total += chunks[sequence]->data_length - kIccHeaderSize;
    }
    if (total == 0) return false;
    try {
        profile.resize(total);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* cursor = profile.data();
    for (int sequence = 1; sequence <= count; ++sequence) {
        const size_t length = chunks[sequence]->data_length - kIccHeaderSize;
        std::memcpy(cursor, chunks[sequence]->data + kIccHeaderSize, length);
        cursor += length;
    }
    return true;
}

// The number of markers is one byte: a profile that needs more than 255 of
// them cannot be embedded and is left out.
void WriteJpegIccProfile(j_compress_ptr info, const uint8_t* bytes, uint32_t size) {
    const uint32_t markers = size / kIccChunkSize + (size % kIccChunkSize != 0);
    if (markers == 0 || markers > 255) return;
    for (uint32_t index = 0; index < markers; ++index) {
        const uint32_t offset = index * kIccChunkSize;
        const uint32_t length = std::min(kIccChunkSize, size - offset);
        jpeg_write_m_header(info, kIccMarker, length + kIccHeaderSize);
        for (const char c : kIccSignature) jpeg_write_m_byte(info, c);  // with its zero byte
        jpeg_write_m_byte(info, static_cast<int>(index + 1));
        jpeg_write_m_byte(info, static_cast<int>(markers));
        for (uint32_t i = 0; i < length; ++i) jpeg_write_m_byte(info, bytes[offset + i]);
    }
}

// ---- resolution

// Whether a resolution truncates to 0 (NaN too), without converting it.
bool TruncatesToZero(double value) { return !(std::fabs(value) >= 1.0); }

// JFIF densities are 16-bit.
UINT16 DensityOf(double dpi) {
    const double rounded = dpi + 0.5;
    if (!(rounded > 0)) return 0;
    if (rounded >= 65535.0) return 65535;
    return static_cast<UINT16>(rounded);
}

// ---- metadata

// The finished file as an Exiv2 image in memory. Exiv2 reads the given bytes
// in place (its writing builds a new buffer of its own), so the file stays
// mapped, or copied, until ReleaseSource. Throws Exiv2's errors.
class FileInMemory {
public:
    explicit FileInMemory(IxaFile* file) : m_file(file) {
        const int64_t size = file->GetSize();
        if (size <= 0) throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, file->GetName().c_str(), "empty");
        const Exiv2::byte* bytes = nullptr;
        m_view = file->MapView();
        if (m_view) {
            bytes = static_cast<const Exiv2::byte*>(m_view);
        } else {
            // IxaFile transfers are 32-bit.
            m_copy.resize(static_cast<size_t>(size));
            if (file->Seek(0, 0) != 0) throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
            for (size_t done = 0; done < m_copy.size();) {
                const auto piece = static_cast<uint32_t>(std::min<size_t>(m_copy.size() - done, kMaxReadPiece));
                if (file->Read(m_copy.data() + done, piece) != piece)
                    throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
                done += piece;
            }
            bytes = m_copy.data();
        }
        try {
            auto image = Exiv2::ImageFactory::open(bytes, static_cast<long>(size));
            m_image.reset(image.release());
        } catch (...) {
            ReleaseSource();
            throw;
        }
    }
    ~FileInMemory() {
        m_image.reset();
        ReleaseSource();
    }
    FileInMemory(const FileInMemory&) = delete;
    FileInMemory& operator=(const FileInMemory&) = delete;

    Exiv2::Image& Image() { return *m_image; }
    // After writeMetadata the image holds its own bytes.
    void ReleaseSource() {
        if (m_view) m_file->ReleaseView();
        m_view = nullptr;
        std::vector<Exiv2::byte>().swap(m_copy);
    }

private:
    IxaFile* m_file;
    const void* m_view = nullptr;
    std::vector<Exiv2::byte> m_copy;
    std::unique_ptr<Exiv2::Image> m_image;
};

// Primary-image tags of a TIFF's own layout, and of blocks a JPEG carries in
// segments of their own (ICC profile, XMP, IPTC, image resources): in a
// JPEG's Exif they would describe the source file or double a segment.
bool IsTiffOnlyTag(uint16_t tag) {
    switch (tag) {
        case 254: case 255:                        // NewSubfileType, SubfileType
        case 256: case 257: case 258: case 259:    // ImageWidth, ImageLength, BitsPerSample, Compression
        case 262: case 263: case 264: case 265:    // PhotometricInterpretation, Threshholding, CellWidth/Length
        case 266: case 273: case 277: case 278:    // FillOrder, StripOffsets, SamplesPerPixel, RowsPerStrip
        case 279: case 280: case 281: case 284:    // StripByteCounts, Min/MaxSampleValue, PlanarConfiguration
        case 317: case 320: case 322: case 323:    // Predictor, ColorMap, TileWidth, TileLength
        case 324: case 325: case 330: case 338:    // TileOffsets, TileByteCounts, SubIFDs, ExtraSamples
        case 339: case 340: case 341: case 347:    // SampleFormat, SMin/SMaxSampleValue, JPEGTables
        case 530:                                  // YCbCrSubSampling
        case 700: case 33723: case 34377: case 34675:  // XMLPacket, IPTC-NAA, ImageResources, InterColorProfile
            return true;
        default:
            return false;
    }
}

void DropTiffOnlyTags(Exiv2::ExifData& exif) {
    for (auto it = exif.begin(); it != exif.end();) {
        if (it->groupName() == "Image" && IsTiffOnlyTag(it->tag()))
            it = exif.erase(it);
        else
            ++it;
    }
}

enum MetadataPart : unsigned { kExifPart = 1, kIptcPart = 2, kXmpPart = 4 };

// The finished file with the chosen parts of the block (and its comment)
// written in by Exiv2, held in memory; null when Exiv2 refused.
std::unique_ptr<FileInMemory> WriteParts(IxaFile* file, const ExivMetadataBlock& block, unsigned parts) {
    try {
        auto memory = std::make_unique<FileInMemory>(file);
        Exiv2::Image& image = memory->Image();
        image.readMetadata();
        image.setExifData(parts & kExifPart ? block.exif : Exiv2::ExifData());
        image.setIptcData(parts & kIptcPart ? block.iptc : Exiv2::IptcData());
        image.setXmpData(parts & kXmpPart ? block.xmp : Exiv2::XmpData());
        image.setComment(block.comment);
        image.writeMetadata();
        memory->ReleaseSource();
        return memory;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

String FormatTodayIso() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&now, &local)) std::strftime(text, sizeof(text), "%Y-%m-%d", &local);
    return String(text);
}

// ---- JpgCodec

FormatCodec* CreateJpgCodec() { return new JpgCodec; }

void JpgCodec::GetDescription(String& description) const { description = "JPEG - JFIF Compliant"; }

FormatDecoder* JpgCodec::NewDecoder() const { return new JpgDecoder; }

FormatEncoder* JpgCodec::NewEncoder() const { return new JpgEncoder; }

void JpgCodec::GetExtensions(String& extensions) const { extensions = "jpg;jpeg;jpe;jfif;jif"; }

uint32_t JpgCodec::GetMacType() const { return FourCharCode("JPEG"); }

// ---- JpgDecoder

JpgDecoder::~JpgDecoder() { Destroy(); }

void JpgDecoder::Destroy() {
    if (m_created) jpeg_destroy_decompress(&m_decompress);
    m_decompress.src = nullptr;  // freed with the object's pools
    m_created = false;
    m_readWhole = false;
}

bool JpgDecoder::Close() {
    Destroy();
    return true;
}

bool JpgDecoder::ReadHeader() {
    m_decompress.err = &m_error.pub;
    SetupErrorManager(m_error, JpegDecoderErrorExit);
    m_error.pub.emit_message = JpegDecoderMessage;
    if (setjmp(m_error.jump)) return false;
    m_created = true;
    jpeg_create_decompress(&m_decompress);
    // Set here, not from the environment: a progressive header can ask for a
    // whole-image coefficient buffer of gigabytes, which then fails at once.
    m_decompress.mem->max_memory_to_use = kMaxLibraryMemory;
    m_progress.progress_monitor = JpegPreloadLimits;
    m_decompress.progress = &m_progress;
    SetupJpegSource(&m_decompress, m_file);
    SetupJpegIccMarkers(&m_decompress);
    jpeg_read_header(&m_decompress, TRUE);
    if (m_decompress.num_components < 1 || m_decompress.num_components > 4) return true;
    // The library turns R, G, B into B, G, R itself, faster than a pass over the row.
    if (m_decompress.out_color_space == JCS_RGB) m_decompress.out_color_space = JCS_EXT_BGR;
    // The output size without starting: that allocates (and for a progressive
    // file decodes) the whole image.
    jpeg_calc_output_dimensions(&m_decompress);
    return true;
}

bool JpgDecoder::LibraryFailed() const {
    const int code = m_error.pub.msg_code;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) return ReportError(kCodecError, kNoMemoryText);
    // Past the end of a cut file the library reads the made-up end marker as
    // whatever it expected (a table, a scan header) and fails on that.
    const auto* source = reinterpret_cast<const JpegSource*>(m_decompress.src);
    if (code == JERR_INPUT_EOF || (source && source->ended)) return ReportError(kCodecError, kTruncatedText);
    if (code == JERR_EMPTY_IMAGE || (source && source->tooCostly))
        return ReportError(kCodecError, "Invalid image size");
    return false;
}

bool JpgDecoder::FullyRefined() const {
    // Only a progressive file keeps the precision reached per coefficient.
    if (!m_decompress.progressive_mode || !m_decompress.coef_bits) return false;
    for (int component = 0; component < m_decompress.num_components; ++component)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (m_decompress.coef_bits[component][k] != 0) return false;
    return true;
}

bool JpgDecoder::Open(int level) {
    if (!m_file) return false;
    if (level <= kOpenSignature) {
        uint8_t head[3];
        if (m_file->Read(head, sizeof(head)) < sizeof(head)) return ReportError(kCodecError, kTruncatedText);
        if (head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) return ReportError(kCodecError, "Unknown header");
        return true;
    }

    // Opening again starts over.
    Destroy();
    if (!ReadHeader()) return LibraryFailed();
    if (m_decompress.num_components < 1 || m_decompress.num_components > 4)
        return ReportError(kCodecError, "Unknown image type");
    const int components = m_decompress.output_components;
    m_swapRgb = components == 3 && m_decompress.out_color_space != JCS_EXT_BGR;

    if (!GetInfo()) CreateInfo();
    std::unique_ptr<hlMetadata> metadata(CreateExivMetadata());
    const hlMetadata* read = nullptr;
    if (metadata && metadata->ReadFromFile(m_file)) {
        read = metadata.get();
        m_info->AdoptMetadata(metadata.release());
    }

    double x = 0;
    double y = 0;
    ChooseResolution(read, x, y);

    std::vector<uint8_t> profile;
    if (ReadJpegIccProfile(&m_decompress, profile))
        m_info->SetIccProfile(profile.data(), static_cast<uint32_t>(profile.size()), "ICC Profile");

    PixelFormat format = PixelFormat::FromCode(components == 1 ? 10 : components == 4 ? 23 : 20);
    SetImageInfo(m_decompress.output_width, m_decompress.output_height, format, x, y);
    return true;
}

void JpgDecoder::ChooseResolution(const hlMetadata* metadata, double& x, double& y) const {
    x = s_defaultResolution.x;
    y = s_defaultResolution.y;
    const double xDensity = m_decompress.X_density;
    const double yDensity = m_decompress.Y_density;
    int16_t unit = 0;
    if (m_decompress.density_unit == 1) {
        x = xDensity;
        y = yDensity;
    } else if (m_decompress.density_unit == 2) {
        x = xDensity * 2.54;
        y = yDensity * 2.54;
    } else if (metadata && metadata->GetExifShort(296, &unit)) {
        // Exif resolution: 1 none (taken as it is), 2 inch, 3 centimetre.
        if (unit >= 1 && unit <= 3) {
            const double scale = unit == 3 ? 2.54 : 1.0;
            float value = 0;
            if (metadata->GetExifFloat(282, &value)) x = value * scale;
            if (metadata->GetExifFloat(283, &value)) y = value * scale;
        }
    } else {
        if (xDensity > 1) x = xDensity;
        if (yDensity > 1) y = yDensity;
    }
    if (TruncatesToZero(x)) {
        if (TruncatesToZero(y)) {
            x = 72;
            y = 72;
        } else {
            x = y;
        }
    }
    if (TruncatesToZero(y)) y = x;
}

bool JpgDecoder::StartRows() {
    if (!m_created) return false;
    // A file of several scans is decoded whole here: its caller is asked first.
    if (!CheckDescription()) return false;
    if (setjmp(m_error.jump)) return LibraryFailed();
    jpeg_start_decompress(&m_decompress);
    m_readWhole = jpeg_has_multiple_scans(&m_decompress);
    // A file of several scans has been read to its end: what its data holds
    // is shown in every row, and the loss is reported once. One that lacks
    // only its end marker after its last refinement is whole.
    const auto* source = reinterpret_cast<const JpegSource*>(m_decompress.src);
    if (m_readWhole && (source->cut || (source->ended && !FullyRefined())))
        ReportError(kCodecError, kTruncatedText);
    return true;
}

bool JpgDecoder::ReadRow(uint32_t, ImageLine& line) {
    if (!m_created || !line.GetData() || m_decompress.output_scanline >= m_decompress.output_height) return false;
    const auto* source = reinterpret_cast<const JpegSource*>(m_decompress.src);
    // Rows after the end of a single scan's data would be made up: the first
    // one read after it fails, whatever number of rows the header declares.
    // A file of several scans was read whole and reported at its start.
    const bool stopAtCut = !m_readWhole;
    if (stopAtCut && source->cut) return ReportError(kCodecError, kTruncatedText);
    JSAMPROW row = line.GetData();
    if (setjmp(m_error.jump)) return LibraryFailed();
    if (jpeg_read_scanlines(&m_decompress, &row, 1) != 1) return false;
    if (stopAtCut && source->cut) return ReportError(kCodecError, kTruncatedText);
    const uint32_t width = m_decompress.output_width;
    if (m_decompress.output_components == 4) {
        // Adobe's CMYK files store inverted samples.
        const uint64_t count = uint64_t{width} * 4;
        for (uint64_t i = 0; i < count; ++i) row[i] = static_cast<JSAMPLE>(255 - row[i]);
    } else if (m_swapRgb) {
        for (uint32_t i = 0; i < width; ++i) std::swap(row[i * 3], row[i * 3 + 2]);
    }
    return true;
}

// ---- JpgEncoder

struct JpgEncoder::Compressor {
    JpegErrorManager error;
    jpeg_compress_struct compress;
    int components;
    bool created;
};

JpgEncoder::~JpgEncoder() { Destroy(); }

void JpgEncoder::Destroy() {
    delete[] m_cmykRow;
    m_cmykRow = nullptr;
    if (m_jpeg) {
        // After a library error the object is destroyed already; again does nothing.
        if (m_jpeg->created) jpeg_destroy_compress(&m_jpeg->compress);
        delete m_jpeg;
        m_jpeg = nullptr;
    }
}

const PixelFormat* JpgEncoder::GetFormats() const {
    static constexpr PixelFormat kFormats[3] = {PixelFormat::FromCode(10), PixelFormat::FromCode(19),
                                                PixelFormat::FromCode(23)};
    return kFormats;
}

bool JpgEncoder::WriteHeader() {
    Destroy();
    m_compressed = false;
    const ImageInfo* info = GetInfo();
    if (!info) return false;
    m_jpeg = new (std::nothrow) Compressor();
    if (!m_jpeg) return false;

    const PixelFormat format = info->GetPixelFormat();
    J_COLOR_SPACE space = JCS_UNKNOWN;
    if (format.Is(10)) {
        m_jpeg->components = 1;
        space = JCS_GRAYSCALE;
    } else if (format.Is(19)) {
        m_jpeg->components = 3;
        space = JCS_RGB;
    } else if (format.Is(23)) {
        m_jpeg->components = 4;
        space = JCS_CMYK;
        m_cmykRow = new (std::nothrow) uint8_t[size_t{info->GetWidth()} * 4];
        if (!m_cmykRow) return false;
    } else {
        return false;
    }
    const bool embedProfile = EmbedsIccProfile();
    const uint8_t* profile = info->GetIccProfileData();
    const uint32_t profileSize = info->GetIccProfileSize();
    const UINT16 xDensity = DensityOf(info->GetXResolution());
    const UINT16 yDensity = DensityOf(info->GetYResolution());

    jpeg_compress_struct* compress = &m_jpeg->compress;
    compress->err = &m_jpeg->error.pub;
    SetupErrorManager(m_jpeg->error, JpegEncoderErrorExit);
    if (setjmp(m_jpeg->error.jump)) return false;
    m_jpeg->created = true;
    jpeg_create_compress(compress);
    SetupJpegDestination(compress, this);
    compress->image_width = info->GetWidth();
    compress->image_height = info->GetHeight();
    compress->input_components = m_jpeg->components;
    compress->in_color_space = space;
    jpeg_set_defaults(compress);
    compress->density_unit = 1;
    compress->X_density = xDensity;
    compress->Y_density = yDensity;
    jpeg_set_quality(compress, s_jpegQuality, TRUE);
    jpeg_start_compress(compress, TRUE);
    if (embedProfile) WriteJpegIccProfile(compress, profile, profileSize);
    return true;
}

bool JpgEncoder::WriteRow(const ImageLine& line) {
    // Nothing to write into after a library error destroyed the object.
    if (!m_jpeg || !m_jpeg->created || !m_jpeg->compress.mem || !line.GetData()) return false;
    JSAMPROW row = const_cast<JSAMPLE*>(line.GetData());
    if (m_jpeg->components == 4) {
        const size_t count = size_t{m_jpeg->compress.image_width} * 4;
        const uint8_t* source = line.GetData();
        for (size_t i = 0; i < count; ++i) m_cmykRow[i] = static_cast<uint8_t>(255 - source[i]);
        row = m_cmykRow;
    } else if (m_jpeg->components != 1 && m_jpeg->components != 3) {
        return false;
    }
    if (setjmp(m_jpeg->error.jump)) return false;
    jpeg_write_scanlines(&m_jpeg->compress, &row, 1);
    if (IsLastRow()) {
        jpeg_finish_compress(&m_jpeg->compress);
        m_compressed = true;
    }
    return true;
}

bool JpgEncoder::Close() {
    const bool complete = m_compressed && GetInfo() && m_rowCounter == GetInfo()->GetHeight();
    Destroy();
    // A file with rows missing (an aborted save) gets no metadata.
    return complete && WriteMetadata();
}

bool JpgEncoder::WriteMetadata() {
    const ImageInfo* info = GetInfo();
    IxaFile* file = GetFile();
    if (!info || !file) return false;
    const hlMetadata* source = info->GetMetadata();
    const bool needsDate = info->GetPixelFormat().GetColorModel() == kColorModelCmyk && (!source || !source->HasIptc());
    std::unique_ptr<hlMetadata> carrier;
    if (source && (source->HasExif() || source->HasIptc() || source->HasXmp()))
        carrier.reset(CloneExivMetadata(*source));
    else if (needsDate)
        carrier.reset(CreateExivMetadata());
    ExivMetadataBlock* block = carrier ? carrier->GetExifData() : nullptr;
    if (!block) return true;

    try {
        if (needsDate) block->iptc["Iptc.Application2.DigitizationDate"] = std::string(FormatTodayIso().c_str());
        carrier->UpdateForImage(*info);
        DropTiffOnlyTags(block->exif);
    } catch (...) {
        // Written as far as it was prepared.
    }

    // Exiv2 rewrites the finished file in memory; only a complete result
    // replaces it, so a failure leaves the file as the encoder made it. One
    // part that Exiv2 refuses costs only itself, and is reported.
    const unsigned parts = (block->exif.empty() ? 0u : kExifPart) | (block->iptc.empty() ? 0u : kIptcPart) |
                           (block->xmp.empty() ? 0u : kXmpPart);
    std::unique_ptr<FileInMemory> written = WriteParts(file, *block, parts);
    if (!written) {
        static const struct {
            MetadataPart part;
            const char* failure;
        } kParts[] = {{kExifPart, "The Exif metadata could not be written."},
                      {kIptcPart, "The IPTC metadata could not be written."},
                      {kXmpPart, "The XMP metadata could not be written."}};
        unsigned kept = 0;
        for (const auto& entry : kParts) {
            if (!(parts & entry.part)) continue;
            if (std::unique_ptr<FileInMemory> attempt = WriteParts(file, *block, kept | entry.part)) {
                written = std::move(attempt);
                kept |= entry.part;
            } else {
                ReportCodecError(entry.failure);
            }
        }
    }
    if (!written) return true;
    Exiv2::BasicIo& io = written->Image().io();
    const auto count = static_cast<uint64_t>(io.size());
    const Exiv2::byte* bytes = nullptr;
    try {
        bytes = io.mmap();
    } catch (...) {
        bytes = nullptr;
    }
    if (!bytes || !count) return true;
    if (RewriteFile(bytes, count)) return true;
    ReportCodecError(kWriteErrorText);
    return false;
}

bool JpgEncoder::RewriteFile(const uint8_t* bytes, uint64_t count) {
    IxaFile* file = GetFile();
    const int64_t oldSize = file->GetSize();
    if (file->Seek(0, 0) != 0 || !WriteBytes(bytes, count)) return false;
    return static_cast<int64_t>(count) >= oldSize || file->Truncate();
}
