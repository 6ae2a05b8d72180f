// The save road with the real TIFF and PNG writers: pixels through a threaded
// job, the ".part" file, aborts, failing writes, an output that cannot be
// replaced, files of the user's beside the output, the File Exists Actions
// also against files that appear during the save, the permissions an output
// gets and what a failed create says; and a whole save of an edited TIFF read
// back with the libraries themselves.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/evtloop.h>
#include <wx/log.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/filesys.h"
#include "common/filterdoc.h"
#include "common/imageaccessors.h"
#include "common/resizesavebase.h"
#include "base/ixaimage.h"
#include "formats/codec.h"
#include "formats/bmp.h"
#include "formats/ixaimagecodec.h"
#include "formats/pngcodec.h"
#include "formats/tga.h"
#include "formats/tifcodec.h"
#include "libs/wxkr/units.h"
#include "tests/common/copy_method.h"
#include "tests/common/resamplers/classic_methods.h"
#include "tests/common/resamplers/engine_fixture.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/srgb_profile.h"
#include "tests/image/synth_codec.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace {

using imagetest::Synth;
using imagetest::SynthByte;
using testdoubles::CopyMethod;
using testdoubles::MethodSpec;
namespace fs = std::filesystem;

// Forwards to a real file and refuses every byte past the limit.
class LimitedFile : public IxaFile {
public:
    // Wraps an already opened file and reports itself as opened for creation; Close closes the
    // inner file and deletes the wrapper, so a LimitedFile must be made with new and never touched
    // after Close.
    LimitedFile(IxaFile* inner, int64_t limit) : m_inner(inner), m_limit(limit) { m_openMode = kCreate; }
    // Returning itself means a caller asking for a buffered file still writes through the limit
    // below, not straight to the inner file.
    IxaFile* GetBuffered() override { return this; }
    uint32_t Read(void* b, uint32_t n) override { return m_inner->Read(b, n); }
    uint32_t Write(const void* b, uint32_t n) override {
        // When refuseOnceRowsDone is above zero and the copy method has passed that many rows,
        // every write reports 0 bytes whatever the byte limit; 0 turns this check off.
        if (refuseOnceRowsDone > 0 && CopyMethod::rowsDone >= refuseOnceRowsDone) return 0;
        const int64_t at = m_inner->Tell();
        // Only the bytes left below m_limit from the current position pass, capped at n: with a
        // limit of 50 at position 40, a write of 16 passes 10 and reports a short write; at or
        // past the limit the clamp gives 0 and the inner file is not touched.
        const int64_t allowed = std::clamp<int64_t>(m_limit - at, 0, n);
        return allowed ? m_inner->Write(b, static_cast<uint32_t>(allowed)) : 0;
    }
    int64_t Tell() override { return m_inner->Tell(); }
    int64_t GetSize() override { return m_inner->GetSize(); }
    int64_t Seek(int64_t o, int origin) override { return m_inner->Seek(o, origin); }
    // The destructor is private, so this is the only way the wrapper goes away, and it takes the
    // inner file with it.
    void Close() override {
        m_inner->Close();
        delete this;
    }
    const void* Map() override { return m_inner->Map(); }
    void Unmap() override { m_inner->Unmap(); }

    // With this many rows through the method, every later write is refused:
    // a writer that fails only as it finishes.
    static inline int refuseOnceRowsDone = 0;

private:
    ~LimitedFile() override = default;
    IxaFile* m_inner;
    int64_t m_limit;
};

// A save job whose hooks only record its end; its flags let a test abort it from the progress
// hook, fail the output's creation, cap the bytes written or plant rival files.
class SaveJob : public ResizeSaveBase {
public:
    explicit SaveJob(bool threaded = true) : ResizeSaveBase(threaded) {}
    bool UsePreviewCache() override { return false; }
    void OnStart() override {}
    // Returning true asks the job to abort, so abortOnProgress stops the save at the first
    // progress report.
    bool OnProgress(float, float) override { return abortOnProgress; }
    void OnStop() override {}
    // Atomic because Save polls it from the main thread's loop while the job ends.
    void OnFinished() override { finished = true; }
    IxaFile* CreateOutputFile(const wxString& path, uint32_t type) override {
        // A null file is how the job learns that the output could not be created.
        if (failCreate) return nullptr;
        // Another program's file, appearing at a name once the job has
        // chosen it.
        for (const std::string& name : plant) testsupport::WriteFileBytes(name, "planted");
        // With neither a byte limit nor a row threshold set the base's file is returned unwrapped;
        // with only the threshold, INT64_MAX as the limit leaves the threshold as the one way
        // writes fail.
        IxaFile* file = ResizeSaveBase::CreateOutputFile(path, type);
        return file && (writeLimit >= 0 || LimitedFile::refuseOnceRowsDone > 0)
                   ? new LimitedFile(file, writeLimit >= 0 ? writeLimit : INT64_MAX)
                   : file;
    }
    std::atomic<bool> finished{false};
    bool abortOnProgress = false;
    bool failCreate = false;
    // Below zero means no byte limit.
    int64_t writeLimit = -1;
    // Full paths written with "planted" on every create, after the job has picked its name.
    std::vector<std::string> plant;
};

