// The codec framework: format descriptions (FormatCodec), row-by-row readers
// (FormatDecoder) and writers (FormatEncoder) over an IxaFile, the registry of
// codecs, the choice of a writer's pixel format, codec messages and the texts
// of the file dialogs.
//
// How a codec plugs in:
// - Derive a FormatCodec (description, extensions "tif;tiff" lower case, the
//   preferred first, Mac type through FourCharCode, NewDecoder/NewEncoder),
//   give it a factory `FormatCodec* CreateXxxCodec()` and register the factory
//   with RegisterFormatCodec at start-up.
// - A reader derives FormatDecoder. Open(level) checks the signature (level
//   0, silent: ReportError reports nothing while probing), fills the
//   description through SetImageInfo (level 1), reads the metadata (2) and
//   prepares the rows (3). ReadRow decodes one row into a line of the image's
//   format (GetInfo()->GetPixelFormat(), or the native format after a CMYK or
//   Lab substitution); the line's memory may be the caller's own (the whole
//   image loader points it at the image's rows). A reader borrows its file and
//   never closes it; failures are results (false), never exceptions.
// - A writer derives FormatEncoder. GetFormats lists the accepted formats in
//   order of preference; WriteHeader writes everything before the rows from
//   GetInfo() (a copy of the caller's description already set to the chosen
//   format); WriteRow gets rows in that format; Close completes the file.
//   Contracts:
//   * The writer owns its file from Open on; the framework closes it.
//   * After a failed WriteHeader the state is 2 and Close is still called:
//     Close must cope with a half-made header and answer false for it.
//   * After a refused row or the size refusal (state 4) Close is never
//     called: free library state in the destructor.
//   * Close answers whether the file was completed; Finish answers false when
//     it was not, and the caller treats the save as failed.
//   * Write through WriteBytes, which asks s_writeErrorHandler on a short
//     write.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "base/file.h"
#include "base/fourcc.h"
#include "base/lists.h"
#include "base/pixelformat.h"
#include "base/text.h"
#include "formats/imageinfo.h"

class FormatDecoder;
class FormatEncoder;

// 1 attached to a file, 2 streaming rows, 3 finished normally, 4 idle or failed.
enum FormatState : int32_t {
    kFormatAttached = 1,
    kFormatStreaming = 2,
    kFormatFinished = 3,
    kFormatIdle = 4,
};

// Levels of FormatDecoder::Open.
enum FormatOpenLevel : int32_t {
    kOpenSignature = 0,    // recognise the file only
    kOpenDescription = 1,  // also fill the description
    kOpenMetadata = 2,     // also read the metadata
    kOpenRows = 3,         // also prepare reading rows
};

// Message codes.
constexpr int kCodecError = -2;
constexpr int kCodecWarning = 1;

// The largest side a writer without large-image support accepts.
constexpr uint32_t kMaxStandardImageSide = 65500;

class FormatCodec {
public:
    FormatCodec() = default;
    FormatCodec(const FormatCodec&) = delete;
    FormatCodec& operator=(const FormatCodec&) = delete;
    virtual ~FormatCodec() = default;

    // Never probed and never listed in file dialogs; found by extension.
    virtual bool IsInternal() const { return false; }
    virtual void GetDescription(String& description) const = 0;
    // Null when the format cannot be read (written).
    virtual FormatDecoder* NewDecoder() const = 0;
    virtual FormatEncoder* NewEncoder() const = 0;
    // Lower case, without dots, joined by ";", the preferred one first.
    virtual void GetExtensions(String& extensions) const = 0;
    virtual uint32_t GetMacType() const = 0;

    // A new reader attached to the borrowed file (state 1); null when the
    // codec cannot read.
    FormatDecoder* CreateDecoder(IxaFile* file) const;
    bool CanRead() const;
    bool CanWrite() const;
    void Description(String& description) const { GetDescription(description); }
    Strings GetExtensionList() const;
    // "*.tif;*.tiff"
    String GetWildcard() const;
    // "description (*.tif;*.tiff)|*.tif;*.tiff;*.tif": the first item repeats
    // after the bar when there is more than one extension.
    String GetFilterEntry() const;
};

using FormatCodecFactory = FormatCodec* (*)();

// Base of every reader and writer.
class FormatBase {
public:
    FormatBase() = default;
    FormatBase(const FormatBase&) = delete;
    FormatBase& operator=(const FormatBase&) = delete;
    virtual ~FormatBase();

    // The codec's own end of stream, called once by Finish. Answers whether
    // the codec completed its work (a writer: the file is whole).
    virtual bool Close() { return true; }

    FormatState GetState() const { return m_state; }
    IxaFile* GetFile() const { return m_file; }
    // The description; null before it exists and after a reader's Finish.
    ImageInfo* GetInfo() const { return m_info; }
    uint32_t GetRowCounter() const { return m_rowCounter; }
    bool GetReportErrors() const { return m_reportErrors; }
    void SetReportErrors(bool report) { m_reportErrors = report; }

