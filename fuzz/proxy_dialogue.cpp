// Proxy replies are outside input: any bytes, in any pieces, must end the
// dialogue cleanly and never take more than the reply needs.
#include "base/ProxyDialogue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The first two bytes set up the proxy and the rest is its reply. The loop feeds that reply in
// pieces until the input ends or the dialogue reaches a final result, and the checks after it
// judge that result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    PROXYDATA proxy;
    // The type uses the low two bits, so it doesn't disturb the flag bits: 0x25 gives type 2, by
    // name, connect, no logon.
    proxy.nProxyType = 1 + data[0] % 4;
    proxy.bProxyLogon = (data[0] & 0x10) != 0;
    proxy.strUser = "user";
    proxy.strPassword = "password";
    const bool byName = (data[0] & 0x20) != 0;
    const int operation = (data[0] & 0x40) ? PROXYOP_BIND : PROXYOP_CONNECT;
    const std::size_t piece = 1 + data[1] % 16;
    data += 2;
    size -= 2;

    CProxyDialogue d;
    using R = CProxyDialogue::Result;
    R r = d.Begin(proxy, operation, byName ? "game.example" : "", byName ? 0 : 0x0100007F, 21355);
    if (r == R::Failed)
        return 0;
    r = d.OnConnected();
    std::size_t at = 0;
    std::size_t total = 0;
    while (at < size && (r == R::Send || r == R::NeedMore || r == R::BindReady)) {
        d.ClearOutput();
        const std::size_t want = d.BytesWanted();
        if (want == 0 || want > kProxyHttpReplyLimit + 22)
            std::abort();
        const std::size_t n = size - at < piece ? size - at : piece;
        std::size_t used = 0;
        r = d.Feed(data + at, n, &used);
        // NeedMore with nothing consumed would leave the position unchanged and the loop would
        // never end.
        if (used > n || (used == 0 && r == R::NeedMore))
            std::abort();
        at += used;
        total += used;
        if (proxy.nProxyType == PROXY_HTTP && total > kProxyHttpReplyLimit + 1)
            std::abort();
    }
    // Input may also run out mid-dialogue; then the result is not final and the state may still be
    // busy.
    if ((r == R::Connected || r == R::Failed || r == R::Accepted) &&
        (d.Operation() != PROXYOP_NONE || d.Step() != 0))
        std::abort();
    if (r == R::Failed && d.Error() == PROXYERR_NONE)
        std::abort();
    return 0;
}