// Renders into a raster, as the preview does: the line buffer walks its rows.
class PreviewJob : public testdoubles::RasterJob {
public:
    // The encoder's x resolution is read only when the base init succeeded, so a failed init
    // leaves resolution at 0.
    bool DoProcessInit() override {
        const bool made = ResizeBase::DoProcessInit();
        if (made) resolution = GetEncoder()->GetInfo()->GetXResolution();
        return made;
    }
    double resolution = 0;
};

// Installed as the write error handler: answering false to every retry question makes a failing
// write fail the save at once instead of waiting for an answer.
bool NoRetry(const char*) { return false; }

class SaveTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Cleared here and again in TearDown so no decoded source from another test is reused.
        ResetSourceImageCaches();
        Synth() = imagetest::SynthSpec();
        Synth().width = 7;
        Synth().height = 5;
        // The synthetic source is 7 x 5 in the same pixel format that ExpectSourcePixels decodes
        // into, so rows compare byte for byte: 42 bytes for 7 pixels.
        Synth().format = PixelFormat::FromCode(25);
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        RegisterFormatCodec(CreateTifCodec);
        RegisterFormatCodec(CreatePngCodec);
        RegisterFormatCodec(CreateIxaImageCodec);
        // Set per test because the handler is a global that other tests replace.
        s_writeErrorHandler = NoRetry;
        // The copy method's and the wrapper's controls are statics shared by every job, so each
        // test starts them from their off values.
        CopyMethod::rowsDone = 0;
        CopyMethod::stopAtRow = -1;
        CopyMethod::holdUntilAbort = false;
        LimitedFile::refuseOnceRowsDone = 0;
        MethodSpec spec;
        spec.key = "copy";
        auto* method = new CopyMethod(spec);
        // The config object only has to live through the registration; the unique_ptr deletes it
        // right after.
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        RegisterFilter(method, config.get());
        // An ASSERT in SetUp stops the test before its body runs, so no test saves without an
        // opened source.
        ASSERT_TRUE(m_doc.OpenImage(imagetest::WriteSynthFile(m_dir, "source.syn"), ""));
        m_doc.SetFilter(method);
    }
    void TearDown() override {
        ResetSourceImageCaches();
        EngineTest::TearDown();
    }
    void Output(const std::string& name, const char* format) {
        m_doc.SetOutputFileName(wxFileName(wxString::FromUTF8(m_dir.File(name))));
        m_doc.SetOutputFormat(format);
    }
    // Runs a threaded save to its end with the main thread's loop turning.
    // The loop is active before the worker starts: a message the worker logs
    // wakes whichever loop is active.
    bool Save(SaveJob* job) {
        wxConsoleEventLoop loop;
        wxEventLoopActivator active(&loop);
        job->Reset();
        job->Start(&m_doc, nullptr);
        // A 20-second cap turns a stuck worker into a failure instead of a hang; success is then
        // read from a job that never finished.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!job->finished && std::chrono::steady_clock::now() < end) loop.DispatchTimeout(5);
        // Read before Destroy, after which the job may no longer be used.
        const bool success = job->IsSuccess();
        job->Destroy();
        // Delivers messages the worker queued during this save now, inside this test.
        wxLog::FlushActive();
        return success;
    }
    // The file decoded by the project's reader in 48-bit RGB, compared with
    // the source.
    void ExpectSourcePixels(const std::string& path) {
        IxaFile* file = new Win32DiskFile(path.c_str(), IxaFile::kReadOnly);
        FormatDecoder* decoder = OpenDecoderForFile(file);
        ASSERT_NE(decoder, nullptr) << path;
        ASSERT_TRUE(decoder->BeginRead());
        ASSERT_EQ(decoder->GetInfo()->GetWidth(), 7u);
        ASSERT_EQ(decoder->GetInfo()->GetHeight(), 5u);
        ImageLine line(7, PixelFormat::FromCode(25));
        // Each row is 42 bytes, six per pixel, and every byte must equal the synthetic source's
        // byte at that row and offset, so a swap, a shift or a narrowing shows.
        for (uint32_t r = 0; r < 5; ++r) {
            ASSERT_TRUE(decoder->ReadNextRow(line));
            for (uint32_t j = 0; j < 42; ++j) ASSERT_EQ(line.GetData()[j], SynthByte(r, j)) << r << " " << j;
        }
        // The decoder is deleted before its file is closed.
        DeleteDecoder(decoder);
        CloseFile(file);
    }
    // symlink_status counts a link whose target is gone as present.
    bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(m_dir.File(name))); }
    // The ".part" files left beside the output.
    size_t PartsOf(const std::string& name) const { return testsupport::PartFilesOf(m_dir.File(name)).size(); }

    // m_doc is declared last, so it is destroyed before the temporary folder and the codec scope.
    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
    FilterDoc m_doc;
};

}  // namespace

TEST_F(SaveTest, ThreadedSaveWritesTiffAndPng) {
    for (const char* format : {"tif", "png"}) {
        const std::string name = std::string("out.") + format;
        Output(name, format);
        EXPECT_TRUE(Save(new SaveJob)) << format;
        // A successful save leaves no ".part" beside its output.
        EXPECT_EQ(PartsOf(name), 0u);
        ExpectSourcePixels(m_dir.File(name));
    }
}

