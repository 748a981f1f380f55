// Engine internals: a growable array of plain values, for the lists the loader appends to
// once or more per node. Appending is a store and an increment, inline; growth is a call of
// its own (std::vector's append stayed an out-of-line call on the loader's per-node path).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace GenApi::detail {

template <typename T>
class CPodList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  CPodList() = default;
  ~CPodList() { std::free(data_); }
  CPodList(const CPodList&) = delete;
  CPodList& operator=(const CPodList&) = delete;
  CPodList(CPodList&& other) noexcept { swap(other); }
  CPodList& operator=(CPodList&& other) noexcept {
    CPodList gone(std::move(other));
    swap(gone);
    return *this;
  }
  void swap(CPodList& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  [[gnu::always_inline]] void push_back(const T& value) {
    if (size_ == capacity_) [[unlikely]]
      Grow(size_ + 1);
    data_[size_++] = value;
  }
  // A value-initialised element at the end, to be filled in place.
  [[gnu::always_inline]] T& emplace_back() {
    if (size_ == capacity_) [[unlikely]]
      Grow(size_ + 1);
    T* slot = data_ + size_++;
    *slot = T{};
    return *slot;
  }
  void reserve(size_t count) {
    if (count > capacity_) Grow(count);
  }
  void clear() { size_ = 0; }

  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) const { return data_[i]; }
  T& back() const { return data_[size_ - 1]; }

 private:
  [[gnu::noinline]] void Grow(size_t atLeast) {
    size_t capacity = capacity_ < 8 ? 8 : capacity_ * 2;
    if (capacity < atLeast) capacity = atLeast;
    if (capacity > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace GenApi::detail
