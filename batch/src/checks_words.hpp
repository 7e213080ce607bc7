// The words of the table's verdicts, composed from its rows: lists of
// names, what a parameter accepts, how a host writes a parameter given.
#pragma once

#include <string>
#include <vector>

#include "registry.hpp"

namespace ardolin::batch::table {

// "a, b, c or d": the names of a list, "none" last.
std::string either(std::vector<std::string> names);

// The names with sep between them: "cloud, water".
std::string joined(const std::vector<std::string> &names, const char *sep);

// The names of a CHOICE's or FLAGS' choices, aliases left out.
std::vector<std::string> choice_names(const Parameter &p);

// What a parameter accepts, from its type, flags and limits: "a finite
// number other than 0", "an odd whole number from 1 to 1001", "element or
// centre", "cloud, water or cloud,water".
std::string accepted_words(const Parameter &p);

// A parameter as the host writes it given: "--quality FILE", "--mask
// cloud, water or cloud,water" for the command (its placeholder, or what it
// accepts when it names its choices); the plain name elsewhere.
std::string given_words(const Parameter &p, int host);

}  // namespace ardolin::batch::table
