// The runtime's base64 (the binary buffers of patch states): the decoder
// fails only with PRT::Base64Error; the bytes of any text it decodes encode
// into a text that decodes to them again, and any bytes survive their own
// encoding.

#include "FuzzCheck.h"

#include "runtime/Base64.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::vector<std::uint8_t> decoded = PRT::base64Decode(text);
        const auto reencoded = PRT::base64Encode(decoded.data(), decoded.size());
        fuzzsupport::check(PRT::base64Decode(reencoded) == decoded, "decoded bytes do not survive their encoding");
    } catch (const PRT::Base64Error&) {
    }

    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto encoded = PRT::base64Encode(bytes.data(), bytes.size());
    fuzzsupport::check(encoded.size() == (size + 2) / 3 * 4, "an encoding of the wrong length");
    fuzzsupport::check(PRT::base64Decode(encoded) == bytes, "bytes do not survive their encoding");
    return 0;
}
