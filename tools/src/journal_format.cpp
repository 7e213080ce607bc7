/*
 * Turns block headers and index records into bytes and back. block_header() and index_record()
 * write their numbers with put_u64(), and block_payload() and parse_index() read them at the same
 * offsets with get_u64(). Damaged content is not reported as an error: the record is left out, or
 * the payload comes back empty.
 */
#include "journal_format.hpp"

#include <xxhash.h>

#include <cstring>

namespace ardolin::cli::journal {

void put_u64(std::string &out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t get_u64(std::string_view bytes, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) {
    // The cast keeps a byte of 0x80 or more from being sign-extended over the higher bits.
    v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

std::uint64_t checksum(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// The digest equals that of the pieces joined together, so block_payload() can check a file's
// payload in one call.
std::uint64_t checksum(const std::vector<std::string_view> &pieces) {
  XXH3_state_t *state = XXH3_createState();
  if (state == nullptr) throw std::bad_alloc();
  XXH3_64bits_reset(state);
  for (const std::string_view p : pieces) XXH3_64bits_update(state, p.data(), p.size());
  const std::uint64_t h = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return h;
}

std::string block_header(std::uint64_t block, const std::vector<std::string_view> &pieces) {
  std::uint64_t length = 0;
  for (const std::string_view p : pieces) length += p.size();
  std::string h(kBlockMagic);
  put_u64(h, block);
  put_u64(h, length);
  put_u64(h, checksum(pieces));
  return h;
}

std::string index_record(std::uint64_t block, const BlockRecord &record) {
  std::string r;
  put_u64(r, block);
  put_u64(r, record.length);
  put_u64(r, record.checksum);
  // Computed before the append, so it covers the first 24 bytes only.
  put_u64(r, checksum(r));
  return r;
}

std::map<std::uint64_t, BlockRecord> parse_index(std::string_view bytes) {
  std::map<std::uint64_t, BlockRecord> records;
  if (bytes.substr(0, kIndexMagic.size()) != kIndexMagic) return records;
  // An index of 50 bytes gives one record, at 8; the next would end at 72 and is left out.
  for (std::size_t at = kIndexMagic.size(); at + kIndexRecordSize <= bytes.size();
       at += kIndexRecordSize) {
    const std::string_view r = bytes.substr(at, kIndexRecordSize);
    if (checksum(r.substr(0, 24)) != get_u64(r, 24)) continue;
    records[get_u64(r, 0)] = BlockRecord{get_u64(r, 8), get_u64(r, 16)};
  }
  return records;
}

std::string_view block_payload(std::string_view file, std::uint64_t block,
                               const BlockRecord &record) {
  if (file.size() < kBlockHeaderSize || file.substr(0, kBlockMagic.size()) != kBlockMagic)
    return {};
  if (get_u64(file, 8) != block || get_u64(file, 16) != record.length ||
      get_u64(file, 24) != record.checksum) {
    return {};
  }
  const std::string_view payload = file.substr(kBlockHeaderSize);
  if (payload.size() != record.length || checksum(payload) != record.checksum) return {};
  return payload;
}

}  // namespace ardolin::cli::journal
