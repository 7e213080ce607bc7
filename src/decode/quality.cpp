// Quality-word decoding through a text rendering of the word's low 16 bits,
// least significant bit first. The rendering lives in one static buffer that
// stays valid until the next decoder call; callers serialise the decoders.
#include <array>
#include <cstring>

#include "decode/decode.hpp"

namespace ardolin::decode {

namespace {

constexpr int kBits = 16;
constexpr int kByte = 8;

// Characters 0 .. 15 hold the last rendered word; character 16 stays zero.
char bit_text[kBits + 1] = {};

// The text of every byte value, least significant bit first.
using ByteText = std::array<std::array<char, kByte>, 256>;
constexpr ByteText make_byte_text() {
  ByteText t{};
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned k = 0; k < kByte; ++k) {
      t[v][k] = ((v >> k) & 1U) != 0 ? '1' : '0';
    }
  }
  return t;
}
constexpr ByteText kByteText = make_byte_text();

int digit(char c) { return c - '0'; }

}  // namespace

const char *render_bits(int word) {
  const auto bits = static_cast<unsigned>(word);
  std::memcpy(bit_text, kByteText[bits & 0xFFU].data(), kByte);
  std::memcpy(bit_text + kByte, kByteText[(bits >> 8) & 0xFFU].data(), kByte);
  return bit_text;
}

int land_water(int word) { return digit(render_bits(word)[15]); }

int cloud_mask(int word) { return digit(render_bits(word)[14]); }

int day_number(int word) {
  // Characters 0 .. 3 read as a four-digit decimal numeral whose digits are
  // then taken as a binary numeral: bit 0 ends up with the weight 8.
  const char *text = render_bits(word);
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    v = v * 10 + digit(text[k]);
  }
  const int d0 = v % 10;
  const int d1 = (v / 10) % 10;
  const int d2 = (v / 100) % 10;
  const int d3 = (v / 1000) % 10;
  return d0 + 2 * d1 + 4 * d2 + 8 * d3;
}

}  // namespace ardolin::decode
