/*
 * Passes the command line to vorn::app_main and returns its result.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return vorn::app_main(argc, argv); }
