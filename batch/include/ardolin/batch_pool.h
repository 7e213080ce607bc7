/* The batch layer's pool of threads, for the layers built on it.
 *
 * The batch operations run on one pool of persistent threads per process.
 * A layer above the batch layer (the season layer, a host with its own
 * per-series work) runs its work on the same pool through
 * ardolin_batch_parallel, so a process never has more than one set of
 * worker threads and every layer means the same by a thread count.
 *
 * Contract of ardolin_batch_parallel(chunks, threads, work, context):
 *
 *   - work(context, chunk, worker) is called exactly once for every chunk
 *     0 .. chunks - 1. Chunks are handed out in ascending order, one at a
 *     time, to whichever thread frees up first, so a slow chunk holds up
 *     only its own thread.
 *   - threads means what it means for every batch operation: the count of
 *     threads asked for, ardolin_batch_default_threads() when threads <= 0,
 *     and never more than 256 (a larger count is taken as 256). No more
 *     threads are used than there are chunks.
 *   - The caller takes part: it runs chunks itself as worker 0, and the call
 *     returns once every chunk is done. Pool threads that join are workers
 *     1 .. ardolin_batch_workers(threads) - 1. Within one call each worker
 *     index belongs to one thread, which runs its chunks one after the
 *     other, so state kept per worker index (a workspace, allocated once
 *     per worker and reused from chunk to chunk) needs no lock.
 *   - Which worker runs a chunk depends on timing. For results that are the
 *     same bits for any thread count, what a chunk computes must depend on
 *     the chunk alone, never on the worker or on the chunks run before it
 *     by the same worker.
 *   - When no pool thread can be started (the system refuses threads, or
 *     the call is made from inside a work function on a pool thread), the
 *     caller runs every chunk itself as worker 0: slower, never different.
 *     When fewer can be started than asked for, the chunks are shared among
 *     those there are.
 *   - work returns ARDOLIN_BATCH_OK (0) or a failure status of its own
 *     choosing (the ARDOLIN_BATCH_* statuses are in ardolin/batch.h).
 *     Every chunk runs all the same; the call returns the status of the
 *     failed chunk with the lowest index (the same for any thread count),
 *     or ARDOLIN_BATCH_OK. It returns ARDOLIN_BATCH_BAD_ARGUMENT for
 *     chunks < 0 or a null work, and ARDOLIN_BATCH_OK at once for
 *     chunks = 0.
 *   - No exception crosses this interface. work must not throw; should a
 *     C++ exception leave it anyway, it is caught and the chunk fails with
 *     ARDOLIN_BATCH_NO_MEMORY (the only exception the layers above expect
 *     is running out of memory). work must not longjmp out either.
 *   - Any thread may call at any time, several at once. A call from inside
 *     a work function is allowed and has worker indices of its own; made on
 *     a pool thread, it runs all its chunks on that thread.
 *   - Fork: as for the batch operations, a child process created by fork()
 *     has none of its parent's pool threads; its first call starts a pool
 *     of its own.
 */
#ifndef ARDOLIN_BATCH_POOL_H
#define ARDOLIN_BATCH_POOL_H

#include <stdint.h>

#ifndef ARDOLIN_BATCH_API
#if defined(_WIN32)
#define ARDOLIN_BATCH_API __declspec(dllexport)
#else
#define ARDOLIN_BATCH_API __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The count of workers a call with this threads may use: threads, or
   ardolin_batch_default_threads() for threads <= 0, at most 256. Worker
   indices of ardolin_batch_parallel with the same threads are below it. */
ARDOLIN_BATCH_API int ardolin_batch_workers(int threads);

/* Runs work for every chunk 0 .. chunks - 1 on the pool (see above). */
ARDOLIN_BATCH_API int ardolin_batch_parallel(int64_t chunks, int threads,
                                             int (*work)(void *context, int64_t chunk, int worker),
                                             void *context);

#ifdef __cplusplus
}
#endif

#endif /* ARDOLIN_BATCH_POOL_H */
