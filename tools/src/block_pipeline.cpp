#include "block_pipeline.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "block_buffer.hpp"
#include "signal_guard.hpp"
#include "threads.hpp"

namespace ardolin::cli {

BlockPipeline::BlockPipeline(const PipelineParts &parts)
    : p_(parts),
      progress_(parts.options.quiet, static_cast<std::int64_t>(parts.plan.blocks.size()),
                parts.state.already_done()),
      scales_(parts.stack.scales()),
      uniform_(std::all_of(scales_.begin(), scales_.end(),
                           [&](const auto &s) { return s == scales_.front(); })),
      writes_use_gdal_(std::any_of(parts.writers.begin(), parts.writers.end(),
                                   [](const auto &w) { return w->uses_gdal(); })),
      clipped_(parts.writers.size()),
      reading_block_(parts.plan.blocks.size()) {}

int BlockPipeline::run() {
  const std::vector<RowRange> &blocks = p_.plan.blocks;
  std::future<void> sizing = size_buffers();
  start_reading(next_to_compute(0));
  sizing.get();
  std::size_t turn = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (p_.state.own_record && p_.state.done[k]) continue;  // taken over
    Outputs &outs = outputs_[turn++ % 2];
    outs.resize(p_.plan.outputs);
    const bool computed = !p_.state.done[k] || !load_stored(k, outs);
    if (computed) compute_block(k, outs);
    start_writing(k, outs, computed);
    // A signal ends the run once the block in hand is stored.
    if (const int sig = SignalGuard::caught(); sig != 0 && k + 1 < blocks.size()) {
      finish_stages();
      return sig;
    }
  }
  finish_stages();
  progress_.finish();
  return 0;
}

// The buffers of whole blocks are made side by side while the first block
// is read into its own.
std::future<void> BlockPipeline::size_buffers() {
  const BlockPlan &plan = p_.plan;
  const auto in_values = static_cast<std::size_t>(plan.block_rows * plan.row_values);
  const auto out_values = static_cast<std::size_t>(plan.block_rows * plan.out_row_values);
  std::vector<std::pair<std::vector<double> *, std::size_t>> all;
  for (std::size_t t = 0; t < std::min<std::size_t>(2, plan.blocks.size()); ++t) {
    if (t > 0) {
      all.emplace_back(&inputs_[t].values, in_values);
      if (p_.quality != nullptr) all.emplace_back(&inputs_[t].words, in_values);
    }
    outputs_[t].resize(plan.outputs);
    for (auto &out : outputs_[t]) all.emplace_back(&out, out_values);
  }
  return start_thread([all = std::move(all)] { size_block_buffers(all); });
}

std::size_t BlockPipeline::next_to_compute(std::size_t from) const {
  while (from < p_.plan.blocks.size() && p_.state.done[from]) ++from;
  return from;
}

void BlockPipeline::start_reading(std::size_t k) {
  reading_block_ = k;
  if (k >= p_.plan.blocks.size()) return;
  Input *into = &inputs_[reads_++ % 2];
  reading_into_ = into;
  reading_ = start_thread([this, k, into] { read_block(k, *into); });
}

void BlockPipeline::read_block(std::size_t k, Input &in) {
  const RowRange block = p_.plan.blocks[k];
  const auto values = static_cast<std::size_t>(block.count * p_.plan.row_values);
  size_block_buffer(in.values, values);
  if (p_.quality != nullptr) size_block_buffer(in.words, values);
  const std::lock_guard<std::mutex> lock(io_);
  if (p_.options.hooks.before_read) p_.options.hooks.before_read(k);
  p_.stack.read(block, in.values);
  if (p_.quality != nullptr) p_.quality->read(block, in.words);
  // A block read from an input rewritten meanwhile is never computed; the
  // run ends here rather than at the end (a stat of each file).
  check_unchanged(p_.inputs);
}

// A block is used again only when its file matches the index.
bool BlockPipeline::load_stored(std::size_t k, Outputs &outs) {
  const std::optional<std::string> payload = p_.journal.load(k, p_.plan.payload_bytes(k));
  if (!payload) return false;
  const auto values = static_cast<std::size_t>(p_.plan.blocks[k].count * p_.plan.out_row_values);
  for (std::size_t part = 0; part < p_.plan.outputs; ++part) {
    outs[part].resize(values);
    std::memcpy(outs[part].data(), payload->data() + part * values * sizeof(double),
                values * sizeof(double));
  }
  return true;
}