    // ReportCodecMessage while errors are reported; the result either way:
    // false for an error, true otherwise.
    bool ReportError(int code, const char* text) const;
    // Writes every byte (in pieces above the file's 32-bit transfers); after a
    // short write asks s_writeErrorHandler whether to try the rest again.
    bool WriteBytes(const void* bytes, uint64_t count);
    // Closes the held file (CloseFile) and forgets it.
    void ReleaseFile();

protected:
    FormatState m_state = kFormatIdle;
    IxaFile* m_file = nullptr;
    bool m_reportErrors = true;
    ImageInfo* m_info = nullptr;
    uint32_t m_rowCounter = 0;
};

class FormatDecoder : public FormatBase {
public:
    ~FormatDecoder() override;

    // Rows may be read in any order through ReadRow.
    virtual bool IsRandomAccess() const { return false; }
    // Level: FormatOpenLevel. The description is filled through SetImageInfo.
    virtual bool Open(int level) = 0;
    // Called once after Open at level 3.
    virtual bool StartRows() { return true; }
    // Decodes one row into a line of the reader's image format (the native
    // format after a substitution), at least the image's width.
    virtual bool ReadRow(uint32_t row, ImageLine& line) = 0;
    virtual bool ReadCurrentRow(ImageLine& line) { return ReadRowAs(m_rowCounter, line); }

    // Binds the reader to a borrowed file (state 1); CreateDecoder does it.
    void Attach(IxaFile* file);
    // Open at level 0, silent, the file position restored.
    bool Probe();
    // Opens at level 3 and prepares the rows; false (state 4, finished) on
    // failure, also for an image wider than a line can hold.
    bool BeginRead();
    // The next row in the line's own format; false after the last row or when
    // the codec fails. Every call below the height counts a row.
    bool ReadNextRow(ImageLine& line);
    // One row through ReadRow, converted from the native format when the
    // reader substitutes one.
    bool ReadRowAs(uint32_t row, ImageLine& line);
    // Deletes the description and the own line, state 3 unless 4, then Close
    // (once: a failed BeginRead has finished already, and DeleteDecoder after
    // it does not close the codec a second time). The file stays open: it is
    // the caller's.
    void Finish();

    // Code 0 unless a CMYK or Lab image is delivered as RGB.
    PixelFormat GetNativeFormat() const { return m_nativeFormat; }
    // The reader's own line (null outside reading).
    const ImageLine* GetOwnLine() const { return m_line; }

    // For ReadImageFileInfo: a fresh description before Open.
    void CreateInfo();

    // Set before BeginRead by a caller that will hold the whole picture: it
    // is asked once with the description, before a reader that decodes the
    // whole picture at open starts (and by BeginRead for the others), and
    // answers false to refuse the picture; it reports why itself.
    using DescriptionCheck = std::function<bool(const ImageInfo&)>;
    void SetDescriptionCheck(DescriptionCheck check) { m_descriptionCheck = std::move(check); }

protected:
    // A reader that decodes the whole picture at open calls this once its
    // description is set, before its own copy is made. False: the caller
    // refused, and the reader stops without a report of its own.
    bool CheckDescription();

    // Fills the description while opening: CMYK and Lab become RGB of the
    // same depth while extended colour models are disabled (the caller's
    // format changes too); an unset alpha kind becomes 1 for formats with alpha.
    void SetImageInfo(uint32_t width, uint32_t height, PixelFormat& format, double xResolution,
                      double yResolution);

    ImageLine* m_line = nullptr;
    PixelFormat m_nativeFormat;

private:
    ImageLine m_nativeLine;  // reused by ReadRowAs
    bool m_closed = false;
    DescriptionCheck m_descriptionCheck;
    bool m_descriptionChecked = false;
};

// Finish, delete, clear the pointer; nothing for null.
void DeleteDecoder(FormatDecoder*& decoder);

class FormatEncoder : public FormatBase {
public:
    // Closes a file still held and deletes the description.
    ~FormatEncoder() override;

    // The file stores the last row first; rows must then come bottom-up.
    virtual bool IsBottomUp() const { return false; }
    virtual int GetFormatCount() const = 0;
    // Accepted formats in order of preference; one entry of code 0 keeps the
    // source format.
    virtual const PixelFormat* GetFormats() const = 0;
    // No 65500-pixel limit.
    virtual bool SupportsLargeImages() const { return false; }
    // Opens the output stream and writes everything before the rows.
    virtual bool WriteHeader() = 0;
    // One row in the chosen output format (GetInfo()->GetPixelFormat()).
    virtual bool WriteRow(const ImageLine& line) = 0;

