// The kinds of file that the host reads, and how their first bytes tell them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

enum class FileKind { unknown, xpm, png };

// What the first bytes of a file say it is. `undecided` while they are a beginning of a
// format's signature and more bytes are needed.
enum class Signature { xpm, png, neither, undecided };

// Whether `bytes`, the first ones of a file, begin a PNG file: png, neither, or undecided while
// more bytes are needed.
Signature pngSignatureOf(const uint8_t* bytes, size_t size);

// The same for an XPM file: xpm, neither or undecided.
Signature xpmSignatureOf(const uint8_t* bytes, size_t size);

// The kind that the first bytes of a file say, by both signatures.
Signature signatureOf(const uint8_t* bytes, size_t size);

}  // namespace host
