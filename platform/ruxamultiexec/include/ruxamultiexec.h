/* Thread pool of the chip maker's multi-execution library.
 *
 * A run executes jobCount jobs, job i being funcs[i](args[i], threadIndex),
 * on a fixed set of pool threads. Jobs start in ascending index order; two
 * jobs running at the same time never share a threadIndex. Jobs publish
 * monotonic progress with RuxaMultiExecReport and wait for the progress of
 * other (lower-index) jobs with RuxaMultiExecWait. The calling thread is
 * blocked until every job of the run has returned. */
#ifndef RUXAMULTIEXEC_H
#define RUXAMULTIEXEC_H

#ifdef __cplusplus
extern "C" {
#endif

#define RUXA_MULTIEXEC_WORK_BYTES 24 /* work area per job */
#define RUXA_MULTIEXEC_MAX_THREADS 16

typedef int (*RuxaMultiExecJob)(void *arg, int threadIndex);

#define RUXA_EXPORT __attribute__((visibility("default")))

/* threadNumber 2..16; 0 on success. */
RUXA_EXPORT int RuxaMultiExecContexInit2(void **ppContext, int threadNumber);
/* work: RUXA_MULTIEXEC_WORK_BYTES per job, owned by the caller, 8-byte
 * aligned. reserved must be 0. 0 on success. */
RUXA_EXPORT int RuxaMultiExecute2(void *context, RuxaMultiExecJob *funcs, void **args,
                                  int reserved, void *work, int jobCount);
RUXA_EXPORT int RuxaMultiExecReport(void *context, int jobIndex, int value);
/* mode 3: wait until progress >= value; timeout -1: no limit. */
RUXA_EXPORT int RuxaMultiExecWait(void *context, int jobIndex, int value, int mode,
                                  int timeout);
RUXA_EXPORT int RuxaMultiExecContextFree2(void **ppContext);

#ifdef __cplusplus
}
#endif

#endif
