/*
 * Writes a source image's Exif, GPS, IPTC and XMP metadata into a TIFF that libtiff is writing.
 * WriteTiffBaselineMetadata sets chosen primary-directory tags from the Exif "Image" group and
 * stores IPTC and XMP as single tags. WriteTiffMetadata runs it, gives the directory placeholder
 * Exif and GPS pointers, and checkpoints it. It then appends each subdirectory at the file's end
 * through the handle's own seek and write procedures and points the tags at their offsets. A
 * subdirectory is either laid out by IfdWriter from the group's entries (SerializeExifIfd) or, for
 * Exif with a maker note Exiv2 decoded, encoded by Exiv2 with padding so that its offsets are the
 * file's. Failures go to ReportCodecError with a message naming the block that was lost.
 */
#include "formats/tifmetadata.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "formats/codec.h"

namespace {

// Messages for ReportCodecError, one for each block that can be lost.
const char kExifFailure[] = "The Exif metadata could not be written.";
const char kIptcFailure[] = "The IPTC metadata could not be written.";
const char kXmpFailure[] = "The XMP metadata could not be written.";
const char kMakerNoteFailure[] = "The camera maker's notes could not be written.";

// Tags of the entries that point to the Exif, GPS and Interoperability subdirectories, and the
// maker note's tag. kTypeLong is the TIFF type code of an unsigned 32-bit value.
constexpr uint16_t kExifIfdTag = 34665;
constexpr uint16_t kGpsIfdTag = 34853;
constexpr uint16_t kInteropIfdTag = 0xA005;
constexpr uint16_t kMakerNoteTag = 0x927C;
constexpr uint16_t kTypeLong = 4;

bool IsIop(const std::string& group) { return group == "Iop"; }

// Any group but kGps takes the Exif directory's own entries, the interoperability entries and
// those of maker groups, so a decoded maker note moves with the Exif data.
bool BelongsToGroup(const Exiv2::Exifdatum& datum, ExifGroup group) {
    const std::string name = datum.groupName();
    if (group == ExifGroup::kGps) return name == "GPSInfo";
    return name == "Photo" || IsIop(name) || Exiv2::ExifTags::isMakerGroup(name);
}

// One 12-byte directory entry. count is the number of values of type, not bytes; values of up to 4
// bytes sit in the entry itself.
struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::string bytes;  // in the output byte order
};

class IfdWriter {
public:
    explicit IfdWriter(Exiv2::ByteOrder order) : m_bigEndian(order == Exiv2::bigEndian) {}

    void U16(std::string& out, uint16_t v) const {
        // Big-endian puts the high byte first: 0x1234 becomes 12 34, little-endian 34 12.
        const char b[2] = {static_cast<char>(m_bigEndian ? v >> 8 : v), static_cast<char>(m_bigEndian ? v : v >> 8)};
        out.append(b, 2);
    }
    void U32(std::string& out, uint32_t v) const {
        char b[4];
        // Byte i of the value, counted from the least significant, goes to position i, or 3 - i
        // for big-endian. 0x01020304 becomes 01 02 03 04 or 04 03 02 01.
        for (int i = 0; i < 4; ++i) b[m_bigEndian ? 3 - i : i] = static_cast<char>(v >> (8 * i));
        out.append(b, 4);
    }
    std::string Long(uint32_t v) const {
        std::string s;
        U32(s, v);
        return s;
    }

    // Directory plus its out-of-line values, each value at an even offset.
    static uint64_t Size(const std::vector<IfdEntry>& entries, uint64_t start) {
        // 2 bytes of count, 12 per entry and 4 of next-directory offset. Out-of-line values follow
        // the directory, padded by the same rule Write uses, so both agree on every offset.
        uint64_t end = start + 6 + 12 * static_cast<uint64_t>(entries.size());
        for (const IfdEntry& e : entries)
            if (e.bytes.size() > 4) end = ((end + 1) & ~uint64_t{1}) + e.bytes.size();
        return end - start;
    }

