#include "host/Device.h"

namespace host {

std::optional<std::uint64_t> SectorNumber::value() const {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

} // namespace host