    // Takes the file over and starts writing a copy of the source
    // description in the chosen format. A side above 65500 (without
    // large-image support) is refused, the file closed. Call Finish afterwards
    // whatever the result.
    bool Open(IxaFile* file, const ImageInfo& source);
    // Writes the next row (converted when its format differs from the chosen
    // one; at least the image's width). A refused row ends the image: state
    // 4, the file closed at once.
    bool WriteNextRow(const ImageLine& line);
    // Completes the file through Close and closes it. True only when the
    // writer ended complete: header and every Close step succeeded.
    bool Finish();

    // Whether the description's profile may be embedded in the chosen format.
    bool EmbedsIccProfile() const;
    bool IsLastRow() const { return m_info && m_rowCounter + 1 == m_info->GetHeight(); }

protected:
    PixelFormat ChooseOutputFormat() const;

private:
    bool m_headerFailed = false;
    ImageLine m_convertLine;  // reused for rows that need converting
};

// ---- registry

// Calls the factory and appends the codec; the registry owns it.
void RegisterFormatCodec(FormatCodecFactory factory);
// Deletes the codecs, the last registered first, then ends the XMP toolkit.
void UnregisterFormatCodecs();
// The registered codecs in registration order.
const DynList<FormatCodec>& GetFormatCodecs();
void EnableExtendedColorModels();

// ASCII case-insensitive; internal codecs included; null when none.
FormatCodec* FindCodecByExtension(const char* extension);
// The first non-internal codec whose reader recognises the file; silent, the
// position unchanged whatever happens.
FormatCodec* FindCodecForFile(IxaFile* file);
FormatDecoder* OpenDecoderForFile(IxaFile* file);
FormatEncoder* NewEncoderForExtension(const char* extension);
bool ExtensionSupportsLargeImages(const char* extension);
// Opens a reader at the level (by extension when given, else by probing) and
// copies the description on success; the position is restored.
bool ReadImageFileInfo(IxaFile* file, ImageInfo& info, int level, const String& extension);

// ---- file dialogs

String BuildOpenFileFilter(const String& label);
String BuildSaveFileFilter();
String GetSaveExtensionOfFilterIndex(int index);
int GetSaveFilterIndexOfExtension(const char* extension);

// ---- pixel utilities

// The entry that serves the source best; see the cost table in codec.cpp.
PixelFormat ChooseClosestPixelFormat(const PixelFormat* formats, int count, const PixelFormat& source);
// Reverses the order of 1-, 2- or 4-bit pixels inside each byte.
void FlipSubBytePixels(uint8_t* bytes, uint64_t count, int bitsPerPixel);
// The same, complementing every byte when invert is set.
void FlipSubBytePixelsInvert(uint8_t* bytes, uint64_t count, int bitsPerPixel, bool invert);

// ---- file utilities

// Seeks the file back to the kept position when it goes out of scope, also
// while an exception passes.
class SavedFilePosition {
public:
    explicit SavedFilePosition(IxaFile* file) : m_file(file), m_position(file ? file->Tell() : 0) {}
    SavedFilePosition(IxaFile* file, int64_t position) : m_file(file), m_position(position) {}
    SavedFilePosition(const SavedFilePosition&) = delete;
    SavedFilePosition& operator=(const SavedFilePosition&) = delete;
    ~SavedFilePosition() {
        if (m_file) m_file->Seek(m_position, 0);
    }

private:
    IxaFile* m_file;
    int64_t m_position;
};

// ---- messages

// -2 error (to s_codecErrorHandler), 1 warning (to s_codecWarningHandler),
// each only while s_showCodecMessages; other codes and null texts go
// nowhere. False for -2, true otherwise.
bool ReportCodecMessage(int code, const char* text);
// Sinks for the libraries' handlers: a warning answers true, an error false.
bool ReportCodecWarning(const char* text);
bool ReportCodecError(const char* text);

// ---- process-wide settings (written on the main thread)

using CodecMessageHandler = void (*)(const char* text);
// True: try the rest of the write again.
using WriteErrorHandler = bool (*)(const char* text);

// Answers "no" to every retry question not yet on screen, so a worker
// waiting for an answer goes on; installed by the application beside
// s_writeErrorHandler, called by the job's abort on the main thread. Null:
// nothing to cancel.
using CancelRetryQuestionsHook = void (*)();

struct CodecResolution {
    double x;
    double y;
};

extern bool s_allowExtendedColorModels;
extern CodecMessageHandler s_codecErrorHandler;
extern CodecMessageHandler s_codecWarningHandler;
extern WriteErrorHandler s_writeErrorHandler;
extern CancelRetryQuestionsHook s_cancelRetryQuestions;
// The TIFF writer mutes messages around its own end on a worker thread.
extern std::atomic<bool> s_showCodecMessages;
extern CodecResolution s_defaultResolution;  // 72 x 72
extern int s_jpegQuality;                    // 0-100, 100
extern int s_pngCompressionLevel;            // 0-9, 1
extern int s_tiffCompression;                // 1 LZW, 2 ZIP, 3 JPEG, else none; -1
extern int s_tiffJpegQuality;                // 0-100, 100
extern char s_tiffByteOrder;                 // 'l' or 'b'
