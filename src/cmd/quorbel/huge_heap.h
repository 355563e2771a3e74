// The converter's heap in transparent huge pages. A large project takes some
// forty MiB in small pieces on several threads at once: in pages of 4 KiB
// that is ten thousand page faults, taken while the allocator holds its
// locks, a quarter of the run. Given memory from one region reserved up
// front and marked for huge pages, the kernel maps it 2 MiB at a time.
#pragma once

namespace quorbel::cmd {

// Has tcmalloc take the memory it asks of the system from that region, and
// from the system as before once the region is used up or cannot be had.
// Call once, before other threads start.
void UseHugePageHeap();

}  // namespace quorbel::cmd
