// The bytes of a run's journal: the index of finished blocks and the header
// of each block file. Pure functions over bytes, so that a journal left by a
// crash, a full disk or a user's editor (input the command did not write) is
// read safely and can be fuzzed.
//
// A block file is a 32-byte header (magic, block number, payload length,
// payload checksum) followed by the payload: the block's outputs as raw
// doubles, or, for an output that is its own record, the size and checksum
// of each of the block's strips in it. The index, kept apart from the blocks, is an 8-byte magic
// followed by 32-byte records (block number, payload length, payload
// checksum, checksum of the record's first 24 bytes), one appended and
// flushed after each block file is in place. A block counts as finished
// only when the index has a sound record for it and the file matches that
// record; anything else is computed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ardolin::cli::journal {

inline constexpr std::size_t kBlockHeaderSize = 32;
inline constexpr std::size_t kIndexRecordSize = 32;
inline constexpr std::string_view kIndexMagic{"ARDIDX1\n", 8};
inline constexpr std::string_view kBlockMagic{"ARDBLK1\n", 8};

struct BlockRecord {
  std::uint64_t length = 0;    // payload bytes
  std::uint64_t checksum = 0;  // of the payload
};

// A 64-bit number appended to out as 8 little-endian bytes, and read back
// from bytes[at .. at + 8).
void put_u64(std::string &out, std::uint64_t v);
std::uint64_t get_u64(std::string_view bytes, std::size_t at);

// 64-bit checksum of bytes (xxHash's XXH3).
std::uint64_t checksum(std::string_view bytes);
std::uint64_t checksum(const std::vector<std::string_view> &pieces);

// The header of block `block` whose payload is `pieces` one after the other.
std::string block_header(std::uint64_t block, const std::vector<std::string_view> &pieces);

// One index record for a stored block.
std::string index_record(std::uint64_t block, const BlockRecord &record);

// The sound records of an index file's bytes, by block number: records
// that fail their own checksum, a torn record at the end and a wrong magic
// are ignored (no record is trusted then); a later record for the same
// block replaces an earlier one.
std::map<std::uint64_t, BlockRecord> parse_index(std::string_view bytes);

// The payload of a block file's bytes when the header names this block and
// both header and payload match the index's record; empty otherwise.
std::string_view block_payload(std::string_view file, std::uint64_t block,
                               const BlockRecord &record);

}  // namespace ardolin::cli::journal