void BlockPipeline::compute_block(std::size_t k, Outputs &outs) {
  if (reading_block_ == k) {
    Input *in = reading_into_;
    reading_.get();
    start_reading(next_to_compute(k + 1));
    compute(k, *in, outs);
    return;
  }
  // A recorded block whose file did not match: read apart from the buffers
  // taking turns.
  Input in;
  read_block(k, in);
  compute(k, in, outs);
}

void BlockPipeline::compute(std::size_t k, Input &in, Outputs &outs) {
  const auto n = static_cast<std::size_t>(p_.stack.periods());
  if (!uniform_) {
    for (std::size_t i = 0; i < in.values.size(); ++i) {
      const auto &[scale, offset] = scales_[i % n];
      in.values[i] = in.values[i] * scale + offset;
    }
  }
  Block b;
  b.pixels = p_.plan.blocks[k].count * p_.stack.cols();
  b.n = p_.stack.periods();
  b.values = &in.values;
  b.quality = p_.quality != nullptr ? &in.words : nullptr;
  b.mask = p_.options.mask.bits();
  b.scale = uniform_ ? scales_.front().first : 1.0;
  b.offset = uniform_ ? scales_.front().second : 0.0;
  b.threads = p_.options.threads;
  // The buffers hold an earlier block's values: every value is set by the
  // operation, or else cleared first.
  for (auto &out : outs) {
    size_block_buffer(out, static_cast<std::size_t>(b.pixels * p_.plan.bands));
    if (!p_.op.sets_every_value()) std::fill(out.begin(), out.end(), 0.0);
  }
  p_.op.run(b, outs);
}

void BlockPipeline::start_writing(std::size_t k, Outputs &outs, bool computed) {
  if (writing_.valid()) writing_.get();
  writing_ = start_thread([this, k, &outs, computed] { store_and_write(k, outs, computed); });
}

void BlockPipeline::store_and_write(std::size_t k, Outputs &outs, bool computed) {
  if (computed && !p_.state.own_record) {
    std::vector<std::string_view> pieces;
    for (const auto &out : outs) {
      pieces.emplace_back(reinterpret_cast<const char *>(out.data()), out.size() * sizeof(double));
    }
    p_.journal.store(k, pieces);
  }
  encode(k, outs);
  {
    std::unique_lock<std::mutex> lock(io_, std::defer_lock);
    if (writes_use_gdal_) lock.lock();
    for (std::size_t part = 0; part < p_.writers.size(); ++part) {
      p_.writers[part]->write(p_.plan.blocks[k], outs[part]);
    }
  }
  if (p_.state.own_record) {
    record(k, computed);
  } else {
    stored(k, computed);
  }
}

void BlockPipeline::encode(std::size_t k, Outputs &outs) {
  for (std::size_t part = 0; part < p_.encodings.size(); ++part) {
    if (!p_.encodings[part]) continue;
    const Clipped c = p_.encodings[part]->encode(outs[part]);
    if (c.count > 0 && clipped_[part].count == 0) {
      clipped_[part].first = p_.plan.blocks[k].first + c.first / p_.plan.out_row_values;
    }
    clipped_[part].count += c.count;
  }
}

// The block's record goes to the journal once its strips are on the disk;
// the next block is compressed and written meanwhile.
void BlockPipeline::record(std::size_t k, bool computed) {
  std::string bytes;
  for (auto &w : p_.writers) bytes += w->take_record();
  if (recording_.valid()) recording_.get();
  recording_ = start_thread([this, k, computed, bytes = std::move(bytes)] {
    for (auto &w : p_.writers) w->flush();
    p_.journal.store(k, {bytes});
    stored(k, computed);
  });
}

// A block is finished once the journal holds it durably.
void BlockPipeline::stored(std::size_t k, bool computed) {
  ++p_.state.finished;
  if (!computed) return;
  ++blocks_done_;
  if (!p_.state.done[k]) progress_.step();  // a block computed again was counted as done
  if (p_.options.hooks.block_stored) p_.options.hooks.block_stored(blocks_done_);
}

void BlockPipeline::finish_stages() {
  if (writing_.valid()) writing_.get();
  if (recording_.valid()) recording_.get();
  if (reading_.valid()) reading_.wait();
}

}  // namespace ardolin::cli
