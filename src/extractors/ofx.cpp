// The OFX tokenizer and the walk over its tokens. SGML and XML differ only
// in whether a value's element is closed, so the walk takes a value as the
// text right after its opening tag and never needs a tree.
#include "extractors/ofx.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include <fmt/ranges.h>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::extractors {
namespace {

// Turns the text of an OFX file into records in a single pass. ParseOFX pulls tokens one at a time
// from ofxTokenizer and feeds each to ofxWalk, which keeps flags for the aggregates it reads
// instead of a stack. An opening tag names the element whose value the next text is; texts fill
// the status, transaction or security being read, and the end of that aggregate checks and stores
// it. ofxWalk::finish has to run after the last token, since investment descriptions need security
// names that are known only then.
enum class tokenKind { Open, Close, Text };

struct ofxToken {
  tokenKind kind;
  std::string name;  // tag name in upper case; the text for Text tokens
  std::size_t offset;
};

bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-' || c == ':';
}

// Decodes the character references and the entities that OFX writers use;
// anything else after "&" stays as written.
std::string decodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::size_t semi;
    // The limit leaves at most nine characters between & and the semicolon: enough for &#x10FFFF;
    // but short enough that a lone & does not reach for a semicolon far along the text.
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
        // The bound is tested before each digit is added, so v never exceeds 0x10FFFF * 16 + 15
        // and cannot wrap around 32 bits, however many digits follow.
        if (dv < 0 || v > 0x10FFFF) {
          ok = false;
          break;
        }
        v = v * (hex ? 16 : 10) + static_cast<char32_t>(dv);
      }
      c = ok && v != 0 ? v : 0;
    }
    // Zero stands for "not decoded", which is why &#0; is kept as written too. Only the & is
    // copied and the scan goes on right after it: in A&B&amp; the first & fails on B&amp, yet the
    // second is still decoded and the result is A&B&.
    if (c == 0) {
      out += s[i];
      continue;
    }
    AppendRune(out, c);
    i = semi;
  }
  return out;
}

// Cuts the text into tokens from front to back. It keeps a view, so the text must outlive it. The
// caller has to ask takePending before each next: a self-closing tag leaves its closing half
// there, and a later one would overwrite it.
class ofxTokenizer {
 public:
  explicit ofxTokenizer(std::string_view text) : text_(text) {}

  // The next token into `tok`; false at the end of the text.
  [[nodiscard]] Result<bool> next(ofxToken& tok) {
    while (pos_ < text_.size()) {
      std::size_t start = pos_;
      if (text_[pos_] != '<') {
        std::size_t lt = text_.find('<', pos_);
        pos_ = lt == std::string_view::npos ? text_.size() : lt;
        std::string_view raw = TrimSpace(text_.substr(start, pos_ - start));
        if (raw.empty())
          continue;
        // The offset is that of the first character left after trimming, so an error names the
        // line the value is on, not that of the tag before it. The subtraction holds only while
        // raw points into text_.
        tok = ofxToken{tokenKind::Text, decodeEntities(raw),
                       static_cast<std::size_t>(raw.data() - text_.data())};
        return true;
      }
      std::string_view rest = text_.substr(pos_);
      // Tested before the general <! case, which would stop at the first > inside the section.
      // Entities are not decoded here: &amp; stays five characters.
      if (rest.starts_with("<![CDATA[")) {
        std::size_t end = text_.find("]]>", pos_);
        if (end == std::string_view::npos)
          return unterminated(start, "CDATA section");
        std::string_view raw = text_.substr(pos_ + 9, end - pos_ - 9);
        pos_ = end + 3;
        tok = ofxToken{tokenKind::Text, std::string(TrimSpace(raw)), start};
        return true;
      }
      if (rest.starts_with("<!--")) {
        std::size_t end = text_.find("-->", pos_ + 4);
        if (end == std::string_view::npos)
          return unterminated(start, "comment");
        pos_ = end + 3;
        continue;
      }
      if (rest.starts_with("<?") || rest.starts_with("<!")) {
        std::size_t end = text_.find('>', pos_);
        if (end == std::string_view::npos)
          return unterminated(start, "declaration");
        pos_ = end + 1;
        continue;
      }
      // Stopping at either bracket catches a tag that was cut off: in <TRNAMT <NAME> the search
      // meets < first, and the failure names the first tag instead of swallowing the second.
      std::size_t gt = text_.find_first_of("<>", pos_ + 1);
      if (gt == std::string_view::npos || text_[gt] != '>')
        return unterminated(start, "tag");
      std::string_view inner = text_.substr(pos_ + 1, gt - pos_ - 1);
      pos_ = gt + 1;
      bool closing = !inner.empty() && inner[0] == '/';
      if (closing)
        inner.remove_prefix(1);
      std::size_t n = 0;
      while (n < inner.size() && isNameChar(inner[n]))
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
        pendingClose_ = true;
        pending_ = ofxToken{tokenKind::Close, name, start};
      }
      tok = ofxToken{closing ? tokenKind::Close : tokenKind::Open, std::move(name), start};
      return true;
    }
    return false;
  }

  // A self-closing tag's closing half, handed out right after its opening.
  bool takePending(ofxToken& tok) {
    if (!pendingClose_)
      return false;
    pendingClose_ = false;
    tok = std::move(pending_);
    return true;
  }

 private:
  std::unexpected<Error> unterminated(std::size_t start, std::string_view what) const {
    return Failf("line {}: unterminated {}", LineAt(text_, start), what);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool pendingClose_ = false;
  ofxToken pending_;
};

