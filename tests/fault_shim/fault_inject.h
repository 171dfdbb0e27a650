/* Control of the fault-injection shim from a test binary linked against it.
 * The rule format is described at the top of fault_inject.c and in
 * README.md. */
#ifndef TALVEK_FAULT_INJECT_H
#define TALVEK_FAULT_INJECT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the rules with `rules` (NULL or "" for none) and resets every
 * counter and every write armed by taken=. */
void talvek_fault_set(const char* rules);

/* No rules: every call goes through. */
void talvek_fault_clear(void);

#ifdef __cplusplus
}
#endif

#endif
