#include "host/file_kind.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "reader/char_reader.h"
#include "reader/leading_comment.h"

namespace host {
namespace {

constexpr std::array<uint8_t, 8> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The first bytes of a file as the module's text layer reads them; reading beyond them is noted.
struct HeadSource {
    const uint8_t* at;
    const uint8_t* end;
    bool ended = false;
    int32_t nextByte() {
        if (at != end) return *at++;
        ended = true;
        return xpm::endOfData;
    }
};

}  // namespace

Signature pngSignatureOf(const uint8_t* bytes, size_t size) {
    const size_t n = std::min(size, pngSignature.size());
    if (n == 0 || std::memcmp(bytes, pngSignature.data(), n) != 0) return Signature::neither;
    return n == pngSignature.size() ? Signature::png : Signature::undecided;
}

// The XPM comment as the module's probe checks it (reader/leading_comment.h); undecided when the
// bytes end before it does.
Signature xpmSignatureOf(const uint8_t* bytes, size_t size) {
    xpm::BasicCharReader<HeadSource> reader{{bytes, bytes + size}};
    if (xpm::leadingCommentMatches(reader)) return Signature::xpm;
    return reader.ended ? Signature::undecided : Signature::neither;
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
