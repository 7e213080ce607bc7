/*
 * Writes a run's settings as lines of text to be compared on resume, so changing the wording,
 * order or number format here makes journals already on disk stop matching.
 */
#include "run_description.hpp"

#include <cstdio>
#include <optional>
#include <sstream>

namespace ardolin::cli {

std::string describe_run(const Operation &op, const RunOptions &o, const Stack &stack,
                         std::int64_t block_rows, std::size_t outputs) {
  std::ostringstream s;
  s << op.describe() << '\n';
  // Only whether a quality input is given is recorded here, not its path.
  s << "mask cloud=" << o.mask.cloud << " water=" << o.mask.water
    << " quality=" << (o.quality.empty() ? 0 : 1) << '\n';
  for (const auto &[scale, offset] : stack.scales()) {
    char buf[80];
    // 17 significant digits tell any two different doubles apart, so even the smallest change of
    // scale shows.
    std::snprintf(buf, sizeof buf, "scale %.17g offset %.17g\n", scale, offset);
    s << buf;
  }
  s << "shape " << stack.rows() << ' ' << stack.cols() << ' ' << stack.periods() << '\n'
    << "block rows " << block_rows << " outputs " << outputs << '\n';
  // How the outputs are stored: a journal may hold their strips.
  const WriteOptions &w = o.write;
  // An unset value is written as "-", which keeps it distinct from an explicit 0.
  const auto number = [](const std::optional<double> &v) {
    if (!v) return std::string("-");
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", *v);
    return std::string(buf);
  };
  s << "format " << (w.format.empty() ? "-" : w.format) << " type "
    << (w.data_type.empty() ? "-" : w.data_type) << " nodata " << number(w.nodata) << " scale "
    << number(w.scale) << " offset " << number(w.offset) << '\n';
  // Options are written in the order given, so reordering them changes the description.
  for (const std::string &kv : w.creation) s << "creation " << kv << '\n';
  return s.str();
}

}  // namespace ardolin::cli
