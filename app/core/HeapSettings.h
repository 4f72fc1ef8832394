#pragma once
// The process's heap settings for computations on worker threads.

namespace mivra {

// Sets the system allocator's limits for a process whose computations run
// on worker threads; call once at the start of the program, before any
// thread is started.  Does nothing where the allocator is not glibc's.
//
// glibc's allocator gives freed memory at the top of a heap back to the
// system as soon as 128 KiB of it lie free, and maps every block from
// 128 KiB up on its own; it raises both limits only as the process frees
// such blocks, up to 32 and 64 MiB.  Worker threads, each allocating from a
// heap arena of its own, then give memory back and fault it in again all
// through a computation, and every growth or shrink of a heap holds the
// process's address-space lock against the page faults of all other
// threads.  The limits are set at half the most glibc would reach itself,
// which keeps most of that gain and bounds what each arena keeps: blocks up
// to 16 MiB come from the heaps, a heap shrinks only with 16 MiB free at its
// top, and grows 2 MiB at a time.
void SetHeapForWorkerThreads();

// Gives the free memory of every heap back to the system, the worker
// threads' heaps included, each of which keeps up to the 16 MiB above while
// it lies free.  For a step that takes much memory after others that left
// free memory in the workers' heaps; the memory is faulted in again when a
// heap needs it.  Does nothing where the allocator is not glibc's.
void GiveBackFreeHeapMemory();

}  // namespace mivra
