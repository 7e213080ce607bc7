// The command's journal reader on arbitrary bytes: a journal left by a
// crash, a full disk or an editor is input the command did not write. The
// index parser and the block check never crash and never trust a record or
// a block that does not carry its own checksum; whatever they accept is
// exactly what the writer would have written for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "harness.hpp"
#include "journal_format.hpp"

using namespace fuzzing;
namespace journal = ardolin::cli::journal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  // The same bytes read as an index, and as a block file for each block the
  // index names (and for block 0 with the record of its own payload).
  const auto records = journal::parse_index(bytes);
  check(records.size() <= size / journal::kIndexRecordSize, "journal: no more records than fit");
  for (const auto &[block, record] : records) {
    const std::string again =
        std::string(journal::kIndexMagic) + journal::index_record(block, record);
    const auto reread = journal::parse_index(again);
    check(reread.size() == 1 && reread.begin()->second.length == record.length &&
              reread.begin()->second.checksum == record.checksum,
          "journal: a record reads back as written");
    const std::string_view payload = journal::block_payload(bytes, block, record);
    if (!payload.empty()) {
      check(payload.size() == record.length, "journal: payload of the recorded length");
      check(journal::checksum(payload) == record.checksum,
            "journal: payload of the recorded checksum");
    }
  }
  if (size >= journal::kBlockHeaderSize) {
    const std::string_view payload = bytes.substr(journal::kBlockHeaderSize);
    const journal::BlockRecord own{payload.size(), journal::checksum(payload)};
    const std::string_view got = journal::block_payload(bytes, 0, own);
    if (!got.empty()) {
      check(journal::block_header(0, {payload}) == bytes.substr(0, journal::kBlockHeaderSize),
            "journal: an accepted block has the header the writer gives it");
    }
    const std::string written = journal::block_header(3, {payload}) + std::string(payload);
    check(journal::block_payload(written, 3, own) == payload,
          "journal: a written block reads back");
    check(payload.empty() || journal::block_payload(written, 4, own).empty(),
          "journal: a block is not taken for another");
  }
  return 0;
}
