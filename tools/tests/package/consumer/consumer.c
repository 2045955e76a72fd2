/* consumer.c - a tiny host built against the installed package: loads the
 * plug-in, makes the standalone sizes call for a 2-by-2 FILTER, D = 2, one
 * channel, FRAMING 2 and an empty IC, and prints the size column, one row
 * per line. Usage: consumer PLUGIN */
#include <dlfcn.h>
#include <stdio.h>

#include <quenlatro/bkwrite.h>
#include <quenlatro/host_services.h>

static HostArray *scalar(double value) {
    HostArray *array = ruqCreateDoubleMatrix(1, 1, 0);
    ((double *)array->realData)[0] = value;
    return array;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: consumer PLUGIN\n");
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "consumer: %s\n", dlerror());
        return 1;
    }
    ZorbFunctionPointer entry = (ZorbFunctionPointer)dlsym(library, "zorbFunction");
    if (entry == NULL) {
        fprintf(stderr, "consumer: no zorbFunction\n");
        return 1;
    }
    HostArray *filter = ruqCreateDoubleMatrix(2, 2, 0);
    for (int i = 0; i < 4; ++i) ((double *)filter->realData)[i] = i + 1;
    HostArray *unused = ruqCreateDoubleMatrix(0, 0, 0);
    /* Three unused arguments, the flag 0, then FILTER, DFACTOR, NUM_CHANS,
     * FRAMING and IC. */
    HostArray *rhs[9] = {unused, unused, unused, scalar(0.0), filter, scalar(2.0),
                         scalar(1.0), scalar(2.0), ruqCreateDoubleMatrix(0, 0, 0)};
    void *lhs[4] = {NULL, NULL, NULL, NULL};
    entry(1, lhs, 9, rhs);
    const HostArray *column = (const HostArray *)lhs[0];
    if (column == NULL || ruqGetNumberOfElements(column) != SIZE_TABLE_LENGTH) {
        fprintf(stderr, "consumer: no size column\n");
        return 1;
    }
    for (int i = 0; i < SIZE_TABLE_LENGTH; ++i)
        printf("%.17g\n", ((const double *)column->realData)[i]);
    /* The code-generation header is usable from C too. */
    return BKWRITE_VALUE_LAST == 10 ? 0 : 1;
}
