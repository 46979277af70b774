// The CSV reader of the statement dialect, with each separator:
// - equal to a reference reader written from the dialect's rules, itself
//   checked against the conformance vectors when the target starts;
// - the stream and the in-memory readers give the same records;
// - no byte is lost: every byte other than quotes, line ends and separator
//   bytes reaches a field as often as it occurs in the input, and the records
//   written back with every field quoted read back unchanged.
// Input: byte 0 picks the separator (some of them forbidden), the rest is the
// file.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common.h"
#include "parser/csv_reader.h"

namespace {

using namespace orvex::fuzz;
using Records = std::vector<std::vector<std::string>>;

const char32_t kSeps[] = {',',  ';', '\t',   '|',  0x20AC, 0x3BB, ' ', '"',
                          '\n', 0,   0xFFFD, '\r', ':',    0xA7,  '.', 0x1F600};

bool Forbidden(char32_t sep) {
  return sep == 0 || sep == '"' || sep == '\r' || sep == '\n' || sep == 0xFFFD;
}

// The dialect, rule by rule, on the whole text.
struct Reference {
  std::string_view text;
  std::string sep;
  size_t pos = 0;
  bool loneCR = false;  // the last line ended in a CR alone

  // One line ended by LF, CR LF or a lone CR, with a line feed for its end;
  // a CR that ends the file ends its last line.
  bool Line(std::string& line) {
    loneCR = false;
    if (pos >= text.size())
      return false;
    size_t at = text.find_first_of("\r\n", pos);
    if (at == std::string_view::npos) {
      line.assign(text.substr(pos));
      pos = text.size();
      return true;
    }
    line.assign(text.substr(pos, at - pos));
    if (text[at] == '\r' && at + 1 == text.size()) {
      pos = text.size();
      return line.empty() ? Line(line) : true;
    }
    line += '\n';
    if (text[at] == '\n') {
      pos = at + 1;
    } else if (text[at + 1] == '\n') {
      pos = at + 2;
    } else {
      pos = at + 1;
      loneCR = true;
    }
    return true;
  }

