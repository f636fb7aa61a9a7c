// The end of a host thread, for what the plugin keeps per thread: a worker
// thread's sessions close when the thread ends, whether or not the host
// said its operation was over.
//
// Threads are told apart by a number of their own, never given to another
// thread of the process: a thread id may come back for a new thread once
// the old one has ended, and must not find the old thread's sessions.
#pragma once

#include <cstdint>

namespace thread_end {

// Called on a thread that is ending, with its number.
using Handler = void (*)(uint64_t thread);

// The calling thread's number (1, 2, ...), the same for its whole life.
uint64_t threadNumber();

// The handler runs when the calling thread ends; once, however often the
// thread calls this.
void watchThisThread();

// Replaces the handler (null: threads that end call nothing).
void setHandler(Handler handler);

// At the library's unload: no thread that ends later calls into the
// library's code, which may be gone by then.
void stopWatching();

}  // namespace thread_end