TEST_F(SaveTest, AbortedSaveLeavesTheOldOutputAlone) {
    Output("keep.tif", "tif");
    // Overwrite is chosen so that only the abort, not the File Exists Action, can protect the old
    // file.
    m_doc.m_fileExistsAction = FilterDoc::kOverwrite;
    testsupport::WriteFileBytes(m_dir.File("keep.tif"), "old bytes");

    // Aborted from the main thread while paused, as the save dialog pauses:
    // once the worker runs (held mid-image, so that it cannot end first).
    CopyMethod::holdUntilAbort = true;
    auto* job = new SaveJob;
    job->Reset();
    job->Start(&m_doc, nullptr);
    // Pause and Abort run on the main thread right after Start, while the held worker is still
    // inside the image.
    job->Pause();
    job->Abort();
    EXPECT_FALSE(job->IsSuccess());
    job->Destroy();
    // The old bytes surviving shows the aborted job never moved its partial output over the
    // target.
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("keep.tif")), "old bytes");
    EXPECT_EQ(PartsOf("keep.tif"), 0u);

    // Aborted by the progress report's answer.
    CopyMethod::rowsDone = 0;
    job = new SaveJob;
    job->abortOnProgress = true;
    EXPECT_FALSE(Save(job));
    // Two rows pass through the method before the first progress report's answer stops the job.
    EXPECT_EQ(CopyMethod::rowsDone, 2);
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("keep.tif")), "old bytes");
    EXPECT_EQ(PartsOf("keep.tif"), 0u);
}

TEST_F(SaveTest, FailingWritesAndEarlyStopsFailTheSave) {
    Output("out.png", "png");
    m_doc.m_fileExistsAction = FilterDoc::kOverwrite;
    testsupport::WriteFileBytes(m_dir.File("out.png"), "old");
    // Each of these byte caps makes the PNG writer fail at a different point of the file; every
    // time the old output must survive and no part be left.
    for (int64_t limit : {10, 50, 90}) {
        auto* job = new SaveJob;
        job->writeLimit = limit;
        EXPECT_FALSE(Save(job)) << limit;
        EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("out.png")), "old");
        EXPECT_EQ(PartsOf("out.png"), 0u);
    }
    // A method that stops early without aborting.
    CopyMethod::stopAtRow = 3;
    EXPECT_FALSE(Save(new SaveJob));
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("out.png")), "old");
    EXPECT_EQ(PartsOf("out.png"), 0u);
}

TEST_F(SaveTest, TiffFailingOnlyAtCloseFailsTheSave) {
    // Five rows fit one strip: libtiff writes it, and the directory, at close.
    Output("out.tif", "tif");
    m_doc.m_fileExistsAction = FilterDoc::kOverwrite;
    testsupport::WriteFileBytes(m_dir.File("out.tif"), "old");
    // 5 is every row of the image, so all row writes pass and only the writes libtiff makes at
    // close are refused.
    LimitedFile::refuseOnceRowsDone = 5;
    EXPECT_FALSE(Save(new SaveJob));
    // All five rows ran, so the failure came from the close and not from an early stop.
    EXPECT_EQ(CopyMethod::rowsDone, 5);
    EXPECT_TRUE(testsupport::ReadFileBytes(m_dir.File("out.tif")) == "old");
    EXPECT_EQ(PartsOf("out.tif"), 0u);
}

TEST_F(SaveTest, FilesOfTheUserBesideTheOutputAreLeftAlone) {
    // A link planted where the ".part" used to go, and a file of the user's
    // of that kind of name: through a failed and a successful save.
    Output("photo.tif", "tif");
    testsupport::WriteFileBytes(m_dir.File("victim"), "precious");
    // A link named as the plain ".part" name, pointing at the victim file; writing through it
    // would change the victim.
    ASSERT_EQ(::symlink(m_dir.File("victim").c_str(), m_dir.File("photo.tif.part").c_str()), 0);
    // A file of the user's whose name looks like a generated part name; the save must neither
    // reuse nor delete it.
    testsupport::WriteFileBytes(m_dir.File("photo.tif.a1b2c3.part"), "mine");
    auto expectLeftAlone = [&] {
        EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("victim")), "precious");
        EXPECT_TRUE(fs::is_symlink(m_dir.File("photo.tif.part")));
        EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("photo.tif.a1b2c3.part")), "mine");
    };
    // First a create that fails outright, then one whose writes fail after 10 bytes, then a good
    // save; the user's files are checked after each.
    auto* notMade = new SaveJob;
    notMade->failCreate = true;
    EXPECT_FALSE(Save(notMade));
    expectLeftAlone();
    auto* failing = new SaveJob;
    failing->writeLimit = 10;
    EXPECT_FALSE(Save(failing));
    expectLeftAlone();
    // Neither failed save may leave an output behind.
    EXPECT_FALSE(Exists("photo.tif"));

    EXPECT_TRUE(Save(new SaveJob));
    expectLeftAlone();
    ExpectSourcePixels(m_dir.File("photo.tif"));
    // After the good save the only part-like file left is the user's, so the job removed its own.
    EXPECT_EQ(testsupport::PartFilesOf(m_dir.File("photo.tif")),
              std::vector<std::string>{m_dir.File("photo.tif.a1b2c3.part")});
}

