// The transaction table of ls and of import's dry run: the narrow or the
// wide columns, optionally with WHY, which says where each row's tag and
// transfer mark come from. Rows are written as they come, so a listing holds
// only the table's text.
#pragma once

#include <string>
#include <vector>

#include "cli/tabwriter.h"
#include "model/listing.h"
#include "model/model.h"
#include "rules/rules.h"

namespace orvex::cli {

struct TxnColumns {
  bool Wide = false;
  // The WHY column, worked out with this engine (the rules of rules.toml).
  const rules::Engine* Why = nullptr;
};

class TxnTable {
 public:
  // Writes the heading line.
  TxnTable(TabWriter& table, TxnColumns columns);
  void Row(const model::Transaction& t);

 private:
  TabWriter& table_;
  TxnColumns columns_;
  std::vector<const model::ListedField*> fields_;  // the shown ones
  std::string scratch_;
};

// Where the tag and the transfer mark of a row come from: "by hand", a rule
// ("rule 2 \"RENT*\""), both ("tag by hand; T: rule 3 ..."), empty when the
// row has neither, or a hint to retag when the stored rule result is not the
// current rules' verdict.
std::string Why(const rules::Engine& engine, const model::Transaction& t);

}  // namespace orvex::cli
