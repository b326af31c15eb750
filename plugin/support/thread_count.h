// SPDX-License-Identifier: LicenseRef-Koralith
// How many threads the parallel loops of a run use.
#pragma once

/// The threads of a run allowed at most limit of them: limit when it is at least 1 and below the
/// OpenMP maximum, else that maximum (so below 1 means "as many as OpenMP offers"). The maximum
/// is the one the library was loaded with: a host that changes OpenMP's settings later does not
/// change what a run's limit means.
int runThreadCount(int limit);

/// Readies OpenMP for a run's parallel work and returns runThreadCount(limit): nested parallel
/// regions are switched off, so a core's loops share the run's threads instead of each starting
/// teams of their own.
int prepareRunThreads(int limit);
