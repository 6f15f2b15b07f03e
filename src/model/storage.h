// One-based numeric arrays: the storage family of the whole program.
//
// Index 1 addresses the first element; index 0 is a spare element that is
// never used. Every array is zero-filled when allocated. Matrices keep their
// rows contiguous and back to back (row i+1 starts right after row i), so code
// may walk a whole matrix through data() or map it with Eigen (row-major).
//
// An allocation never fails back to the caller: it ends the program through
// report_fatal_error with the allocator's message. A matrix costs two heap
// requests (row pointers, then the data block), each with its own message.
//
// The arrays own their memory (RAII) and are move-only; a default-constructed
// array is empty (size 0, no memory), the state the program calls "absent".
#pragma once

#include <cassert>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "model/complex.h"

namespace tesk {

namespace storage_detail {
// Returns nullptr when the request fails (or exceeds the test limit below).
void* allocate_block(std::size_t bytes);
// The same, with every byte zero (every element type here is zero as all-zero
// bytes).
void* allocate_zeroed_block(std::size_t bytes);
void release_block(void* block);
[[noreturn]] void allocation_failed(const char* message);
}  // namespace storage_detail

// Asks the system to back the block's memory with large pages where it can
// (2 MB instead of 4 kB: a table of hundreds of megabytes is then mapped in a
// few hundred steps instead of tens of thousands, each a fault that costs
// microseconds). For blocks of at least 4 MB; the contents are unchanged.
void prefer_large_pages(void* block, std::size_t bytes);

// Makes every single request above `bytes` fail, to exercise the fatal path in
// tests. 0 removes the limit.
void set_allocation_limit_for_testing(std::size_t bytes);

template <typename T>
class OneBasedVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  OneBasedVector() = default;
  // Elements nl..nh with nl = 1 (the only lower bound the program uses). An
  // empty range (nh < nl) gives an empty vector without a request.
  OneBasedVector(int nl, int nh, const char* failure_message) {
    assert(nl == 1);
    (void)nl;
    if (nh < 1) return;
    const std::size_t count = static_cast<std::size_t>(nh) + 1;
    void* block = storage_detail::allocate_zeroed_block(count * sizeof(T));
    if (block == nullptr) storage_detail::allocation_failed(failure_message);
    data_ = static_cast<T*>(block);
    size_ = nh;
  }
  OneBasedVector(const OneBasedVector&) = delete;
  OneBasedVector& operator=(const OneBasedVector&) = delete;
  OneBasedVector(OneBasedVector&& other) noexcept { swap(other); }
  OneBasedVector& operator=(OneBasedVector&& other) noexcept {
    OneBasedVector(std::move(other)).swap(*this);
    return *this;
  }
  ~OneBasedVector() { storage_detail::release_block(data_); }

