// Arbitrary bytes into the readers of outside text: the profile parser, the
// GBK converter and cut, Base64 decoding and the field splitter.
#include "base/Base64.h"
#include "base/Utilities.h"
#include "platform/core/Profile.h"
#include "platform/core/TextCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);

    // GBK: the lossy form is always valid UTF-8; a cut never passes its bound
    // and never ends inside a character.
    std::string utf8 = krel::GbkToUtf8(bytes);
    Check(krel::IsValidUtf8(utf8));
    std::size_t max = size == 0 ? 0 : data[0] % (size + 1);
    std::size_t cut = krel::GbkCutLength(bytes, max);
    Check(cut <= max && cut <= size);
    Check(krel::GbkCutLength(bytes.substr(0, cut), cut) == cut);
    std::string gbk = krel::Utf8ToGbk(bytes);
    char field[16];
    krel::Utf8ToGbkField(bytes, field, sizeof field);
    Check(krel::FieldLength(field, sizeof field) < sizeof field);

    // Profile: parse, read, edit and serialise without harm.
    krel::ProfileFile profile;
    profile.Parse(bytes);
    std::string value = profile.GetString("GAMESET", "Silence", "d", max);
    Check(max == 0 ? value.empty() : krel::Utf8ToGbk(value).size() < max);
    (void)profile.GetInt("SKIN", "Name", 0);
    if (profile.SetString("GAMESET", "Silence", "1"))
        Check(profile.GetInt("GAMESET", "Silence", 0) == 1);
    (void)profile.Serialize();

    // Base64: whatever decodes is bytes; encoding and decoding round-trips.
    CBase64Coder coder;
    std::vector<std::uint8_t> out;
    (void)coder.Decode(bytes, out);
    std::string text;
    coder.Encode(std::vector<std::uint8_t>(data, data + size), text);
    if (size > 0) {
        Check(coder.Decode(text, out));
        Check(out == std::vector<std::uint8_t>(data, data + size));
    }

    // Fields split in place stay inside the text.
    std::string copy = bytes;
    char* fields[8];
    char* rest = nullptr;
    int n = SplitFields(copy.data(), fields, 8, &rest);
    Check(n >= 1 && n <= 8);
    for (int i = 0; i < n; ++i)
        Check(fields[i] >= copy.data() && fields[i] <= copy.data() + copy.size());
    return 0;
}
