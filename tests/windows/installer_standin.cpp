// A stand-in for Microsoft's WebView2 bootstrapper in the launcher's start-up tests: leaves a
// mark where TOLVAREN_TEST_INSTALLER_MARK says (so a test sees that it ran, and with which
// arguments) and ends with the exit code TOLVAREN_TEST_INSTALLER_EXIT (default 0).
#include <cstdio>
#include <cstdlib>

int main(int argc, char**) {
  if (const char* mark = std::getenv("TOLVAREN_TEST_INSTALLER_MARK")) {
    if (FILE* f = std::fopen(mark, "w")) {
      std::fprintf(f, "ran with %d arguments\n", argc - 1);
      std::fclose(f);
    }
  }
  const char* code = std::getenv("TOLVAREN_TEST_INSTALLER_EXIT");
  return code ? std::atoi(code) : 0;
}
