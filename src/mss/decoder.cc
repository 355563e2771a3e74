#include "mss/decoder.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "base/file.h"
#include "base/in_order.h"
#include "mss/expression.h"

namespace quorbel::mss {

Decoder::Decoder() : mss_(std::make_unique<mss::MSS>()) {}

Decoder::~Decoder() = default;

std::string warning::String() const {
  return msg + " in " + (file.empty() ? std::string("?") : file) +
         " line: " + std::to_string(line) + " col: " + std::to_string(col);
}

base::Status Decoder::ParseFile(const std::string& path) {
  auto content = base::ReadFile(path);
  if (!content) return content.error();
  filename_ = path;
  base::Status st = ParseString(*content);
  filename_.clear();
  return st;
}

namespace {

// A project's style sheets are few; past this the largest one decides.
constexpr unsigned kMaxParseThreads = 8;

void shiftIndexes(block& b, int by) {
  if (b.properties) b.properties->shiftIndexes(by);
  for (auto& child : b.blocks) shiftIndexes(*child, by);
}

void moveBlocks(block& from, block& to) {
  for (auto& b : from.blocks) to.blocks.push_back(std::move(b));
}

}  // namespace

base::Status Decoder::ParseFiles(const std::vector<std::string>& paths) {
  const size_t n = paths.size();
  std::vector<std::unique_ptr<Decoder>> parts(n);
  std::vector<base::Status> errors(n);
  std::vector<std::exception_ptr> thrown(n);
  const int filesBefore = filesParsed_;
  auto parse = [&](size_t i) {
    try {
      parts[i] = std::make_unique<Decoder>();
      parts[i]->filesParsed_ = filesBefore + static_cast<int>(i);
      errors[i] = parts[i]->ParseFile(paths[i]);
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  };
  // The largest sheet is parsed here, where the allocator is warm (work on
  // a new thread runs at about half the speed at first); the others are
  // shared out over the threads, the largest first.
  std::vector<uintmax_t> sizes(n);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) {
    order[i] = i;
    std::error_code ec;
    sizes[i] = std::filesystem::file_size(paths[i], ec);
    if (ec) sizes[i] = 0;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  const unsigned threads = base::WorkerCount(n, kMaxParseThreads);
  if (threads <= 1) {
    for (size_t i = 0; i < n; ++i) parse(i);
  } else {
    std::vector<std::vector<size_t>> shares(threads - 1);
    std::vector<uintmax_t> load(threads - 1, 0);
    for (size_t k = 1; k < n; ++k) {
      const size_t t =
          static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
      shares[t].push_back(order[k]);
      load[t] += sizes[order[k]];
    }
    std::vector<std::thread> pool;
    pool.reserve(shares.size());
    std::vector<const std::vector<size_t>*> here;  // shares no thread could be made for
    for (const auto& share : shares) {
      if (share.empty()) continue;
      try {
        pool.emplace_back([&parse, &share] {
          for (size_t i : share) parse(i);
        });
      } catch (const std::system_error&) {
        here.push_back(&share);
      }
    }
    parse(order[0]);
    for (const auto* share : here) {
      for (size_t i : *share) parse(i);
    }
    for (std::thread& t : pool) t.join();
  }
  for (size_t i = 0; i < n; ++i) {
    if (thrown[i]) std::rethrow_exception(thrown[i]);
    if (errors[i]) return errors[i];
    append(*parts[i]);
    parts[i].reset();
  }
  return std::nullopt;
}

void Decoder::append(Decoder& part) {
  const int by = propertyIndex_;
  mss::MSS& from = *part.mss_;
  shiftIndexes(from.root(), by);
  shiftIndexes(from.base(), by);
  moveBlocks(from.root(), mss_->root());
  // Map declarations replace those of earlier sheets key by key, as they
  // would had the sheets been parsed as one.
  if (const auto& map = from.base().properties) {
    block& to = mss_->base();
    if (!to.properties) to.properties = std::make_shared<Properties>();
    for (const auto& [k, a] : map->entries()) to.properties->setAttr(k, a);
  }
  moveBlocks(from.base(), mss_->base());
  for (const auto& [k, a] : part.vars_.entries()) {
    if (expression* e = a.value.expr()) e->pos.index += by;
    vars_.set(k.name, a.value);
  }
  propertyIndex_ += part.propertyIndex_;
  filesParsed_ = part.filesParsed_;
}

}  // namespace quorbel::mss
