// zadavud-simulation: the subcommands of zadavud that belong to the simulated
// observatory (simulate, score).  zadavud hands them over to this program with its
// own arguments, so the texts and statuses are those of `zadavud <step>`.
#include "Dispatch.h"

int main(int argc, char** argv) {
  return ZaDavudTool::RunCommands(
      argc, argv,
      "zadavud simulate / zadavud score: the simulated observatory, and the scores of the "
      "chain's products against its ground truth.\nRun `zadavud <step> --help` for the "
      "options of a step.");
}
