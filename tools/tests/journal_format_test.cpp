// The journal's bytes: an index trusts only sound records, and a block
// file is used only when it matches its record in every respect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal_format.hpp"

namespace {

using namespace ardolin::cli::journal;

std::string block_file(std::uint64_t k, const std::string &payload) {
  return block_header(k, {payload}) + payload;
}

TEST(JournalIndex, KeepsSoundRecordsOnly) {
  const BlockRecord a{16, checksum("0123456789abcdef")};
  const BlockRecord b{3, checksum("xyz")};
  std::string index(kIndexMagic);
  index += index_record(0, a);
  std::string bad = index_record(1, b);
  bad[5] ^= 1;  // a flipped bit in the record
  index += bad;
  index += index_record(2, b);
  index += index_record(0, b);                // a later record for block 0 replaces the first
  index += index_record(3, a).substr(0, 20);  // torn by a crash
  const auto records = parse_index(index);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.at(0).length, 3u);
  EXPECT_EQ(records.at(2).checksum, b.checksum);
  EXPECT_TRUE(parse_index("ARDIDX0\n" + index_record(0, a)).empty());
  EXPECT_TRUE(parse_index("").empty());
}

TEST(JournalBlock, UsedOnlyWhenItMatchesItsRecord) {
  const std::string payload(256, 'p');
  const BlockRecord record{payload.size(), checksum(payload)};
  const std::string file = block_file(7, payload);
  EXPECT_EQ(block_payload(file, 7, record), payload);
  // Split into pieces, the same header.
  EXPECT_EQ(block_header(7, {std::string_view(payload).substr(0, 100),
                             std::string_view(payload).substr(100)}),
            file.substr(0, kBlockHeaderSize));

  std::string overwritten = file;
  overwritten.replace(kBlockHeaderSize + 40, 64, std::string(64, 'q'));
  const std::string other_block = block_file(8, payload);
  const std::string short_file = file.substr(0, file.size() - 1);
  const std::string longer = file + "x";
  for (const std::string &f :
       {overwritten, other_block, short_file, longer, std::string("ARDBLK1\n")}) {
    EXPECT_TRUE(block_payload(f, 7, record).empty());
  }
  EXPECT_TRUE(block_payload(file, 7, BlockRecord{payload.size(), record.checksum + 1}).empty());
  EXPECT_TRUE(block_payload(file, 7, BlockRecord{payload.size() - 1, record.checksum}).empty());
}

}  // namespace
