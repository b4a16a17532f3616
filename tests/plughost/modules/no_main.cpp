// A well-formed 32-bit DLL that exports something other than `main`.
extern "C" int notMain() { return 42; }
