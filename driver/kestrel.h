#ifndef KESTREL_DRIVER_KESTREL_H
#define KESTREL_DRIVER_KESTREL_H
int kestrel_main(int argc, char** argv);
#endif
