# SPDX-License-Identifier: LicenseRef-Koralith
"""The koralith package beside its peers, on the same rows and thread count, in one run.

    taskset -c 1-14 /usr/bin/python3 bench/python_bench.py [--build build-bench] [--threads 14]
        [--runs 5] [--sections overhead,knn,kmeans] [--n 1000000]

overhead: koralith.knn on a 1M x 2 float32 frame against the neighbour kernel's own build + search
  in knn_bench (its uniform 2-D section, M 1, on the same rows, written to a file for it).
knn: koralith.knn against scipy's cKDTree(X).query(X, k=11, workers=T) plus building the same
  DataFrame (the key, This_Idx, NN_Idx_i as Int32, NN_Dist_i).
kmeans: koralith.reduce(algo="kmeans") on 1M x 8 Gaussian-mixture rows, K 100, against
  scikit-learn's KMeans(n_init=1, algorithm="lloyd") for the same number of iterations (those the
  operator ran: it ends once a pass gains less than 0.1 %), threads limited by threadpoolctl; the
  potential (sum of squared distances to the centres) against its inertia; beside them the
  operator's own start from random rows (algo="kmeans-random-rows"), to show what the package's
  seeding of "kmeans" gains.

The measurements alternate (A B A B ...), and each figure is the median of its runs; a ratio is
the median of the runs' ratios. Pin the whole process with taskset: knn_bench inherits it.
"""
import argparse
import logging
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import warnings
from pathlib import Path

import numpy as np
import pandas as pd

K = 10
CLUSTERS = 100


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build-bench", help="the build folder (make bench)")
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--n", type=int, default=1_000_000)
    parser.add_argument("--iterations", type=int, default=20, help="k-means iterations")
    parser.add_argument("--sections", default="overhead,knn,kmeans")
    return parser.parse_args()


def timed(call):
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def alternate(runs, **measurements):
    """{name: [seconds of each run]} of the measurements {name: call}, taken in turn."""
    times = {name: [] for name in measurements}
    results = {}
    for _ in range(runs):
        for name, call in measurements.items():
            seconds, results[name] = timed(call)
            times[name].append(seconds)
    return times, results


def median_ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))


def verdict(met):
    return "met" if met else "NOT met"


def uniform_rows(n):
    return np.random.default_rng(1).random((n, 2), dtype=np.float32)


class _Phases(logging.Handler):
    """When the KNN run logs the start of its search and its end ("Potential="), so a call's
    time splits into reading + index build, search, and writing + the frame."""

    def __init__(self):
        super().__init__()
        self.start = time.perf_counter()
        self.marks = {}

    def emit(self, record):
        text = record.getMessage().lstrip()
        for mark in ("Starting Distance Computations", "Potential="):
            if text.startswith(mark):
                self.marks[mark] = time.perf_counter() - self.start


def phases_of(call):
    """(seconds before the search, of the search, after it) of a KNN call."""
    phases = _Phases()
    logger = logging.getLogger("koralith.KNN")
    logger.setLevel(logging.INFO)
    logger.addHandler(phases)
    try:
        call()
    finally:
        logger.removeHandler(phases)
    total = time.perf_counter() - phases.start
    searched, ended = phases.marks["Starting Distance Computations"], phases.marks["Potential="]
    return searched, ended - searched, total - ended


def overhead_section(koralith, options):
    rows = uniform_rows(options.n)
    frame = pd.DataFrame(rows, columns=["x", "y"])
    knn_bench = Path(options.build) / "bin" / "knn_bench"
    kernel_line = re.compile(r"build ([0-9.]+) s +all-rows search ([0-9.]+) s")
    with tempfile.NamedTemporaryFile(suffix=".f32") as file:
        rows.tofile(file.name)

        def kernel():
            shown = subprocess.run(
                [str(knn_bench), "--sections", "uniform2d", "--m", "1", "--sample", "100",
                 "--threads", str(options.threads), "--rows", file.name],
                check=True, capture_output=True, text=True).stdout
            build, search = kernel_line.search(shown).groups()
            return float(build), float(search)

        def package():
            return koralith.knn(frame, variables=["x", "y"], k=K, ncpu=options.threads)

        kernels, kernel_phases, package_times, phases = [], [], [], []
        for _ in range(options.runs):
            kernel_phases.append(kernel())
            kernels.append(sum(kernel_phases[-1]))
            phases.append(phases_of(package))
            package_times.append(sum(phases[-1]))
    ratio = median_ratio(package_times, kernels)
    before, search, after = (statistics.median(p[i] for p in phases) for i in range(3))
    print(f"== calling overhead: KNN on {options.n} x 2 float32, k={K}, M 1, "
          f"threads={options.threads}, {options.runs} runs")
    print(f"  knn_bench kernel build + search   {statistics.median(kernels):.3f} s")
    print(f"    of which: index built {statistics.median(k[0] for k in kernel_phases):.3f} s "
          f"(one thread, as knn_bench builds it), search "
          f"{statistics.median(k[1] for k in kernel_phases):.3f} s")
    print(f"  koralith.knn(frame)               {statistics.median(package_times):.3f} s")
    print(f"    of which: rows read + index built {before:.3f} s, search {search:.3f} s, "
          f"rows written + frame {after:.3f} s")
    print(f"  goal: koralith.knn within 1.1 x the kernel: {ratio:.2f} x: {verdict(ratio <= 1.1)}")


