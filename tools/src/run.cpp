#include "run.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sstream>

#include "block_buffer.hpp"
#include "files.hpp"
#include "journal.hpp"
#include "output_encoding.hpp"
#include "progress.hpp"

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

// ---------------------------------------------------------------- signals --

// A signal may arrive on any of the run's threads: a lock-free atomic is
// safe both in the handler and for the thread that reads it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int sig) { g_signal.store(sig, std::memory_order_relaxed); }

// SIGINT and SIGTERM end the run between two blocks, with the finished ones
// kept; a second signal ends it at once (the handler is reset by the first).
class SignalGuard {
 public:
  SignalGuard() {
    g_signal = 0;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
  }
  ~SignalGuard() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  SignalGuard(const SignalGuard &) = delete;
  SignalGuard &operator=(const SignalGuard &) = delete;
  static int caught() { return g_signal.load(std::memory_order_relaxed); }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// ------------------------------------------------------------ test hooks --

// A crash can be simulated in tests: the process ends abruptly once this
// many blocks have been stored, as a power cut would end it; or it sends
// itself SIGINT then, as a user pressing Ctrl-C would (SIGTERM with
// ARDOLIN_TEST_SIGNAL=TERM).
std::int64_t test_hook(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr ? std::atoll(v) : -1;
}

// ----------------------------------------------------------------- inputs --

// Every file read for the inputs, each once, with its identity.
std::vector<FileIdentity> input_identities(const Stack &stack, const Stack *quality) {
  std::vector<FileIdentity> all;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  const auto add = [&](const Stack &s) {
    for (const std::string &f : s.files()) {
      auto id = identify(f);
      if (!id || !seen.insert({id->device, id->inode}).second) continue;
      id->path = fs::absolute(f).lexically_normal().string();
      all.push_back(*id);
    }
  };
  add(stack);
  if (quality != nullptr) add(*quality);
  return all;
}

std::string describe_run(const Operation &op, const RunOptions &o, const Stack &stack,
                         std::int64_t block_rows, std::size_t outputs) {
  std::ostringstream s;
  s << op.describe() << '\n';
  s << "mask cloud=" << o.mask.cloud << " water=" << o.mask.water
    << " quality=" << (o.quality.empty() ? 0 : 1) << '\n';
  for (const auto &[scale, offset] : stack.scales()) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "scale %.17g offset %.17g\n", scale, offset);
    s << buf;
  }
  s << "shape " << stack.rows() << ' ' << stack.cols() << ' ' << stack.periods() << '\n'
    << "block rows " << block_rows << " outputs " << outputs << '\n';
  // How the outputs are stored: a journal may hold their strips.
  const WriteOptions &w = o.write;
  const auto number = [](const std::optional<double> &v) {
    if (!v) return std::string("-");
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", *v);
    return std::string(buf);
  };
  s << "format " << (w.format.empty() ? "-" : w.format) << " type "
    << (w.data_type.empty() ? "-" : w.data_type) << " nodata " << number(w.nodata) << " scale "
    << number(w.scale) << " offset " << number(w.offset) << '\n';
  for (const std::string &kv : w.creation) s << "creation " << kv << '\n';
  return s.str();
}

// ---------------------------------------------------------------- outputs --

// Every output is checked before the first block is computed: a name, not
// a folder, in a folder that exists, not an existing file unless
// --overwrite, never one of the files read for the inputs (by device and
// inode, so that links and the files behind a VRT count), and a format,
// creation options and data type that can be written.
void check_outputs(const std::vector<std::string> &outputs, const RunOptions &o, const Stack &stack,
                   const Operation &op, const std::vector<FileIdentity> &inputs) {
  if (o.output.empty()) throw UserError("-o: no output name given");
  const auto parts = op.outputs();
  for (std::size_t part = 0; part < outputs.size(); ++part) {
    const std::string &out = outputs[part];
    struct stat st {};
    const bool exists = ::stat(out.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      throw UserError(out + ": is a folder; name the output file to write in it");
    }
    if (const auto id = identify(out)) {
      for (const FileIdentity &in : inputs) {
        if (id->same_file(in)) {
          throw UserError(out + ": is an input" +
                          (in.path != fs::absolute(out).lexically_normal().string()
                               ? " (the file " + in.path + " is read for it)"
                               : std::string()) +
                          "; choose another output name");
        }
      }
    }
    if (exists && !o.overwrite) throw UserError(out + ": exists; use --overwrite to replace it");
    const fs::path parent = fs::path(out).parent_path();
    std::error_code ec;
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
      throw UserError(out + ": the folder " + parent.string() + " does not exist");
    }
    if (::access(parent.empty() ? "." : parent.c_str(), W_OK) != 0) {
      throw UserError(out + ": cannot write in the folder " +
                      (parent.empty() ? std::string(".") : parent.string()) + ": " +
                      std::strerror(errno));
    }
    stack.check_output(out, stack.periods(), parts[part].kind, o.write);
  }
}