  T& operator[](int i) {
    assert(i >= 1 && i <= size_);
    return data_[i];
  }
  const T& operator[](int i) const {
    assert(i >= 1 && i <= size_);
    return data_[i];
  }
  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Element 1 and the ones after it, contiguous (nullptr when empty).
  T* data() { return data_ ? data_ + 1 : nullptr; }
  const T* data() const { return data_ ? data_ + 1 : nullptr; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  void reset() { OneBasedVector().swap(*this); }
  void swap(OneBasedVector& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  T* data_ = nullptr;
  int size_ = 0;
};

template <typename T>
class OneBasedMatrix {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  OneBasedMatrix() = default;
  // Rows nrl..nrh and columns ncl..nch, both lower bounds 1. A range with no
  // row or no column gives an empty matrix without a request.
  OneBasedMatrix(int nrl, int nrh, int ncl, int nch, const char* row_failure,
                 const char* data_failure) {
    assert(nrl == 1 && ncl == 1);
    (void)nrl;
    (void)ncl;
    if (nrh < 1 || nch < 1) return;
    const std::size_t rows = static_cast<std::size_t>(nrh);
    const std::size_t cols = static_cast<std::size_t>(nch);
    void* pointers = storage_detail::allocate_block((rows + 1) * sizeof(T*));
    if (pointers == nullptr) storage_detail::allocation_failed(row_failure);
    void* block = storage_detail::allocate_zeroed_block((rows * cols + 1) * sizeof(T));
    if (block == nullptr) storage_detail::allocation_failed(data_failure);
    rows_ = static_cast<T**>(pointers);
    data_ = static_cast<T*>(block);
    // Row i starts at data_[(i-1)*cols + 1]; the pointer is one before it so
    // that row[j] with j = 1..cols addresses the row's elements.
    rows_[0] = nullptr;
    for (std::size_t i = 1; i <= rows; ++i) rows_[i] = data_ + (i - 1) * cols;
    row_count_ = nrh;
    col_count_ = nch;
  }
  OneBasedMatrix(const OneBasedMatrix&) = delete;
  OneBasedMatrix& operator=(const OneBasedMatrix&) = delete;
  OneBasedMatrix(OneBasedMatrix&& other) noexcept { swap(other); }
  OneBasedMatrix& operator=(OneBasedMatrix&& other) noexcept {
    OneBasedMatrix(std::move(other)).swap(*this);
    return *this;
  }
  ~OneBasedMatrix() {
    storage_detail::release_block(data_);
    storage_detail::release_block(rows_);
  }

  // Row i; its elements are [1..cols()].
  T* operator[](int i) {
    assert(i >= 1 && i <= row_count_);
    return rows_[i];
  }
  const T* operator[](int i) const {
    assert(i >= 1 && i <= row_count_);
    return rows_[i];
  }
  T& operator()(int i, int j) {
    assert(j >= 1 && j <= col_count_);
    return (*this)[i][j];
  }
  const T& operator()(int i, int j) const {
    assert(j >= 1 && j <= col_count_);
    return (*this)[i][j];
  }
  int rows() const { return row_count_; }
  int cols() const { return col_count_; }
  bool empty() const { return row_count_ == 0; }
  // Element (1,1) followed by all others, row by row (nullptr when empty).
  T* data() { return data_ ? data_ + 1 : nullptr; }
  const T* data() const { return data_ ? data_ + 1 : nullptr; }
  void reset() { OneBasedMatrix().swap(*this); }
  void swap(OneBasedMatrix& other) noexcept {
    std::swap(rows_, other.rows_);
    std::swap(data_, other.data_);
    std::swap(row_count_, other.row_count_);
    std::swap(col_count_, other.col_count_);
  }

 private:
  T** rows_ = nullptr;
  T* data_ = nullptr;
  int row_count_ = 0;
  int col_count_ = 0;
};

using RealVector = OneBasedVector<double>;
using IntVector = OneBasedVector<int>;
using ComplexVector = OneBasedVector<Complex>;
using RealMatrix = OneBasedMatrix<double>;
using IntMatrix = OneBasedMatrix<int>;
using CharMatrix = OneBasedMatrix<char>;
using ComplexMatrix = OneBasedMatrix<Complex>;

// The allocators by their traditional names; each carries its own failure
// message(s). Lower bounds must be 1. Release is the destructor (or reset()).
inline RealVector vector(int nl, int nh) {
  return RealVector(nl, nh, "allocation failure in vector()");
}
inline IntVector ivector(int nl, int nh) {
  return IntVector(nl, nh, "allocation failure in ivector()");
}
inline ComplexVector fcvector(int nl, int nh) {
  return ComplexVector(nl, nh, "allocation failure in fcvector()");
}
inline RealMatrix matrix(int nrl, int nrh, int ncl, int nch) {
  return RealMatrix(nrl, nrh, ncl, nch, "allocation failure 1 in matrix()",
                    "allocation failure 2 in matrix()");
}
inline IntMatrix imatrix(int nrl, int nrh, int ncl, int nch) {
  return IntMatrix(nrl, nrh, ncl, nch, "allocation failure 1 in matrix()",
                   "allocation failure 2 in matrix()");
}
inline CharMatrix cmatrix(int nrl, int nrh, int ncl, int nch) {
  return CharMatrix(nrl, nrh, ncl, nch, "allocation failure 1 in matrix()",
                    "allocation failure 2 in matrix()");
}
inline ComplexMatrix fcmatrix(int nrl, int nrh, int ncl, int nch) {
  return ComplexMatrix(nrl, nrh, ncl, nch, "allocation failure 1 in fcmatrix()",
                       "allocation failure 2 in dcmatrix()");
}

}  // namespace tesk