TEST_F(SaveTest, OutputThatCannotBeReplacedKeepsThePart) {
    Output("folder.tif", "tif");
    m_doc.m_fileExistsAction = FilterDoc::kOverwrite;
    // A folder at the output's name: the overwrite cannot replace it.
    fs::create_directory(m_dir.File("folder.tif"));
    // Not a file: nothing exists in the document's sense, the move fails.
    EXPECT_FALSE(Save(new SaveJob));
    // The finished part is kept, one file, rather than lost when the move fails.
    EXPECT_EQ(PartsOf("folder.tif"), 1u);
    EXPECT_TRUE(fs::is_directory(m_dir.File("folder.tif")));
}

TEST_F(SaveTest, SkipAndUniqueNameNeverReplaceAFileThatAppearsDuringTheSave) {
    const struct {
        int action;
        std::vector<std::string> before;  // present when the save starts
        std::vector<std::string> planted;  // appearing while it runs
        const char* result;                // nullptr: nothing saved
    } cases[] = {
        {FilterDoc::kSkipExisting, {}, {"photo.tif"}, nullptr},
        {FilterDoc::kUniqueName, {}, {"photo.tif"}, "photo1.tif"},
        {FilterDoc::kUniqueName, {"photo.tif"}, {"photo1.tif", "photo2.tif"}, "photo3.tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result ? c.result : "skip");
        // A fresh folder per case keeps one case's files from choosing another's name.
        testsupport::TempDir folder;
        m_doc.SetOutputFileName(wxFileName(wxString::FromUTF8(folder.File("photo.tif"))));
        m_doc.SetOutputFormat("tif");
        m_doc.m_fileExistsAction = c.action;
        for (const std::string& name : c.before) testsupport::WriteFileBytes(folder.File(name), "before");
        auto* job = new SaveJob;
        for (const std::string& name : c.planted) job->plant.push_back(folder.File(name));
        // Success is expected exactly when the case names a result.
        EXPECT_EQ(Save(job), c.result != nullptr);
        for (const std::string& name : c.before) EXPECT_EQ(testsupport::ReadFileBytes(folder.File(name)), "before");
        for (const std::string& name : c.planted)
            EXPECT_EQ(testsupport::ReadFileBytes(folder.File(name)), "planted") << name;
        EXPECT_TRUE(testsupport::PartFilesOf(folder.File("photo.tif")).empty());
        if (!c.result) continue;
        // The document's output name is updated to the name the job actually used.
        EXPECT_EQ(m_doc.GetOutputFileName().GetFullName(), c.result);
        ExpectSourcePixels(folder.File(c.result));
    }
}

TEST_F(SaveTest, OverwriteKeepsTheOldFilesPermissions) {
    // With umask 022 a newly created file gets 0644, the mode expected when there is no old file.
    const mode_t previousMask = ::umask(022);
    // 0: no old file, the mode a new file gets.
    for (const mode_t mode : {0600, 0640, 0}) {
        SCOPED_TRACE(mode);
        // Clears the previous round's output so the 0 case really starts with no file.
        fs::remove(m_dir.File("photo.tif"));
        if (mode) {
            testsupport::WriteFileBytes(m_dir.File("photo.tif"), "old");
            ASSERT_EQ(::chmod(m_dir.File("photo.tif").c_str(), mode), 0);
        }
        Output("photo.tif", "tif");
        m_doc.m_fileExistsAction = FilterDoc::kOverwrite;
        EXPECT_TRUE(Save(new SaveJob));
        struct stat st;
        ASSERT_EQ(::stat(m_dir.File("photo.tif").c_str(), &st), 0);
        // Only the permission bits are compared: an overwrite keeps 0600 and 0640, and a new file
        // gets 0644.
        EXPECT_EQ(st.st_mode & 0777, mode ? mode : 0644u);
        ExpectSourcePixels(m_dir.File("photo.tif"));
    }
    ::umask(previousMask);
}

TEST_F(SaveTest, FileExistsActions) {
    // photo, photo1 and photo2 all exist, so a unique name must skip past all three.
    for (const char* name : {"photo.tif", "photo1.tif", "photo2.tif"}) testsupport::WriteFileBytes(m_dir.File(name), "x");
    Output("photo.tif", "tif");
    m_doc.m_fileExistsAction = FilterDoc::kSkipExisting;
    // Skip with the output present saves nothing and reports failure.
    EXPECT_FALSE(Save(new SaveJob));
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("photo.tif")), "x");
    EXPECT_EQ(PartsOf("photo.tif"), 0u);

    // The first free name after the three taken ones is photo3.tif.
    m_doc.m_fileExistsAction = FilterDoc::kUniqueName;
    EXPECT_TRUE(Save(new SaveJob));
    EXPECT_EQ(m_doc.GetOutputFileName().GetFullName(), "photo3.tif");
    ExpectSourcePixels(m_dir.File("photo3.tif"));

    // A name without an extension keeps the dot.
    testsupport::WriteFileBytes(m_dir.File("scan"), "x");
    Output("scan", "tif");
    EXPECT_TRUE(Save(new SaveJob));
    EXPECT_EQ(m_doc.GetOutputFileName().GetFullName(), "scan1.");
}

