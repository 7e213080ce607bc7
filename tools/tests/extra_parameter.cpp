// Linked into a test build of the command only: one parameter more on the
// running average's row of the batch layer's table, added before main()
// through the call every layer adds its rows with. The command has no line
// of its own for it.
#include <ardolin/operations.h>

namespace {

constexpr int kBadLag = -900;

[[maybe_unused]] const bool kAdded = [] {
  ardolin_batch_add_status(kBadLag, "BAD_LAG", "lag", "lag: must be a whole number from 0 to 5");
  const ardolin_batch_parameter lag{"lag",
                                    ARDOLIN_TYPE_INT,
                                    ARDOLIN_PARAM_REQUIRED,
                                    0,
                                    0.0,
                                    0.0,
                                    5.0,
                                    kBadLag,
                                    -1,
                                    -1,
                                    "",
                                    "L",
                                    "Periods the average lags behind (a test build's parameter)",
                                    {"--lag", "lag", "lag"}};
  return ardolin_batch_op_add_parameter(ardolin_batch_op_find("filter", "runavg"), &lag) >= 0;
}();

}  // namespace
