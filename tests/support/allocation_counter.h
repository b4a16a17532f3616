// Counts the allocations a piece of work makes. A program that uses it gets
// counting replacements of the global allocation functions (every form of
// operator new; operator delete frees as usual), so it sees what the code
// under test allocates, in whatever library that code sits, and can refuse
// one of them to show what a failure of memory leaves behind.
#pragma once

#include <functional>

// The allocations made while `work` runs (on any thread).
long countAllocations(const std::function<void()>& work);

// The same, with the allocation numbered `number` (0 for the first that
// `work` asks for) refused: a no-throw form answers null, the others throw
// std::bad_alloc, as when memory is out. Every other one is served.
long refusingAllocation(long number, const std::function<void()>& work);