TEST_F(SaveTest, CreateFailureNamesTheUsersFileAndTheFolder) {
    // Runs a synchronous save into a folder under the temporary directory and expects one logged
    // error naming the full file path and the folder, followed by the reason.
    const auto expectSaid = [&](const std::string& folder, const char* why) {
        Output(folder + "/photo.tif", "tif");
        testsupport::ErrorLogCapture log;
        SaveJob job(false);
        job.Start(&m_doc, nullptr);
        EXPECT_FALSE(job.IsSuccess());
        const std::string path = m_dir.File(folder);
        EXPECT_EQ(log.errors, std::vector<std::string>{"Unable to create the file '" + path + "/photo.tif'.\nThe folder '" +
                                                      path + "' " + why});
    };
    expectSaid("missing", "doesn't exist.");
    // Root can write into a folder without write permission, so the locked case would not fail
    // there.
    SKIP_IF_ROOT();
    fs::create_directory(m_dir.File("locked"));
    // Read and enter only, no write, for the owner.
    fs::permissions(m_dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    expectSaid("locked", "cannot be written to.");
    // Write permission is given back so the temporary folder can be removed.
    fs::permissions(m_dir.File("locked"), fs::perms::owner_all);
}

TEST_F(SaveTest, PreviewRoadRendersIntoTheRaster) {
    // The raster formats are 8-bit: each 16-bit source value leaves as its high byte.
    IxaImage raster(7, 5, PixelFormat::FromCode(20));
    PreviewJob job;
    job.SetDestImage(&raster);
    job.SetRects(FloatRect(0, 0, 7, 5), IntRect(0, 0, 7, 5));
    job.Reset();
    job.Start(&m_doc, nullptr);
    EXPECT_TRUE(job.IsSuccess());
    EXPECT_EQ(job.resolution, 99.0);
    for (int32_t r = 0; r < 5; ++r)
        for (uint32_t k = 0; k < 21; ++k)
            ASSERT_EQ(raster.GetBits()[r * raster.GetStride() + k], SynthByte(r, 2 * k + 1)) << r << " " << k;
    // A plug-in output has no encoder: nothing made, nothing said.
    m_doc.SetOutputFormat("plugin");
    SaveJob host(false);
    host.Start(&m_doc, nullptr);
    EXPECT_FALSE(host.IsSuccess());
}

namespace {

// The source's samples: every position and channel its own value, so a
// turn, a mirror or a shift shows.
uint16_t SourceSample(uint32_t x, uint32_t y, uint32_t c, int bits) {
    // Position and channel are mixed with large multipliers and a product term, and the shift
    // folds high bits into low ones; for example x 1, y 0, c 0 gives 7919, then 7919 ^ 61 = 7890
    // at 16 bits and its low byte 210 at 8 bits.
    uint32_t v = x * 7919u + y * 104729u + c * 3571u + x * y * 31u;
    v ^= v >> 7;
    return static_cast<uint16_t>(bits == 16 ? v & 0xFFFF : v & 0xFF);
}

// An RGB TIFF at 300 dpi with the profile, written by libtiff; Exif with its
// pixel dimensions and a capture date added by Exiv2.
void WriteSourceTiff(const std::string& path, uint32_t width, uint32_t height, int bits, const std::string& icc) {
    {
        // The block closes the TIFF before Exiv2 opens the same file.
        std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(TIFFOpen(path.c_str(), "w"), TIFFClose);
        ASSERT_TRUE(tif);
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Four rows per strip: the 16-row source takes four strips.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
        // Bytes per row are width x 3 x bytes per sample: 192 for 32 pixels at 16 bits.
        std::vector<uint8_t> row(static_cast<size_t>(width) * 3 * (bits / 8));
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t i = 0; i < width * 3; ++i) {
                // i / 3 is the pixel and i % 3 its channel, since samples are interleaved R, G, B.
                const uint16_t v = SourceSample(i / 3, y, i % 3, bits);
                if (bits == 16)
                    std::memcpy(row.data() + 2 * i, &v, 2);
                else
                    row[i] = static_cast<uint8_t>(v);
            }
            // libtiff returns 1 for a row written.
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
    }
    // Exiv2 reads the TIFF's existing metadata and writes it back with the two dimensions and the
    // date added.
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Photo.PixelXDimension"] = width;
    exif["Exif.Photo.PixelYDimension"] = height;
    exif["Exif.Photo.DateTimeOriginal"] = "2026:05:04 03:02:01";
    image->setExifData(exif);
    image->writeMetadata();
}

// A PNG as libpng reads it: rows as stored (16-bit samples big-endian).
struct PngFile {
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0;
    std::string profile;
    png_uint_32 ppmX = 0, ppmY = 0;
    // Stays -1 when the file has no pHYs chunk.
    int unit = -1;
    std::vector<uint8_t> rows;
};

struct PngSource {
    // The PNG bytes and the offset the read callback has reached.
    const std::string* bytes;
    size_t at = 0;
};

bool ReadPng(const std::string& bytes, PngFile& out) {
    PngSource source{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any error, including a short read from the callback, and the
    // structs are freed before false is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // A lambda with no captures converts to the plain function pointer libpng takes; its state
    // comes from the io pointer.
    png_set_read_fn(png, &source, [](png_structp p, png_bytep data, size_t n) {
        auto* s = static_cast<PngSource*>(png_get_io_ptr(p));
        // png_error does not return, so a read past the end never reaches the memcpy.
        if (s->at + n > s->bytes->size()) png_error(p, "short");
        std::memcpy(data, s->bytes->data() + s->at, n);
        s->at += n;
    });
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.depth = png_get_bit_depth(png, info);
    out.colorType = png_get_color_type(png, info);
    png_charp name = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    int compression = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize))
        out.profile.assign(reinterpret_cast<const char*>(profile), profileSize);
    png_get_pHYs(png, info, &out.ppmX, &out.ppmY, &out.unit);
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.rows.resize(rowBytes * out.height);
    // No transforms are set, so rows come as stored: 16-bit samples big-endian, which ExpectPng
    // reassembles.
    for (uint32_t y = 0; y < out.height; ++y) png_read_row(png, out.rows.data() + rowBytes * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// RGB samples of the image shown after the edits: 16 x 12 cut from (8, 2),
// mirrored, then turned a quarter clockwise (12 wide, 16 high).
struct Samples {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> values;
    // Samples are interleaved: index (y x width + x) x 3 + c.
    uint16_t& At(uint32_t x, uint32_t y, uint32_t c) { return values[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};

Samples EditedSource(int bits) {
    const uint32_t cx = 8, cy = 2, cw = 16, ch = 12;
    // The turn swaps the sides: the result is ch = 12 wide and cw = 16 high.
    Samples s{ch, cw, std::vector<uint16_t>(static_cast<size_t>(cw) * ch * 3)};
    for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x) {
            // Turned clockwise: (x, y) shows the mirrored crop's (y, ch - 1 - x);
            // mirrored: the crop's (cw - 1 - y, ch - 1 - x).
            const uint32_t mx = cw - 1 - y, my = ch - 1 - x;
            for (uint32_t c = 0; c < 3; ++c) s.At(x, y, c) = SourceSample(cx + mx, cy + my, c, bits);
        }
    return s;
}

// 16 to 8 bits, as every road narrows: the high byte.
uint16_t Narrow(uint16_t v) { return static_cast<uint16_t>(v >> 8); }

class EndToEndTest : public SaveTest {
protected:
    void OpenEdited(int bits) {
        m_icc = formatstest::SrgbProfile();
        const std::string path = m_dir.File("source" + std::to_string(bits) + ".tif");
        WriteSourceTiff(path, 32, 16, bits, m_icc);
        ASSERT_TRUE(m_doc.OpenImage(wxString::FromUTF8(path), ""));
        // On the 32 x 16 source the relative rectangle is 32 x 0.25 = 8, 16 x 0.125 = 2, 32 x 0.5
        // = 16 and 16 x 0.75 = 12, the crop that EditedSource assumes.
        ASSERT_TRUE(m_doc.Crop(SelectionRect::MakeRelativeCopy(FloatRect(0.25f, 0.125f, 0.5f, 0.75f))));
        ASSERT_EQ(m_doc.GetImage().GetTransform().GetPixelCrop(), IntRect(8, 2, 16, 12));
        // Mirror first and turn second, the order EditedSource undoes.
        ASSERT_TRUE(m_doc.FlipHorizontal(nullptr));
        ASSERT_TRUE(m_doc.RotateRight(nullptr));
    }
    void Use(Filter* method) {
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        RegisterFilter(method, config.get());
        m_doc.SetFilter(method);
    }
    void Scale(double percent) {
        // The width is set as a percentage and the height follows it.
        m_doc.SetAspectMode(FilterDoc::kAspectWidthLeads);
        m_doc.SetPixelWidth(percent, kUnitPercent);
    }
    // The file's pixels, resolution, profile and (TIFF) Exif.
    void ExpectTiff(const std::string& name, const Samples& want, int bits, double dpi) {
        std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(TIFFOpen(m_dir.File(name).c_str(), "r"), TIFFClose);
        ASSERT_TRUE(tif);
        // The type of the dummy argument picks the type TIFFGetField writes into; a missing tag
        // gives a zero value, which then fails the comparison.
        auto field = [&]<typename T>(uint32_t tag, T) {
            T value{};
            return TIFFGetField(tif.get(), tag, &value) == 1 ? value : T{};
        };
        ASSERT_EQ(field(TIFFTAG_IMAGEWIDTH, uint32_t{}), want.width);
        ASSERT_EQ(field(TIFFTAG_IMAGELENGTH, uint32_t{}), want.height);
        ASSERT_EQ(field(TIFFTAG_BITSPERSAMPLE, uint16_t{}), bits);
        ASSERT_EQ(field(TIFFTAG_SAMPLESPERPIXEL, uint16_t{}), 3);
        EXPECT_FLOAT_EQ(field(TIFFTAG_XRESOLUTION, float{}), static_cast<float>(dpi));
        EXPECT_FLOAT_EQ(field(TIFFTAG_YRESOLUTION, float{}), static_cast<float>(dpi));
        EXPECT_EQ(field(TIFFTAG_RESOLUTIONUNIT, uint16_t{}), RESUNIT_INCH);
        uint32_t iccSize = 0;
        void* icc = nullptr;
        // The profile tag fills a count and a pointer, not a single value.
        ASSERT_EQ(TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc), 1);
        EXPECT_EQ(std::string(static_cast<const char*>(icc), iccSize), m_icc);
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize64(tif.get())));
        for (uint32_t y = 0; y < want.height; ++y) {
            ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), y, 0), 1);
            for (uint32_t i = 0; i < want.width * 3; ++i) {
                uint16_t v = row[i];
                // For 16 bits the sample is read as two bytes in host order, the same way
                // WriteSourceTiff stored them.
                if (bits == 16) std::memcpy(&v, row.data() + 2 * i, 2);
                ASSERT_EQ(v, want.values[static_cast<size_t>(y) * want.width * 3 + i]) << name << " " << y << " " << i;
            }
        }
        auto image = Exiv2::ImageFactory::open(m_dir.File(name));
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        auto x = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
        auto y = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
        auto date = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        ASSERT_TRUE(x != exif.end() && y != exif.end() && date != exif.end());
        // The Exif dimensions must be the output's, not the 32 x 16 source's, while the date comes
        // through unchanged.
        EXPECT_EQ(x->toLong(), static_cast<long>(want.width));
        EXPECT_EQ(y->toLong(), static_cast<long>(want.height));
        EXPECT_EQ(date->toString(), "2026:05:04 03:02:01");
    }
    void ExpectPng(const std::string& name, const Samples& want, int bits, double dpi) {
        PngFile png;
        ASSERT_TRUE(ReadPng(testsupport::ReadFileBytes(m_dir.File(name)), png));
        ASSERT_EQ(png.width, want.width);
        ASSERT_EQ(png.height, want.height);
        ASSERT_EQ(png.depth, bits);
        ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(png.profile, m_icc);
        EXPECT_EQ(png.unit, PNG_RESOLUTION_METER);
        // Pixels per metre are the rounded dpi / 0.0254: 300 dpi gives 11811.
        EXPECT_EQ(png.ppmX, static_cast<png_uint_32>(std::lround(dpi / 0.0254)));
        EXPECT_EQ(png.ppmY, png.ppmX);
        for (size_t i = 0; i < want.values.size(); ++i) {
            // 16-bit samples are assembled big-endian from the stored row bytes.
            const uint16_t v = bits == 16 ? static_cast<uint16_t>(png.rows[2 * i] << 8 | png.rows[2 * i + 1]) : png.rows[i];
            ASSERT_EQ(v, want.values[i]) << name << " sample " << i;
        }
    }
    void SaveBoth(const Samples& want, int bits, double dpi) {
        for (const char* format : {"tif", "png"}) {
            // The bit depth is in the name so the 16-bit and 8-bit rounds do not overwrite each
            // other's files.
            const std::string name = "edited" + std::to_string(bits) + "." + format;
            Output(name, format);
            ASSERT_TRUE(Save(new SaveJob)) << name;
            EXPECT_EQ(PartsOf(name), 0u);
            if (std::string(format) == "tif")
                ExpectTiff(name, want, bits, dpi);
            else
                ExpectPng(name, want, bits, dpi);
        }
    }

    std::string m_icc;
};

}  // namespace

