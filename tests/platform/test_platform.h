// The platform layer for tests: the real one, wrapped so that it can make a
// chosen call fail, write down every call by the name of the file it
// concerns, and turn the end of the process into an abort. The program
// built over it (slovotasovalka_faulty) takes the first two settings from
// its environment:
//   SLOVO_FAULT=KIND:N:STATUS[:short|:persistent|:length]  the N-th call
//       of KIND (open, read, write, sync, close, alloc of memory, operator
//       new's included, empty, rewind, or check of a name) fails with
//       STATUS; a write marked short first hands half of its bytes to the
//       system; persistent: every call of KIND from the N-th on fails;
//       length: operator new fails as a container that cannot grow does,
//       with std::length_error rather than std::bad_alloc; several such
//       settings, apart by commas, fail a call each
//   SLOVO_TRACE=FILE  one line per call appended to FILE (trace_format.h)
//   SLOVO_ACT=KIND:N:ACTION  just before the N-th call of KIND reaches the
//       system, another program's step on the file SLOVO_ACT_PATH, with
//       SLOVO_ACT_WITH:
//         append   appends the bytes SLOVO_ACT_WITH as a careful writer
//                  would: only if no one holds the file
//         rewrite  the same, but writes them over the file, cut or filled
//                  to its size, and sets its last write back
//         link     puts a symbolic link to SLOVO_ACT_WITH in its place
//         replace  moves the file SLOVO_ACT_WITH over it, as an editor saves
//         move     moves it away, to the name SLOVO_ACT_WITH
//         fifo     puts a FIFO in its place
//       and writes to the trace what came of it: "act ACTION done" or
//       "act ACTION refused"
//   SLOVO_PROCESSORS=N  N is the answer when the program asks on how many
//       processors besides its own it may run a worker thread (the trace
//       gets "processors N" whether or not it is set), and the end of the
//       process writes "threads COUNT" to the trace on Linux: the threads it
//       had at the end
// Standard handles are named "<standard input>" and "<standard output>" in
// the trace, whatever the system numbers them.
#pragma once

#include <cstddef>
#include <stdexcept>

namespace test_platform {

inline constexpr const char* standardInputName = "<standard input>";
inline constexpr const char* standardOutputName = "<standard output>";

// From now on an end of the process aborts instead: a fuzzer sees an abort
// as a finding, and a fuzz target that reaches the fatal stop (or any other
// end of the process) has found one.
void abortAtExit();

// Whether the program's allocation of `bytes` by operator new, which
// returns to `asker`, is to fail: counted and traced ("new BYTES from
// OFFSET", the asker's code offset as the fatal report gives it) with the
// calls of the kind alloc, from the process's start on, on the thread that
// started it. The layer's own allocations are not the program's and never
// fail.
bool failsAllocation(std::size_t bytes, const void* asker);
// Whether such a failure is to be std::length_error's (":length"), and
// that exception, made without counting its own allocation.
bool failsAsTooLong();
std::length_error tooLongFailure();

// From now on a read takes at most `bytes` bytes (0: as many as asked), so
// that short texts meet the ends of reads that long ones meet at the ends of
// the streams' buffers.
void limitReads(int bytes);

}  // namespace test_platform