    // Appends the directory that starts at the absolute offset start (out.size()
    // corresponds to it).
    void Write(std::string& out, const std::vector<IfdEntry>& entries, uint64_t start) const {
        U16(out, static_cast<uint16_t>(entries.size()));
        // Absolute offset of the first out-of-line value, just past this directory.
        uint64_t valueOffset = start + 6 + 12 * static_cast<uint64_t>(entries.size());
        std::string values;
        for (const IfdEntry& e : entries) {
            U16(out, e.tag);
            U16(out, e.type);
            U32(out, e.count);
            // Short values are left-justified in the 4-byte field and filled with zeros.
            if (e.bytes.size() <= 4) {
                std::string inline4 = e.bytes;
                inline4.resize(4, '\0');
                out += inline4;
                continue;
            }
            // The pad byte goes into values as well, so valueOffset stays equal to the absolute
            // position of the next value.
            if (valueOffset & 1) {
                values.push_back('\0');
                ++valueOffset;
            }
            // The offset is cut to 32 bits. SerializeExifIfd returns nothing when the block would
            // end beyond that range.
            U32(out, static_cast<uint32_t>(valueOffset));
            values += e.bytes;
            valueOffset += e.bytes.size();
        }
        U32(out, 0);  // no next directory
        // The values are appended after the next-directory offset, matching where valueOffset
        // counted them from.
        out += values;
    }

private:
    bool m_bigEndian;
};

// Entries of one directory, sorted by tag, one per tag; the pointer tags,
// maker notes and values of types a TIFF cannot hold are left out.
std::vector<IfdEntry> CollectEntries(const Exiv2::ExifData& exif, bool (*accept)(const Exiv2::Exifdatum&),
                                     Exiv2::ByteOrder order) {
    std::vector<IfdEntry> entries;
    for (const Exiv2::Exifdatum& datum : exif) {
        if (!accept(datum)) continue;
        const uint16_t tag = datum.tag();
        // The pointer tags are written by whoever places the subdirectories. The maker note stays
        // only on the Exiv2 path in WriteTiffMetadata.
        if (tag == kInteropIfdTag || tag == kMakerNoteTag || tag == kExifIfdTag || tag == kGpsIfdTag) continue;
        const int type = datum.typeId();
        // Types 1 to 12 are the TIFF 6 types from BYTE to DOUBLE.
        if (type < 1 || type > 12) continue;
        const long unit = Exiv2::TypeInfo::typeSize(static_cast<Exiv2::TypeId>(type));
        const long size = datum.size();
        if (unit <= 0 || size < 0 || size % unit != 0 || size > std::numeric_limits<int32_t>::max()) continue;
        // The count is in units of the type. A RATIONAL (type 5, 8 bytes) value of 16 bytes has
        // count 2. A size that is not a whole number of units drops the entry.
        IfdEntry entry{tag, static_cast<uint16_t>(type), static_cast<uint32_t>(size / unit), std::string()};
        entry.bytes.resize(static_cast<size_t>(size));
        // A copy that yields a different number of bytes drops the entry.
        if (size > 0 && datum.copy(reinterpret_cast<Exiv2::byte*>(entry.bytes.data()), order) != size) continue;
        entries.push_back(std::move(entry));
    }
    // TIFF wants ascending tags. The sort is stable and unique keeps the first of each run, so for
    // a repeated tag the entry met first in exif wins.
    std::stable_sort(entries.begin(), entries.end(), [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const IfdEntry& a, const IfdEntry& b) { return a.tag == b.tag; }),
                  entries.end());
    return entries;
}

// Filters for CollectEntries. The main Exif directory takes only "Photo" entries, so maker-group
// entries do not reach a directory that IfdWriter lays out.
bool IsExifMain(const Exiv2::Exifdatum& d) { return d.groupName() == "Photo"; }
bool IsInterop(const Exiv2::Exifdatum& d) { return IsIop(d.groupName()); }
bool IsGps(const Exiv2::Exifdatum& d) { return d.groupName() == "GPSInfo"; }

