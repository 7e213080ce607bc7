// The core's quality decoders share one text buffer: every caller in this
// layer holds this lock while it decodes.
#pragma once

#include <mutex>

namespace ardolin::batch {

std::mutex &decoder_lock();

}  // namespace ardolin::batch
