#pragma once
// A hash of texts for unordered containers keyed by std::string that are
// searched with a std::string_view (or a literal) without making a string:
//   std::unordered_map<std::string, T, StringHash, std::equal_to<>>
#include <cstddef>
#include <functional>
#include <string_view>

namespace vantor {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace vantor
