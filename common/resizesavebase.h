// The file road of a job: the File Exists Action, the output written as a
// ".part" file next to the output, and that file moved over the output when
// the job succeeded or removed when it did not, so that a failed or aborted
// save never touches an earlier file of that name.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "common/resizebase.h"

class FormatEncoder;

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
    // Moves the finished ".part" over the output, or removes it.
    void DoProcessCleanUp() override;
    void OnFinished() override {}

    wxString GetOutputPath() const;
    wxString GetPartPath() const { return GetPartFilePath(); }
};
