#include "host/file_kind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace host {
namespace {

constexpr std::array<uint8_t, 8> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

Signature pngSignatureOf(const uint8_t* bytes, size_t size) {
    const size_t n = std::min(size, pngSignature.size());
    if (n == 0 || std::memcmp(bytes, pngSignature.data(), n) != 0) return Signature::neither;
    return n == pngSignature.size() ? Signature::png : Signature::undecided;
}

// The XPM comment as the module's probe accepts it: blanks and tabs, "/*", blanks and tabs,
// "xpm" in any case, blanks and tabs, "*/".
Signature xpmSignatureOf(const uint8_t* bytes, size_t size) {
    size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < size && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
    };
    const auto expect = [&](const char* text) {
        for (; *text != '\0'; ++text, ++at) {
            if (at == size) return Signature::undecided;
            if (std::tolower(bytes[at]) != *text) return Signature::neither;
        }
        return Signature::xpm;
    };
    for (const char* part : {"/*", "xpm", "*/"}) {
        skipBlanks();
        const Signature step = expect(part);
        if (step != Signature::xpm) return step;
    }
    return Signature::xpm;
}

Signature signatureOf(const uint8_t* bytes, size_t size) {
    Signature said = Signature::neither;
    for (const auto signature : {pngSignatureOf, xpmSignatureOf}) {
        const Signature own = signature(bytes, size);
        if (own != Signature::neither && own != Signature::undecided) return own;
        if (own == Signature::undecided) said = own;
    }
    return said;
}

}  // namespace host
