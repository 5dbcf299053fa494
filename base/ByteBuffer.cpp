/*
 * Keeps a run of bytes at the start of a heap block, adding at either end and taking from the
 * front. Growth goes through Grow, which swaps in a larger block, so pointers from At or
 * AppendSpace hold only until a call enlarges the storage. Taking bytes moves the remainder down
 * to offset 0, and the size never exceeds the capacity.
 */
#include "base/ByteBuffer.h"

#include <cstring>
#include <new>
#include <utility>

CByteBuffer::CByteBuffer(const CByteBuffer& other) {
    *this = other;
}

CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other) {
    if (this == &other)
        return *this;
    // Dropping the size first keeps Grow from copying old bytes that are about to be overwritten.
    size_ = 0;
    Reserve(other.size_);
    if (other.size_ > 0)
        std::memcpy(data_.get(), other.data_.get(), other.size_);
    size_ = other.size_;
    return *this;
}

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept {
    if (this != &other) {
        data_ = std::move(other.data_);
        // The source is left empty, with no storage and zero capacity to match, so it can be
        // filled again.
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

CByteBuffer::~CByteBuffer() = default;

void CByteBuffer::Grow(std::size_t capacity) {
    auto fresh = std::make_unique<std::uint8_t[]>(capacity);
    if (size_ > 0)
        std::memcpy(fresh.get(), data_.get(), size_);
    data_ = std::move(fresh);
    capacity_ = capacity;
}

void CByteBuffer::Clear() {
    size_ = 0;
    FitCapacity(kBlock);
}

std::uint8_t* CByteBuffer::At(std::size_t offset) {
    if (!data_ || offset > size_)
        return nullptr;
    return data_.get() + offset;
}

const std::uint8_t* CByteBuffer::At(std::size_t offset) const {
    if (!data_ || offset > size_)
        return nullptr;
    return data_.get() + offset;
}

std::size_t CByteBuffer::Append(const void* src, std::size_t n) {
    if (n == 0)
        return 0;
    // Keeping kBlock spare stops both size_ + n and the rounding in RoundUp from wrapping past
    // SIZE_MAX.
    if (src == nullptr || n > SIZE_MAX - size_ - kBlock)
        return 0;
    Reserve(size_ + n);
    std::memcpy(data_.get() + size_, src, n);
    size_ += n;
    return n;
}

std::uint8_t* CByteBuffer::AppendSpace(std::size_t n) {
    if (n == 0 || n > SIZE_MAX - size_ - kBlock)
        return nullptr;
    Reserve(size_ + n);
    std::uint8_t* p = data_.get() + size_;
    size_ += n;
    return p;
}

void CByteBuffer::Truncate(std::size_t n) {
    if (n < size_)
        size_ = n;
}

std::size_t CByteBuffer::Prepend(const void* src, std::size_t n) {
    if (n == 0)
        return 0;
    if (src == nullptr || n > SIZE_MAX - size_ - kBlock)
        return 0;
    Reserve(size_ + n);
    // The old bytes shift up by n within the same block and the two ranges may overlap, hence
    // memmove.
    std::memmove(data_.get() + n, data_.get(), size_);
    std::memcpy(data_.get(), src, n);
    size_ += n;
    return n;
}

std::size_t CByteBuffer::Read(void* dst, std::size_t n) {
    if (n > capacity_)
        return 0;
    if (n > size_)
        n = size_;
    if (n == 0)
        return 0;
    // A null dst skips only the copy; the bytes are still removed, which is what Discard relies
    // on.
    if (dst != nullptr)
        std::memcpy(dst, data_.get(), n);
    std::memmove(data_.get(), data_.get() + n, size_ - n);
    size_ -= n;
    return n;
}

std::size_t CByteBuffer::Discard(std::size_t n) {
    return Read(nullptr, n);
}

void CByteBuffer::Reserve(std::size_t n) {
    // With a capacity of 1024, asking for 1500 gives 2048.
    if (capacity_ < n)
        Grow(RoundUp(n));
}

void CByteBuffer::FitCapacity(std::size_t n) {
    std::size_t want = RoundUp(n);
    if (size_ < want && capacity_ < want)
        Grow(want);
}
