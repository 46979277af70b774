// The OFX tokenizer and the walk over its tokens. SGML and XML differ only
// in whether a value's element is closed, so the walk takes a value as the
// text right after its opening tag and never needs a tree.
#include "extractors/ofx.h"

#include <string>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::extractors {
namespace {

enum class Kind { Open, Close, Text };

struct Token {
  Kind kind;
  std::string name;  // tag name in upper case; the text for Text tokens
  std::size_t offset;
};

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-' || c == ':';
}

// Decodes the character references and the entities that OFX writers use;
// anything else after "&" stays as written.
std::string DecodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::size_t semi;
    if (s[i] != '&' || (semi = s.find(';', i)) == std::string_view::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    std::string_view ent = s.substr(i + 1, semi - i - 1);
    char32_t c = 0;
    if (ent == "amp")
      c = '&';
    else if (ent == "lt")
      c = '<';
    else if (ent == "gt")
      c = '>';
    else if (ent == "quot")
      c = '"';
    else if (ent == "apos")
      c = '\'';
    else if (ent == "nbsp")
      c = 0xA0;
    else if (ent.size() > 1 && ent[0] == '#') {
      bool hex = ent[1] == 'x' || ent[1] == 'X';
      std::string_view digits = ent.substr(hex ? 2 : 1);
      char32_t v = 0;
      bool ok = !digits.empty();
      for (char d : digits) {
        int dv = d >= '0' && d <= '9'          ? d - '0'
                 : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                 : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                               : -1;
        if (dv < 0 || v > 0x10FFFF) {
          ok = false;
          break;
        }
        v = v * (hex ? 16 : 10) + static_cast<char32_t>(dv);
      }
      c = ok && v != 0 ? v : 0;
    }
    if (c == 0) {
      out += s[i];
      continue;
    }
    AppendRune(out, c);
    i = semi;
  }
  return out;
}

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // The next token into `tok`; false at the end of the text.
  [[nodiscard]] Result<bool> Next(Token& tok) {
    while (pos_ < text_.size()) {
      std::size_t start = pos_;
      if (text_[pos_] != '<') {
        std::size_t lt = text_.find('<', pos_);
        pos_ = lt == std::string_view::npos ? text_.size() : lt;
        std::string_view raw = TrimSpace(text_.substr(start, pos_ - start));
        if (raw.empty())
          continue;
        tok = Token{Kind::Text, DecodeEntities(raw),
                    static_cast<std::size_t>(raw.data() - text_.data())};
        return true;
      }
      std::string_view rest = text_.substr(pos_);
      if (rest.starts_with("<![CDATA[")) {
        std::size_t end = text_.find("]]>", pos_);
        if (end == std::string_view::npos)
          return Unterminated(start, "CDATA section");
        std::string_view raw = text_.substr(pos_ + 9, end - pos_ - 9);
        pos_ = end + 3;
        tok = Token{Kind::Text, std::string(TrimSpace(raw)), start};
        return true;
      }
      if (rest.starts_with("<!--")) {
        std::size_t end = text_.find("-->", pos_ + 4);
        if (end == std::string_view::npos)
          return Unterminated(start, "comment");
        pos_ = end + 3;
        continue;
      }
      if (rest.starts_with("<?") || rest.starts_with("<!")) {
        std::size_t end = text_.find('>', pos_);
        if (end == std::string_view::npos)
          return Unterminated(start, "declaration");
        pos_ = end + 1;
        continue;
      }
      std::size_t gt = text_.find_first_of("<>", pos_ + 1);
      if (gt == std::string_view::npos || text_[gt] != '>')
        return Unterminated(start, "tag");
      std::string_view inner = text_.substr(pos_ + 1, gt - pos_ - 1);
      pos_ = gt + 1;
      bool closing = !inner.empty() && inner[0] == '/';
      if (closing)
        inner.remove_prefix(1);
      std::size_t n = 0;
      while (n < inner.size() && IsNameChar(inner[n]))
        ++n;
      if (n == 0) {
        return Failf("line {}: malformed tag {}", LineAt(text_, start),
                     Quote(text_.substr(start, pos_ - start)));
      }
      std::string name(inner.substr(0, n));
      for (char& c : name) {
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 'a' + 'A');
      }
      if (!closing && inner.ends_with('/')) {
        // <TAG/>: an element with an empty value, seen as opened and closed.
        pending_close_ = true;
        pending_ = Token{Kind::Close, name, start};
      }
      tok = Token{closing ? Kind::Close : Kind::Open, std::move(name), start};
      return true;
    }
    return false;
  }

  // A self-closing tag's closing half, handed out right after its opening.
  bool TakePending(Token& tok) {
    if (!pending_close_)
      return false;
    pending_close_ = false;
    tok = std::move(pending_);
    return true;
  }

 private:
  std::unexpected<Error> Unterminated(std::size_t start, std::string_view what) const {
    return Failf("line {}: unterminated {}", LineAt(text_, start), what);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool pending_close_ = false;
  Token pending_;
};

// One STMTTRN while it is being read.
struct Txn {
  std::size_t offset = 0;  // of its opening tag
  std::string posted, amount, name, payee_name, memo;
  std::size_t posted_at = 0, amount_at = 0;
  bool has_posted = false, has_amount = false;
};

class Walk {
 public:
  explicit Walk(std::string_view text) : text_(text) {}

