// The one rule for running out of memory: the fatal stop with
// io::notEnoughMemory, as for any other failure that nobody can handle.
#pragma once

// From now on, a failure to allocate that nobody catches (std::bad_alloc
// from operator new and the containers, a container that cannot grow, a
// thread that cannot be made) is that fatal stop, reported where the program
// asked for the memory, rather than std::terminate's abort. Called first
// thing in main.
void stopWhenMemoryRunsOut();

// The same rule for an exception that reached main's own catch, where main
// catches everything itself (platform::mainCatchesExceptions: Windows, and
// 32-bit ARM), and the report names main. Called only in a catch block.
[[noreturn]] void stopForCaught();
