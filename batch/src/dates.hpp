// The texts of the date reader's statuses, for ardolin_batch_status_text.
#pragma once

namespace ardolin::batch {

// The one-line text of a status of ardolin/batch_dates.h; null for any
// other status.
const char *date_status_text(int status);

}  // namespace ardolin::batch