const Exiv2::TagInfo* FindPrimaryTag(uint16_t tag) {
    // Exiv2's list of primary-directory tags, looked up once and searched linearly up to its
    // 0xFFFF end marker.
    static const Exiv2::TagInfo* const table = Exiv2::ExifTags::tagList("Image");
    if (!table) return nullptr;
    for (const Exiv2::TagInfo* t = table; t->tag_ != 0xFFFF; ++t)
        if (t->tag_ == tag) return t;
    return nullptr;
}

// Sets n floats of a fixed-count tag, only when the entry has exactly n values.
void SetFloats(TIFF* tif, const Exiv2::Exifdatum& datum, long n) {
    // n is at most 6 at every call, which the array holds.
    if (datum.count() != n) return;
    float values[6] = {};
    for (long i = 0; i < n; ++i) values[i] = datum.toFloat(i);
    // The fixed-count float tags are handed over as a pointer to the array.
    TiffSetFieldOrThrow(tif, datum.tag(), values);
}

// A maker note that Exiv2 understood: its entries are listed in a maker
// group of their own (the group "MakerNote" holds only where it came from).
bool HasDecodedMakerNote(const Exiv2::ExifData& exif) {
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::string group = datum.groupName();
        // A maker group besides "MakerNote" shows that Exiv2 decoded the note's contents.
        if (group != "MakerNote" && Exiv2::ExifTags::isMakerGroup(group)) return true;
    }
    return false;
}

bool HasMakerNote(const Exiv2::ExifData& exif) {
    for (const Exiv2::Exifdatum& datum : exif)
        if (datum.tag() == kMakerNoteTag && datum.groupName() == "Photo") return true;
    return HasDecodedMakerNote(exif);
}

// The ExifIFD pointer of the first directory of a TIFF block; 0 when none.
uint32_t ExifPointerOf(const std::string& tiff) {
    if (tiff.size() < 8) return 0;
    // "MM" marks big-endian; anything else is read as little-endian.
    const bool big = tiff[0] == 'M';
    auto u16 = [&](size_t at) {
        const auto a = static_cast<uint8_t>(tiff[at]), b = static_cast<uint8_t>(tiff[at + 1]);
        return static_cast<uint16_t>(big ? a << 8 | b : b << 8 | a);
    };
    auto u32 = [&](size_t at) {
        return big ? uint32_t{u16(at)} << 16 | u16(at + 2) : uint32_t{u16(at + 2)} << 16 | u16(at);
    };
    // The first directory's offset from the header. For little-endian bytes 08 00 00 00 at offset
    // 4, it is 8.
    const uint32_t ifd = u32(4);
    // The size is at least 8 here, so neither subtraction can wrap. An offset or entry table
    // reaching past the end returns 0.
    if (ifd > tiff.size() - 2) return 0;
    const uint16_t count = u16(ifd);
    if (tiff.size() - ifd - 2 < 12u * count) return 0;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + 12u * i;
        // The pointer is the entry's value field, 8 bytes into the entry.
        if (u16(entry) == kExifIfdTag) return u32(entry + 8);
    }
    return 0;
}

// A TIFF holding the group's tree under a first directory whose only other
// entry is a block of padding bytes.
std::string EncodeExifTree(const Exiv2::ExifData& group, Exiv2::ByteOrder order, uint32_t padding) {
    // The padding goes into tag 0xfe00 of the first directory. At more than 4 bytes it is stored
    // out of line, so every byte of it pushes what Exiv2 lays out after it further along.
    Exiv2::ExifData tree = group;
    const std::vector<Exiv2::byte> zeros(padding, 0);
    const Exiv2::DataValue pad(zeros.data(), static_cast<long>(zeros.size()), Exiv2::invalidByteOrder,
                               Exiv2::undefined);
    tree.add(Exiv2::ExifKey("Exif.Image.0xfe00"), &pad);
    Exiv2::MemIo io;
    Exiv2::TiffParser::encode(io, nullptr, 0, order, tree, Exiv2::IptcData(), Exiv2::XmpData());
    // Exiv2 writing nothing is returned as an empty string.
    if (io.size() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(io.mmap()), io.size());
}