  [[nodiscard]] Status Feed(const Token& tok) {
    switch (tok.kind) {
      case Kind::Text:
        if (!value_of_.empty())
          Value(value_of_, tok);
        value_of_.clear();
        return {};
      case Kind::Open:
        value_of_ = tok.name;
        return Open(tok);
      case Kind::Close:
        value_of_.clear();
        return Close(tok);
    }
    return {};
  }

  [[nodiscard]] Result<std::vector<Record>> Finish(const Options& options) {
    if (!seen_ofx_)
      return Fail("not an OFX file: no <OFX> element");
    if (!closed_ofx_)
      return Fail("the file ends before </OFX>");
    return SelectAccount(std::move(statements_), options.Account);
  }

 private:
  [[nodiscard]] Status Open(const Token& tok) {
    const std::string& n = tok.name;
    if (n == "OFX") {
      seen_ofx_ = true;
    } else if (n == "STMTRS" || n == "CCSTMTRS") {
      if (in_statement_) {
        return Failf("line {}: <{}> inside another statement", Line(tok), n);
      }
      in_statement_ = true;
      statements_.push_back(Statement{});
    } else if (n == "INVSTMTRS") {
      return Failf("line {}: investment statements (<INVSTMTRS>) are not supported", Line(tok));
    } else if (n == "STMTTRN" && in_statement_) {
      if (in_txn_) {
        auto st = EndTxn();
        if (!st)
          return st;
      }
      in_txn_ = true;
      txn_ = Txn{};
      txn_.offset = tok.offset;
    } else if (n == "PAYEE") {
      in_payee_ = in_txn_;
    }
    return {};
  }

  [[nodiscard]] Status Close(const Token& tok) {
    const std::string& n = tok.name;
    if (n == "OFX") {
      closed_ofx_ = seen_ofx_;
    } else if (n == "PAYEE") {
      in_payee_ = false;
    } else if (n == "STMTTRN" || n == "BANKTRANLIST" || n == "STMTRS" || n == "CCSTMTRS") {
      // An SGML writer may leave STMTTRN open; its list's end closes it.
      if (in_txn_) {
        auto st = EndTxn();
        if (!st)
          return st;
      }
      if (n == "STMTRS" || n == "CCSTMTRS")
        in_statement_ = false;
    }
    return {};
  }

  void Value(const std::string& element, const Token& tok) {
    if (in_txn_) {
      if (element == "DTPOSTED") {
        txn_.posted = tok.name;
        txn_.posted_at = tok.offset;
        txn_.has_posted = true;
      } else if (element == "TRNAMT") {
        txn_.amount = tok.name;
        txn_.amount_at = tok.offset;
        txn_.has_amount = true;
      } else if (element == "NAME") {
        (in_payee_ ? txn_.payee_name : txn_.name) = CleanText(tok.name);
      } else if (element == "MEMO") {
        txn_.memo = CleanText(tok.name);
      }
    } else if (in_statement_ && element == "ACCTID" && statements_.back().Account.empty()) {
      // The statement's own account comes before its transaction list; an
      // ACCTID inside a transaction names the other side of a transfer.
      statements_.back().Account = CleanText(tok.name);
    }
  }

  [[nodiscard]] Status EndTxn() {
    in_txn_ = false;
    in_payee_ = false;
    if (!txn_.has_posted)
      return Failf("line {}: <STMTTRN> without <DTPOSTED>", Line(txn_.offset));
    if (!txn_.has_amount)
      return Failf("line {}: <STMTTRN> without <TRNAMT>", Line(txn_.offset));
    std::string date;
    const std::string& p = txn_.posted;
    if (p.size() >= 8 && p.find_first_not_of("0123456789") >= 8) {
      date =
          ISODate(std::stoi(p.substr(0, 4)), std::stoi(p.substr(4, 2)), std::stoi(p.substr(6, 2)));
    }
    if (date.empty()) {
      return Failf("line {}: invalid DTPOSTED {}", Line(txn_.posted_at), Quote(p));
    }
    auto amount = NormalizeAmount(txn_.amount, DecimalMark::PointOrComma);
    if (!amount)
      return Failf("line {}: invalid TRNAMT {}", Line(txn_.amount_at), Quote(txn_.amount));
    std::string_view name = txn_.name.empty() ? txn_.payee_name : txn_.name;
    statements_.back().Records.push_back(
        Record{std::move(date), JoinDescription(name, txn_.memo), std::move(*amount)});
    return {};
  }

  int Line(const Token& tok) const { return LineAt(text_, tok.offset); }
  int Line(std::size_t offset) const { return LineAt(text_, offset); }

  std::string_view text_;
  std::string value_of_;  // the element whose value the next text is
  bool seen_ofx_ = false, closed_ofx_ = false;
  bool in_statement_ = false, in_txn_ = false, in_payee_ = false;
  Txn txn_;
  std::vector<Statement> statements_;
};

}  // namespace

Result<std::vector<Record>> ParseOFX(std::string_view raw, const Options& options) {
  std::string text = ToUTF8(raw);
  Tokenizer tokens(text);
  Walk walk(text);
  Token tok;
  for (;;) {
    if (!tokens.TakePending(tok)) {
      auto more = tokens.Next(tok);
      if (!more)
        return std::unexpected(more.error());
      if (!*more)
        break;
    }
    auto st = walk.Feed(tok);
    if (!st)
      return std::unexpected(st.error());
  }
  return walk.Finish(options);
}

}  // namespace orvex::extractors
