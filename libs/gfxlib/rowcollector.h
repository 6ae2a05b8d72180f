// In-order row collection for multi-threaded filter runs.
//
// Writers (filter instances on worker threads, each its own client) write
// pieces of output rows in any order through GetRowBuffer/CommitRow or
// WriteRow. The collector assembles each row of a window of rows and hands
// complete rows to the output strictly in order: the output only ever gets
// WriteRow(run x, y, run width) for y = run y, run y + 1, ..., each row once
// and whole, one call at a time, on a worker thread, with no library lock
// held (the output may block, for instance to ask the user something; the
// run cannot end before that call returns). A writer whose row lies beyond
// the window waits until the window moves, or until the run is aborted; its
// piece then goes to a scratch row whose commit is dropped. Requests outside
// the run rectangle or for a row already passed are served the same way.
//
// Filters switch their output to the format they work in (their input's at
// 16 bits, say) on their first row. Each worker therefore writes through its
// own MultiHelperWriteAccessor, whose working format only its filter sets;
// the first piece of the run fixes the format the rows are assembled and
// handed on in (the output is switched to it, as on a one-thread run). A
// later piece in a format of another size cannot join those rows: the run
// fails.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/bytebuffer.h"
#include "base/imageaccessor.h"

class MultiThreadGfxFilterManager;

// The base of the accessors the execution layer wraps around shared ones:
// size and format match of the wrapped accessor, whose working format it
// copies when made.
class MultiHelperAccessor : public ImageAccessor {
public:
    MultiHelperAccessor(ImageAccessor* wrapped, MultiThreadGfxFilterManager* manager);

    int32_t GetWidth() const override { return m_wrapped->GetWidth(); }
    int32_t GetHeight() const override { return m_wrapped->GetHeight(); }
    int32_t GetFormatMatch(const PixelFormat& format) const override { return m_wrapped->GetFormatMatch(format); }

    ImageAccessor* GetWrapped() const { return m_wrapped; }

protected:
    ImageAccessor* m_wrapped;
    MultiThreadGfxFilterManager* m_manager;
};

// Which columns of an assembling row are written, and the row's pixels.
// Span nodes come from a process-wide pool (lock "sle::f").
class SpanList {
public:
    struct Node {
        Node* next;
        int32_t end;  // exclusive
        int32_t start;
    };

    SpanList(int32_t xOrigin, int32_t width, int32_t bytesPerPixel);
    SpanList(const SpanList&) = delete;
    SpanList& operator=(const SpanList&) = delete;
    ~SpanList();

    // Records columns x .. x + width - 1 (relative to the origin); touching
    // spans merge. Pieces never overlap; one overlapping the last span is
    // dropped.
    void AddSpan(int32_t x, int32_t width);
    // Exactly one span, from 0 to the width.
    bool IsComplete() const;
    void ReleaseNodes();
    int32_t GetNodeCount() const;
    const Node* GetFirst() const { return m_first; }

    int32_t GetWidth() const { return m_width; }
    uint8_t* GetBuffer() const { return m_buffer.Data(); }
    bool HasBuffer() const { return m_buffer.Data() != nullptr || m_width == 0; }

    // Frees every node of the pool; called once when the application exits.
    static void FreeNodePool();
    static int64_t GetPooledNodeCount();

private:
    static Node* TakeNode();
    static void GiveNode(Node* node);

    Node* m_first = nullptr;
    int32_t m_width;
    int32_t m_xOrigin;
    int32_t m_bytesPerPixel;
    ByteBuffer m_buffer;
};

class MultiHelperCollectingAccessor : public MultiHelperAccessor {
public:
    // windowRows rows may be assembling at once; writers is the number of
    // clients expected (each gets a scratch row before the run starts).
    MultiHelperCollectingAccessor(ImageAccessor* output, MultiThreadGfxFilterManager* manager, const IntRect& runRect,
                                  int32_t windowRows, int32_t writers = 1);
    ~MultiHelperCollectingAccessor() override;

    // Pieces in the run's format (the output's, unless a worker's piece
    // fixed another one).
    void* GetRowBuffer(int32_t x, int32_t y, int32_t width, const void* client) override;
    void CommitRow(const void* client) override;
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void* client) override;
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}
    // A piece in the writer's format; the run's first piece makes it the run's.
    void* GetPieceBuffer(int32_t x, int32_t y, int32_t width, const void* client, const PixelFormat& format);

    // Rows handed to the output so far (the prefix run y .. run y + n - 1);
    // any thread.
    int32_t GetRowsWritten() const { return m_rowsWritten.load(std::memory_order_acquire); }
    int32_t GetWindowRows() const { return m_windowRows; }
    // False when memory for a row could not be had, or a piece came in a
    // format of another size: the run cannot finish.
    bool IsHealthy() const { return !m_failed.load(std::memory_order_relaxed); }

private:
    struct Pending {
        const void* client = nullptr;  // null: free
        int32_t x = 0, y = 0, width = 0;
        bool scratch = false;
        ByteBuffer scratchRow;
    };

    void* TakePiece(int32_t x, int32_t y, int32_t width, const void* client, const PixelFormat* format);
    // Called with the lock held by the run's first piece.
    void FixFormat(const PixelFormat& format);
    // A row cannot complete: marks the collector and fails the manager's
    // run, so that no writer waits for it. Called with the lock held.
    void Fail();
    Pending* FindPending(const void* client);
    SpanList* TakeList();
    void GiveList(SpanList* list);
    // Writes complete rows from the top of the window, one writer at a time;
    // called with the lock held, returns with it held.
    void Flush(std::unique_lock<std::mutex>& lock);

    IntRect m_runRect;
    int32_t m_windowRows;
    int32_t m_bytesPerPixel;
    int32_t m_nextRow;  // first row not yet taken out of the window
    std::mutex m_lock;  // "mhca"
    std::condition_variable m_windowMoved;
    std::vector<SpanList*> m_window;  // ring: entry for row r at (r - run y) mod windowRows
    std::vector<Pending*> m_pending;
    std::vector<SpanList*> m_pool;  // this run's span lists, all of one row size
    bool m_writing = false;
    bool m_formatFixed = false;  // by the first piece; m_format and m_bytesPerPixel never change after
    std::atomic<int32_t> m_rowsWritten{0};
    std::atomic<bool> m_failed{false};
};

// One worker's output: pieces go to the collector in the working format the
// worker's filter set here.
class MultiHelperWriteAccessor : public MultiHelperAccessor {
public:
    MultiHelperWriteAccessor(MultiHelperCollectingAccessor* collector, MultiThreadGfxFilterManager* manager)
        : MultiHelperAccessor(collector, manager), m_collector(collector) {}

    void* GetRowBuffer(int32_t x, int32_t y, int32_t width, const void* client) override {
        return m_collector->GetPieceBuffer(x, y, width, client, m_format);
    }
    void CommitRow(const void* client) override { m_collector->CommitRow(client); }
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void* client) override;
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}

private:
    MultiHelperCollectingAccessor* m_collector;
};
