// Blocks of destination rows that preview passes have finished, kept under
// the key of the document state so that a restarted preview resumes after
// them. One object exists while resize methods are registered.
#pragma once

class PreviewCache {
public:
    PreviewCache();
    PreviewCache(const PreviewCache&) = delete;
    PreviewCache& operator=(const PreviewCache&) = delete;
    ~PreviewCache();
};
