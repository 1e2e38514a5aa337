// A stand-in program for tests that start programs: appends one line to the file named by
// TOLVAREN_PROBE_OUT, its own file name followed by each argument after a tab.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("TOLVAREN_PROBE_OUT");
  if (!out) return 2;
  std::string line = argv[0];
  const size_t slash = line.find_last_of("/\\");
  if (slash != std::string::npos) line.erase(0, slash + 1);
  for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
  std::FILE* f = std::fopen(out, "ab");
  if (!f) return 1;
  std::fprintf(f, "%s\n", line.c_str());
  return std::fclose(f) == 0 ? 0 : 1;
}
