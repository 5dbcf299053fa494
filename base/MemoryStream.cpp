/*
 * Puts a fixed memory block and a growing array behind the same read and write interface, each
 * working in one direction and refusing the other with AccessDenied and a count of 0.
 */
#include "base/MemoryStream.h"

#include <algorithm>
#include <cstring>

CQbrMemReadStream::CQbrMemReadStream(const void* data, std::size_t size)
    : data_(static_cast<const std::uint8_t*>(data)), size_(data == nullptr ? 0 : size) {}

StreamResult CQbrMemReadStream::Read(void* dst, std::uint32_t n, std::uint32_t* done) {
    // pos_ never passes size_, so the difference cannot wrap; at the end of the block nothing is
    // taken.
    std::size_t take = std::min<std::size_t>(n, size_ - pos_);
    if (dst == nullptr)
        take = 0;
    if (take > 0)
        std::memcpy(dst, data_ + pos_, take);
    pos_ += take;
    // The bytes are already copied and the position moved, so False reports only the missing count
    // pointer.
    if (done == nullptr)
        return StreamResult::False;
    *done = static_cast<std::uint32_t>(take);
    return StreamResult::Ok;
}

StreamResult CQbrMemReadStream::Write(const void*, std::uint32_t, std::uint32_t* done) {
    if (done != nullptr)
        *done = 0;
    return StreamResult::AccessDenied;
}

StreamResult CQbrArrayWriteStream::Read(void*, std::uint32_t, std::uint32_t* done) {
    if (done != nullptr)
        *done = 0;
    return StreamResult::AccessDenied;
}

StreamResult CQbrArrayWriteStream::Write(const void* src, std::uint32_t n, std::uint32_t* done) {
    // A null source counts as an empty write and still returns Ok.
    if (src == nullptr)
        n = 0;
    const auto* p = static_cast<const std::uint8_t*>(src);
    if (n > 0)
        out_.insert(out_.end(), p, p + n);
    if (done != nullptr)
        *done = n;
    return StreamResult::Ok;
}
