#include "run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>

#include "files.hpp"
#include "progress.hpp"

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

std::string block_file(const std::string &journal, std::size_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "block-%08zu.bin", k);
  return journal + "/" + name;
}

bool same_file(const std::string &a, const std::string &b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

std::string describe_run(const Operation &op, const RunOptions &o, const Stack &stack,
                         std::int64_t block_rows, std::size_t outputs) {
  std::ostringstream s;
  s << "ardolin journal 1\n" << op.describe() << '\n';
  for (const std::string &in : o.inputs) s << "input " << fs::absolute(in).string() << '\n';
  if (!o.quality.empty()) s << "quality " << fs::absolute(o.quality).string() << '\n';
  s << "mask cloud=" << o.mask.cloud << " water=" << o.mask.water << '\n';
  char buf[80];
  std::snprintf(buf, sizeof buf, "scale %.17g offset %.17g\n", o.read.scale.value_or(std::nan("")),
                o.read.offset.value_or(std::nan("")));
  s << buf << "shape " << stack.rows() << ' ' << stack.cols() << ' ' << stack.periods() << '\n'
    << "block rows " << block_rows << " outputs " << outputs << '\n';
  return s.str();
}

// Reads output k's share of a block file.
void load_block(const std::string &path, std::size_t part, std::size_t values_per_part,
                std::vector<double> &values) {
  values.resize(values_per_part);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(path + ": cannot open a finished block");
  const std::size_t bytes = values_per_part * sizeof(double);
  auto *dst = reinterpret_cast<char *>(values.data());
  std::size_t done = 0;
  const auto offset = static_cast<off_t>(part * bytes);
  while (done < bytes) {
    const ssize_t r = ::pread(fd, dst + done, bytes - done, offset + static_cast<off_t>(done));
    if (r <= 0) {
      ::close(fd);
      throw std::runtime_error(path + ": a finished block is shorter than it should be");
    }
    done += static_cast<std::size_t>(r);
  }
  ::close(fd);
}

// A crash can be simulated in tests: the process ends abruptly once this many
// blocks have been stored, as a power cut would end it.
std::int64_t crash_after_blocks() {
  const char *v = std::getenv("ARDOLIN_TEST_CRASH_AFTER_BLOCKS");
  return v != nullptr ? std::atoll(v) : -1;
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
      throw UserError((is_file ? text_or_file + ": line " + std::to_string(line) + ": " : "--dates: ") +
                      "'" + t + "' is not a YYMMDD date");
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
  ReadOptions read = o.read;
  read.raw = op.raw_input();
  const std::unique_ptr<Stack> stack = open_stack(o.inputs, read);
  const int n = stack->periods();

  std::unique_ptr<Stack> quality;
  if (!o.quality.empty()) {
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
      throw UserError(o.quality + ": " + std::to_string(quality->periods()) +
                      " periods but " + stack->name() + " has " + std::to_string(n));
    }
  } else if (o.mask.any()) {
    throw UserError("--mask needs --quality FILE");
  }
  if (!o.dates.empty() && o.dates.size() != static_cast<std::size_t>(n)) {
    throw UserError(stack->name() + ": " + std::to_string(n) + (stack->is_csv() ? " values a row" : " bands") +
                    " but " + std::to_string(o.dates.size()) + " dates: the bands do not match the dates");
  }
  op.check(n);
  if (o.threads < 0) throw UserError("--threads must be 0 (every core) or more");

  // Outputs: never an input, never an existing file unless asked.
  const std::vector<std::string> outputs = output_paths(o.output, op);
  for (const std::string &out : outputs) {
    for (const std::string &in : o.inputs) {
      if (same_file(in, out)) throw UserError(out + ": is an input; choose another output name");
    }
    if (!o.quality.empty() && same_file(o.quality, out)) {
      throw UserError(out + ": is the quality input; choose another output name");
    }
    std::error_code ec;
    if (fs::exists(out, ec) && !o.overwrite) {
      throw UserError(out + ": exists; use --overwrite to replace it");
    }
    const fs::path parent = fs::path(out).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
      throw UserError(out + ": the folder " + parent.string() + " does not exist");
    }
  }

  // Blocks of rows sized to the memory budget: the block being computed and
  // the one being read, with their quality words, and the outputs of the
  // block being computed and of the one being written.
  const auto parts = op.outputs();
  const std::int64_t row_values = stack->cols() * n;
  const std::int64_t buffers = 2 + 2 * static_cast<std::int64_t>(parts.size()) + (quality ? 2 : 0);
  std::int64_t block_rows = o.block_rows;
  if (block_rows <= 0) {
    block_rows = std::max<std::int64_t>(1, o.memory_budget / (row_values * 8 * buffers));
    const std::int64_t natural = stack->natural_block_rows();
    if (block_rows > natural) block_rows -= block_rows % natural;
  }
  block_rows = std::min(block_rows, stack->rows());
  std::vector<RowRange> blocks;
  for (std::int64_t r = 0; r < stack->rows(); r += block_rows) {
    blocks.push_back({r, std::min(block_rows, stack->rows() - r)});
  }

  // The journal: a folder beside the output holding the run's description
  // and one file per finished block, each written in full and flushed before
  // it is renamed to its final name.
  const std::string journal = outputs.front() + ".partial";
  const std::string description = describe_run(op, o, *stack, block_rows, parts.size());
  const std::string description_file = journal + "/run.txt";
  std::error_code ec;
  if (fs::exists(journal, ec)) {
    std::string previous;
    const bool readable = read_file(description_file, previous);
    if (o.resume && readable && previous != description) {
      throw UserError(journal + ": the unfinished run there had other inputs or parameters; "
                      "run without --resume to start again");
    }
    if (!o.resume || !readable) fs::remove_all(journal, ec);
  }
  if (!fs::exists(journal, ec)) {
    if (!fs::create_directory(journal, ec)) {
      throw UserError(journal + ": cannot create the work folder: " + ec.message());
    }
    write_file_durably(description_file, description);
    sync_folder(fs::path(journal).parent_path().string());
  }

  std::vector<bool> done(blocks.size(), false);
  std::int64_t already = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const auto expected = static_cast<std::uintmax_t>(blocks[k].count * row_values) * 8 * parts.size();
    if (fs::exists(block_file(journal, k), ec) && fs::file_size(block_file(journal, k), ec) == expected) {
      done[k] = true;
      ++already;
    }
  }

  RunStats stats;
  stats.pixels = stack->pixels();
  stats.blocks_total = static_cast<std::int64_t>(blocks.size());
  Progress progress(o.quiet, static_cast<std::int64_t>(blocks.size()), already);
  const std::int64_t crash_after = crash_after_blocks();

  // The outputs are written beside their final names while the blocks are
  // computed, and renamed into place once complete.
  std::vector<std::string> tmp_paths;
  std::vector<std::unique_ptr<OutputWriter>> writers;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    tmp_paths.push_back(journal + "/output-" + std::to_string(part) +
                        fs::path(outputs[part]).extension().string());
    WriteOptions write = o.write;
    write.threads = o.threads;
    writers.push_back(stack->create_output(tmp_paths.back(), n, parts[part].kind, write));
  }

  // Three stages overlap: the next block is read while this one is computed
  // on every core, and the previous one is stored and written meanwhile.
  // Reads and writes take turns (GDAL shares one block cache among its
  // files, and a read must not write out parts of an output at a moment
  // that depends on timing); both overlap with the computation.
  using Outputs = std::vector<std::vector<double>>;
  std::mutex io;
  const auto read_block = [&](std::size_t k) {
    std::vector<double> in;
    std::vector<double> words;
    {
      const std::lock_guard<std::mutex> lock(io);
      stack->read(blocks[k], in);
      if (quality) quality->read(blocks[k], words);
    }
    if (quality) apply_mask(o.mask, words, in);
    return in;
  };
  const auto next_to_compute = [&](std::size_t from) {
    while (from < blocks.size() && done[from]) ++from;
    return from;
  };
  const auto store_and_write = [&](std::size_t k, const Outputs &outs, bool computed) {
    if (computed) {
      std::vector<std::string_view> pieces;
      for (const auto &out : outs) {
        pieces.emplace_back(reinterpret_cast<const char *>(out.data()), out.size() * sizeof(double));
      }
      const std::string final_name = block_file(journal, k);
      write_file_durably(final_name + ".tmp", pieces);
      rename_durably(final_name + ".tmp", final_name);
    }
    {
      const std::lock_guard<std::mutex> lock(io);
      for (std::size_t part = 0; part < parts.size(); ++part) writers[part]->write(blocks[k], outs[part]);
    }
    if (computed) {
      ++stats.blocks_done;
      progress.step();
      if (crash_after >= 0 && stats.blocks_done >= crash_after) std::_Exit(75);
    }
  };

  std::future<std::vector<double>> reading;
  std::size_t reading_block = blocks.size();
  std::future<void> writing;
  const auto start_reading = [&](std::size_t k) {
    reading_block = k;
    if (k < blocks.size()) reading = std::async(std::launch::async, read_block, k);
  };
  start_reading(next_to_compute(0));
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    auto outs = std::make_shared<Outputs>(parts.size());
    const bool computed = !done[k];
    if (computed) {
      std::vector<double> in = reading_block == k ? reading.get() : read_block(k);
      start_reading(next_to_compute(k + 1));
      const std::int64_t pixels = blocks[k].count * stack->cols();
      for (auto &out : *outs) out.assign(in.size(), 0.0);
      op.run(pixels, n, in, *outs, o.threads);
    } else {
      for (std::size_t part = 0; part < parts.size(); ++part) {
        load_block(block_file(journal, k), part,
                   static_cast<std::size_t>(blocks[k].count * row_values), (*outs)[part]);
      }
    }
    if (writing.valid()) writing.get();
    writing = std::async(std::launch::async,
                         [&store_and_write, k, outs, computed] { store_and_write(k, *outs, computed); });
  }
  if (writing.valid()) writing.get();
  progress.finish();

  for (std::size_t part = 0; part < parts.size(); ++part) {
    writers[part]->finish();
    rename_durably(tmp_paths[part], outputs[part]);
  }
  writers.clear();
  fs::remove_all(journal, ec);

  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return stats;
}

}  // namespace ardolin::cli
