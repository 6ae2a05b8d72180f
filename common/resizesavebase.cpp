#include "common/resizesavebase.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <climits>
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
    if (!doc) return true;
    m_uniqueBase = doc->GetOutputFileName();
    m_uniqueNumber = 0;
    if (!doc->OutputFileExists()) return true;
    switch (doc->m_fileExistsAction) {
        case FilterDoc::kSkipExisting:
            return false;
        case FilterDoc::kUniqueName:
            while (TakeNextUniqueName() && doc->OutputFileExists()) {
            }
            return true;
        default:
            return true;
    }
}

bool ResizeSaveBase::TakeNextUniqueName() {
    if (m_uniqueNumber == INT_MAX) return false;
    wxFileName name = m_uniqueBase;
    name.SetFullName(wxString::Format("%s%d.%s", m_uniqueBase.GetName(), ++m_uniqueNumber, m_uniqueBase.GetExt()));
    GetDocument()->SetOutputFileName(name);
    return true;
}

bool ResizeSaveBase::PlaceWithoutReplacing(Win32DiskFileSys& fs, const String& part, bool unique) {
    for (;;) {
        const wxString output = GetOutputPath();
        if (fs.RenameFile(part, String(output.utf8_str()))) return true;
        // Anything at the name, a link or a folder too, holds it.
        if (!wxFileName::Exists(output, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW)) break;
        if (!unique || !TakeNextUniqueName()) {
            fs.DeleteFile(part);
            return false;
        }
    }
    wxLogger(wxLOG_Error, __FILE__, __LINE__, "ResizeSaveBase::DoProcessCleanUp", wxLOG_COMPONENT)
        .Log(wxString(Translate(L"Unable to rename '%s' to '%s'.")), GetPartFilePath(), GetOutputPath());
    // The ".part" stays for the user.
    return false;
}

void ResizeSaveBase::DoProcessCleanUp() {
    FilterDoc* doc = GetDocument();
    Win32DiskFile* partFile = GetPartFile();
    // Nothing of the job's own on disk (a preview, a plug-in output, or a
    // job that failed before it made its file).
    if (!doc || !partFile) return;
    std::unique_ptr<Win32DiskFileSys> fs(NewWin32DiskFileSys());
    const String part(GetPartFilePath().utf8_str());
    if (!DecideToKeepOutput()) {
        fs->DeleteFile(part);
        return;
    }
    // On disk before it takes the output's place, so a crash leaves one or
    // the other whole.
    if (!partFile->Sync()) {
        MarkOutputLost();
        fs->DeleteFile(part);
        return;
    }
    const int action = doc->m_fileExistsAction;
    if (action == FilterDoc::kSkipExisting || action == FilterDoc::kUniqueName) {
        if (!PlaceWithoutReplacing(*fs, part, action == FilterDoc::kUniqueName)) MarkOutputLost();
        return;
    }
    const String output(GetOutputPath().utf8_str());
    // The replaced file's readers and writers stay who they were.
    partFile->TakePermissionsOf(output.c_str());
    if (fs->RenameFileReplacing(part, output)) return;
    wxLogger log(wxLOG_Error, __FILE__, __LINE__, "ResizeSaveBase::DoProcessCleanUp", wxLOG_COMPONENT);
    if (fs->DirExists(output))
        log.Log(wxString(Translate(L"Unable to remove the file '%s'.")), GetOutputPath());
    else
        log.Log(wxString(Translate(L"Unable to rename '%s' to '%s'.")), GetPartFilePath(), GetOutputPath());
    // The ".part" stays for the user; the save did not happen.
    MarkOutputLost();
}
