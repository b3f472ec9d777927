// The result lines of a receiving call: at most 256, each a text or no text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace postwick {

inline constexpr std::size_t kMaxResultLines = 256;

using ResultLines = std::vector<std::optional<std::string>>;

}  // namespace postwick
