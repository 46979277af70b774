// The CAMT reader: a walk over Document/BkToCstmrStmt/Stmt/Ntry, or the
// same entries of an account report (Document/BkToCstmrAcctRpt/Rpt/Ntry).
#include "extractors/camt053.h"

#include <string>

#include <pugixml.hpp>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::extractors {
namespace {

std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && localName(c) == name)
      return c;
  }
  return {};
}

// The node at the end of a path of local names, or an empty node.
pugi::xml_node path(pugi::xml_node node, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (!node)
      break;
    node = child(node, n);
  }
  return node;
}

std::string_view text(const pugi::xml_node& node) {
  return TrimSpace(node.child_value());
}

// A party's name in the older (Cdtr/Nm) and newer (Cdtr/Pty/Nm) schemas.
std::string partyName(const pugi::xml_node& party) {
  if (!party)
    return "";
  pugi::xml_node nm = child(party, "Nm");
  if (!nm)
    nm = path(party, {"Pty", "Nm"});
  return CleanText(text(nm));
}

// The element that holds a document's statements, and what each of them is
// called: Stmt in a statement (camt.053), Rpt in an account report
// (camt.052), whose entries have the same form.
struct camtBody {
  pugi::xml_node body;
  std::string_view item;
};

[[nodiscard]] Result<camtBody> documentKind(const pugi::xml_node& root) {
  bool document = localName(root) == "Document";
  if (document) {
    if (pugi::xml_node b = child(root, "BkToCstmrStmt"))
      return camtBody{b, "Stmt"};
    if (pugi::xml_node b = child(root, "BkToCstmrAcctRpt"))
      return camtBody{b, "Rpt"};
    if (child(root, "BkToCstmrDbtCdtNtfctn")) {
      return Fail(
          "a CAMT.054 notification (<BkToCstmrDbtCdtNtfctn>) tells of single payments, it is no "
          "statement: import the account's CAMT.053 statements instead");
    }
  }
  pugi::xml_node first = document ? root.first_child() : root;
  return Failf("not a CAMT.053 statement: found <{}> where <Document><BkToCstmrStmt> belongs",
               first ? localName(first) : std::string_view("nothing"));
}

// Whether a candidate description says anything: a bank's placeholder such
// as "?REJECT?0" or "/EREF/12/" holds no letter outside its ?…? and /…/
// markers, only digits and punctuation.
bool hasWords(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '?' || c == '/') {
      const std::size_t close = s.find(c, i + 1);
      const std::size_t space = s.find(' ', i + 1);
      if (close != std::string_view::npos && (space == std::string_view::npos || close < space)) {
        i = close - 1;  // the closing mark may open the next marker
        continue;
      }
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80)
      return true;
  }
  return false;
}

// The text of the first child called `name` (all of them, joined, with
// `joinAll`) below `parts` of the first of the entry's transactions that has one.
std::string firstOfTxns(const pugi::xml_node& details,
                        std::initializer_list<std::string_view> parts, std::string_view name,
                        bool joinAll, bool words) {
  for (pugi::xml_node tx = details.first_child(); tx; tx = tx.next_sibling()) {
    if (tx.type() != pugi::node_element || localName(tx) != "TxDtls")
      continue;
    std::string joined;
    pugi::xml_node parent = path(tx, parts);
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element || localName(n) != name)
        continue;
      std::string piece = CleanText(text(n));
      if (piece.empty())
        continue;
      if (!joined.empty())
        joined += ' ';
      joined += piece;
      if (!joinAll)
        break;
    }
    if (words ? hasWords(joined) : !joined.empty())
      return joined;
  }
  return "";
}

