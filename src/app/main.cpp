// Entry of the Trevolin shell.
#include "app/shell.h"

int main(int argc, char** argv) {
  trevolin::Shell shell;
  return shell.run(argc, argv);
}
