// Decoder: names and aliases, conversion of each kind of encoding, the
// byte-order mark, failures, and input cut at every possible point.
#include "base/encoding.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// The table tests here feed whole or split input to a fresh Decoder, and this list is the tail of
// the message for an unknown name. It is in byte order, as EncodingNames sorts it: ISO-8859-10
// comes before ISO-8859-2, and lower-case names come after all capitals. The match is exact, so
// the test needs an iconv that offers every entry.
constexpr std::string_view kNames =
    "[CP437 CP850 CP852 CP865 CP866 ISO-8859-1 ISO-8859-10 ISO-8859-13 ISO-8859-14 ISO-8859-15 "
    "ISO-8859-16 ISO-8859-2 ISO-8859-3 ISO-8859-4 ISO-8859-5 ISO-8859-6 ISO-8859-7 ISO-8859-8 "
    "ISO-8859-9 KOI8-R KOI8-U US-ASCII UTF-16 UTF-16BE UTF-16LE UTF-8 macintosh windows-1250 "
    "windows-1251 windows-1252 windows-1253 windows-1254 windows-1255 windows-1256 windows-1257 "
    "windows-1258]";

// The empty name and "-" both fold to an empty string. Unused alias slots are empty too, so
// without the check for that in find, both would match UTF-8, the first entry with a free slot.
TEST(Decoder, Names) {
  struct Case {
    std::string_view given, name;  // name empty: unknown
  };
  // clang-format off
  const Case cases[] = {
      {"latin1",       "ISO-8859-1"},
      {"Latin-1",      "ISO-8859-1"},
      {"iso_8859-1",   "ISO-8859-1"},
      {"ISO 8859-15",  "ISO-8859-15"},
      {"latin9",       "ISO-8859-15"},
      {"cp1252",       "windows-1252"},
      {"Windows-1257", "windows-1257"},
      {"utf8",         "UTF-8"},
      {"UTF-16",       "UTF-16"},
      {"MacRoman",     "macintosh"},
      {"latin 1",      "ISO-8859-1"},
      {"latin11",      ""},
      {"ebcdic",       ""},
      {"",             ""},
      {"-",            ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto d = Decoder::Open(c.given);
    if (c.name.empty()) {
      // ASSERT rather than EXPECT, since error() may only be read on a Result that holds no value.
      // It leaves the whole test, so later cases do not run.
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error().message,
                fmt::format("unknown encoding \"{}\"; use one of {}", c.given, kNames));
    } else {
      ASSERT_TRUE(d) << d.error().message;
      EXPECT_EQ(d->Name(), c.name);
    }
  }
}

struct ConvertCase {
  const char* name;
  std::string_view encoding;
  // A std::string, because UTF-16 input contains zero bytes; such cases pass an explicit length,
  // as a plain literal would end at the first zero.
  std::string in;
  // On a failure this is the text before the bad byte: "ab\x81x" in windows-1252 leaves "ab".
  std::string want;     // the UTF-8 text
  std::string failure;  // empty: none
};

