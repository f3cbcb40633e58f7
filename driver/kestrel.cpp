#include "driver/kestrel.h"
int kestrel_main(int, char**) { return 0; }
