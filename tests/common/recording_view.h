// A view of a document that records what it was told.
#pragma once

#include <wx/docview.h>

#include <vector>

#include "common/filterdoc.h"

namespace testdoubles {

struct Received {
    wxView* sender;
    int flags;  // -1: no apUpdateViewHint
    wxObject* subject;
};

class RecordingView : public wxView {
public:
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override {
        const auto* h = dynamic_cast<const apUpdateViewHint*>(hint);
        received.push_back({sender, h ? h->m_flags : -1, h ? h->m_subject : nullptr});
    }
    std::vector<Received> received;
};

}  // namespace testdoubles
