#include "common/resizesavebase.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <memory>

#include "base/filesys.h"
#include "common/filterdoc.h"
#include "formats/codec.h"
#include "libs/wxkr/translate.h"

namespace {

constexpr int kUnitDpi = 8;

}  // namespace

void JobOutputInfo::Init() {
    document->GetOutputPixelSize(width, height);
    resolution = document->GetOutputResolution(kUnitDpi);
    encoder = NewEncoderForExtension(document->GetOutputFormat().utf8_str());
}

ResizeSaveBase::ResizeSaveBase(bool threaded) : ResizeBase(threaded, threaded) {
    SetThreadCount(s_saveThreads.load(std::memory_order_relaxed));
    SetRenderPriority(s_savePriority.load(std::memory_order_relaxed));
}

wxString ResizeSaveBase::GetOutputPath() const {
    return GetDocument() ? GetDocument()->GetOutputPath() : wxString();
}

bool ResizeSaveBase::PrepareOutput() {
    FilterDoc* doc = GetDocument();
    if (!doc || !doc->OutputFileExists()) return true;
    switch (doc->m_fileExistsAction) {
        case FilterDoc::kSkipExisting:
            return false;
        case FilterDoc::kUniqueName: {
            wxFileName name = doc->GetOutputFileName();
            const wxString base = name.GetName(), extension = name.GetExt();
            for (int n = 1; n > 0; ++n) {
                name.SetFullName(wxString::Format("%s%d.%s", base, n, extension));
                doc->SetOutputFileName(name);
                if (!doc->OutputFileExists()) break;
            }
            return true;
        }
        default:
            return true;
    }
}

void ResizeSaveBase::DoProcessCleanUp() {
    FilterDoc* doc = GetDocument();
    if (!doc || doc->GetOutputFormat() == "plugin") return;
    std::unique_ptr<Win32DiskFileSys> fs(NewWin32DiskFileSys());
    const String part(GetPartFilePath().utf8_str());
    const String output(GetOutputPath().utf8_str());
    if (!DecideToKeepOutput()) {
        if (fs->FileExists(part)) fs->DeleteFile(part);
        return;
    }
    // On disk before it replaces the old output, so a crash leaves one or
    // the other whole.
    if (!fs->SyncFile(part)) {
        MarkOutputLost();
        fs->DeleteFile(part);
        return;
    }
    if (fs->RenameFileReplacing(part, output)) return;
    wxLogger log(wxLOG_Error, __FILE__, __LINE__, "ResizeSaveBase::DoProcessCleanUp", wxLOG_COMPONENT);
    if (fs->DirExists(output))
        log.Log(wxString(Translate(L"Unable to remove the file '%s'.")), GetOutputPath());
    else
        log.Log(wxString(Translate(L"Unable to rename '%s' to '%s'.")), GetPartFilePath(), GetOutputPath());
    // The ".part" stays for the user; the save did not happen.
    MarkOutputLost();
}
