// Sequential streams over memory for the zlib routines: one reads a memory
// block, the other appends to a growing byte array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class StreamResult {
    Ok,          // done; the count says how much
    False,       // done, but no count pointer was given
    AccessDenied // the stream does not go this way
};

class CQbrSequentialStream {
public:
    virtual ~CQbrSequentialStream() = default;
    virtual StreamResult Read(void* dst, std::uint32_t n, std::uint32_t* done) = 0;
    virtual StreamResult Write(const void* src, std::uint32_t n, std::uint32_t* done) = 0;
};

// Reads from a block it does not own; the block must outlive the stream.
class CQbrMemReadStream : public CQbrSequentialStream {
public:
    CQbrMemReadStream(const void* data, std::size_t size);
    // Copies min(n, left) bytes.
    StreamResult Read(void* dst, std::uint32_t n, std::uint32_t* done) override;
    StreamResult Write(const void* src, std::uint32_t n, std::uint32_t* done) override;
    std::size_t Position() const { return pos_; }
    std::size_t Left() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Appends to an array owned by the caller.
class CQbrArrayWriteStream : public CQbrSequentialStream {
public:
    explicit CQbrArrayWriteStream(std::vector<std::uint8_t>& out) : out_(out) {}
    StreamResult Read(void* dst, std::uint32_t n, std::uint32_t* done) override;
    StreamResult Write(const void* src, std::uint32_t n, std::uint32_t* done) override;

private:
    std::vector<std::uint8_t>& out_;
};
