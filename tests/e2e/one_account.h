// A data root that imports cleanly: one account reading semicolon-separated
// files with a header line, day-first dates and comma decimals, a statement
// of two rows and two rules that tag one each. Tests add one thing to it.
#pragma once

#include <string_view>

namespace orvex::e2e {

inline constexpr std::string_view kMainToml = R"(currency = "EUR"
parser = "csv"
[csv]
delimiter = ";"
skip_rows = 1
date = { col = 0, layout = "02.01.2006" }
description = { col = 1 }
amount = { col = 2, decimal = "," }
)";

inline constexpr std::string_view kStatement =
    "Date;Text;Amount\n"
    "02.01.2024;REWE CITY;-12,50\n"
    "03.01.2024;RENT JANUARY;-800,00\n";

inline constexpr std::string_view kRules = R"([[rule]]
match = "*REWE*"
tag = "food"

[[rule]]
match = "RENT*"
tag = "rent"
)";

}  // namespace orvex::e2e
