// The one place where the filters' vector width is chosen for this
// processor.
#include "filters/filters.hpp"

namespace ardolin::filters {

bool width_supported(Width width) {
#if defined(__x86_64__) || defined(__i386__)
  // The processor's features are read by a constructor of the compiler's
  // runtime; a host may call in from its own constructors before that ran.
  __builtin_cpu_init();
  switch (width) {
    case Width::baseline:
      return true;
    case Width::avx2:
      return __builtin_cpu_supports("avx2") != 0;
  }
  return false;
#else
  return width == Width::baseline;
#endif
}

Width widest_width() {
  // Chosen on first use; initialising a local static is thread-safe.
  static const Width chosen = width_supported(Width::avx2) ? Width::avx2 : Width::baseline;
  return chosen;
}

}  // namespace ardolin::filters
