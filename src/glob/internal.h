// The matcher's worker, which its tests reach directly.
#pragma once

#include <vector>

namespace orvex::glob {

// The walk behind Match, on code points that are already upper-cased.
bool match(const std::vector<char32_t>& pattern, const std::vector<char32_t>& text);

}  // namespace orvex::glob