TEST_F(EndToEndTest, BilinearAtScaleOneGivesTheEditedSource) {
    for (int bits : {16, 8}) {
        OpenEdited(bits);
        auto* method = new FilterBilinear();
        Use(method);
        // Sharpening would change the copy.
        method->GetSettingValue(0)->Set(kSettingOff, 0.0f);
        m_doc.SetFilter(method);
        // At scale 1 with sharpening off the output must be exactly the edited source, at the
        // source's 300 dpi.
        SaveBoth(EditedSource(bits), bits, 300);
    }
}

TEST_F(EndToEndTest, LanczosAtTwiceMatchesTheMethodInMemory) {
    for (int bits : {16, 8}) {
        OpenEdited(bits);
        Use(new FilterLanczos());
        Scale(200);
        uint32_t w = 0, h = 0;
        m_doc.GetOutputPixelSize(w, h);
        // 200 % of the edited 12 x 16 image is 24 x 32.
        ASSERT_EQ(w, 24u);
        ASSERT_EQ(h, 32u);

        // The method with its settings (sharpening on) over a copy of the
        // edited source, widened as the source accessor does (v * 257) and
        // narrowed to 8-bit RGB by the high byte.
        Samples edited = EditedSource(bits);
        testdoubles::ClampingSourceAccessor source(12, 16, 3);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 12; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    source.Pixel(x, y)[c] = static_cast<uint16_t>(edited.At(x, y, c) * (bits == 8 ? 257 : 1));
        testdoubles::MemoryDestAccessor dest(24, 32, 3);
        testdoubles::TestJob job(false);
        std::unique_ptr<Filter> method(m_doc.GetFilter()->CloneWithSettings());
        // The clone must carry the document's settings: nousm has to be true.
        ASSERT_TRUE(method->GetBoolValue("nousm"));
        // The same method runs synchronously into memory over the whole edited image, giving the
        // pixels each saved file must match.
        method->Resample(&source, FloatRect(0, 0, 12, 16), &dest, IntRect(0, 0, 24, 32), &job, false, 0);
        Samples want{24, 32, std::vector<uint16_t>(24 * 32 * 3)};
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 24; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    want.At(x, y, c) = bits == 16 ? dest.Pixel(x, y)[c] : Narrow(dest.Pixel(x, y)[c]);
        // The resolution is taken from the document, so the check follows whatever the 200 %
        // output reports.
        SaveBoth(want, bits, m_doc.GetOutputResolution(kUnitDotsPerInch));
    }
}

