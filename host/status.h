// Statuses of the module's entry points, said in words.
#pragma once

#include <string>

#include "filter/xpmfilter.h"

namespace host {

// The entry point that returned a status: the same number means different things for each.
enum class Operation { info, load, save };

// A short phrase for a status other than FLT_OK, fit to follow "xpmhost: FILE: ".
std::string describeStatus(Operation operation, StatusCode status);

}  // namespace host