// The Exif group with its maker note, encoded by Exiv2 so that the Exif
// directory lands at the absolute offset start: Exiv2 addresses everything,
// maker notes too, from the start of its TIFF, so the padding in front makes
// its offsets the file's own. The bytes from start on; empty when Exiv2
// refuses or lays the tree out otherwise. Throws Exiv2's errors.
std::string EncodeExifTreeAt(const Exiv2::ExifData& group, uint64_t start, Exiv2::ByteOrder order) {
    constexpr uint32_t kTrialPadding = 8;  // more than 4 bytes: stored outside the directory
    // A first encoding tells where the Exif directory lands with the smallest padding.
    const uint32_t trial = ExifPointerOf(EncodeExifTree(group, order, kTrialPadding));
    // The padding cannot shrink below the trial, and the added padding must still fit a 32-bit
    // value.
    if (trial == 0 || start < trial || start - trial > std::numeric_limits<uint32_t>::max() - kTrialPadding)
        return std::string();
    // Growing the padding by start - trial should move the directory to start. With trial 60 and
    // start 1000, the padding is 948.
    const std::string tree = EncodeExifTree(group, order, kTrialPadding + static_cast<uint32_t>(start - trial));
    // The layout is checked, not assumed. Any other outcome returns empty.
    if (ExifPointerOf(tree) != start || tree.size() <= start) return std::string();
    // The header, first directory and padding before start are dropped; the file already holds its
    // own bytes there.
    return tree.substr(static_cast<size_t>(start));
}

}  // namespace

Exiv2::ExifData ExtractExifIfd(const Exiv2::ExifData& exif, ExifGroup group) {
    Exiv2::ExifData result;
    // Entries keep their order in exif.
    for (const Exiv2::Exifdatum& datum : exif)
        if (BelongsToGroup(datum, group)) result.add(datum);
    return result;
}

std::string SerializeExifIfd(const Exiv2::ExifData& exif, ExifGroup group, uint64_t base,
                             Exiv2::ByteOrder byteOrder) {
    const IfdWriter writer(byteOrder);
    // The interop entries have their own directory, and only the Exif group has one.
    std::vector<IfdEntry> main =
        CollectEntries(exif, group == ExifGroup::kGps ? IsGps : IsExifMain, byteOrder);
    std::vector<IfdEntry> interop;
    if (group == ExifGroup::kExif) interop = CollectEntries(exif, IsInterop, byteOrder);
    if (main.empty() && interop.empty()) return std::string();

    // The block is laid out as if it began at base. Its first 18 bytes are a one-entry directory
    // (2 + 12 + 4) pointing to the group's directory at base + 18.
    const uint64_t mainStart = base + 18;
    uint64_t interopStart = 0;
    if (!interop.empty()) {
        // The pointer is one more entry of the Exif directory, sized before its value is known.
        IfdEntry pointer{kInteropIfdTag, kTypeLong, 1, writer.Long(0)};
        // Inserted after any equal or smaller tag, which keeps the entries in ascending order.
        main.insert(std::upper_bound(main.begin(), main.end(), kInteropIfdTag,
                                     [](uint16_t tag, const IfdEntry& e) { return tag < e.tag; }),
                    pointer);
        // The interop directory begins at the next even offset after the Exif directory and its
        // values. An Exif directory from 5000 with three inline entries ends at 5042, so interop
        // starts at 5042.
        interopStart = (mainStart + IfdWriter::Size(main, mainStart) + 1) & ~uint64_t{1};
        for (IfdEntry& e : main)
            if (e.tag == kInteropIfdTag) e.bytes = writer.Long(static_cast<uint32_t>(interopStart));
    }
    // Only the end is checked against 32 bits, because it is the largest offset the block holds.
    const uint64_t end = interop.empty() ? mainStart + IfdWriter::Size(main, mainStart)
                                         : interopStart + IfdWriter::Size(interop, interopStart);
    if (end > std::numeric_limits<uint32_t>::max()) return std::string();

    std::string block;
    writer.U16(block, 1);
    writer.U16(block, group == ExifGroup::kGps ? kGpsIfdTag : kExifIfdTag);
    writer.U16(block, kTypeLong);
    writer.U32(block, 1);
    writer.U32(block, static_cast<uint32_t>(mainStart));
    writer.U32(block, 0);
    writer.Write(block, main, mainStart);
    if (!interop.empty()) {
        // Zeros fill from the end of the Exif directory to interopStart, which is at most one
        // byte.
        block.resize(static_cast<size_t>(interopStart - base), '\0');
        writer.Write(block, interop, interopStart);
    }
    return block;
}

