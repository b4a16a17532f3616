/*
 * Installs a process-wide filter for unhandled exceptions that prints the exception and ends the
 * program with status 3.
 */
#include "tests/support/crash_exit.h"

#ifdef _WIN32

#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "crashed: exception 0x%08lX at %p\n",
               static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
               info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  // This runs no exit handlers, so the line is flushed first.
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void endProgramOnCrash() { SetUnhandledExceptionFilter(reportCrash); }

#endif
