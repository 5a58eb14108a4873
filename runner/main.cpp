// bin/BrisenDesk: the entry of every process of the program.
#include "runner/runner_main.h"

int main(int argc, char** argv) { return RunnerMain(argc, argv); }