void WriteTiffBaselineMetadata(TIFF* tif, const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                               const Exiv2::XmpData& xmp) {
    // Each block on its own: one that cannot be written costs only itself.
    try {
        for (const Exiv2::Exifdatum& datum : exif) {
            // Only the primary directory's tags are set here, and only when their type matches
            // Exiv2's catalogue type for the tag.
            if (datum.groupName() != "Image") continue;
            const Exiv2::TagInfo* info = FindPrimaryTag(datum.tag());
            if (!info || info->typeId_ != datum.typeId()) continue;
            switch (datum.tag()) {
                case 270: case 271: case 272: case 305: case 306: case 315: case 33432:
                    TiffSetFieldOrThrow(tif, datum.tag(), datum.toString().c_str());
                    break;
                case 274: case 296:
                    // Orientation and ResolutionUnit are 16-bit values, passed as int, the type a
                    // variadic 16-bit argument arrives as.
                    TiffSetFieldOrThrow(tif, datum.tag(), static_cast<int>(static_cast<uint16_t>(datum.toLong(0))));
                    break;
                case 282: case 283:
                    // XResolution and YResolution pass their first rational as a double.
                    TiffSetFieldOrThrow(tif, datum.tag(), static_cast<double>(datum.toFloat(0)));
                    break;
                // WhitePoint, PrimaryChromaticities, YCbCrCoefficients and ReferenceBlackWhite: 2,
                // 6, 3 and 6 values.
                case 318: SetFloats(tif, datum, 2); break;
                case 319: SetFloats(tif, datum, 6); break;
                case 529: SetFloats(tif, datum, 3); break;
                case 532: SetFloats(tif, datum, 6); break;
                default: break;
            }
        }
    } catch (...) {
        // Tags set before the exception stay. IPTC and XMP are still tried.
        ReportCodecError(kExifFailure);
    }
    if (!iptc.empty()) {
        bool written = false;
        try {
            const Exiv2::DataBuf encoded = Exiv2::IptcParser::encode(iptc);
            if (encoded.size_ > 0) {
                // Stored as 32-bit values: the bytes padded with zeros to a multiple of 4.
                std::vector<uint8_t> padded((static_cast<size_t>(encoded.size_) + 3) & ~size_t{3}, 0);
                std::memcpy(padded.data(), encoded.pData_, static_cast<size_t>(encoded.size_));
                const auto size = static_cast<uint32_t>(padded.size());
                written = TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, size, padded.data()) == 1;
            }
        } catch (...) {
        }
        // An IPTC block that encodes to no bytes counts as not written and is reported too.
        if (!written) ReportCodecError(kIptcFailure);
    }
    if (!xmp.empty()) {
        bool written = false;
        try {
            std::string packet;
            // Exiv2's encoder returns 0 on success. The compact format is used with no padding in
            // the packet.
            if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat, 0) == 0)
                written =
                    TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(packet.size()), packet.data()) == 1;
        } catch (...) {
        }
        if (!written) ReportCodecError(kXmpFailure);
    }
}

