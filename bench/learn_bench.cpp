// The measure of learning rules from hand tags on a generated root of
// several years: writes the root under DIR, imports it, tags the years
// before the last by hand, accepts every proposal and prints how many of the
// last year's rows got a tag and how many the right one.
//
//   orvex_learn_bench --out DIR [--seed S] [--merchants M] [--years Y] [--rate R]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "learn/generate_testing.h"

int main(int argc, char** argv) {
  orvex::learn::testing::GenOptions options;
  std::string out;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--out") {
      out = value;
    } else if (flag == "--seed") {
      options.Seed = std::strtoull(value, nullptr, 10);
    } else if (flag == "--merchants") {
      options.Merchants = std::atoi(value);
    } else if (flag == "--years") {
      options.Years = std::atoi(value);
    } else if (flag == "--rate") {
      options.Rate = std::atof(value);
    } else {
      std::fprintf(stderr, "orvex_learn_bench: unknown flag %s\n", argv[i]);
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr,
                 "usage: orvex_learn_bench --out DIR [--seed S] [--merchants M] "
                 "[--years Y] [--rate R]\n");
    return 2;
  }
  const auto generated = orvex::learn::testing::Generate(options);
  orvex::learn::testing::WriteRoot(generated, out);
  auto figures = orvex::learn::testing::Measure(generated, out);
  if (!figures) {
    std::fprintf(stderr, "orvex_learn_bench: %s\n", figures.error().message.c_str());
    return 1;
  }
  std::printf("rows %zu\nlast_year %lld\nproposals %lld\ncoverage %.4f\nprecision %.4f\n",
              generated.Rows.size(), static_cast<long long>(figures->Rows),
              static_cast<long long>(figures->Proposals), figures->Coverage(),
              figures->Precision());
  return 0;
}
