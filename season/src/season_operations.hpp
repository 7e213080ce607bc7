// The season layer's rows in the batch layer's table of operations.
#pragma once

namespace ardolin::season {

// Adds the season layer's rows, parameters, fields, statuses and layouts to
// the table once (when the library is loaded); whether they are all in.
bool operations_registered();

}  // namespace ardolin::season