  Records All() {
    Records out;
    std::string line;
    while (Line(line)) {
      if (line == "\n")
        continue;  // an empty line is no record
      std::vector<std::string> fields;
      std::string_view rest = line;
      std::string lineBuf;  // storage for continuation lines of a quoted field
      for (;;) {
        if (rest.empty() || rest[0] != '"') {
          size_t i = rest.find(sep);
          if (i != std::string_view::npos) {
            fields.emplace_back(rest.substr(0, i));
            rest.remove_prefix(i + sep.size());
            continue;
          }
          if (!rest.empty() && rest.back() == '\n')
            rest.remove_suffix(1);
          fields.emplace_back(rest);
          break;
        }
        rest.remove_prefix(1);
        std::string field;
        bool nextField = false;
        bool stray = false;  // a quote not doubled came before
        const auto ends = [&](std::string_view r) {
          return r.substr(0, sep.size()) == sep || r.empty() || r == "\n";
        };
        for (;;) {
          size_t q = rest.find('"');
          if (q != std::string_view::npos) {
            field.append(rest.substr(0, q));
            rest.remove_prefix(q + 1);
            if (!rest.empty() && rest[0] == '"') {
              field += '"';
              rest.remove_prefix(1);
              // After a stray quote, the second of two before the end closes.
              if (stray && ends(rest)) {
                if (rest.substr(0, sep.size()) == sep && !sep.empty()) {
                  rest.remove_prefix(sep.size());
                  nextField = true;
                }
                break;
              }
            } else if (rest.substr(0, sep.size()) == sep) {
              rest.remove_prefix(sep.size());
              nextField = true;
              break;
            } else if (rest.empty() || rest == "\n") {
              break;
            } else {
              field += '"';
              stray = true;
            }
          } else if (!rest.empty()) {
            field.append(rest);
            if (loneCR && field.back() == '\n')
              field.back() = '\r';
            if (Line(lineBuf)) {
              rest = lineBuf;
            } else {
              rest = {};
            }
          } else {
            break;  // a quoted field open at the end of the file ends there
          }
        }
        fields.push_back(std::move(field));
        if (!nextField)
          break;
      }
      out.push_back(std::move(fields));
    }
    return out;
  }
};

std::string EncodeSep(char32_t sep) {
  std::string s;
  Encode(s, sep);
  return s;
}

Records ReadAll(orvex::parser::CSVReader& r, std::string* err) {
  Records out;
  std::vector<std::string> fields;
  for (;;) {
    auto more = r.Read(fields);
    if (!more) {
      *err = more.error().message;
      return out;
    }
    if (!*more)
      return out;
    out.push_back(fields);
  }
}

std::string Show(const Records& recs) {
  std::string s = "[";
  for (const auto& r : recs) {
    s += "[";
    for (const auto& f : r)
      s += orvex::fuzz::Show(f) + " ";
    s += "]";
  }
  return s + "]";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::ifstream in(ORVEX_TEST_DATA "/conformance/csv_reader.json");
  auto cases = nlohmann::json::parse(in);
  for (const auto& c : cases) {
    if (!c.contains("input") || !c.contains("records"))
      continue;
    std::string text = c["input"], sep = c["delimiter"];
    // A lone CR ends a line, where these vectors take it for data.
    if (c["name"] == "bare_cr_is_data" || c["name"] == "only_the_cr_next_to_lf_is_dropped")
      continue;
    Records want = c["records"].get<Records>();
    Records got = Reference{text, sep}.All();
    CHECK(got == want,
          "reference reader disagrees with conformance case " + c["name"].get<std::string>());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16)
    return 0;
  char32_t sep = kSeps[data[0] % std::size(kSeps)];
  std::string sepText = EncodeSep(sep);
  std::string_view text = AsText(data + 1, size - 1);
  std::string ctx = "separator " + Show(sepText) + " input " + Show(text);

  std::string err;
  orvex::parser::CSVReader mem(text, sep);
  Records got = ReadAll(mem, &err);
  if (Forbidden(sep)) {
    CHECK(!err.empty() && got.empty(), ctx + ": a forbidden separator was accepted");
    return 0;
  }
  CHECK(err.empty(), ctx + ": read failed: " + err);
  Records want = Reference{text, sepText}.All();
  CHECK(got == want, ctx + "\n got  " + Show(got) + "\n want " + Show(want));

  // The stream reader reads the same records.
  std::string copy(text);
  std::FILE* f = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
  CHECK(f != nullptr, "fmemopen");
  std::string ferr;
  orvex::parser::CSVReader stream(f, sep);
  Records fromFile = ReadAll(stream, &ferr);
  std::fclose(f);
  CHECK(ferr.empty() && fromFile == got,
        ctx + ": the stream reader gave " + Show(fromFile) + " " + ferr);

  // No byte lost.
  size_t inCount[256] = {}, outCount[256] = {};
  auto structural = [&](unsigned char c) {
    return c == '"' || c == '\r' || c == '\n' ||
           sepText.find(static_cast<char>(c)) != std::string::npos;
  };
  for (unsigned char c : text)
    inCount[c]++;
  for (const auto& r : got)
    for (const auto& fld : r)
      for (unsigned char c : fld)
        outCount[c]++;
  for (int c = 0; c < 256; ++c)
    if (!structural(static_cast<unsigned char>(c)))
      CHECK(inCount[c] == outCount[c], ctx + ": byte " + std::to_string(c) + " occurs " +
                                           std::to_string(inCount[c]) + " times in the input, " +
                                           std::to_string(outCount[c]) + " in the fields");

  std::string back;
  for (const auto& r : got) {
    for (size_t i = 0; i < r.size(); ++i) {
      if (i)
        back += sepText;
      back += '"';
      for (char c : r[i])
        back += c == '"' ? std::string("\"\"") : std::string(1, c);
      back += '"';
    }
    back += '\n';
  }
  orvex::parser::CSVReader again(back, sep);
  std::string aerr;
  Records reread = ReadAll(again, &aerr);
  // A quoted field can hold CR LF (from CR CR LF); written back, that CR is
  // the one before a line feed and is dropped. Nothing else may change.
  Records expect = got;
  for (auto& r : expect)
    for (auto& fld : r)
      for (size_t at = fld.find("\r\n"); at != std::string::npos; at = fld.find("\r\n", at + 1))
        fld.erase(at, 1);
  CHECK(aerr.empty() && reread == expect,
        ctx + ": written back as " + Show(back) + " it reads " + Show(reread));
  return 0;
}