// The date part of an OFX date-time (YYYYMMDD...), or empty.
std::string ofxDate(const std::string& p) {
  // npos is larger than 8, so a string of digits only passes, while 2024-01-02 is refused for the
  // dash at index 4. What follows the eighth character is ignored: 20240102120000 gives
  // 2024-01-02.
  if (p.size() < 8 || p.find_first_not_of("0123456789") < 8)
    return "";
  // Eight digits are certain here, so stoi finds a number each time. An impossible day such as
  // 20230229 comes back empty from ISODate, and the callers report it as invalid.
  return ISODate(std::stoi(p.substr(0, 4)), std::stoi(p.substr(4, 2)), std::stoi(p.substr(6, 2)));
}

// A value and where it was written; `at` stays 0 until it is set.
struct ofxValue {
  std::string text;
  std::size_t at = 0;
  // Raised only by a text after the opening tag. An element without one, as in <TRNAMT></STMTTRN>,
  // therefore counts as missing, not as empty.
  bool set = false;
};

// One STMTTRN while it is being read.
struct bankTxn {
  std::size_t offset = 0;  // of its opening tag
  ofxValue posted, amount;
  bool amountTag = false;  // <TRNAMT> was written, with a value or none
  std::string name, payeeName, memo;
};

// A TRNAMT that holds no number at all ("  .  "): the row is a notice, such
// as a day's balance, that a bank lists among its transactions.
bool blankAmount(const bankTxn& t) {
  if (!t.amountTag)
    return false;
  return !t.amount.set || t.amount.text.find_first_of("0123456789") == std::string::npos;
}

// An investment transaction with a cash effect (a trade, income, an expense)
// while it is being read.
struct investTxn {
  std::string kind;  // the element, e.g. BUYSTOCK
  std::size_t offset = 0;
  ofxValue traded, total;
  std::string memo, security, incomeType;
};

// A STATUS aggregate: the server's verdict on the request around it.
struct ofxStatus {
  std::size_t offset = 0;
  std::string code, severity, message;
};

// What an investment transaction of a cash-moving kind (isCashTrade) is.
InvestKind investKind(std::string_view kind, std::string_view incomeType) {
  if (kind.starts_with("BUY"))
    return InvestKind::Buy;
  if (kind.starts_with("SELL"))
    return InvestKind::Sell;
  if (kind == "INCOME") {
    return incomeType == "DIV"        ? InvestKind::Dividend
           : incomeType == "INTEREST" ? InvestKind::Interest
           : incomeType == "CGLONG"   ? InvestKind::LongTermGain
           : incomeType == "CGSHORT"  ? InvestKind::ShortTermGain
                                      : InvestKind::Income;
  }
  if (kind == "INVEXPENSE")
    return InvestKind::Expense;
  if (kind == "MARGININTEREST")
    return InvestKind::MarginInterest;
  // Only RETOFCAP is left of the kinds isCashTrade lets through. A kind added there needs a branch
  // here, or it would be described as a return of capital.
  return InvestKind::ReturnOfCapital;
}

