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

}  // namespace host