// The first name among the entry's related parties, `roles` in order.
std::string partyOfTxns(const pugi::xml_node& details,
                        std::initializer_list<std::string_view> roles, bool words) {
  for (std::string_view role : roles) {
    for (pugi::xml_node tx = details.first_child(); tx; tx = tx.next_sibling()) {
      if (tx.type() != pugi::node_element || localName(tx) != "TxDtls")
        continue;
      std::string name = partyName(path(tx, {"RltdPties", role}));
      if (words ? hasWords(name) : !name.empty())
        return name;
    }
  }
  return "";
}

// The date part of an ISO date or date-time ("2026-01-31", "2026-01-31T23:59:59+01:00"),
// or empty.
std::string isoDatePart(std::string_view d) {
  auto digits = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (d[i] < '0' || d[i] > '9')
        return -1;
      v = v * 10 + (d[i] - '0');
    }
    return v;
  };
  if (d.size() >= 10 && d[4] == '-' && d[7] == '-' &&
      (d.size() == 10 || std::string_view("TZ+-").find(d[10]) != std::string_view::npos)) {
    return ISODate(digits(0, 4), digits(5, 2), digits(8, 2));
  }
  return "";
}

// What a statement states of itself: FrToDt, and the balances of kind
// OPBD or PRCD (opening, the first one) and CLBD (closing). A balance that
// cannot be read states nothing.
void stated(const pugi::xml_node& st, Statement& out) {
  pugi::xml_node period = child(st, "FrToDt");
  out.From = isoDatePart(text(child(period, "FrDtTm")));
  out.To = isoDatePart(text(child(period, "ToDtTm")));
  if (out.From.empty() || out.To.empty()) {
    out.From = isoDatePart(text(child(period, "FrDt")));
    out.To = isoDatePart(text(child(period, "ToDt")));
  }
  for (pugi::xml_node b = st.first_child(); b; b = b.next_sibling()) {
    if (b.type() != pugi::node_element || localName(b) != "Bal")
      continue;
    std::string_view kind = text(path(b, {"Tp", "CdOrPrtry", "Cd"}));
    if (kind.empty())
      kind = text(path(b, {"Tp", "CdOrPrtry", "Prtry"}));
    std::string* field = (kind == "OPBD" || kind == "PRCD") && out.Opening.empty() ? &out.Opening
                         : kind == "CLBD"                                          ? &out.Closing
                                                                                   : nullptr;
    if (field == nullptr)
      continue;
    auto amount = NormalizeAmount(text(child(b, "Amt")), DecimalMark::Point, false);
    if (!amount)
      continue;
    *field = text(child(b, "CdtDbtInd")) == "DBIT" ? Negate(*amount) : *amount;
  }
}

class camtReader {
 public:
  explicit camtReader(std::string_view xml) : text_(xml) {}

