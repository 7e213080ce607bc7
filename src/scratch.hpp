// Scratch memory for one call: obtained zero-filled, released on every path.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace ardolin {

// The value written into output elements that carry no value.
inline constexpr double kGap = -1.0;

inline void fill_gap(double *out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = kGap;
  }
}

// An owning, zero-filled array of trivially constructible T. A request that
// cannot be met leaves ok() false and data() null; callers then fall back to
// writing gap markers. A request for 0 elements always succeeds.
template <class T>
class Scratch {
 public:
  explicit Scratch(std::size_t count) noexcept
      : data_(count == 0 ? nullptr : static_cast<T *>(std::calloc(count, sizeof(T)))),
        ok_(count == 0 || data_ != nullptr) {}
  ~Scratch() { std::free(data_); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  Scratch(Scratch &&) = delete;
  Scratch &operator=(Scratch &&) = delete;

  [[nodiscard]] bool ok() const noexcept { return ok_; }
  [[nodiscard]] T *data() noexcept { return data_; }
  [[nodiscard]] const T *data() const noexcept { return data_; }
  T &operator[](std::size_t i) noexcept { return data_[i]; }
  const T &operator[](std::size_t i) const noexcept { return data_[i]; }

 private:
  T *data_;
  bool ok_;
};

}  // namespace ardolin