void WriteTiffMetadata(TIFF* tif, const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                       const Exiv2::XmpData& xmp) {
    WriteTiffBaselineMetadata(tif, exif, iptc, xmp);
    try {
        const Exiv2::ExifData groups[2] = {ExtractExifIfd(exif, ExifGroup::kExif),
                                           ExtractExifIfd(exif, ExifGroup::kGps)};
        const ExifGroup ids[2] = {ExifGroup::kExif, ExifGroup::kGps};
        const uint32_t tags[2] = {kExifIfdTag, kGpsIfdTag};
        for (int i = 0; i < 2; ++i)
            if (!groups[i].empty()) TIFFSetField(tif, tags[i], uint64_t{0});
        // The checkpoint writes the directory so far, and the subdirectories are appended after
        // it. A failure is reported only when there was Exif or GPS data to lose.
        if (!TIFFCheckpointDirectory(tif)) {
            if (!groups[0].empty() || !groups[1].empty()) ReportCodecError(kExifFailure);
            return;
        }
        if (groups[0].empty() && groups[1].empty()) return;

        // The handle's own client procedures write bytes behind libtiff, at the file's end.
        const TIFFSeekProc seek = TIFFGetSeekProc(tif);
        const TIFFReadWriteProc write = TIFFGetWriteProc(tif);
        const thandle_t client = TIFFClientdata(tif);
        const Exiv2::ByteOrder order = TIFFIsBigEndian(tif) ? Exiv2::bigEndian : Exiv2::littleEndian;
        const toff_t fileEnd = seek(client, 0, SEEK_END);
        if (fileEnd == static_cast<toff_t>(-1)) return;
        uint64_t end = fileEnd;
        for (int i = 0; i < 2; ++i) {
            if (groups[i].empty()) continue;
            if (end & 1) {
                // Directories start on a word boundary.
                char zero = 0;
                if (write(client, &zero, 1) != 1) return;
                ++end;
            }
            std::string bytes;  // what belongs at end
            // With a decoded maker note, Exiv2 lays out the whole Exif tree so that the note keeps
            // its offsets. When that fails, the note is reported lost and the directory is built
            // without it below.
            if (ids[i] == ExifGroup::kExif && HasMakerNote(groups[i])) {
                // Only a maker note Exiv2 understood can be laid out anew.
                if (HasDecodedMakerNote(groups[i])) {
                    try {
                        bytes = EncodeExifTreeAt(groups[i], end, order);
                    } catch (...) {
                        bytes.clear();
                    }
                }
                if (bytes.empty()) ReportCodecError(kMakerNoteFailure);
            }
            if (bytes.empty()) {
                // With base = end - 18, the group's directory lands exactly at end. The 18-byte
                // stub in front is dropped.
                const std::string block = SerializeExifIfd(groups[i], ids[i], end - 18, order);
                if (block.size() > 18) bytes = block.substr(18);
            }
            if (bytes.empty()) {
                TIFFUnsetField(tif, tags[i]);  // nothing a directory can hold (maker notes only)
                continue;
            }
            const auto size = static_cast<tmsize_t>(bytes.size());
            write(client, bytes.data(), size);
            // The pointer gets the absolute offset where this subdirectory was written.
            TIFFSetField(tif, tags[i], static_cast<uint64_t>(end));
            // GPS, when present, follows the Exif bytes.
            end += static_cast<uint64_t>(size);
        }
    } catch (...) {
        // What was written stays; the rest of the metadata is dropped.
        ReportCodecError(kExifFailure);
    }
}
