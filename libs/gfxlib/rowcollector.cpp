/*
 * Implements the row collector. Writers get a buffer for a piece of an output row from TakePiece,
 * fill it, and CommitRow records the piece's columns in that row's SpanList. Once the earliest row
 * in the ring window is one full span, Flush hands it to the wrapped output and recycles its list.
 * Span nodes come from one process-wide free list behind its own lock, while each collector guards
 * its window, pending slots and list pool with m_lock and signals m_windowMoved each time the
 * window advances. A piece that cannot join a row goes to its writer's scratch row and is dropped
 * at commit.
 */
#include "libs/gfxlib/rowcollector.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "base/threads.h"
#include "libs/gfxlib/multithread.h"

namespace {

// The process-wide free list of span nodes.
IxaThreadLock s_nodePoolLock("sle::f");
// A singly linked stack threaded through Node::next; s_freeNodeCount moves with every push and pop
// so GetPooledNodeCount needs no walk.
SpanList::Node* s_freeNodes = nullptr;
int64_t s_freeNodeCount = 0;

}  // namespace

// Format and edge modes are copied once, here, from the wrapped accessor.
MultiHelperAccessor::MultiHelperAccessor(ImageAccessor* wrapped, MultiThreadGfxFilterManager* manager)
    : m_wrapped(wrapped), m_manager(manager) {
    m_format = wrapped->GetFormat();
    m_edgeModeX = wrapped->GetEdgeModeX();
    m_edgeModeY = wrapped->GetEdgeModeY();
}

// ---- SpanList

SpanList::SpanList(int32_t xOrigin, int32_t width, int32_t bytesPerPixel)
    : m_width(width), m_xOrigin(xOrigin), m_bytesPerPixel(bytesPerPixel) {
    // One buffer holds the whole row; the 64-bit product avoids int32 overflow for wide rows, and
    // a zero width leaves no buffer, which HasBuffer accepts.
    if (width > 0) m_buffer.Resize(static_cast<uint64_t>(width) * static_cast<uint64_t>(bytesPerPixel));
}

SpanList::~SpanList() { ReleaseNodes(); }

// The pool lock is held only while popping; a fresh node is allocated outside it, and a null
// result makes AddSpan drop the span.
SpanList::Node* SpanList::TakeNode() {
    {
        IxaThreadLocker lock(s_nodePoolLock, __LINE__, __FILE__);
        if (Node* node = s_freeNodes) {
            s_freeNodes = node->next;
            --s_freeNodeCount;
            return node;
        }
    }
    return new (std::nothrow) Node;
}

void SpanList::GiveNode(Node* node) {
    IxaThreadLocker lock(s_nodePoolLock, __LINE__, __FILE__);
    node->next = s_freeNodes;
    s_freeNodes = node;
    ++s_freeNodeCount;
}

void SpanList::FreeNodePool() {
    IxaThreadLocker lock(s_nodePoolLock, __LINE__, __FILE__);
    while (Node* node = s_freeNodes) {
        s_freeNodes = node->next;
        delete node;
    }
    s_freeNodeCount = 0;
}

int64_t SpanList::GetPooledNodeCount() {
    IxaThreadLocker lock(s_nodePoolLock, __LINE__, __FILE__);
    return s_freeNodeCount;
}

// Returns every node to the pool and leaves m_first null, so the list can serve another row; the
// pixel buffer is kept.
void SpanList::ReleaseNodes() {
    while (Node* node = m_first) {
        m_first = node->next;
        GiveNode(node);
    }
}

int32_t SpanList::GetNodeCount() const {
    int32_t n = 0;
    for (const Node* node = m_first; node; node = node->next) ++n;
    return n;
}

// The list stays sorted, with no two spans touching. Example: spans [0,10) and [20,30),
// AddSpan(10, 10) gives end 20; the first node's end equals x, so it grows to [0,20), then meets
// the next node's start and merges into one [0,30) node, the absorbed node going back to the pool.
void SpanList::AddSpan(int32_t x, int32_t width) {
    const int32_t end = x + width;
    auto make = [&](Node* next) -> Node* {
        Node* node = TakeNode();
        if (!node) return nullptr;
        node->start = x;
        node->end = end;
        node->next = next;
        return node;
    };
    // Empty list: the new span becomes the only node, or the list stays empty if no node could be
    // had.
    if (!m_first) {
        m_first = make(nullptr);
        return;
    }
    Node* previous = nullptr;
    for (Node* node = m_first; node; previous = node, node = node->next) {
        if (node->start > end) {
            Node* fresh = make(node);
            if (!fresh) return;
            (previous ? previous->next : m_first) = fresh;
            return;
        }
        if (node->start == end) {
            node->start = x;
            return;
        }
        if (node->end == x) {
            node->end = end;
            if (Node* next = node->next; next && next->start == end) {
                node->end = next->end;
                node->next = next->next;
                GiveNode(next);
            }
            return;
        }
        // Reached the last node with no match: a span lying wholly beyond it is appended, anything
        // else is left unrecorded.
        if (!node->next) {
            if (node->end < x) node->next = make(nullptr);
            return;
        }
    }
}

