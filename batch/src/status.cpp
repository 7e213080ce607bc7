// The text of each status: the argument at fault and what it accepts.
#include "ardolin/batch.h"
#include "dates.hpp"

// Turns a status code into a fixed sentence for the caller to show. Codes the switch does not list
// go to the date reader's own table, and one that neither knows gets a fallback text, so the
// result is not null. The switch returns string literals, which the caller must not free. The
// tests want the texts distinct, on one line and, for argument faults, opening with the argument's
// name, so a new status needs a text of that form.
extern "C" const char *ardolin_batch_status_text(int status) {
  switch (status) {
    case ARDOLIN_BATCH_OK:
      return "ok";
    case ARDOLIN_BATCH_BAD_SHAPE:
      return "pixels, n, in, out: pixels must be >= 0 and n >= 1, the arrays not null, "
             "and out either the input itself or apart from it";
    case ARDOLIN_BATCH_BAD_ARGUMENT:
      return "arguments: a null parameter block or another argument that no call accepts";
    case ARDOLIN_BATCH_BAD_WINDOW:
      return "window: must be a whole number >= 1";
    case ARDOLIN_BATCH_BAD_COEFFICIENTS:
      // For n = 8 the largest count is 15; 17 is refused.
      return "coefficients: must be an odd count from 1 to 2n - 1 (n values a series), "
             "every value finite";
    case ARDOLIN_BATCH_BAD_WIDTH_SCALE:
      return "width_scale: must be finite and > 0";
    case ARDOLIN_BATCH_BAD_OFFSET:
      return "offset: must be finite";
    case ARDOLIN_BATCH_BAD_AMPLITUDE:
      return "amplitude: must be finite";
    case ARDOLIN_BATCH_BAD_BASELINE:
      return "baseline: must be finite and not 0 (the logistic divides by it)";
    case ARDOLIN_BATCH_BAD_MIN_VALID:
      return "min_valid: must be a whole number >= 0";
    case ARDOLIN_BATCH_BAD_GAPS:
      return "gaps: must be 0 (the gap marker -1) or 1 (NaN)";
    case ARDOLIN_BATCH_BAD_ORDER:
      return "order: must be a whole number from 0 to window - 1";
    case ARDOLIN_BATCH_IMPRECISE:
      return "window, order: double precision cannot give these smoothing weights to 1e-9 "
             "of the largest; use a lower order or a smaller window";
    case ARDOLIN_BATCH_BAD_POSITION:
      // A window of 7 allows positions -3 to 3.
      return "position: must be a whole number from -(window - 1) / 2 to (window - 1) / 2";
    case ARDOLIN_BATCH_BAD_SCALE:
      return "scale, add_offset: scale must be finite and not 0, add_offset finite";
    case ARDOLIN_BATCH_BAD_FILTER:
      return "filter: must be none (0), bise (1), runavg (2) or savgol (3)";
    case ARDOLIN_BATCH_BAD_FIT:
      return "fit: must be none (0), gauss (1), asymgauss (2) or sigmoid (3)";
    case ARDOLIN_BATCH_BAD_MASK:
      return "mask: must be 0, cloud (1), water (2) or both (3), and a mask needs quality words";
    case ARDOLIN_BATCH_NO_MEMORY:
      return "memory: the scratch memory for the call could not be had";
    case ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW:
      // This shares its opening word with the other window status, so the rest of the sentence has
      // to tell them apart.
      return "window: the smoothing window must be an odd whole number from 1 to 1001";
    default: {
      const char *date = ardolin::batch::date_status_text(status);
      return date != nullptr ? date : "status: not a status of the ardolin batch layer";
    }
  }
}
