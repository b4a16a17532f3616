// Counts the allocations a piece of work makes. A program that uses it gets
// counting replacements of the global allocation functions (every form of
// operator new; operator delete frees as usual), so it sees what the code
// under test allocates, in whatever library that code sits.
#pragma once

#include <functional>

// The allocations made while `work` runs (on any thread).
long countAllocations(const std::function<void()>& work);
