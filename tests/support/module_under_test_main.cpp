// The module under test's `main` for one test program: add_module_test adds
// this file with MODULE_UNDER_TEST_FILE set to the module's DLL.
#include "tests/support/module_loader.h"
#include "tests/support/module_under_test.h"

#ifdef _WIN32
PluginMain moduleUnderTestMain(std::string& error) {
  return loadModuleMain(MODULE_UNDER_TEST_FILE, error);
}
#else
PluginMain moduleUnderTestMain(std::string&) { return linkedModuleMain(); }
#endif
