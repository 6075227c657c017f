/*
 * Entry point: hands the whole process to tovira::run and returns zero.
 */
#include "run.h"

int main() { tovira::run(); }