  [[nodiscard]] Result<std::vector<Record>> read(const Options& options) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed =
        doc.load_buffer(text_.data(), text_.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
      return Failf("line {}: malformed XML: {}",
                   LineAt(text_, static_cast<std::size_t>(parsed.offset)), parsed.description());
    }
    pugi::xml_node root = doc.document_element();
    auto kind = documentKind(root);
    if (!kind)
      return std::unexpected(kind.error());
    std::vector<Statement> statements;
    for (pugi::xml_node st = kind->body.first_child(); st; st = st.next_sibling()) {
      if (st.type() != pugi::node_element || localName(st) != kind->item)
        continue;
      pugi::xml_node id = path(st, {"Acct", "Id"});
      pugi::xml_node iban = child(id, "IBAN");
      statements.push_back(
          Statement{std::string(text(iban ? iban : path(id, {"Othr", "Id"}))), {}, {}, {}, {}, {}});
      stated(st, statements.back());
      for (pugi::xml_node e = st.first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element || localName(e) != "Ntry")
          continue;
        auto rec = entry(e);
        if (!rec)
          return std::unexpected(rec.error());
        if (rec->Date.empty())
          continue;  // not booked
        statements.back().Records.push_back(std::move(*rec));
      }
    }
    if (statements.empty()) {
      return Failf("line {}: <{}> holds no <{}>", line(kind->body), localName(kind->body),
                   kind->item);
    }
    return SelectAccount(std::move(statements), options.Account);
  }

 private:
  // The record of one entry; an empty date means the entry is not booked.
  [[nodiscard]] Result<Record> entry(const pugi::xml_node& e) {
    pugi::xml_node sts = child(e, "Sts");
    if (!sts)
      return Failf("line {}: <Ntry> without <Sts>", line(e));
    pugi::xml_node code = child(sts, "Cd");
    if ((code ? text(code) : text(sts)) != "BOOK")
      return Record{};

    pugi::xml_node amt = child(e, "Amt");
    if (!amt)
      return Failf("line {}: <Ntry> without <Amt>", line(e));
    auto amount = NormalizeAmount(text(amt), DecimalMark::Point, /*allowSign=*/false);
    if (!amount)
      return Failf("line {}: {}", line(amt), amount.error().message);
    pugi::xml_node ind = child(e, "CdtDbtInd");
    std::string_view dir = text(ind);
    if (dir == "DBIT") {
      *amount = Negate(*amount);
    } else if (dir != "CRDT") {
      return Failf("line {}: <CdtDbtInd> {} is neither CRDT nor DBIT", line(ind ? ind : e),
                   Quote(dir));
    }

    pugi::xml_node booked = child(e, "BookgDt");
    pugi::xml_node when = child(booked, "Dt");
    if (!when)
      when = child(booked, "DtTm");
    if (!when)
      return Failf("line {}: booked <Ntry> without <BookgDt>", line(e));
    std::string_view d = text(when);
    std::string date = isoDatePart(d);
    if (date.empty())
      return Failf("line {}: invalid booking date {}", line(when), Quote(d));
    return Record{std::move(date), description(e, dir == "DBIT"), std::move(*amount)};
  }

  // The first text the entry has, from the most telling to the least: the
  // remittance lines, the structured remittance, the additional information
  // of the transaction and of the entry, and the parties (the other side
  // first). A text without words (a placeholder such as "?REJECT?0") is
  // passed over, and taken only when the entry has no other.
  static std::string description(const pugi::xml_node& e, bool debit) {
    std::string found = description(e, debit, true);
    return found.empty() ? description(e, debit, false) : found;
  }

  static std::string description(const pugi::xml_node& e, bool debit, bool words) {
    pugi::xml_node details = child(e, "NtryDtls");
    std::string found = firstOfTxns(details, {"RmtInf"}, "Ustrd", true, words);
    if (found.empty())
      found = firstOfTxns(details, {"RmtInf", "Strd"}, "AddtlRmtInf", true, words);
    if (found.empty())
      found = firstOfTxns(details, {"RmtInf", "Strd", "CdtrRefInf"}, "Ref", false, words);
    if (found.empty())
      found = firstOfTxns(details, {"RmtInf", "Strd", "RfrdDocInf"}, "Nb", false, words);
    if (found.empty())
      found = firstOfTxns(details, {}, "AddtlTxInf", false, words);
    if (found.empty()) {
      found = CleanText(text(child(e, "AddtlNtryInf")));
      if (words && !hasWords(found))
        found.clear();
    }
    if (found.empty()) {
      found = debit ? partyOfTxns(details, {"Cdtr", "UltmtCdtr", "Dbtr", "UltmtDbtr"}, words)
                    : partyOfTxns(details, {"Dbtr", "UltmtDbtr", "Cdtr", "UltmtCdtr"}, words);
    }
    return found;
  }

  int line(const pugi::xml_node& node) const {
    std::ptrdiff_t off = node.offset_debug();
    return LineAt(text_, off < 0 ? 0 : static_cast<std::size_t>(off));
  }

  std::string_view text_;
};

}  // namespace

Result<std::vector<Record>> ParseCAMT053(std::string_view text, const Options& options) {
  camtReader reader(text);
  return reader.read(options);
}

}  // namespace orvex::extractors
