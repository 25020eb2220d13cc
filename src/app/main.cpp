// Entry of the Trevolin shell.
#include "webhost/app.h"

int main(int argc, char** argv) {
  trevolin::TrevolinApp app;
  return app.run(argc, argv);
}
