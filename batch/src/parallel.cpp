// The pool for the layers above the batch layer (ardolin/batch_pool.h):
// one chunk per item of the pool's work, the caller's function called for
// each with the seat of the thread that runs it.
#include "ardolin/batch_pool.h"

#include "ardolin/batch.h"
#include "pool.hpp"

namespace {

struct Call {
  int (*work)(void *context, int64_t chunk, int worker);
  void *context;
};

int run_one(void *context, std::int64_t begin, std::int64_t /*end*/, int worker) {
  const Call &call = *static_cast<const Call *>(context);
  try {
    return call.work(call.context, begin, worker);
  } catch (...) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}

}  // namespace

extern "C" int ardolin_batch_workers(int threads) {
  return ardolin::batch::resolve_threads(threads);
}

extern "C" int ardolin_batch_parallel(int64_t chunks, int threads,
                                      int (*work)(void *context, int64_t chunk, int worker),
                                      void *context) {
  if (chunks < 0 || work == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  Call call{work, context};
  ardolin::batch::Work w;
  w.count = chunks;
  w.chunk = 1;
  w.run = run_one;
  w.context = &call;
  return ardolin::batch::run_chunks(w, ardolin::batch::resolve_threads(threads));
}
