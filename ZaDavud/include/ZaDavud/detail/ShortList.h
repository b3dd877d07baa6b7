// ShortList: a vector-like list of plain values kept inline up to a few values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace ZaDavud {

// A list of plain values that keeps its first `N` values inside itself and
// takes heap memory only beyond them, for lists that are mostly one value long.
// Reads like a std::vector (size, [], iteration, push_back) and compares equal
// to one.  Not part of any record: records hold std::vector.
template <typename T, std::size_t N = 1> class ShortList {
  static_assert(std::is_trivially_copyable_v<T> && N > 0);

public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;
  using reference = T&;
  using const_reference = const T&;

  ShortList() = default;
  ShortList(std::initializer_list<T> values) { Assign(values.begin(), values.size()); }
  ShortList(const ShortList& other) { Assign(other.data(), other.size()); }
  ShortList(ShortList&& other) noexcept { Take(other); }
  ShortList& operator=(const ShortList& other) {
    if (this != &other) {
      Assign(other.data(), other.size());
    }
    return *this;
  }
  ShortList& operator=(ShortList&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  ShortList& operator=(std::initializer_list<T> values) {
    Assign(values.begin(), values.size());
    return *this;
  }
  ~ShortList() { Release(); }

  void push_back(const T& value) {
    const T copy = value; // `value` may live in the storage that grows
    if (fSize == fCapacity) {
      Grow(2 * static_cast<size_type>(fCapacity));
    }
    data()[fSize++] = copy;
  }
  void reserve(size_type capacity) {
    if (capacity > fCapacity) {
      Grow(capacity);
    }
  }
  void clear() { fSize = 0; }

  size_type size() const { return fSize; }
  bool empty() const { return fSize == 0; }
  T* data() { return OnHeap() ? fHeap : fInline; }
  const T* data() const { return OnHeap() ? fHeap : fInline; }
  T& operator[](size_type at) { return data()[at]; }
  const T& operator[](size_type at) const { return data()[at]; }
  T* begin() { return data(); }
  T* end() { return data() + fSize; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + fSize; }

  friend bool operator==(const ShortList& a, const ShortList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator!=(const ShortList& a, const ShortList& b) { return !(a == b); }
  template <typename A> friend bool operator==(const ShortList& a, const std::vector<T, A>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  template <typename A> friend bool operator==(const std::vector<T, A>& a, const ShortList& b) {
    return b == a;
  }
  template <typename A> friend bool operator!=(const ShortList& a, const std::vector<T, A>& b) {
    return !(a == b);
  }
  template <typename A> friend bool operator!=(const std::vector<T, A>& a, const ShortList& b) {
    return !(b == a);
  }

private:
  bool OnHeap() const { return fCapacity > N; }
  void Assign(const T* values, size_type count) {
    fSize = 0;
    reserve(count);
    if (count > 0) {
      std::memcpy(data(), values, count * sizeof(T));
    }
    fSize = static_cast<std::uint32_t>(count);
  }
  void Grow(size_type capacity) {
    T* const heap = new T[capacity];
    if (fSize > 0) {
      std::memcpy(heap, data(), fSize * sizeof(T));
    }
    Release();
    fHeap = heap;
    fCapacity = static_cast<std::uint32_t>(capacity);
  }
  void Release() {
    if (OnHeap()) {
      delete[] fHeap;
      fCapacity = N;
    }
  }
  // Takes the values of `other`, leaving it empty; nothing of ours is held.
  void Take(ShortList& other) {
    fSize = other.fSize;
    if (other.OnHeap()) {
      fHeap = other.fHeap;
      fCapacity = other.fCapacity;
      other.fCapacity = N;
    } else if (fSize > 0) {
      std::memcpy(fInline, other.fInline, fSize * sizeof(T));
    }
    other.fSize = 0;
  }

  union {
    T fInline[N];
    T* fHeap;
  };
  std::uint32_t fSize = 0;
  std::uint32_t fCapacity = N;
};

} // namespace ZaDavud
