// NormalizeDescription: equal to a reference (split at Unicode white space,
// join with one space, simple upper-case mapping, invalid bytes as U+FFFD);
// idempotent; valid UTF-8 without two spaces in a row or at either end; the
// buffer-reusing form gives the same text.
#include <string>

#include "common.h"
#include "model/model.h"

namespace {

using namespace orvex::fuzz;

std::string Reference(std::string_view s) {
  std::string out;
  bool pendingSpace = false;
  for (char32_t c : Decode(s)) {
    if (WhiteSpace(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace)
      out += ' ';
    pendingSpace = false;
    Encode(out, SimpleUpper(c));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s = AsText(data, size);
  std::string got = orvex::model::NormalizeDescription(s);
  std::string want = Reference(s);
  CHECK(got == want, "of " + Show(s) + ": got " + Show(got) + ", want " + Show(want));
  CHECK(ValidUTF8(got), Show(got));
  CHECK(got.find("  ") == std::string::npos, Show(got));
  CHECK(got.empty() || (got.front() != ' ' && got.back() != ' '), Show(got));
  std::string again = orvex::model::NormalizeDescription(got);
  CHECK(again == got, "not idempotent: " + Show(got) + " -> " + Show(again));

  std::string buf = "left over from an earlier row";
  orvex::model::NormalizeDescriptionInto(s, buf);
  CHECK(buf == got, "Into gave " + Show(buf) + ", want " + Show(got));
  return 0;
}