// Because touching spans always merge, a fully written row collapses to exactly one node [0,
// width).
bool SpanList::IsComplete() const {
    return m_first && !m_first->next && m_first->start == 0 && m_first->end == m_width;
}

// ---- MultiHelperCollectingAccessor

MultiHelperCollectingAccessor::MultiHelperCollectingAccessor(ImageAccessor* output,
                                                             MultiThreadGfxFilterManager* manager,
                                                             const IntRect& runRect, int32_t windowRows,
                                                             int32_t writers)
    : MultiHelperAccessor(output, manager),
      m_runRect(runRect),
      m_windowRows(windowRows < 1 ? 1 : windowRows),
      m_bytesPerPixel(m_format.GetBytesPerPixel()),
      m_nextRow(runRect.y) {
    // Ring entries start empty; TakeList fills them only when a row first gets a piece.
    m_window.assign(static_cast<size_t>(m_windowRows), nullptr);
    // Each writer's scratch row exists before the threads start, so an
    // aborted writer never allocates.
    const int32_t count = writers < 8 ? 8 : writers;
    // At least 8 slots are made; only the first writers slots get a scratch row, the rest are free
    // slots sized on demand in TakePiece.
    for (int32_t i = 0; i < count; ++i) {
        auto* p = new Pending;
        if (i < writers && runRect.width > 0)
            p->scratchRow.Resize(static_cast<uint64_t>(runRect.width) * static_cast<uint64_t>(m_bytesPerPixel));
        m_pending.push_back(p);
    }
}

// Deleting the SpanLists runs their destructors, which return their nodes to the process-wide
// pool.
MultiHelperCollectingAccessor::~MultiHelperCollectingAccessor() {
    for (Pending* p : m_pending) delete p;
    for (SpanList* list : m_window) delete list;
    for (SpanList* list : m_pool) delete list;
}

// Called with null, this finds a free slot.
MultiHelperCollectingAccessor::Pending* MultiHelperCollectingAccessor::FindPending(const void* client) {
    for (Pending* p : m_pending)
        if (p->client == client) return p;
    return nullptr;
}

// New lists are sized from the current run width and bytes per pixel; one whose buffer could not
// be allocated is discarded and null returned.
SpanList* MultiHelperCollectingAccessor::TakeList() {
    if (!m_pool.empty()) {
        SpanList* list = m_pool.back();
        m_pool.pop_back();
        list->ReleaseNodes();
        return list;
    }
    auto* list = new (std::nothrow) SpanList(m_runRect.x, m_runRect.width, m_bytesPerPixel);
    if (list && !list->HasBuffer()) {
        delete list;
        list = nullptr;
    }
    return list;
}

void MultiHelperCollectingAccessor::GiveList(SpanList* list) {
    list->ReleaseNodes();
    m_pool.push_back(list);
}

void* MultiHelperCollectingAccessor::GetRowBuffer(int32_t x, int32_t y, int32_t width, const void* client) {
    return TakePiece(x, y, width, client, nullptr);
}

void* MultiHelperCollectingAccessor::GetPieceBuffer(int32_t x, int32_t y, int32_t width, const void* client,
                                                    const PixelFormat& format) {
    return TakePiece(x, y, width, client, &format);
}

// Called with m_lock held; notify_all wakes writers waiting in TakePiece so they see m_failed and
// fall back to scratch.
void MultiHelperCollectingAccessor::Fail() {
    m_failed.store(true, std::memory_order_relaxed);
    m_manager->HostSetFailed();
    m_windowMoved.notify_all();
}

// Runs before any list is taken, so the window is still empty here. A changed pixel size makes the
// pooled lists useless, so they are deleted. Scratch rows of size 0 are left for TakePiece to size
// on demand.
void MultiHelperCollectingAccessor::FixFormat(const PixelFormat& format) {
    m_formatFixed = true;
    if (format.GetBytesPerPixel() <= 0 || format.IsEqual(m_format)) return;
    m_format = format;
    m_bytesPerPixel = format.GetBytesPerPixel();
    for (SpanList* list : m_pool) delete list;
    m_pool.clear();
    // The writers' scratch rows, made before the run, follow the new size.
    const uint64_t need = static_cast<uint64_t>(std::max(m_runRect.width, 0)) * static_cast<uint64_t>(m_bytesPerPixel);
    for (Pending* p : m_pending)
        if (p->scratchRow.Size() != 0 && p->scratchRow.Size() < need && !p->scratchRow.Resize(need)) Fail();
}

