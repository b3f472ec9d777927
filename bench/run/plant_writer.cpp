// Writes the benchmark plant of bench/run/plant.h as a settings file, for
// whole-program runs (bench/scripts/whole_program.py):
//   plant_writer ITEMS OUT.pnm [REFRESH_SECONDS]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakes.h"
#include "plant.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: plant_writer ITEMS OUT.pnm [REFRESH_SECONDS]\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  if (n < 0) return 2;
  // The engine wants a program folder; a scratch one keeps the caller's clean.
  vantor::test::TempDir folder;
  if (!vantor::bench::writePlant(n, folder.path(), argv[2], 1500, 1000, argc == 4 ? argv[3] : "1")) {
    std::fprintf(stderr, "plant_writer: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