// How each output's values are stored (raster outputs only).
std::vector<std::optional<OutputEncoding>> encodings(const Operation &op, const RunOptions &o,
                                                     const Stack &stack) {
  std::vector<std::optional<OutputEncoding>> all;
  for (const OutputPart &part : op.outputs()) {
    if (stack.is_csv()) {
      all.emplace_back();
      continue;
    }
    EncodingRequest r;
    r.type = !o.write.data_type.empty() ? o.write.data_type
                                        : (part.kind == ValueKind::integer ? "Int16" : "Float64");
    r.nodata = o.write.nodata;
    r.scale = o.write.scale;
    r.offset = o.write.offset;
    r.gap_marker_is_missing = op.gap_marker_is_missing();
    all.emplace_back(OutputEncoding(r));
  }
  return all;
}

// The journal holds the blocks' raw doubles, or the compressed output,
// about as large at most; their size is known before the run: a run they
// would not fit fails before computing.
void check_free_space(const std::string &journal, std::uint64_t needed) {
  const std::string folder = fs::path(journal).parent_path().string();
  const auto free = free_bytes(folder);
  if (free && *free < needed) {
    throw UserError(journal + ": the run needs " + format_bytes(needed) +
                    " for its journal of finished blocks, but the disk holding " +
                    (folder.empty() ? std::string(".") : folder) + " has " + format_bytes(*free) +
                    " free");
  }
}

}  // namespace

std::vector<std::string> output_paths(const std::string &output, const Operation &op) {
  const std::vector<OutputPart> parts = op.outputs();
  if (parts.size() == 1) return {output};
  const fs::path p(output);
  std::vector<std::string> paths;
  for (const OutputPart &part : parts) {
    fs::path q = p.parent_path() / (p.stem().string() + "_" + part.suffix + p.extension().string());
    paths.push_back(q.string());
  }
  return paths;
}

std::vector<int> parse_dates(const std::string &text_or_file) {
  std::string text = text_or_file;
  const bool is_file = text_or_file.find_first_not_of("0123456789, ") != std::string::npos;
  if (is_file && !read_file(text_or_file, text)) {
    throw UserError(text_or_file + ": cannot read the dates file");
  }
  std::vector<int> dates;
  std::string token;
  std::size_t line = 1;
  const auto flush = [&] {
    const auto begin = token.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
      token.clear();
      return;
    }
    const auto end = token.find_last_not_of(" \t\r");
    const std::string t = token.substr(begin, end - begin + 1);
    char *stop = nullptr;
    const long v = std::strtol(t.c_str(), &stop, 10);
    if (*stop != '\0' || v < 0 || v > 991231) {
      throw UserError(
          (is_file ? text_or_file + ": line " + std::to_string(line) + ": " : "--dates: ") + "'" +
          t + "' is not a YYMMDD date");
    }
    dates.push_back(static_cast<int>(v));
    token.clear();
  };
  for (const char c : text) {
    if (c == ',' || c == '\n') {
      flush();
      if (c == '\n') ++line;
    } else {
      token.push_back(c);
    }
  }
  flush();
  if (dates.empty()) throw UserError("--dates: no dates given");
  return dates;
}

