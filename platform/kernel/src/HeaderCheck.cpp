// Every public header must compile on its own and together.
#include "kernel/Kernel.h"