TEST_F(EndToEndTest, OneJobGivesTheSameBytesInEveryFormat) {
    // 8-bit RGB: TIFF and PNG take the bytes R, G, B, BMP and TGA B, G, R, and
    // BMP stores its rows bottom-up. At 150 % the method's positions are not
    // symmetric, so a job that ran upside down for one format would show.
    RegisterFormatCodec(CreateBmpCodec);
    RegisterFormatCodec(CreateTgaCodec);
    OpenEdited(8);
    Use(new FilterLanczos());
    // 150 % of 12 x 16 gives 18 x 24.
    Scale(150);
    std::vector<uint8_t> first;
    for (const char* format : {"tif", "png", "bmp", "tga"}) {
        const std::string name = std::string("same.") + format;
        Output(name, format);
        ASSERT_TRUE(Save(new SaveJob)) << format;
        IxaFile* file = new Win32DiskFile(m_dir.File(name).c_str(), IxaFile::kReadOnly);
        // Every format is loaded into the same 8-bit pixel format, so byte order and row order
        // differences are gone before comparing.
        std::unique_ptr<IxaImage> image(LoadIxaImage(file, PixelFormat::FromCode(20)));
        CloseFile(file);
        ASSERT_NE(image, nullptr) << format;
        ASSERT_EQ(image->GetWidth(), 18);
        ASSERT_EQ(image->GetHeight(), 24);
        const std::vector<uint8_t> bytes(image->GetBits(), image->GetBits() + 18 * 24 * 3);
        // The TIFF's bytes are the reference for the other three formats.
        if (first.empty()) {
            first = bytes;
            continue;
        }
        size_t differing = 0;
        for (size_t i = 0; i < bytes.size(); ++i) differing += bytes[i] != first[i];
        EXPECT_EQ(differing, 0u) << format;
    }
}

