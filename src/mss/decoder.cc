#include "mss/decoder.h"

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
  // Runs after a parse error too, as st holds the status, so no old name remains for a direct
  // ParseString call.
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
  // The sheets are shared out over the threads by size, the largest to
  // this one, where the allocator is warm (work on a new thread runs at
  // about half the speed at first).
  std::vector<uint64_t> sizes(n);
  for (size_t i = 0; i < n; ++i) {
    std::error_code ec;
    sizes[i] = std::filesystem::file_size(paths[i], ec);
    if (ec) sizes[i] = 0;
  }
  const unsigned threads = base::WorkerCount(n, kMaxParseThreads);
  std::vector<std::vector<size_t>> shares(std::max(threads, 1u));
  const std::vector<uint32_t> threadOf = base::ShareOut(sizes, shares.size());
  for (size_t i = 0; i < n; ++i) shares[threadOf[i]].push_back(i);
  std::vector<std::thread> pool;
  pool.reserve(shares.size() - 1);
  std::vector<const std::vector<size_t>*> here = {&shares[0]};  // and those no thread was made for
  for (size_t t = 1; t < shares.size(); ++t) {
    const std::vector<size_t>& share = shares[t];
    if (share.empty()) continue;
    try {
      pool.emplace_back([&parse, &share] {
        for (size_t i : share) parse(i);
      });
    } catch (const std::system_error&) {
      here.push_back(&share);
    }
  }
  for (const auto* share : here) {
    for (size_t i : *share) parse(i);
  }
  for (std::thread& t : pool) t.join();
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
