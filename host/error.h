// The one kind of failure that the host reports: a file and what is wrong with it.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

// Printed as "xpmhost: FILE: MESSAGE". An empty file leaves out the "FILE: " part.
class HostError : public std::runtime_error {
public:
    HostError(const std::string& file, const std::string& message)
        : std::runtime_error(file.empty() ? message : file + ": " + message) {}
};

}  // namespace host
