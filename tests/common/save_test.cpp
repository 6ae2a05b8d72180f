// The save road with the real TIFF and PNG writers: pixels through a threaded
// job, the ".part" file, aborts, failing writes, an output that cannot be
// replaced, a link planted at the ".part" path and the File Exists Actions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/evtloop.h>
#include <wx/log.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/file.h"
#include "base/filesys.h"
#include "common/filterdoc.h"
#include "common/imageaccessors.h"
#include "common/resizesavebase.h"
#include "base/ixaimage.h"
#include "formats/codec.h"
#include "formats/ixaimagecodec.h"
#include "formats/pngcodec.h"
#include "formats/tifcodec.h"
#include "tests/common/copy_method.h"
#include "tests/common/resamplers/engine_fixture.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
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
    LimitedFile(IxaFile* inner, int64_t limit) : m_inner(inner), m_limit(limit) { m_openMode = kCreate; }
    IxaFile* GetBuffered() override { return this; }
    uint32_t Read(void* b, uint32_t n) override { return m_inner->Read(b, n); }
    uint32_t Write(const void* b, uint32_t n) override {
        const int64_t at = m_inner->Tell();
        const int64_t allowed = std::clamp<int64_t>(m_limit - at, 0, n);
        return allowed ? m_inner->Write(b, static_cast<uint32_t>(allowed)) : 0;
    }
    int64_t Tell() override { return m_inner->Tell(); }
    int64_t GetSize() override { return m_inner->GetSize(); }
    int64_t Seek(int64_t o, int origin) override { return m_inner->Seek(o, origin); }
    void Close() override {
        m_inner->Close();
        delete this;
    }
    const void* Map() override { return m_inner->Map(); }
    void Unmap() override { m_inner->Unmap(); }

private:
    ~LimitedFile() override = default;
    IxaFile* m_inner;
    int64_t m_limit;
};

class SaveJob : public ResizeSaveBase {
public:
    explicit SaveJob(bool threaded = true) : ResizeSaveBase(threaded) {}
    bool UsePreviewCache() override { return false; }
    void OnStart() override {}
    bool OnProgress(float, float) override { return abortOnProgress; }
    void OnStop() override {}
    void OnFinished() override { finished = true; }
    IxaFile* CreateOutputFile(const wxString& path, uint32_t type) override {
        IxaFile* file = ResizeSaveBase::CreateOutputFile(path, type);
        return file && writeLimit >= 0 ? new LimitedFile(file, writeLimit) : file;
    }
    std::atomic<bool> finished{false};
    bool abortOnProgress = false;
    int64_t writeLimit = -1;
};

// Renders into a raster, as the preview does: the line buffer walks its rows.
class PreviewJob : public ResizeBase {
public:
    PreviewJob() : ResizeBase(false, false) {}
    bool DoProcessInit() override {
        const bool made = ResizeBase::DoProcessInit();
        if (made) resolution = GetEncoder()->GetInfo()->GetXResolution();
        return made;
    }
    ImageLine* GetLineBuffer(int32_t row) override {
        m_lineBuffer->SetData(GetDestImage()->GetBits() + static_cast<int64_t>(row) * GetDestImage()->GetStride());
        return m_lineBuffer;
    }
    // The raster's own format, as the preview renders.
    PixelFormat GetOutputPixelFormat() override { return GetDestImage()->GetFormat(); }
    bool UsePreviewCache() override { return false; }
    void OnStart() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
    void OnFinished() override {}
    void DoProcessCleanUp() override {}
    double resolution = 0;
};

bool NoRetry(const char*) { return false; }

class SaveTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetSourceImageCaches();
        Synth() = imagetest::SynthSpec();
        Synth().width = 7;
        Synth().height = 5;
        Synth().format = PixelFormat::FromCode(25);
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        RegisterFormatCodec(CreateTifCodec);
        RegisterFormatCodec(CreatePngCodec);
        RegisterFormatCodec(CreateIxaImageCodec);
        s_writeErrorHandler = NoRetry;
        CopyMethod::rowsDone = 0;
        CopyMethod::stopAtRow = -1;
        MethodSpec spec;
        spec.key = "copy";
        auto* method = new CopyMethod(spec);
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        RegisterFilter(method, config.get());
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
    bool Save(SaveJob* job) {
        job->Reset();
        job->Start(&m_doc, nullptr);
        wxConsoleEventLoop loop;
        wxEventLoopActivator active(&loop);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!job->finished && std::chrono::steady_clock::now() < end) loop.DispatchTimeout(5);
        const bool success = job->IsSuccess();
        job->Destroy();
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
        for (uint32_t r = 0; r < 5; ++r) {
            ASSERT_TRUE(decoder->ReadNextRow(line));
            for (uint32_t j = 0; j < 42; ++j) ASSERT_EQ(line.GetData()[j], SynthByte(r, j)) << r << " " << j;
        }
        DeleteDecoder(decoder);
        CloseFile(file);
    }
    bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(m_dir.File(name))); }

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
        EXPECT_FALSE(Exists(name + ".part"));
        ExpectSourcePixels(m_dir.File(name));
    }
}

TEST_F(SaveTest, AbortedSaveLeavesTheOldOutputAlone) {
    Output("keep.tif", "tif");
    m_doc.m_fileExistsAction = FilterDoc::kOverwrite;
    testsupport::WriteFileBytes(m_dir.File("keep.tif"), "old bytes");

    // Aborted from the main thread while paused.
    auto* job = new SaveJob;
    job->Reset();
    job->Pause();
    job->Start(&m_doc, nullptr);
    job->Abort();
    EXPECT_FALSE(job->IsSuccess());
    job->Destroy();
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("keep.tif")), "old bytes");
    EXPECT_FALSE(Exists("keep.tif.part"));
}

TEST_F(SaveTest, FailingWritesAndEarlyStopsFailTheSave) {
    Output("out.png", "png");
    m_doc.m_fileExistsAction = FilterDoc::kOverwrite;
    testsupport::WriteFileBytes(m_dir.File("out.png"), "old");
    for (int64_t limit : {10, 50, 90}) {
        auto* job = new SaveJob;
        job->writeLimit = limit;
        EXPECT_FALSE(Save(job)) << limit;
        EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("out.png")), "old");
        EXPECT_FALSE(Exists("out.png.part"));
    }
    // A method that stops early without aborting.
    CopyMethod::stopAtRow = 3;
    EXPECT_FALSE(Save(new SaveJob));
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("out.png")), "old");
    EXPECT_FALSE(Exists("out.png.part"));
}

TEST_F(SaveTest, PartPathLinkIsNeverFollowed) {
    Output("photo.tif", "tif");
    testsupport::WriteFileBytes(m_dir.File("victim"), "precious");
    ASSERT_EQ(::symlink(m_dir.File("victim").c_str(), m_dir.File("photo.tif.part").c_str()), 0);
    EXPECT_TRUE(Save(new SaveJob));
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("victim")), "precious");
    ExpectSourcePixels(m_dir.File("photo.tif"));
    EXPECT_FALSE(Exists("photo.tif.part"));
}

TEST_F(SaveTest, OutputThatCannotBeReplacedKeepsThePart) {
    Output("folder.tif", "tif");
    m_doc.m_fileExistsAction = FilterDoc::kOverwrite;
    fs::create_directory(m_dir.File("folder.tif"));
    // Not a file: nothing exists in the document's sense, the move fails.
    EXPECT_FALSE(Save(new SaveJob));
    EXPECT_TRUE(Exists("folder.tif.part"));
    EXPECT_TRUE(fs::is_directory(m_dir.File("folder.tif")));
}

TEST_F(SaveTest, FileExistsActions) {
    for (const char* name : {"photo.tif", "photo1.tif", "photo2.tif"}) testsupport::WriteFileBytes(m_dir.File(name), "x");
    Output("photo.tif", "tif");
    m_doc.m_fileExistsAction = FilterDoc::kSkipExisting;
    EXPECT_FALSE(Save(new SaveJob));
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("photo.tif")), "x");
    EXPECT_FALSE(Exists("photo.tif.part"));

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