// clang-format off
const ConvertCase kConvertCases[] = {
    {"latin-1",               "ISO-8859-1",   "M\xFCller;\xE9t\xE9",         "Müller;été",  ""},
    {"latin-9 euro",          "ISO-8859-15",  "5 \xA4",                      "5 €",         ""},
    {"windows-1252 quotes",   "windows-1252", "\x84Ja\x93 \x80",             "„Ja“ €",      ""},
    {"windows-1257 baltic",   "windows-1257", "\xE0\xE8\xF0",                "ąčš",         ""},
    {"cp850",                 "CP850",        "\x81\x94",                    "üö",          ""},
    {"utf-16 le bom",         "UTF-16",       std::string("\xFF\xFEz\0\xFC\0", 6), "zü",    ""},
    {"utf-16 be bom",         "UTF-16",       std::string("\xFE\xFF\0z\0\xFC", 6), "zü",    ""},
    {"utf-16 surrogate pair", "UTF-16LE",     std::string("=\xD8\0\xDE", 4), "\U0001F600",  ""},
    {"utf-16le bom dropped",  "UTF-16LE",     std::string("\xFF\xFE\x61\0", 4), "a",        ""},
    {"utf-8 bom dropped",     "UTF-8",        "\xEF\xBB\xBF" "D\xC3\xA4tum", "Dätum",       ""},
    {"only the first bom",    "UTF-8",        "a\xEF\xBB\xBF",               "a\uFEFF",     ""},
    {"empty",                 "ISO-8859-1",   "",                            "",            ""},
    {"undefined in 1252",     "windows-1252", "ab\x81x",                     "ab",
     "text is not valid windows-1252 (byte 0x81)"},
    {"invalid utf-8",         "UTF-8",        "ok\xE9 x",                    "ok",
     "text is not valid UTF-8 (byte 0xE9)"},
    {"utf-8 beyond U+10FFFF", "UTF-8",        "a;\xF5\x9C\x8A\x8C",          "a;",
     "text is not valid UTF-8 (byte 0xF5)"},
    {"utf-8 of six bytes",    "UTF-8",        "b\xFD\xA3\xA3\xA3\xA3\xA3",       "b",
     "text is not valid UTF-8 (byte 0xFD)"},
    {"six bytes before a bad", "UTF-8",       "c\xFD\xA3\xA3\xA3\xA3\xA3;\xA3",  "c",
     "text is not valid UTF-8 (byte 0xFD)"},
    {"ascii refuses 8 bits",  "US-ASCII",     "a\xC4",                       "a",
     "text is not valid US-ASCII (byte 0xC4)"},
    {"odd utf-16 length",     "UTF-16LE",     std::string("a\0b", 3),        "a",
     "text ends inside a UTF-16LE character"},
    {"cut utf-8",             "UTF-8",        "x\xC3",                       "x",
     "text ends inside a UTF-8 character"},
};
// clang-format on

TEST(Decoder, Converts) {
  for (const auto& c : kConvertCases) {
    SCOPED_TRACE(c.name);
    auto d = Decoder::Open(c.encoding);
    ASSERT_TRUE(d) << d.error().message;
    std::string out;
    // With `last` set, a character still incomplete at the end is a failure and not kept for
    // later: "x\xC3" gives "x" and an error.
    auto st = d->Convert(c.in, true, out);
    EXPECT_EQ(out, c.want);
    if (c.failure.empty()) {
      EXPECT_TRUE(st) << st.error().message;
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message, c.failure);
    }
  }
}

// A stream arrives in pieces that may cut a character (or the byte-order
// mark) anywhere; the result must not depend on where.
TEST(Decoder, PiecesCutAnywhere) {
  for (const auto& c : kConvertCases) {
    // Failing input is left out because the cut decides which of the two calls reports the error.
    if (!c.failure.empty())
      continue;
    // Both ends are included, so either piece may be empty. For "a" followed by a byte-order mark,
    // cut 1 puts the mark at the front of the second piece, where it must stay because text has
    // already come out.
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE(fmt::format("{} cut at {}", c.name, cut));
      // A new decoder for each cut, since one that has produced text no longer drops a byte-order
      // mark.
      auto d = Decoder::Open(c.encoding);
      ASSERT_TRUE(d);
      std::string out;
      // Not the last piece, so a cut character is held back without an error; cutting "\xC3\xA4"
      // in the middle adds nothing for it until the next call.
      auto first = d->Convert(std::string_view(c.in).substr(0, cut), false, out);
      ASSERT_TRUE(first) << first.error().message;
      auto second = d->Convert(std::string_view(c.in).substr(cut), true, out);
      ASSERT_TRUE(second) << second.error().message;
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST(Decoder, MovedFromOwnsNothing) {
  auto d = Decoder::Open("latin1");
  ASSERT_TRUE(d);
  // Both objects are destroyed at the end of the test, so the move must leave `*d` without the
  // iconv handle, or it would be closed twice.
  Decoder moved = std::move(*d);
  std::string out;
  ASSERT_TRUE(moved.Convert("\xE4", true, out));
  EXPECT_EQ(out, "ä");
}

}  // namespace
}  // namespace orvex