def scipy_knn_frame(points, workers):
    """What a user writes without koralith: cKDTree, then the same DataFrame koralith.knn gives."""
    from scipy.spatial import cKDTree

    distances, indices = cKDTree(points).query(points, k=K + 1, workers=workers)
    n = len(points)
    columns = {"index": np.arange(n), "This_Idx": pd.array(np.arange(n, dtype=np.int32))}
    for j in range(1, K + 1):
        columns[f"NN_Idx_{j}"] = pd.array(indices[:, j].astype(np.int32), dtype="Int32")
        columns[f"NN_Dist_{j}"] = distances[:, j]
    return pd.DataFrame(columns)


def knn_section(koralith, options):
    rows = uniform_rows(options.n)
    frame = pd.DataFrame(rows, columns=["x", "y"])
    times, results = alternate(
        options.runs,
        koralith=lambda: koralith.knn(frame, variables=["x", "y"], k=K, ncpu=options.threads),
        scipy=lambda: scipy_knn_frame(rows, options.threads),
    )
    ours, theirs = results["koralith"], results["scipy"]
    agree = np.mean(ours["NN_Idx_1"].to_numpy() == theirs["NN_Idx_1"].to_numpy())
    ratio = median_ratio(times["koralith"], times["scipy"])
    print(f"== KNN end to end in Python: {options.n} x 2, k={K}, threads={options.threads}, "
          f"{options.runs} runs")
    print(f"  koralith.knn(frame)                         {statistics.median(times['koralith']):.3f} s")
    print(f"  cKDTree(X).query(X, k=11) + the DataFrame   {statistics.median(times['scipy']):.3f} s")
    print(f"  first neighbours the same: {100 * agree:.2f} %")
    print(f"  goal: koralith.knn at most 0.3 x scipy: {ratio:.2f} x: {verdict(ratio <= 0.3)}")


def gaussian_mixture(n, variables, seed=5):
    rng = np.random.default_rng(seed)
    centres = rng.uniform(0, 10, (40, variables))
    spread = rng.uniform(0.3, 1.0, 40)
    picked = rng.integers(0, 40, n)
    return (centres[picked] + spread[picked, None] * rng.standard_normal((n, variables))).astype(
        np.float32)


class _Passes(logging.Handler):
    """Counts the k-means passes the operator logs ("K-Means Iteration=N")."""

    def __init__(self):
        super().__init__()
        self.count = 0

    def emit(self, record):
        self.count += record.getMessage().lstrip().startswith("K-Means Iteration=")


def kmeans_section(koralith, options):
    from sklearn.cluster import KMeans
    from threadpoolctl import threadpool_limits

    rows = gaussian_mixture(options.n, 8)
    names = [f"v{i}" for i in range(8)]
    frame = pd.DataFrame(rows, columns=names)

    def ours(algo="kmeans"):
        table, _ = koralith.reduce(frame, variables=names, algo=algo, newSize=CLUSTERS,
                                   nIter=options.iterations, nRetry=1, ncpu=options.threads,
                                   seed=1)
        return float(np.sum(table["DistanceToClosestCenter"].to_numpy() ** 2))

    # The operator ends k-means once a pass gains less than 0.1 %: the peer runs as many passes.
    passes = _Passes()
    logger = logging.getLogger("koralith.DatasetReduction")
    logger.setLevel(logging.INFO)
    logger.addHandler(passes)
    ours()
    logger.removeHandler(passes)
    iterations = passes.count

    def theirs():
        with threadpool_limits(limits=options.threads):
            model = KMeans(n_clusters=CLUSTERS, n_init=1, algorithm="lloyd", max_iter=iterations,
                           tol=0.0, random_state=1).fit(rows)
        return float(model.inertia_), int(model.n_iter_)

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a fit stopped by max_iter warns
        times, results = alternate(options.runs, koralith=ours, sklearn=theirs,
                                   random_rows=lambda: ours("kmeans-random-rows"))
    potential, (inertia, their_iterations) = results["koralith"], results["sklearn"]
    random_gap = 100 * (results["random_rows"] - inertia) / inertia
    ratio = median_ratio(times["koralith"], times["sklearn"])
    gap = 100 * (potential - inertia) / inertia
    print(f"== k-means in Python: {options.n} x 8 float32, K {CLUSTERS}, nIter "
          f"{options.iterations}, threads={options.threads}, {options.runs} runs")
    print(f"  koralith.reduce(algo='kmeans')              {statistics.median(times['koralith']):.3f} s"
          f"   potential {potential:.6g} ({iterations} iterations)")
    print(f"  KMeans(n_init=1, algorithm='lloyd').fit     {statistics.median(times['sklearn']):.3f} s"
          f"   inertia {inertia:.6g} ({their_iterations} iterations)")
    print(f"  algo='kmeans-random-rows' (the operator's algo 2)  "
          f"{statistics.median(times['random_rows']):.3f} s   potential "
          f"{results['random_rows']:.6g} ({random_gap:+.2f} % over the inertia)")
    print(f"  goal: at most scikit-learn's time: {ratio:.2f} x: {verdict(ratio <= 1)}")
    print(f"  goal: potential within 0.5 % of the inertia: {gap:+.2f} %: {verdict(gap <= 0.5)}")


def main():
    options = arguments()
    sys.path.insert(0, str(Path(options.build) / "python"))
    import koralith

    print(f"python_bench: {options.threads} threads, processors {sorted(os.sched_getaffinity(0))}")
    sections = options.sections.split(",")
    for name, section in (("overhead", overhead_section), ("knn", knn_section),
                          ("kmeans", kmeans_section)):
        if name in sections:
            section(koralith, options)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