TEST_F(EndToEndTest, FileSizeLimitFailsTheSave) {
    OpenEdited(16);
    Use(new FilterBilinear());
    Scale(800);  // 96 x 128, about 74 KB of rows in many strips
    Output("big.tif", "tif");
    m_doc.m_fileExistsAction = FilterDoc::kOverwrite;
    testsupport::WriteFileBytes(m_dir.File("big.tif"), "old");

    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // With SIGXFSZ ignored, a write beyond the file size limit fails instead of ending the
    // process.
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{}, saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    // A 20000-byte limit is well below the output's rows, so the TIFF writer fails partway
    // through.
    limit.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool saved_ok = Save(new SaveJob);
    // The limit and the signal action are restored before any expectation is checked.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(saved_ok);
    EXPECT_TRUE(testsupport::ReadFileBytes(m_dir.File("big.tif")) == "old");
    EXPECT_EQ(PartsOf("big.tif"), 0u);
}

TEST_F(EndToEndTest, FirstSaveLeavesTheImageTheWindowReadsAlone) {
    // Only the header is read when the document opens. The window goes on
    // reading the image while the save runs (the display format, the profile
    // rows are converted through), so the full description the output needs
    // is read before the worker exists, never replaced under those readers.
    OpenEdited(8);
    apImage& image = m_doc.GetImage();
    // Right after opening, the source carries no full metadata yet.
    ASSERT_EQ(image.GetSourceInfo().GetMetadata(), nullptr);
    auto* method = new FilterBilinear();
    Use(method);
    method->GetSettingValue(0)->Set(kSettingOff, 0.0f);
    m_doc.SetFilter(method);
    Output("first.tif", "tif");

    // Records, before the worker is started, whether the full description has already been read.
    class WatchedJob : public SaveJob {
    public:
        explicit WatchedJob(const apImage& image) : m_image(image) {}
        wxThreadError StartWorker(IxaThread& thread) override {
            describedAtStart = m_image.GetSourceInfo().GetMetadata() != nullptr;
            return SaveJob::StartWorker(thread);
        }
        bool describedAtStart = false;

    private:
        const apImage& m_image;
    };
    wxConsoleEventLoop loop;
    wxEventLoopActivator active(&loop);
    auto* job = new WatchedJob(image);
    job->Reset();
    job->Start(&m_doc, nullptr);
    EXPECT_TRUE(job->describedAtStart);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int reads = 0;
    // The main thread keeps reading the display format and the profile while the worker runs; the
    // do loop makes at least one read even when the job ends at once.
    do {
        EXPECT_TRUE(image.GetDisplayPixelFormat(PixelFormat::FromCode(20)).IsEqual(PixelFormat::FromCode(20)));
        const ImageInfo& info = image.GetSourceInfo();
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(info.GetIccProfileData()), info.GetIccProfileSize()),
                  m_icc);
        ++reads;
        // Pumping the loop lets the worker's messages and the job's end arrive.
        loop.DispatchTimeout(1);
    } while (!job->finished && std::chrono::steady_clock::now() < end);
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(job->IsSuccess());
    job->Destroy();
    wxLog::FlushActive();
    // The output still carries the profile and the Exif of the full description.
    ExpectTiff("first.tif", EditedSource(8), 8, 300);
}
