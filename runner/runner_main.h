#pragma once
// The process entry of BrisenDesk, in its start-up order; returns the exit code.

int RunnerMain(int argc, char** argv);
