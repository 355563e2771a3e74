// The steps of the rule cascade behind MSS::LayerRules: merging the filters
// of nested selectors, ordering a layer's rules by specificity, letting each
// rule inherit from the more general rules after it and inserting combined
// rules where two rules can match the same features, and de-duplication.
//
// Exposed for tests; callers outside the cascade use MSS::LayerRules.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mss/rule.h"

namespace quorbel::mss {

// The conjunction of two filters on the same field, or nullopt when no value
// meets both. On numbers the tightest lower and upper bounds are kept (both
// when the interval between them is not empty, a strict bound winning over an
// inclusive one at the same value), an equality that meets the other
// condition replaces it, and a "!=" is kept only when it excludes a value the
// other condition admits. Texts and nulls compared with "=" and "!=" join the
// same way (= a with != b is = a; two different "!=" are both kept); other
// comparisons of texts merge only when identical.
std::optional<std::vector<Filter>> mergeFilter(const Filter& a, const Filter& b);

// Merges two lists, each sorted by field, into one sorted list. Fields of one
// list only are taken unchanged; on a field of both lists the conditions of
// both are joined as mergeFilter does. nullopt for a contradiction.
std::optional<std::vector<Filter>> mergeFilters(const std::vector<Filter>& a,
                                                const std::vector<Filter>& b);

// The filters of a combined rule: a's filters, b's filters on fields that a
// lacks, and on a field of both the joined conditions; sorted by field.
std::vector<Filter> combineFilters(const std::vector<Filter>& a, const std::vector<Filter>& b);

// The rule that applies where both a and b do, carrying a's declarations
// completed from b's; order 0.
Rule combineRules(const Rule& a, const Rule& b);

// Completes r's declarations from the rules of `later` that cover it, and
// answers the combined rules of r with those it only overlaps. Updates the
// shared property sets of r and of rules in `later` in place.
std::vector<Rule> fillProperties(const Rule& r, std::span<Rule> later);

// Fills r (standing at position p of list) and, recursively, the combined
// rules it yields; inserts those before r. Answers the number inserted.
size_t extendRule(Rule r, std::vector<Rule>& list, size_t p);

// Orders the rules from the most to the least specific (stably), runs the
// cascade over them and de-duplicates. The cascade is spread over at most
// `parts` runs of rules that never meet, which changes nothing in the answer.
std::vector<Rule> sortedRules(std::vector<Rule> rules, const attachmentNumbers& attachments,
                              const std::vector<std::string>& classes, unsigned parts = 1);

// Drops every rule equal to an earlier one (same layer, attachment, class,
// zoom and filters, filter values compared with their kinds).
std::vector<Rule> dedup(std::vector<Rule> rules);

// Of the rules that differ only in their class one stays, in the place of the
// first: the one whose class comes first in `classes` (a listed class before
// none), completed with the declarations of the others.
std::vector<Rule> dedupMergeClasses(std::vector<Rule> rules,
                                    const std::vector<std::string>& classes);

// Moves every rule before the first rule of its attachment that it is a
// strict child of, keeping the order otherwise. A writer that applies only
// the first matching rule would never reach a rule standing behind one of
// its parents; the cascade's insertions can leave such a pair (a combined
// rule of three conditions inserted before the one of all four).
std::vector<Rule> childrenFirst(std::vector<Rule> rules);

// The 0-based position of a class in the list; 0x7FFFFFFF for "" and for a
// class not listed.
int classIndex(const std::string& cls, const std::vector<std::string>& classes);

// The same, looked up in a table made once: a layer may have many classes.
class classIndexes {
 public:
  explicit classIndexes(const std::vector<std::string>& classes);
  int of(std::string_view cls) const;
  bool has(std::string_view cls) const { return of(cls) != 0x7FFFFFFF; }

 private:
  std::unordered_map<std::string_view, int> index_;  // the first position of each
};

}  // namespace quorbel::mss
