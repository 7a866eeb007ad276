/*
 * Passes the command line to runCorvane, whose result becomes the exit code.
 */
#include "programmain.h"

int main(int argc, char *argv[])
{
    return runCorvane(argc, argv);
}
