// The plain exit for the loader fuzz targets: back to the target, which takes the next input.
#include "fuzz_support.h"

void program_exit(int status) {
    fuzz_program_exit(status);
}
