#include "mss/cascade_parts.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "base/in_order.h"

namespace quorbel::mss {

// One thread per part but the first, which the calling thread takes, kept
// from step to step: each part's later steps then run where its memory was
// made, and no step pays for new threads.
class cascadeParts::workers {
 public:
  explicit workers(size_t parts) : errors_(parts) {
    threads_.reserve(parts - 1);
    try {
      for (uint32_t p = 1; p < parts; ++p) threads_.emplace_back([this, p] { loop(p); });
    } catch (...) {
      stop();
      throw;
    }
  }
  workers(const workers&) = delete;
  workers& operator=(const workers&) = delete;
  ~workers() { stop(); }

  void run(const std::function<void(uint32_t)>& f) {
    {
      std::lock_guard lock(mu_);
      task_ = &f;
      ++round_;
      pending_ = threads_.size();
    }
    start_.notify_all();
    call(0);
    {
      std::unique_lock lock(mu_);
      done_.wait(lock, [&] { return pending_ == 0; });
      task_ = nullptr;
    }
    std::exception_ptr first;
    for (std::exception_ptr& e : errors_) {
      if (!first) first = e;
      e = nullptr;
    }
    if (first) std::rethrow_exception(first);
  }

 private:
  void stop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void call(uint32_t p) {
    try {
      (*task_)(p);
    } catch (...) {
      errors_[p] = std::current_exception();
    }
  }

