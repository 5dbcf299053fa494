// Arbitrary bytes into the wire receiver, the message decoder and the payload codec.
// Byte 0 picks the awaited reply id (low four bits) and the size of the reads (high four);
// the rest is the stream.
#include "base/DailyLog.h"
#include "base/QbrCodec.h"
#include "base/QbrWire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const uint8_t kKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

bool Quiet() {
    QbrLogInit(nullptr, QBRLOG_CRLF); // no file: the decoder logs refused pieces
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = Quiet();
    (void)quiet;
    if (size == 0) {
        return 0;
    }
    const uint8_t control = data[0];
    const uint8_t* stream = data + 1;
    const size_t n = size - 1;

    CQbrReceiver receiver;
    receiver.ExpectReply(control & 0x0F);
    QbrRecvContext context;
    context.hSocket = 3;
    context.nConnectionId = 1;
    context.pKey = kKey;
    context.nKeyBits = 128;
    const size_t step = 1 + static_cast<size_t>(control >> 4) * 331;
    std::vector<QbrRecvEvent> events;
    for (size_t pos = 0; pos < n; pos += step) {
        const size_t take = n - pos < step ? n - pos : step;
        receiver.Feed(stream + pos, take, context, events);
        for (const QbrRecvEvent& e : events) {
            // Touch every byte a decoded message claims to have.
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < e.message.nBodyLen; ++i) {
                sum = static_cast<uint8_t>(sum + e.message.pBody[i]);
            }
        }
        events.clear();
    }

    QBR_SOCKET_INFO info;
    QBR_MESSAGE message;
    DecodeQbrMessage(stream, n, kKey, 128, QBR_MAX_FRAGMENT_DATA, info, message);

    CByteBuffer buffer;
    buffer.Append(stream, n);
    CQbrCodec codec(kKey, 128, 0, 0);
    codec.Process(buffer, QBR_CODEC_DECODE);
    return 0;
}
