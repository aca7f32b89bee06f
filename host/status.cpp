#include "host/status.h"

namespace host {

std::string describeStatus(Operation operation, StatusCode status) {
    switch (status) {
        case FLT_ERR_MEMORY: return "out of memory";
        case FLT_ERR_DATA:
            if (operation == Operation::load) return "truncated data or an undefined pixel symbol";
            break;
        case FLT_ERR_FAILED:
            switch (operation) {
                case Operation::info: return "not an XPM file";
                // The host has recognised the file with fltInfo before it loads it, so a load
                // that ends with this status was aborted inside the module.
                case Operation::load: return "not an XPM file, or the load was aborted";
                case Operation::save: return "a row could not be fetched while saving";
            }
            break;
        case FLT_ERR_REQUEST:
            if (operation == Operation::load) return "missing or overlong values line";
            return "the module rejected the request";
        case FLT_ERR_OPEN:
            return operation == Operation::save ? "cannot create file" : "cannot open file";
        case FLT_ERR_UNSUPPORTED:
            if (operation == Operation::save) return "unsupported bitmap depth";
            // The load also refuses a file that no longer matches what fltInfo reported: the
            // bitmap was made from that answer.
            if (operation == Operation::load)
                return "unsupported values line, or the file changed since it was probed";
            return "unsupported: no colors or no characters per pixel";
        default: break;
    }
    return "stopped by the kernel (status " + std::to_string(status) + ")";
}

}  // namespace host