// The investment transactions that move cash. Reinvestments, transfers of
// securities, splits and journal entries leave the account's cash as it is.
bool isCashTrade(std::string_view kind) {
  static constexpr std::string_view kKinds[] = {
      "BUYDEBT", "BUYMF",     "BUYOPT",    "BUYOTHER", "BUYSTOCK",   "SELLDEBT",       "SELLMF",
      "SELLOPT", "SELLOTHER", "SELLSTOCK", "INCOME",   "INVEXPENSE", "MARGININTEREST", "RETOFCAP"};
  return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

bool isStatement(std::string_view n) {
  return n == "STMTRS" || n == "CCSTMTRS" || n == "INVSTMTRS";
}

class ofxWalk {
 public:
  ofxWalk(std::string_view text, const Options& options) : text_(text), options_(&options) {}

  // valueOf_ lives from an opening tag to the next token. In <NAME>RENT</NAME> the opening sets it
  // to NAME and RENT is taken as its value; text that follows a closing tag or another text is
  // ignored.
  [[nodiscard]] Status feed(const ofxToken& tok) {
    switch (tok.kind) {
      case tokenKind::Text:
        if (!valueOf_.empty())
          value(valueOf_, tok);
        valueOf_.clear();
        return {};
      case tokenKind::Open:
        valueOf_ = tok.name;
        return open(tok);
      case tokenKind::Close:
        valueOf_.clear();
        return close(tok);
    }
    return {};
  }

  [[nodiscard]] Result<std::vector<Record>> finish(const Options& options) {
    if (!seenOFX_)
      return Fail("not an OFX file: no <OFX> element");
    if (inStatus_) {
      auto st = endStatus();
      if (!st)
        return std::unexpected(st.error());
    }
    if (!closedOFX_)
      return Fail("the file ends before </OFX>");
    warnBlank();
    if (statements_.empty())
      return Fail("no bank, credit-card or investment statement in the file");
    for (const pendingName& p : pendingNames_) {
      auto sec = securities_.find(p.security);
      const std::string& security = sec != securities_.end() ? sec->second : p.security;
      statements_[p.statement].Records[p.record].Description =
          InvestDescription(p.kind, security, "", p.memo);
    }
    return SelectAccount(std::move(statements_), options.Account);
  }

 private:
  // A description that waits for the security list, which follows the
  // statements in the file.
  struct pendingName {
    // Indices into statements_ and its Records, not pointers, because both vectors may still grow
    // and move their elements.
    std::size_t statement, record;
    InvestKind kind;
    std::string security, memo;
  };

  [[nodiscard]] Status open(const ofxToken& tok) {
    const std::string& n = tok.name;
    if (n == "OFX") {
      seenOFX_ = true;
    } else if (n == "STATUS") {
      inStatus_ = true;
      status_ = ofxStatus{tok.offset, "", "", ""};
    } else if (isStatement(n)) {
      if (inStatement_) {
        return Failf("line {}: <{}> inside another statement", line(tok.offset), n);
      }
      inStatement_ = true;
      statements_.push_back(Statement{});
    } else if (n == "TRNAMT" && inTxn_) {
      txn_.amountTag = true;
    } else if (n == "STMTTRN" && inStatement_) {
      auto st = endTxn();
      if (!st)
        return st;
      inTxn_ = true;
      txn_ = bankTxn{};
      txn_.offset = tok.offset;
    } else if (inStatement_ && !inTxn_ && !inInvest_ && isCashTrade(n)) {
      inInvest_ = true;
      invest_ = investTxn{};
      invest_.kind = n;
      invest_.offset = tok.offset;
    } else if (n == "BANKTRANLIST" || n == "INVTRANLIST") {
      inList_ = inStatement_;
    } else if (n == "LEDGERBAL" || n == "INVBAL") {
      inBalance_ = inStatement_;
    } else if (n == "PAYEE") {
      inPayee_ = inTxn_;
    } else if (n == "SECINFO") {
      inSecInfo_ = true;
      secID_.clear();
      secName_.clear();
      secTicker_.clear();
    }
    return {};
  }

  [[nodiscard]] Status close(const ofxToken& tok) {
    const std::string& n = tok.name;
    if (n == "OFX") {
      closedOFX_ = seenOFX_;
    } else if (n == "STATUS") {
      return endStatus();
    } else if (n == "PAYEE") {
      inPayee_ = false;
    } else if (n == "SECINFO") {
      inSecInfo_ = false;
      const std::string& name = !secName_.empty() ? secName_ : secTicker_;
      if (!secID_.empty() && !name.empty())
        securities_[secID_] = name;
    } else if (inInvest_ && (n == invest_.kind || n == "INVTRANLIST" || isStatement(n))) {
      auto st = endInvest();
      if (!st)
        return st;
    } else if (n == "STMTTRN" || n == "BANKTRANLIST" || n == "INVBANKTRAN" || n == "INVTRANLIST" ||
               isStatement(n)) {
      // An SGML writer may leave STMTTRN open; its list's end closes it.
      auto st = endTxn();
      if (!st)
        return st;
    }
    if (n == "BANKTRANLIST" || n == "INVTRANLIST")
      inList_ = false;
    if (n == "LEDGERBAL" || n == "INVBAL" || isStatement(n))
      inBalance_ = false;
    if (isStatement(n))
      inStatement_ = false;
    return {};
  }

  static void set(ofxValue& v, const ofxToken& tok) { v = ofxValue{tok.name, tok.offset, true}; }

  void value(const std::string& element, const ofxToken& tok) {
    if (inStatus_) {
      std::string* field = element == "CODE"       ? &status_.code
                           : element == "SEVERITY" ? &status_.severity
                           : element == "MESSAGE"  ? &status_.message
                                                   : nullptr;
      if (field)
        *field = CleanText(tok.name);
    } else if (inTxn_) {
      if (element == "DTPOSTED") {
        set(txn_.posted, tok);
      } else if (element == "TRNAMT") {
        set(txn_.amount, tok);
      } else if (element == "NAME") {
        (inPayee_ ? txn_.payeeName : txn_.name) = CleanText(tok.name);
      } else if (element == "MEMO") {
        txn_.memo = CleanText(tok.name);
      }
    } else if (inInvest_) {
      if (element == "DTTRADE")
        set(invest_.traded, tok);
      else if (element == "TOTAL")
        set(invest_.total, tok);
      else if (element == "MEMO")
        invest_.memo = CleanText(tok.name);
      else if (element == "UNIQUEID")
        invest_.security = CleanText(tok.name);
      else if (element == "INCOMETYPE")
        invest_.incomeType = CleanText(tok.name);
    } else if (inSecInfo_) {
      std::string* field = element == "UNIQUEID"  ? &secID_
                           : element == "SECNAME" ? &secName_
                           : element == "TICKER"  ? &secTicker_
                                                  : nullptr;
      if (field)
        *field = CleanText(tok.name);
    } else if (inList_ && (element == "DTSTART" || element == "DTEND")) {
      // The period the statement covers; a date that cannot be read states none.
      (element == "DTSTART" ? statements_.back().From : statements_.back().To) = ofxDate(tok.name);
    } else if (inBalance_ && (element == "BALAMT" || element == "AVAILCASH")) {
      // The ledger balance after the statement's last transaction (an
      // investment statement's cash); one that cannot be read states none.
      auto amount = NormalizeAmount(tok.name, DecimalMark::LastMark);
      if (amount && (element == "BALAMT" || statements_.back().Closing.empty()))
        statements_.back().Closing = std::move(*amount);
    } else if (inStatement_ && element == "ACCTID" && statements_.back().Account.empty()) {
      // The statement's own account comes before its transaction list; an
      // ACCTID inside a transaction names the other side of a transfer.
      statements_.back().Account = CleanText(tok.name);
    }
  }

  // A non-zero code or an error severity means the server sent no statement
  // (or not all of it): importing nothing would pass for an empty month.
  [[nodiscard]] Status endStatus() {
    inStatus_ = false;
    // One character other than 0 in the code is enough to fail: 000 passes and 2000 does not. A
    // severity of WARN passes.
    bool failed =
        (!status_.code.empty() && status_.code.find_first_not_of('0') != std::string::npos) ||
        EqualFoldASCII(status_.severity, "ERROR");
    if (!failed)
      return {};
    std::vector<std::string> parts;
    if (!status_.code.empty())
      parts.push_back("code " + status_.code);
    if (!status_.severity.empty())
      parts.push_back("severity " + status_.severity);
    std::string what = parts.empty() ? "" : " (" + fmt::format("{}", fmt::join(parts, ", ")) + ")";
    std::string message = status_.message.empty() ? "" : ": " + status_.message;
    return Failf("line {}: the server reported an error{}{}", line(status_.offset), what, message);
  }

  [[nodiscard]] Result<std::string> amountOf(const ofxValue& v, std::string_view element) {
    // -1.006,60 becomes -1006.60 and +1 006,60 becomes 1006.60, but 1,006 is refused, because its
    // comma could be a decimal mark or a grouping one.
    auto amount = NormalizeAmount(v.text, DecimalMark::LastMark);
    if (!amount)
      return Failf("line {}: invalid {} {}", line(v.at), element, Quote(v.text));
    return amount;
  }

  [[nodiscard]] Status endTxn() {
    if (!inTxn_)
      return {};
    inTxn_ = false;
    inPayee_ = false;
    if (blankAmount(txn_)) {
      blank_.push_back(
          {line(txn_.offset), txn_.name.empty() ? txn_.payeeName : txn_.name, txn_.amount.text});
      return {};
    }
    if (!txn_.posted.set)
      return Failf("line {}: <STMTTRN> without <DTPOSTED>", line(txn_.offset));
    if (!txn_.amount.set)
      return Failf("line {}: <STMTTRN> without <TRNAMT>", line(txn_.offset));
    std::string date = ofxDate(txn_.posted.text);
    if (date.empty()) {
      return Failf("line {}: invalid DTPOSTED {}", line(txn_.posted.at), Quote(txn_.posted.text));
    }
    auto amount = amountOf(txn_.amount, "TRNAMT");
    if (!amount)
      return std::unexpected(amount.error());
    std::string_view name = txn_.name.empty() ? txn_.payeeName : txn_.name;
    statements_.back().Records.push_back(
        Record{std::move(date), JoinDescription(name, txn_.memo), std::move(*amount)});
    return {};
  }

  // The cash side of a trade or an income: TOTAL with its sign, on the trade date.
  [[nodiscard]] Status endInvest() {
    inInvest_ = false;
    const std::string& kind = invest_.kind;
    if (!invest_.traded.set)
      return Failf("line {}: <{}> without <DTTRADE>", line(invest_.offset), kind);
    if (!invest_.total.set)
      return Failf("line {}: <{}> without <TOTAL>", line(invest_.offset), kind);
    std::string date = ofxDate(invest_.traded.text);
    if (date.empty()) {
      return Failf("line {}: invalid DTTRADE {}", line(invest_.traded.at),
                   Quote(invest_.traded.text));
    }
    auto amount = amountOf(invest_.total, "TOTAL");
    if (!amount)
      return std::unexpected(amount.error());
    std::vector<Record>& records = statements_.back().Records;
    // Must come before the push_back below: records.size() is now the index the new record will
    // get, 0 for the first one. The record's description stays blank until finish uses this entry
    // to fill it in.
    pendingNames_.push_back(pendingName{statements_.size() - 1, records.size(),
                                        investKind(kind, invest_.incomeType),
                                        std::move(invest_.security), std::move(invest_.memo)});
    records.push_back(Record{std::move(date), "", std::move(*amount)});
    return {};
  }

  int line(std::size_t offset) const { return LineAt(text_, offset); }

  // One warning for every transaction left out for its blank amount.
  void warnBlank() const {
    if (blank_.empty() || options_ == nullptr || !options_->Warn)
      return;
    const blankRow& first = blank_.front();
    const std::string name =
        first.name.empty() ? std::string() : fmt::format(" {}", Quote(first.name));
    if (blank_.size() == 1) {
      options_->Warn(fmt::format(
          "line {}: <STMTTRN>{} has a blank amount (<TRNAMT> {}): skipped, a notice such as a "
          "day's balance is no transaction",
          first.line, name, Quote(first.amount)));
      return;
    }
    std::vector<int> lines;
    for (const blankRow& b : blank_)
      lines.push_back(b.line);
    options_->Warn(fmt::format(
        "lines {}: {} <STMTTRN> have a blank amount (the first{}, <TRNAMT> {}): skipped, notices "
        "such as a day's balance are no transactions",
        fmt::join(lines, ", "), blank_.size(), name, Quote(first.amount)));
  }

  struct blankRow {
    int line;
    std::string name, amount;
  };

  std::string_view text_;
  const Options* options_ = nullptr;
  std::vector<blankRow> blank_;
  std::string valueOf_;  // the element whose value the next text is
  bool seenOFX_ = false, closedOFX_ = false;
  bool inStatement_ = false, inTxn_ = false, inPayee_ = false, inInvest_ = false;
  bool inStatus_ = false, inSecInfo_ = false;
  bool inList_ = false, inBalance_ = false;
  bankTxn txn_;
  investTxn invest_;
  ofxStatus status_;
  std::string secID_, secName_, secTicker_;
  std::map<std::string, std::string> securities_;  // UNIQUEID -> name or ticker
  std::vector<pendingName> pendingNames_;
  std::vector<Statement> statements_;
};

}  // namespace

Result<std::vector<Record>> ParseOFX(std::string_view raw, const Options& options) {
  std::string text = ToUTF8(raw);
  ofxTokenizer tokens(text);
  ofxWalk walk(text, options);
  ofxToken tok;
  for (;;) {
    if (!tokens.takePending(tok)) {
      auto more = tokens.next(tok);
      if (!more)
        return std::unexpected(more.error());
      if (!*more)
        break;
    }
    auto st = walk.feed(tok);
    if (!st)
      return std::unexpected(st.error());
  }
  return walk.finish(options);
}

}  // namespace orvex::extractors
