// libXpm's side of the peers.
#include <X11/xpm.h>

#include <cstring>

#include "peers/peer_io.h"

namespace peers {
namespace {

// Keeps a null pointer apart from an empty string, which displayColor needs to tell an absent key
// from a present one. The copy also outlives XpmFreeXpmImage.
std::optional<std::string> text(const char* value) {
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

LibXpmPicture readWithLibXpm(const std::string& path) {
    LibXpmPicture result;
    XpmImage image{};
    result.status = XpmReadFileToXpmImage(const_cast<char*>(path.c_str()), &image, nullptr);
    // After a failure only the status is meaningful; the sizes stay 0 and the vectors empty.
    if (result.status < 0) return result;
    result.width = image.width;
    result.height = image.height;
    result.charsPerPixel = image.cpp;
    for (unsigned k = 0; k < image.ncolors; ++k) {
        const XpmColor& color = image.colorTable[k];
        // The values follow the member order of XpmColorLine: symbol, s, m, g4, g, c. Reordering
        // either side would mix up the keys without a compile error.
        result.colors.push_back(XpmColorLine{color.string ? color.string : "", text(color.symbolic),
                                             text(color.m_color), text(color.g4_color),
                                             text(color.g_color), text(color.c_color)});
    }
    result.indices.assign(image.data, image.data + static_cast<size_t>(image.width) * image.height);
    XpmFreeXpmImage(&image);
    return result;
}

const std::string* displayColor(const XpmColorLine& line) {
    // The first key present wins: a line with only g and m gives g. The pointer refers into
    // `line`, so it is valid only while that line lives.
    for (const std::optional<std::string>* key : {&line.c, &line.g, &line.g4, &line.m}) {
        if (key->has_value()) return &key->value();
    }
    return nullptr;
}

int writeWithLibXpm(const std::string& path, int32_t width, int32_t height,
                    const std::vector<std::string>& symbols, const std::vector<std::string>& values,
                    const std::vector<uint32_t>& indices) {
    std::vector<XpmColor> table(symbols.size());
    for (size_t k = 0; k < symbols.size(); ++k) {
        // Keys that are not set stay null, so the color has no s, m, g4 or g entry.
        table[k] = XpmColor{};
        // The table borrows the callers' strings and the local vectors, so XpmFreeXpmImage must
        // not be called on this image. `values` needs an entry for each symbol.
        table[k].string = const_cast<char*>(symbols[k].c_str());
        table[k].c_color = const_cast<char*>(values[k].c_str());
    }
    std::vector<unsigned int> data(indices.begin(), indices.end());
    XpmImage image{};
    image.width = static_cast<unsigned>(width);
    image.height = static_cast<unsigned>(height);
    // The first symbol's length stands for all of them, so they must be equally long.
    image.cpp = static_cast<unsigned>(symbols.empty() ? 1 : symbols[0].size());
    image.ncolors = static_cast<unsigned>(symbols.size());
    image.colorTable = table.data();
    image.data = data.data();
    return XpmWriteFileFromXpmImage(const_cast<char*>(path.c_str()), &image, nullptr);
}

}  // namespace peers
