// BrimoService: the network service between the game and the operator's servers.
#include "service/src/service_shell.h"

int main(int argc, char* argv[]) { return BrimoServiceMain(argc, argv); }
