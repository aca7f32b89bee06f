// The one kind of failure that the host reports: a file and what is wrong with it.
#pragma once

#include <iostream>
#include <stdexcept>
#include <string>

namespace host {

inline constexpr const char* programName = "xpmhost";

// Begins a line on standard error with "xpmhost: ", as every message of the program does, and
// returns the stream for the rest of the line.
inline std::ostream& errorLine() { return std::cerr << programName << ": "; }

// A whole message line: "xpmhost: MESSAGE".
inline void reportError(const std::string& message) { errorLine() << message << '\n'; }

// Printed as "xpmhost: FILE: MESSAGE". An empty file leaves out the "FILE: " part.
class HostError : public std::runtime_error {
public:
    HostError(const std::string& file, const std::string& message)
        : std::runtime_error(file.empty() ? message : file + ": " + message) {}
};

// How notes and warnings are told; set from the command line before any file is handled.
struct MessagePolicy {
    bool quiet = false;   // no notes, warnings or progress; errors stay
    bool strict = false;  // a warning is an error of the file that it is about
};

inline MessagePolicy& messagePolicy() {
    static MessagePolicy policy;
    return policy;
}

// "xpmhost: FILE: note: TEXT" on standard error, unless quiet.
inline void reportNote(const std::string& file, const std::string& text) {
    if (!messagePolicy().quiet) errorLine() << file << ": note: " << text << '\n';
}

// "xpmhost: FILE: warning: TEXT" on standard error, unless quiet; when strict, the HostError
// "FILE: TEXT" instead, which fails the file.
inline void reportWarning(const std::string& file, const std::string& text) {
    if (messagePolicy().strict) throw HostError(file, text);
    if (!messagePolicy().quiet) errorLine() << file << ": warning: " << text << '\n';
}

}  // namespace host
