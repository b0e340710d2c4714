/* Integer instruction cases whose results the interpreter must reproduce:
 * built both as a guest program and as a Linux program for a reference CPU. */
#ifndef GUEST_TESTS_INTERP_OPS_H
#define GUEST_TESTS_INTERP_OPS_H

#define INTERP_OPS_MAX 2048

/* Fills out[] and returns the number of words written. */
unsigned interp_ops_run(unsigned *out);

#endif
