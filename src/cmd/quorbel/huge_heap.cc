#include "cmd/quorbel/huge_heap.h"

#include <gperftools/malloc_extension.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace quorbel::cmd {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kSmallPage = 4096;
// Address space only: nothing is committed before it is touched.
constexpr size_t kRegion = size_t{1} << 30;

class hugePageRegion final : public SysAllocator {
 public:
  explicit hugePageRegion(SysAllocator* fallback) : fallback_(fallback) {}

  void* Alloc(size_t size, size_t* actual, size_t alignment) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (void* p = take(size, actual, alignment)) return p;
    }
    return fallback_->Alloc(size, actual, alignment);
  }

 private:
  // mu_ held.
  void* take(size_t size, size_t* actual, size_t alignment) {
    if (!reserved_) {
      reserved_ = true;
      void* p = ::mmap(nullptr, kRegion + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) return nullptr;
      const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
      base_ = reinterpret_cast<char*>(start);
      // Only a hint: where the kernel has huge pages off, the region is
      // served in small pages as any other memory.
      ::madvise(base_, kRegion, MADV_HUGEPAGE);
    }
    if (!base_ || alignment > kHugePage) return nullptr;
    if (alignment < kSmallPage) alignment = kSmallPage;
    size = (size + kSmallPage - 1) & ~(kSmallPage - 1);
    const size_t at = (used_ + alignment - 1) & ~(alignment - 1);
    if (size > kRegion || at > kRegion - size) return nullptr;
    used_ = at + size;
    if (actual) *actual = size;
    return base_ + at;
  }

  SysAllocator* fallback_;
  std::mutex mu_;
  bool reserved_ = false;
  char* base_ = nullptr;
  size_t used_ = 0;
};

}  // namespace

void UseHugePageHeap() {
  MallocExtension* m = MallocExtension::instance();
  // Never freed: tcmalloc asks it for memory until the process ends.
  static hugePageRegion region(m->GetSystemAllocator());
  m->SetSystemAllocator(&region);
}

}  // namespace quorbel::cmd
