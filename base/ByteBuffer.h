// Growable byte buffer with storage in whole kilobytes that never shrinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CByteBuffer {
public:
    static constexpr std::size_t kBlock = 1024;

    CByteBuffer() = default;
    CByteBuffer(const CByteBuffer& other);
    CByteBuffer& operator=(const CByteBuffer& other);
    CByteBuffer(CByteBuffer&& other) noexcept;
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;
    virtual ~CByteBuffer();

    // Empties the buffer and makes sure at least 1024 bytes of storage exist.
    void Clear();
    std::size_t GetSize() const { return size_; }
    std::size_t GetCapacity() const { return capacity_; }
    // Pointer to the byte at offset; null beyond the data (offset == size gives
    // the end pointer when storage exists).
    std::uint8_t* At(std::size_t offset);
    const std::uint8_t* At(std::size_t offset) const;

    // Both return n (0 when src is null and n > 0).
    std::size_t Append(const void* src, std::size_t n);
    std::size_t Prepend(const void* src, std::size_t n);
    // Makes the buffer n bytes longer and returns the first new byte, for the caller to
    // write (null when n is 0 or too large). The new bytes are not cleared.
    std::uint8_t* AppendSpace(std::size_t n);
    // Keeps the first n bytes (nothing when n is not below the size).
    void Truncate(std::size_t n);
    // Copy out (Read) or drop (Discard) up to n bytes from the front; a request
    // above the capacity does nothing and returns 0. Return the bytes taken.
    std::size_t Read(void* dst, std::size_t n);
    std::size_t Discard(std::size_t n);

    // When the capacity is below n: new storage of n rounded up to whole blocks.
    void Reserve(std::size_t n);
    // When both size and capacity are below n rounded up to whole blocks: grows to that.
    void FitCapacity(std::size_t n);

private:
    static std::size_t RoundUp(std::size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }
    void Grow(std::size_t capacity);

    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