// Example of the wait: run y 100, 4 window rows, m_nextRow 100: rows 100 to 103 may assemble, and
// a piece for row 105 waits until m_nextRow reaches 102. The 10 ms timed wait polls for an abort
// even when no notify comes.
void* MultiHelperCollectingAccessor::TakePiece(int32_t x, int32_t y, int32_t width, const void* client,
                                               const PixelFormat* format) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_formatFixed) FixFormat(format ? *format : m_format);
    const int32_t bytesPerPixel = format ? format->GetBytesPerPixel() : m_bytesPerPixel;
    // Rows are assembled in one layout: a piece of another cannot join them.
    if (bytesPerPixel != m_bytesPerPixel) Fail();
    bool scratch = bytesPerPixel != m_bytesPerPixel || y < m_nextRow || y >= m_runRect.Bottom() ||
                   x < m_runRect.x || width < 0 || int64_t{x} + width > m_runRect.Right();
    while (!scratch && y >= m_nextRow + m_windowRows) {
        if (m_manager->IsRunAborted() || m_failed.load(std::memory_order_relaxed)) {
            scratch = true;
            break;
        }
        m_windowMoved.wait_for(lock, std::chrono::milliseconds(10));
    }

    // A client reuses its own slot, then a free one, and only then is a new slot made, with no
    // scratch row yet.
    Pending* p = FindPending(client);
    if (!p) p = FindPending(nullptr);
    if (!p) {
        p = new Pending;
        m_pending.push_back(p);
    }
    p->client = client;
    p->x = x;
    p->y = y;
    p->width = width;
    p->scratch = scratch;

    if (!scratch) {
        // Ring index example: run y 100, 4 window rows, row 105 maps to entry (105 - 100) % 4 = 1.
        SpanList*& slot = m_window[static_cast<size_t>((y - m_runRect.y) % m_windowRows)];
        if (!slot) slot = TakeList();
        // Writers of one row share its buffer, each at its own column offset.
        if (slot) return slot->GetBuffer() + static_cast<int64_t>(x - m_runRect.x) * m_bytesPerPixel;
        // Without memory the row can never complete: the run has failed.
        Fail();
        p->scratch = true;
    }
    // Sized with the piece's own pixel size, so a piece in another format still gets a buffer to
    // write into.
    const uint64_t need =
        static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(bytesPerPixel, 0));
    if (p->scratchRow.Size() < need && !p->scratchRow.Resize(need)) {
        // The writer cannot commit the row: the run has failed.
        Fail();
        // Freeing the slot makes the writer's later CommitRow find nothing and return.
        p->client = nullptr;
        return nullptr;
    }
    return p->scratchRow.Data();
}

// The slot is freed first so it can serve the next piece. Only a commit on the top row calls
// Flush; rows completed further down wait until the top one completes and are then written in the
// same Flush loop.
void MultiHelperCollectingAccessor::CommitRow(const void* client) {
    std::unique_lock<std::mutex> lock(m_lock);
    Pending* p = FindPending(client);
    if (!p) return;
    p->client = nullptr;
    if (p->scratch) return;
    SpanList* list = m_window[static_cast<size_t>((p->y - m_runRect.y) % m_windowRows)];
    list->AddSpan(p->x - m_runRect.x, p->width);
    if (p->y == m_nextRow) Flush(lock);
}

// After each relock the loop rechecks the top entry, so rows completed by other writers meanwhile
// are written by this pass. The entry is cleared and m_nextRow advanced before unlocking, so
// waiting writers may take the freed ring slot while this row is written. The release increment
// pairs with the acquire load in GetRowsWritten.
void MultiHelperCollectingAccessor::Flush(std::unique_lock<std::mutex>& lock) {
    // One writer at a time keeps the order; the others go on committing
    // while it writes outside the lock.
    if (m_writing) return;
    m_writing = true;
    for (;;) {
        SpanList*& top = m_window[static_cast<size_t>((m_nextRow - m_runRect.y) % m_windowRows)];
        if (!top || !top->IsComplete()) break;
        SpanList* list = top;
        top = nullptr;
        const int32_t row = m_nextRow++;
        m_windowMoved.notify_all();
        lock.unlock();
        m_wrapped->SetFormat(m_format);
        m_wrapped->WriteRow(m_runRect.x, row, m_runRect.width, list->GetBuffer(), this);
        lock.lock();
        GiveList(list);
        m_rowsWritten.fetch_add(1, std::memory_order_release);
    }
    m_writing = false;
}

// A null buffer means the run has failed, and nothing is committed.
void MultiHelperCollectingAccessor::WriteRow(int32_t x, int32_t y, int32_t width, const void* source,
                                             const void* client) {
    void* buffer = GetRowBuffer(x, y, width, client);
    if (!buffer) return;
    if (width > 0) std::memcpy(buffer, source, static_cast<size_t>(width) * static_cast<size_t>(m_bytesPerPixel));
    CommitRow(client);
}

// Copies with the worker's own pixel size, matching the piece buffer GetPieceBuffer made in that
// format.
void MultiHelperWriteAccessor::WriteRow(int32_t x, int32_t y, int32_t width, const void* source,
                                        const void* client) {
    void* buffer = GetRowBuffer(x, y, width, client);
    if (!buffer) return;
    if (width > 0)
        std::memcpy(buffer, source, static_cast<size_t>(width) * static_cast<size_t>(m_format.GetBytesPerPixel()));
    CommitRow(client);
}
