#include "model/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tesk {

namespace {
std::atomic<int> requested_threads{0};

// Starting and joining a thread costs some tens of microseconds, the time of
// roughly 1e5 floating-point operations; below that much work per extra thread
// the calling thread alone is faster.
constexpr double kWorkPerThread = 1e5;

// Whether this thread is running items of a parallel_for.
thread_local bool inside_items = false;

// Marks the current thread as running items for its lifetime.
class ItemsScope {
 public:
  ItemsScope() : outer_(inside_items) { inside_items = true; }
  ~ItemsScope() { inside_items = outer_; }
  ItemsScope(const ItemsScope&) = delete;
  ItemsScope& operator=(const ItemsScope&) = delete;

 private:
  bool outer_;
};
}  // namespace

void set_kernel_thread_count(int threads) {
  requested_threads.store(threads < 0 ? 0 : threads);
}

int kernel_thread_count() {
  const int requested = requested_threads.load();
  if (requested > 0) return requested;
  // Read once: the C library reads it from the system's files on every call,
  // and a model evaluation at a single frequency asks too.
  static const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return hardware;
}

void parallel_for(int count, double work_per_item, const std::function<void(int)>& body) {
  if (count <= 0) return;
  const double total_work = work_per_item * count;
  const double affordable = std::max(1.0, total_work / kWorkPerThread);
  int threads = std::min(kernel_thread_count(), count);
  if (affordable < threads) threads = static_cast<int>(affordable);
  if (inside_items) threads = 1;
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  // Block b holds items [b·count/threads, (b+1)·count/threads).
  auto run_block = [&](int block) {
    const ItemsScope scope;
    const long long first = static_cast<long long>(block) * count / threads;
    const long long last = static_cast<long long>(block + 1) * count / threads;
    for (long long i = first; i < last; ++i) body(static_cast<int>(i));
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (int block = 1; block < threads; ++block) helpers.emplace_back(run_block, block);
  run_block(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace tesk