RunStats run(const Operation &op, const RunOptions &o) {
  const auto start = std::chrono::steady_clock::now();
  // Series operations get stored values with NaN where missing, and scale,
  // mask, filter and fit them in one call of the batch layer.
  ReadOptions read = o.read;
  read.raw = true;
  const std::unique_ptr<Stack> stack = open_stack(o.inputs, read);
  const int n = stack->periods();

  std::unique_ptr<Stack> quality;
  if (op.codes() && (!o.quality.empty() || o.mask.any())) {
    throw UserError("--quality and --mask apply to index values, not to " + op.describe());
  }
  if (!o.quality.empty()) {
    if (!o.mask.any()) throw UserError("--quality needs --mask cloud, water or cloud,water");
    ReadOptions qread = o.read;
    qread.raw = true;
    qread.scale.reset();
    qread.offset.reset();
    quality = open_stack({o.quality}, qread);
    if (quality->rows() != stack->rows() || quality->cols() != stack->cols()) {
      throw UserError(o.quality + ": " + std::to_string(quality->cols()) + " x " +
                      std::to_string(quality->rows()) + " but " + stack->name() + " is " +
                      std::to_string(stack->cols()) + " x " + std::to_string(stack->rows()) +
                      ": the quality and the values differ in size");
    }
    if (quality->periods() != n) {
      throw UserError(o.quality + ": " + std::to_string(quality->periods()) + " periods but " +
                      stack->name() + " has " + std::to_string(n));
    }
  } else if (o.mask.any()) {
    throw UserError("--mask needs --quality FILE");
  }
  if (!o.dates.empty() && o.dates.size() != static_cast<std::size_t>(n)) {
    throw UserError(stack->name() + ": " + std::to_string(n) +
                    (stack->is_csv() ? " values a row" : " bands") + " but " +
                    std::to_string(o.dates.size()) + " dates: the bands do not match the dates");
  }
  op.check(n);
  if (o.threads < 0) throw UserError("--threads must be 0 (every core) or more");

  // Every output checked before anything is computed.
  const std::vector<FileIdentity> inputs = input_identities(*stack, quality.get());
  const std::vector<std::string> outputs = output_paths(o.output, op);
  check_outputs(outputs, o, *stack, op, inputs);
  const auto encoding = encodings(op, o, *stack);

  // One scale for the whole stack goes to the batch layer with the stored
  // values; periods of different scales are scaled here first.
  const auto scales = stack->scales();
  const bool uniform =
      std::all_of(scales.begin(), scales.end(), [&](const auto &s) { return s == scales.front(); });

  // Blocks of rows sized to the memory budget: the block being computed and
  // the one being read, with their quality words, and the outputs of the
  // block being computed and of the one being written.
  const auto parts = op.outputs();
  const std::int64_t row_values = stack->cols() * n;
  const int bands = op.output_bands(n);
  const std::int64_t out_row_values = stack->cols() * bands;
  const std::int64_t buffers = 2 + 2 * static_cast<std::int64_t>(parts.size()) + (quality ? 2 : 0);
  std::int64_t block_rows = o.block_rows;
  if (block_rows <= 0) {
    block_rows = std::max<std::int64_t>(
        1, o.memory_budget / (std::max(row_values, out_row_values) * 8 * buffers));
    const std::int64_t natural = stack->natural_block_rows();
    if (block_rows > natural) block_rows -= block_rows % natural;
  }
  block_rows = std::min(block_rows, stack->rows());
  std::vector<RowRange> blocks;
  for (std::int64_t r = 0; r < stack->rows(); r += block_rows) {
    blocks.push_back({r, std::min(block_rows, stack->rows() - r)});
  }
  const auto payload_bytes = [&](std::size_t k) {
    return static_cast<std::uint64_t>(blocks[k].count * out_row_values) * 8 * parts.size();
  };

  // The blocks still to store must fit beside the journal: checked before
  // it is made for a new run, and once the finished blocks are known for a
  // resumed one.
  std::vector<bool> done(blocks.size(), false);
  const auto space_needed = [&] {
    std::uint64_t all = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) all += done[k] ? 0 : payload_bytes(k) + 64;
    return all;
  };
  const std::string journal_path = Journal::path_for(o.output);
  if (!o.resume) check_free_space(journal_path, space_needed());
  // Until here a signal ends the run at once: nothing has been written.
  const SignalGuard signals;
  Journal journal(o.output, inputs, o.resume,
                  describe_run(op, o, *stack, block_rows, parts.size()));
  RunStats stats;
  stats.pixels = stack->pixels();
  stats.blocks_total = static_cast<std::int64_t>(blocks.size());
  std::int64_t finished = 0;  // blocks in the journal, this run's and earlier ones
  std::vector<Clipped> clipped(parts.size());
  const auto kept = [&] {
    std::error_code ec;
    std::string existing;
    for (const std::string &out : outputs) {
      if (fs::exists(out, ec)) existing += (existing.empty() ? "" : ", ") + out;
    }
    return (existing.empty() ? std::string("no output was written")
                             : existing + (outputs.size() > 1 ? " are" : " is") + " unchanged") +
           "; " + std::to_string(finished) + " of " + std::to_string(blocks.size()) +
           " blocks are done and kept in " + journal.path() +
           ": the same command with --resume continues the run";
  };

  try {
    // The outputs are written inside the journal while the blocks are
    // computed, and renamed into place once complete. A resumed run writes
    // them anew; the files the interrupted one left are kept aside for the
    // strips they hold.
    std::vector<std::string> tmp_paths;
    std::vector<std::string> earlier_paths;
    std::vector<std::unique_ptr<OutputWriter>> writers;
    for (std::size_t part = 0; part < parts.size(); ++part) {
      tmp_paths.push_back(journal.file("output-" + std::to_string(part) +
                                       fs::path(outputs[part]).extension().string()));
      earlier_paths.push_back(tmp_paths.back() + ".earlier");
      // A file set aside already means a run stopped while taking strips
      // over from it: it still holds them all.
      std::error_code ec;
      if (o.resume && fs::exists(earlier_paths.back(), ec)) {
        fs::remove(tmp_paths.back(), ec);
      } else if (o.resume && fs::exists(tmp_paths.back(), ec)) {
        fs::rename(tmp_paths.back(), earlier_paths.back());
      }
      WriteOptions w = o.write;
      w.csv_rows = op.csv_rows();
      w.threads = o.threads;
      w.block_rows = block_rows;
      if (encoding[part]) {
        w.nodata = encoding[part]->nodata();
        w.scale.reset();
        w.offset.reset();
        if (encoding[part]->scaled()) {
          w.scale = encoding[part]->scale();
          w.offset = encoding[part]->offset();
        }
      }
      writers.push_back(stack->create_output(tmp_paths.back(), bands, parts[part].kind, w));
    }
    // An output that is its own record (compressed strips, each block in
    // whole strips) leaves the journal a few bytes a block; the others, and
    // operations with several outputs (whose blocks must be taken over from
    // all of them or none), leave it the block's values.
    const bool own_record = writers.size() == 1 && writers.front()->keeps_record();
    const auto record_bytes = [&](std::size_t k) {
      if (!own_record) return payload_bytes(k);
      std::uint64_t all = 0;
      for (const auto &w : writers) all += w->record_size(blocks[k]);
      return all;
    };
    for (std::size_t k = 0; k < blocks.size(); ++k) done[k] = journal.recorded(k, record_bytes(k));
    if (o.resume) check_free_space(journal_path, space_needed());
    // Their recorded blocks are taken over from the earlier files, in order,
    // as far as those hold them as recorded; the rest are computed again.
    bool taking = own_record;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      if (taking && done[k]) {
        const std::optional<std::string> record = journal.load(k, record_bytes(k));
        taking = record.has_value();
        std::size_t at = 0;
        for (std::size_t part = 0; part < parts.size() && taking; ++part) {
          const std::size_t size = writers[part]->record_size(blocks[k]);
          taking = writers[part]->take_over(earlier_paths[part], blocks[k],
                                            std::string_view(*record).substr(at, size));
          at += size;
        }
        if (taking) ++finished;
      } else {
        taking = false;
      }
      if (own_record && !taking) done[k] = false;
    }
    if (own_record) {
      for (auto &w : writers) {
        (void)w->take_record();  // in the journal already
        w->flush();
      }
    }
    for (const std::string &p : earlier_paths) (void)::unlink(p.c_str());
    const auto already = static_cast<std::int64_t>(std::count(done.begin(), done.end(), true));

    Progress progress(o.quiet, static_cast<std::int64_t>(blocks.size()), already);
    const std::int64_t crash_after = test_hook("ARDOLIN_TEST_CRASH_AFTER_BLOCKS");
    const std::int64_t signal_after = test_hook("ARDOLIN_TEST_SIGNAL_AFTER_BLOCKS");
    const char *signal_name = std::getenv("ARDOLIN_TEST_SIGNAL");
    const int test_signal =
        signal_name != nullptr && std::strcmp(signal_name, "TERM") == 0 ? SIGTERM : SIGINT;

    // Three stages overlap: the next block is read while this one is
    // computed on every core, and the previous one is stored and written
    // meanwhile. Reads and writes through GDAL take turns (GDAL shares one
    // block cache among its files, and a read must not write out parts of
    // an output at a moment that depends on timing); all overlap with the
    // computation. Two buffers of each kind take turns, reused block after
    // block.
    using Outputs = std::vector<std::vector<double>>;
    struct Input {
      std::vector<double> values;
      std::vector<double> words;
    };
    std::mutex io;
    const bool writes_use_gdal =
        std::any_of(writers.begin(), writers.end(), [](const auto &w) { return w->uses_gdal(); });
    Input inputs_in_turn[2];
    Outputs outputs_in_turn[2];
    std::size_t reads = 0;
    const auto read_block = [&](std::size_t k, Input &in) {
      const auto values = static_cast<std::size_t>(blocks[k].count * row_values);
      size_block_buffer(in.values, values);
      if (quality) size_block_buffer(in.words, values);
      const std::lock_guard<std::mutex> lock(io);
      stack->read(blocks[k], in.values);
      if (quality) quality->read(blocks[k], in.words);
    };
    const auto next_to_compute = [&](std::size_t from) {
      while (from < blocks.size() && done[from]) ++from;
      return from;
    };
    // A block is finished once the journal holds it durably.
    const auto stored = [&](std::size_t k, bool computed) {
      ++finished;
      if (computed) {
        ++stats.blocks_done;
        if (!done[k]) progress.step();  // a block computed again was counted as done
        if (crash_after >= 0 && stats.blocks_done >= crash_after) std::_Exit(75);
        if (signal_after >= 0 && stats.blocks_done == signal_after) std::raise(test_signal);
      }
    };
    std::future<void> recording;  // of the last block written
    const auto store_and_write = [&](std::size_t k, Outputs &outs, bool computed) {
      if (computed && !own_record) {
        std::vector<std::string_view> pieces;
        for (const auto &out : outs) {
          pieces.emplace_back(reinterpret_cast<const char *>(out.data()),
                              out.size() * sizeof(double));
        }
        journal.store(k, pieces);
      }
      for (std::size_t part = 0; part < parts.size(); ++part) {
        if (!encoding[part]) continue;
        const Clipped c = encoding[part]->encode(outs[part]);
        if (c.count > 0 && clipped[part].count == 0) {
          clipped[part].first = blocks[k].first + c.first / out_row_values;
        }
        clipped[part].count += c.count;
      }
      {
        std::unique_lock<std::mutex> lock(io, std::defer_lock);
        if (writes_use_gdal) lock.lock();
        for (std::size_t part = 0; part < parts.size(); ++part)
          writers[part]->write(blocks[k], outs[part]);
      }
      if (!own_record) {
        stored(k, computed);
        return;
      }
      // The block's record goes to the journal once its strips are on the
      // disk; the next block is compressed and written meanwhile.
      std::string record;
      for (auto &w : writers) record += w->take_record();
      if (recording.valid()) recording.get();
      recording = std::async(std::launch::async, [&, k, computed, record = std::move(record)] {
        for (auto &w : writers) w->flush();
        journal.store(k, {record});
        stored(k, computed);
      });
    };

    const auto compute = [&](std::size_t k, Input &in, Outputs &outs) {
      if (!uniform) {
        for (std::size_t i = 0; i < in.values.size(); ++i) {
          const auto &[scale, offset] = scales[i % static_cast<std::size_t>(n)];
          in.values[i] = in.values[i] * scale + offset;
        }
      }
      Block b;
      b.pixels = blocks[k].count * stack->cols();
      b.n = n;
      b.values = &in.values;
      b.quality = quality ? &in.words : nullptr;
      b.mask = o.mask.bits();
      b.scale = uniform ? scales.front().first : 1.0;
      b.offset = uniform ? scales.front().second : 0.0;
      b.threads = o.threads;
      // The buffers hold an earlier block's values: every value is set by
      // the operation, or else cleared first.
      for (auto &out : outs) {
        size_block_buffer(out, static_cast<std::size_t>(b.pixels * bands));
        if (!op.sets_every_value()) std::fill(out.begin(), out.end(), 0.0);
      }
      op.run(b, outs);
    };

    std::future<void> reading;
    std::size_t reading_block = blocks.size();
    Input *reading_into = nullptr;
    std::future<void> writing;
    const auto start_reading = [&](std::size_t k) {
      reading_block = k;
      if (k >= blocks.size()) return;
      reading_into = &inputs_in_turn[reads++ % 2];
      reading = std::async(std::launch::async, read_block, k, std::ref(*reading_into));
    };
    // The buffers of whole blocks are made side by side while the first
    // block is read into its own.
    std::future<void> sizing;
    {
      const auto in_values = static_cast<std::size_t>(block_rows * row_values);
      const auto out_values = static_cast<std::size_t>(block_rows * out_row_values);
      std::vector<std::pair<std::vector<double> *, std::size_t>> all;
      for (std::size_t t = 0; t < std::min<std::size_t>(2, blocks.size()); ++t) {
        if (t > 0) {
          all.emplace_back(&inputs_in_turn[t].values, in_values);
          if (quality) all.emplace_back(&inputs_in_turn[t].words, in_values);
        }
        outputs_in_turn[t].resize(parts.size());
        for (auto &out : outputs_in_turn[t]) all.emplace_back(&out, out_values);
      }
      sizing = std::async(std::launch::async, [all = std::move(all)] { size_block_buffers(all); });
    }
    start_reading(next_to_compute(0));
    sizing.get();
    std::size_t turn = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      if (own_record && done[k]) continue;  // taken over
      Outputs &outs = outputs_in_turn[turn++ % 2];
      outs.resize(parts.size());
      bool computed = !done[k];
      if (!computed) {
        // A block is used again only when its file matches the index.
        std::optional<std::string> payload = journal.load(k, payload_bytes(k));
        if (payload) {
          const std::size_t values = static_cast<std::size_t>(blocks[k].count * out_row_values);
          for (std::size_t part = 0; part < parts.size(); ++part) {
            outs[part].resize(values);
            std::memcpy(outs[part].data(), payload->data() + part * values * sizeof(double),
                        values * sizeof(double));
          }
        } else {
          computed = true;
        }
      }
      if (computed) {
        if (reading_block == k) {
          Input *in = reading_into;
          reading.get();
          start_reading(next_to_compute(k + 1));
          compute(k, *in, outs);
        } else {
          // A recorded block whose file did not match: read apart from the
          // buffers taking turns.
          Input in;
          read_block(k, in);
          compute(k, in, outs);
        }
      }
      if (writing.valid()) writing.get();
      writing = std::async(std::launch::async, [&store_and_write, k, &outs, computed] {
        store_and_write(k, outs, computed);
      });
      // A signal ends the run once the block in hand is stored.
      if (const int sig = SignalGuard::caught(); sig != 0 && k + 1 < blocks.size()) {
        writing.get();
        if (recording.valid()) recording.get();
        if (reading.valid()) reading.wait();
        throw Interrupted(
            std::string(sig == SIGINT ? "interrupted (SIGINT)" : "stopped (SIGTERM)") + ": " +
                kept(),
            sig);
      }
    }
    if (writing.valid()) writing.get();
    if (recording.valid()) recording.get();
    if (reading.valid()) reading.wait();
    progress.finish();

    for (std::size_t part = 0; part < parts.size(); ++part) writers[part]->finish();
    writers.clear();
    for (std::size_t part = 0; part < parts.size(); ++part)
      rename_durably(tmp_paths[part], outputs[part]);
  } catch (const Interrupted &) {
    throw;
  } catch (const std::bad_alloc &) {
    if (finished == 0 && journal.finished_count() == 0) journal.remove();
    throw UserError(
        stack->name() + ": not enough memory for blocks of " + std::to_string(block_rows) +
        " rows (" + format_bytes(static_cast<std::uint64_t>(block_rows * row_values) * 8) +
        " each, " + std::to_string(buffers) + " at a time); a smaller --block-rows needs less");
  } catch (const std::exception &e) {
    if (finished == 0 && journal.finished_count() == 0) {
      journal.remove();
      throw UserError(e.what());
    }
    throw UserError(std::string(e.what()) + "; " + kept());
  }
  journal.remove();

  for (std::size_t part = 0; part < parts.size(); ++part) {
    if (clipped[part].count == 0) continue;
    stats.warnings.push_back(outputs[part] + ": " + std::to_string(clipped[part].count) +
                             " values outside " + encoding[part]->describe_range() +
                             " were stored as the nearest value it holds (the first in row " +
                             std::to_string(clipped[part].first) + ")");
  }
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return stats;
}

}  // namespace ardolin::cli
