// A layer's rules read by a writer in pieces on several threads. The
// largest layers cascade longest and are prepared last, when the threads of
// the others have ended, so their preparation need not stay on one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <unordered_set>
#include <vector>

#include "base/in_order.h"
#include "mss/rule.h"

namespace quorbel::builder {

inline constexpr size_t kRulesPerPiece = 256;
inline constexpr unsigned kMostThreadsPerLayer = 4;

// Calls read(begin, end) for consecutive pieces of the rules and take(result)
// for each in rule order on the calling thread. Reading a rule selects an
// instance on its Properties, so rules that share one make a single piece,
// as does a layer of at most kRulesPerPiece rules; a single piece is read on
// the calling thread.
template <class Read, class Take>
void ReadInPieces(const std::vector<mss::Rule>& rules, Read read, Take take) {
  size_t pieces = (rules.size() + kRulesPerPiece - 1) / kRulesPerPiece;
  if (pieces > 1) {
    std::unordered_set<const mss::Properties*> distinct;
    for (const mss::Rule& r : rules) {
      if (r.Properties) distinct.insert(r.Properties.get());
    }
    if (distinct.size() < rules.size()) pieces = 1;
  }
  if (pieces <= 1) {
    take(read(size_t{0}, rules.size()));
    return;
  }
  base::ProduceInOrder(
      pieces, base::WorkerCount(pieces, kMostThreadsPerLayer), pieces,
      [&](size_t k) {
        return read(k * kRulesPerPiece, std::min(rules.size(), (k + 1) * kRulesPerPiece));
      },
      [&](size_t, auto result) { take(std::move(result)); });
}

}  // namespace quorbel::builder
