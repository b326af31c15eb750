// SPDX-License-Identifier: LicenseRef-Koralith
// How many threads the parallel loops of a run use.
#pragma once

class RunControl;

/// The threads of a run allowed at most limit of them: limit when it is at least 1 and below the
/// OpenMP maximum, else that maximum (so below 1 means "as many as OpenMP offers"), and never
/// more than the last prepareRunThreads could start. The maximum is the one the library was
/// loaded with: a host that changes OpenMP's settings later does not change what a run's limit
/// means.
int runThreadCount(int limit);

/// How many of wanted threads can run at once: the caller and those that start beside it. Starts
/// up to wanted - 1 threads, holds them until each has started or one could not (a process limit
/// reached, no address space left for a stack), then joins them; at least 1.
int startableThreads(int wanted);

/// Readies OpenMP for a run's parallel work on the calling thread and returns the threads the
/// run is to use: runThreadCount(limit), or as many as could start when fewer could, which run
/// is told in one warning. OpenMP's runtime does not survive a thread it cannot start (it ends
/// the process), so its threads start here, after startableThreads has found how many can, and
/// the runtime keeps them for the caller's later regions; those must ask for no more than the
/// count returned (runThreadCount gives no more until the next run prepares). Nested parallel
/// regions are switched off, so a core's loops share the run's threads instead of each starting
/// teams of their own.
int prepareRunThreads(int limit, RunControl &run);
