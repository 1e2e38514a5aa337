// Another run of the player's in a process of its own, for folder_hold_windows_test: takes the
// update's hold on the folder its argument names, writes the outcome as one line ("held", "busy"
// or "unavailable") and keeps the hold until its standard input ends or it is killed.
#include <cstdio>

#include "os/os.h"

int main(int argc, char** argv) {
  using tolvaren::os::FolderHold;
  const std::vector<std::string> args = tolvaren::os::programArguments(argc, argv);
  if (args.size() != 2) return 2;
  FolderHold hold;
  const FolderHold::Outcome outcome = FolderHold::take(args[1], hold);
  std::puts(outcome == FolderHold::Outcome::Held   ? "held"
            : outcome == FolderHold::Outcome::Busy ? "busy"
                                                   : "unavailable");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
