// Independent work items spread over the cores (the kernels' solves, the
// evaluation of a model at many frequencies).
//
// Each item must write only its own outputs; then the result is the same for
// every thread count, since every item is computed by the same code on the
// same data whichever thread runs it.
#pragma once

#include <functional>

namespace tesk {

// Threads the kernels may use; 0 (the default) means one per hardware thread.
// Meant for tests and benchmarks that compare thread counts.
void set_kernel_thread_count(int threads);
// The effective count, at least 1.
int kernel_thread_count();

// Calls body(i) once for every i in [0, count), on up to kernel_thread_count()
// threads, and returns when all calls have returned. Items are dealt out in
// contiguous blocks. Runs on the calling thread alone when there is one thread
// or one item, when the whole job is too small to pay for starting threads
// (`work_per_item` is a rough cost of one item in floating-point operations),
// or when the caller is itself an item of a parallel_for: the outer loop
// already keeps the cores busy, and more threads would only compete.
void parallel_for(int count, double work_per_item, const std::function<void(int)>& body);

}  // namespace tesk
