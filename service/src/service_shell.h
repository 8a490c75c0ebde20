// The program entry of BrimoService: application mode with "-app", service mode
// (under a supervisor) otherwise.
//
// Thread use: the main thread. In service mode the service's main function runs on
// a thread of its own and control requests reach the shell on the main thread.
#pragma once

// The whole program: 0, or -1 when the service could not run or stopped on a failure.
int BrimoServiceMain(int argc, char* argv[]);