  void loop(uint32_t p) {
    size_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mu_);
        start_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
      }
      call(p);
      std::lock_guard lock(mu_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(uint32_t)>* task_ = nullptr;
  size_t round_ = 0;
  size_t pending_ = 0;
  bool stop_ = false;
  std::vector<std::exception_ptr> errors_;  // by part, of the current step
};

cascadeParts::cascadeParts(std::vector<Rule> sorted, unsigned parts) : partOf_(sorted.size(), 0) {
  uint32_t count = 1;
  std::vector<uint64_t> weights;
  const std::vector<uint32_t> group = parts > 1 && sorted.size() > 1
                                          ? cascadeRun::unrelatedGroups(sorted, weights)
                                          : std::vector<uint32_t>{};
  const auto groups = static_cast<uint32_t>(weights.size());
  if (groups > 1) {
    count = std::min(parts, groups);
    // The heaviest groups first, each to the part with the least work.
    const std::vector<uint32_t> partOfGroup = base::ShareOut(weights, count);
    for (size_t i = 0; i < sorted.size(); ++i) partOf_[i] = partOfGroup[group[i]];
  }
  given_.resize(count);
  for (size_t i = 0; i < sorted.size(); ++i) given_[partOf_[i]].push_back(std::move(sorted[i]));
  runs_.resize(count);
}

cascadeParts::~cascadeParts() = default;

void cascadeParts::setRuleLimit(size_t rules) {
  ruleLimit_ = rules;
  comparisonLimit_ = cascadeRun::comparisonLimit(rules, partOf_.size());
}

void cascadeParts::eachPart(const std::function<void(uint32_t)>& f) {
  if (workers_) return workers_->run(f);
  for (uint32_t p = 0; p < runs_.size(); ++p) f(p);
}

void cascadeParts::cascade(bool onThreads) {
  const size_t parts = runs_.size();
  std::vector<std::vector<uint32_t>> all(parts);
  std::vector<std::vector<uint32_t>> ends(parts);
  if (onThreads && parts > 1) workers_ = std::make_unique<workers>(parts);
  eachPart([&](uint32_t p) {
    const size_t others = partOf_.size() - given_[p].size();
    runs_[p] = std::make_unique<cascadeRun>(std::move(given_[p]));
    // Every other part holds at least its own rules, so a part that makes
    // more than the rest of the limit makes the whole exceed it.
    runs_[p]->setLimits(ruleLimit_ > others ? ruleLimit_ - others : 0, comparisonLimit_);
    all[p] = runs_[p]->cascade(&ends[p]);
  });
  given_.clear();

  size_t rules = 0;
  size_t comparisons = 0;
  for (const auto& r : runs_) {
    exceeded_ = exceeded_ || r->exceeded();
    rules += r->size();
    comparisons += r->comparisons();
  }
  if (rules > ruleLimit_ || comparisons > comparisonLimit_) exceeded_ = true;
  if (exceeded_) return;

  // The steps of the sorted rules in their order, each part's steps being
  // in that order within its answer.
  list_.clear();
  std::vector<size_t> at(parts, 0);
  std::vector<size_t> step(parts, 0);
  for (const uint32_t p : partOf_) {
    for (const uint32_t end = ends[p][step[p]++]; at[p] < end; ++at[p]) {
      list_.push_back(ref{p, all[p][at[p]]});
    }
  }
}

bool cascadeParts::exceeded() const { return exceeded_; }

std::vector<uint32_t> cascadeParts::listOf(uint32_t p) const {
  std::vector<uint32_t> out;
  for (const ref& r : list_) {
    if (r.part == p) out.push_back(r.rule);
  }
  return out;
}

void cascadeParts::setMissingLayer(const std::string& layer) {
  eachPart([&](uint32_t p) { runs_[p]->setMissingLayer(listOf(p), layer); });
}

void cascadeParts::dedup(const std::vector<std::string>& classes) {
  // A kind of rule lies within one part, so each part keeps what a single
  // run would, and each kept rule takes the place of its anchor.
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<std::vector<uint32_t>> keptFor(runs_.size());
  eachPart([&](uint32_t p) {
    cascadeRun& run = *runs_[p];
    const std::vector<uint32_t> list = listOf(p);
    std::vector<uint32_t> anchors;
    const std::vector<uint32_t> kept = classes.empty()
                                           ? run.dedup(list, &anchors)
                                           : run.dedupMergeClasses(list, classes, &anchors);
    keptFor[p].assign(run.size(), kNone);
    for (size_t k = 0; k < kept.size(); ++k) keptFor[p][anchors[k]] = kept[k];
  });
  std::vector<ref> out;
  out.reserve(list_.size());
  for (const ref& r : list_) {
    if (const uint32_t k = keptFor[r.part][r.rule]; k != kNone) out.push_back(ref{r.part, k});
  }
  list_ = std::move(out);
}

void cascadeParts::childrenFirst() {
  // Parents lie within one part: each part names them among its own rules,
  // and the order is made over the whole list.
  const size_t parts = runs_.size();
  std::vector<std::vector<uint32_t>> partParents(parts);
  std::vector<std::vector<uint32_t>> partStarts(parts);
  std::vector<std::vector<uint32_t>> positions(parts);  // in list_
  for (uint32_t i = 0; i < list_.size(); ++i) positions[list_[i].part].push_back(i);
  eachPart([&](uint32_t p) { runs_[p]->parentsBefore(listOf(p), partParents[p], partStarts[p]); });
  std::vector<uint32_t> parents;
  std::vector<uint32_t> starts(1, 0);
  starts.reserve(list_.size() + 1);
  std::vector<size_t> next(parts, 0);
  for (const ref& r : list_) {
    const size_t k = next[r.part]++;
    const std::vector<uint32_t>& own = partParents[r.part];
    for (uint32_t j = partStarts[r.part][k]; j < partStarts[r.part][k + 1]; ++j) {
      parents.push_back(positions[r.part][own[j]]);
    }
    starts.push_back(static_cast<uint32_t>(parents.size()));
  }
  std::vector<ref> out;
  out.reserve(list_.size());
  for (const uint32_t i : childrenFirstOrder(parents, starts)) out.push_back(list_[i]);
  list_ = std::move(out);
}

std::vector<Rule> cascadeParts::take(bool everySet) {
  std::vector<std::vector<Rule>> taken(runs_.size());
  eachPart([&](uint32_t p) { taken[p] = runs_[p]->take(listOf(p), everySet); });
  std::vector<Rule> out;
  out.reserve(list_.size());
  std::vector<size_t> next(runs_.size(), 0);
  for (const ref& r : list_) out.push_back(std::move(taken[r.part][next[r.part]++]));
  return out;
}

}  // namespace quorbel::mss
