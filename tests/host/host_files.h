// Small helpers shared by the host tests: scratch files, directory listings, XPM text.
#pragma once

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace hosttest {

// The names in a directory, sorted.
inline std::set<std::string> listDirectory(const std::string& path) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}

// An XPM file's text from its values line, color lines and pixel rows.
inline std::string xpmText(const std::string& name, const std::string& values,
                           const std::vector<std::string>& colors,
                           const std::vector<std::string>& rows) {
    std::string text = "/* XPM */\nstatic char *" + name + "[] = {\n\"" + values + "\",\n";
    for (const std::string& c : colors) text += "\"" + c + "\",\n";
    for (size_t i = 0; i < rows.size(); ++i)
        text += "\"" + rows[i] + "\"" + (i + 1 < rows.size() ? ",\n" : "\n");
    return text + "};\n";
}

// The text of the pixel rows of an XPM file (the strings after the "/* pixels */" comment),
// without their quotes.
inline std::vector<std::string> xpmPixelRows(const std::string& text) {
    std::vector<std::string> rows;
    size_t at = text.find("/* pixels */");
    if (at == std::string::npos) return rows;
    for (;;) {
        const size_t open = text.find('"', at);
        if (open == std::string::npos) break;
        const size_t close = text.find('"', open + 1);
        if (close == std::string::npos) break;
        rows.push_back(text.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return rows;
}

// The array name declared by an XPM file's text, or "" when there is none.
inline std::string xpmArrayName(const std::string& text) {
    const std::string marker = "static char *";
    const size_t at = text.find(marker);
    if (at == std::string::npos) return "";
    const size_t begin = at + marker.size();
    const size_t end = text.find("[]", begin);
    return end == std::string::npos ? "" : text.substr(begin, end - begin);
}

}  // namespace hosttest
