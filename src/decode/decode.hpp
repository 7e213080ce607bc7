// Quality words and packed YYMMDD dates.
#pragma once

namespace ardolin::decode {

// Quality words: all four render the word into the one static bit-text
// buffer first and read their answer from that text.
const char *render_bits(int word);
int land_water(int word);
int cloud_mask(int word);
int day_number(int word);

// Calendar.
int full_year(int two_digit_year);
int is_leap(int year);
int day_of_year(int packed_date);
int days_in_year(int packed_date);

}  // namespace ardolin::decode
