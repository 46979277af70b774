// Case-insensitive whole-text wildcard matching with * and ?, the one
// pattern language of rules and include patterns.
#pragma once

#include <string_view>
#include <vector>

namespace orvex::glob {

bool Match(std::string_view pattern, std::string_view text);
// The worker behind Match, on upper-cased code points.
bool match(const std::vector<char32_t>& pattern, const std::vector<char32_t>& text);

}  // namespace orvex::glob
