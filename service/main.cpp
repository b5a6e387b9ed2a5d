// QuorlinSrv: the helper service that letters, formats and dismounts the driver's volumes.
#include "Installation.h"

int main(int argc, char** argv) {
    return PelkService::runCommandLine(argc, argv);
}
