// Entry of the Trevolin shell.
#include <csignal>

#include "app/shell.h"

int main(int argc, char** argv) {
  // A write beyond the file size limit fails with an error the operation reports, rather than
  // ending the program with the user's work.
  std::signal(SIGXFSZ, SIG_IGN);
  trevolin::Shell shell;
  return shell.run(argc, argv);
}
