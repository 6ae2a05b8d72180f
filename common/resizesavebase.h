// The file road of a job: the File Exists Action, the output written as a
// ".part" file of the job's own next to the output, and that file moved into
// place when the job succeeded or removed when it did not, so that a failed
// or aborted save never touches an earlier file of that name. Only Overwrite
// replaces a file: Skip and Unique Name hold also against a file that
// appears while the job runs.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>

#include "common/resizebase.h"

class FormatEncoder;
class String;
class Win32DiskFileSys;

// What a save writes: filled from the document at the start of the pass.
struct JobOutputInfo {
    explicit JobOutputInfo(FilterDoc* doc) : document(doc) {}
    // Size and resolution (dots per inch) from the document's solver, and a
    // new encoder for its output format (null when it has none).
    void Init();

    FilterDoc* document;
    uint32_t width = 0;
    uint32_t height = 0;
    double resolution = 0;
    FormatEncoder* encoder = nullptr;  // owned by the job afterwards
};

class ResizeSaveBase : public ResizeBase {
public:
    explicit ResizeSaveBase(bool threaded);

    // Skip, Unique Name or Overwrite when the output exists.
    bool PrepareOutput() override;
    // Puts the finished ".part" in place (over the output only for
    // Overwrite, which hands it the old file's permissions), or removes it.
    void DoProcessCleanUp() override;
    void OnFinished() override {}

    wxString GetOutputPath() const;
    wxString GetPartPath() const { return GetPartFilePath(); }

private:
    // Unique Name: the document's output becomes the name PrepareOutput
    // started from with the next number after its name part; false once
    // the numbers have run out.
    bool TakeNextUniqueName();
    // Moves the ".part" to the output name without replacing anything;
    // where the name is taken, Unique Name goes on with the next number and
    // Skip drops the file. False when the save did not happen.
    bool PlaceWithoutReplacing(Win32DiskFileSys& fs, const String& part, bool unique);

    wxFileName m_uniqueBase;
    int m_uniqueNumber = 0;
};
