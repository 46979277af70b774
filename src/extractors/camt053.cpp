// The CAMT.053 reader: a walk over Document/BkToCstmrStmt/Stmt/Ntry.
#include "extractors/camt053.h"

#include <string>

#include <pugixml.hpp>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::extractors {
namespace {

std::string_view LocalName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c) == name)
      return c;
  }
  return {};
}

// The node at the end of a path of local names, or an empty node.
pugi::xml_node Path(pugi::xml_node node, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (!node)
      break;
    node = Child(node, n);
  }
  return node;
}

std::string_view Text(const pugi::xml_node& node) {
  return TrimSpace(node.child_value());
}

// A party's name in the older (Cdtr/Nm) and newer (Cdtr/Pty/Nm) schemas.
std::string PartyName(const pugi::xml_node& party) {
  if (!party)
    return "";
  pugi::xml_node nm = Child(party, "Nm");
  if (!nm)
    nm = Path(party, {"Pty", "Nm"});
  return CleanText(Text(nm));
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  [[nodiscard]] Result<std::vector<Record>> Read(const Options& options) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed =
        doc.load_buffer(text_.data(), text_.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
      return Failf("line {}: malformed XML: {}",
                   LineAt(text_, static_cast<std::size_t>(parsed.offset)), parsed.description());
    }
    pugi::xml_node root = doc.document_element();
    pugi::xml_node stmts = Child(root, "BkToCstmrStmt");
    if (LocalName(root) != "Document" || !stmts) {
      pugi::xml_node first = LocalName(root) == "Document" ? root.first_child() : root;
      return Failf("not a CAMT.053 statement: found <{}> where <Document><BkToCstmrStmt> belongs",
                   first ? LocalName(first) : std::string_view("nothing"));
    }
    std::vector<Statement> statements;
    for (pugi::xml_node st = stmts.first_child(); st; st = st.next_sibling()) {
      if (st.type() != pugi::node_element || LocalName(st) != "Stmt")
        continue;
      pugi::xml_node id = Path(st, {"Acct", "Id"});
      pugi::xml_node iban = Child(id, "IBAN");
      statements.push_back(
          Statement{std::string(Text(iban ? iban : Path(id, {"Othr", "Id"}))), {}});
      for (pugi::xml_node e = st.first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element || LocalName(e) != "Ntry")
          continue;
        auto rec = Entry(e);
        if (!rec)
          return std::unexpected(rec.error());
        if (rec->Date.empty())
          continue;  // not booked
        statements.back().Records.push_back(std::move(*rec));
      }
    }
    return SelectAccount(std::move(statements), options.Account);
  }

 private:
  // The record of one entry; an empty date means the entry is not booked.
  [[nodiscard]] Result<Record> Entry(const pugi::xml_node& e) {
    pugi::xml_node sts = Child(e, "Sts");
    if (!sts)
      return Failf("line {}: <Ntry> without <Sts>", Line(e));
    pugi::xml_node code = Child(sts, "Cd");
    if ((code ? Text(code) : Text(sts)) != "BOOK")
      return Record{};

    pugi::xml_node amt = Child(e, "Amt");
    if (!amt)
      return Failf("line {}: <Ntry> without <Amt>", Line(e));
    auto amount = NormalizeAmount(Text(amt), DecimalMark::Point, /*allowSign=*/false);
    if (!amount)
      return Failf("line {}: {}", Line(amt), amount.error().message);
    pugi::xml_node ind = Child(e, "CdtDbtInd");
    std::string_view dir = Text(ind);
    if (dir == "DBIT") {
      *amount = Negate(*amount);
    } else if (dir != "CRDT") {
      return Failf("line {}: <CdtDbtInd> {} is neither CRDT nor DBIT", Line(ind ? ind : e),
                   Quote(dir));
    }

    pugi::xml_node booked = Child(e, "BookgDt");
    pugi::xml_node when = Child(booked, "Dt");
    if (!when)
      when = Child(booked, "DtTm");
    if (!when)
      return Failf("line {}: booked <Ntry> without <BookgDt>", Line(e));
    std::string_view d = Text(when);
    std::string date;
    auto digits = [&](std::size_t at, std::size_t n) {
      int v = 0;
      for (std::size_t i = at; i < at + n; ++i) {
        if (d[i] < '0' || d[i] > '9')
          return -1;
        v = v * 10 + (d[i] - '0');
      }
      return v;
    };
    // YYYY-MM-DD, optionally followed by a time or a zone.
    if (d.size() >= 10 && d[4] == '-' && d[7] == '-' &&
        (d.size() == 10 || std::string_view("TZ+-").find(d[10]) != std::string_view::npos)) {
      date = ISODate(digits(0, 4), digits(5, 2), digits(8, 2));
    }
    if (date.empty())
      return Failf("line {}: invalid booking date {}", Line(when), Quote(d));
    return Record{std::move(date), Description(e, dir == "DBIT"), std::move(*amount)};
  }

  static std::string Description(const pugi::xml_node& e, bool debit) {
    pugi::xml_node details = Child(e, "NtryDtls");
    std::string remittance, party;
    for (pugi::xml_node tx = details.first_child(); tx; tx = tx.next_sibling()) {
      if (tx.type() != pugi::node_element || LocalName(tx) != "TxDtls")
        continue;
      if (remittance.empty()) {
        pugi::xml_node rmt = Child(tx, "RmtInf");
        for (pugi::xml_node u = rmt.first_child(); u; u = u.next_sibling()) {
          if (u.type() != pugi::node_element || LocalName(u) != "Ustrd")
            continue;
          std::string line = CleanText(Text(u));
          if (line.empty())
            continue;
          if (!remittance.empty())
            remittance += ' ';
          remittance += line;
        }
      }
      if (party.empty()) {
        // The other side: whom a debit paid, or who paid a credit.
        party = PartyName(Path(tx, {"RltdPties", debit ? "Cdtr" : "Dbtr"}));
      }
    }
    if (!remittance.empty())
      return remittance;
    if (!party.empty())
      return party;
    return CleanText(Text(Child(e, "AddtlNtryInf")));
  }

  int Line(const pugi::xml_node& node) const {
    std::ptrdiff_t off = node.offset_debug();
    return LineAt(text_, off < 0 ? 0 : static_cast<std::size_t>(off));
  }

  std::string_view text_;
};

}  // namespace

Result<std::vector<Record>> ParseCAMT053(std::string_view text, const Options& options) {
  Reader reader(text);
  return reader.Read(options);
}

}  // namespace orvex::extractors
