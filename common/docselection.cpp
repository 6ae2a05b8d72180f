/*
 * Index lookups on the selection's document list, each giving null when there is no list or the
 * count rules out an answer.
 */
#include "common/docselection.h"

FilterDoc* apFilterDocSelection::GetFirstDoc() { return GetDocCount() > 0 ? GetDoc(0) : nullptr; }

FilterDoc* apFilterDocSelection::GetDoc(int64_t index) {
    DynList<FilterDoc>* docs = GetDocs();
    return docs ? docs->Get(static_cast<uint64_t>(index)) : nullptr;
}

FilterDoc* apFilterDocSelection::GetSingleDoc() { return GetDocCount() == 1 ? GetDoc(0) : nullptr; }
