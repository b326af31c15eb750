# SPDX-License-Identifier: LicenseRef-Koralith
# The peers of graph_bench: the k nearest rows of every row with faiss's IndexHNSWFlat, hnswlib
# and pynndescent (Debian's python3-faiss, python3-hnswlib, python3-pynndescent), on the
# benchmark's rows and thread count, "L2".
#
#   /usr/bin/python3 graph_peers.py PEER ROWS N VARIABLES THREADS SAMPLE TRUTH K [GOAL]
#
# ROWS: raw little-endian float32 rows, row after row. SAMPLE: int32 row numbers; TRUTH: their
# exact k-th nearest squared Euclidean distances (float64). The HNSW peers are built once with
# their usual parameters; efSearch is then raised until the sampled rows reach the recall GOAL
# (0.99), and only then are all rows searched, timed: build + that search is the peer's time.
# pynndescent builds the whole neighbour graph at once; its n_neighbors is raised the same way,
# each try built and timed anew. Prints one line:
#   "<build s> <search s> <setting> <recall> <peak MB added>"
import os
import resource
import sys
import time

import numpy as np

EF_STEPS = [16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048]


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def recall(rows, sample, truth, found, k):
    """Share of each sampled row's k found neighbours (itself left out) within its true k-th."""
    hits = 0
    for s, r in enumerate(sample):
        others = [x for x in found[s] if x >= 0 and x != r][:k]
        if not others:
            continue
        d = rows[others].astype(np.float64) - rows[r].astype(np.float64)
        # The truth is the kernel's single-precision sum: allow its rounding.
        hits += int(np.sum(np.sum(d * d, axis=1) <= truth[s] * (1 + 1e-5)))
    return hits / (len(sample) * k)


def hnsw_peer(peer, rows, threads, sample, truth, k, goal):
    n, variables = rows.shape
    start = time.perf_counter()
    if peer == "faiss":
        import faiss

        faiss.omp_set_num_threads(threads)
        index = faiss.IndexHNSWFlat(variables, 32)  # faiss's own defaults: efConstruction 40
        index.add(rows)

        def search(queries, ef):
            index.hnsw.efSearch = ef
            return index.search(queries, k + 1)[1]

    else:
        import hnswlib

        index = hnswlib.Index(space="l2", dim=variables)
        index.init_index(max_elements=n, M=16, ef_construction=200, random_seed=100)
        index.add_items(rows, num_threads=threads)

        def search(queries, ef):
            index.set_ef(ef)
            return index.knn_query(queries, k=k + 1, num_threads=threads)[0]

    build = time.perf_counter() - start
    chosen, reached = EF_STEPS[-1], 0.0
    for ef in EF_STEPS:
        if ef < k + 1:
            continue
        reached = recall(rows, sample, truth, search(rows[sample], ef), k)
        chosen = ef
        if reached >= goal:
            break
    start = time.perf_counter()
    found = search(rows, chosen)
    searched = time.perf_counter() - start
    return build, searched, f"efSearch={chosen}", recall(rows, sample, truth, found[sample], k)


def nndescent_peer(rows, threads, sample, truth, k, goal):
    from pynndescent import NNDescent

    # Numba compiles on first use: once on a few rows, not counted.
    NNDescent(rows[:2000], n_neighbors=k + 1, n_jobs=threads, random_state=1)
    for neighbours in (k + 1, 2 * k, 3 * k):
        start = time.perf_counter()
        index = NNDescent(rows, n_neighbors=neighbours, n_jobs=threads, random_state=1)
        found, _ = index.neighbor_graph
        build = time.perf_counter() - start
        reached = recall(rows, sample, truth, found[sample], k)
        if reached >= goal:
            break
    return build, 0.0, f"n_neighbors={neighbours}", reached


def main():
    peer, rows_file = sys.argv[1], sys.argv[2]
    n, variables, threads = (int(a) for a in sys.argv[3:6])
    sample = np.fromfile(sys.argv[6], dtype=np.int32)
    truth = np.fromfile(sys.argv[7], dtype=np.float64)
    k = int(sys.argv[8])
    goal = float(sys.argv[9]) if len(sys.argv) > 9 else 0.99
    rows = np.fromfile(rows_file, dtype=np.float32).reshape(n, variables)
    base = peak_mb()
    if peer == "pynndescent":
        build, searched, setting, reached = nndescent_peer(rows, threads, sample, truth, k, goal)
    else:
        build, searched, setting, reached = hnsw_peer(peer, rows, threads, sample, truth, k, goal)
    print(f"{build:.4f} {searched:.4f} {setting} {reached:.4f} {peak_mb() - base:.1f}")


if __name__ == "__main__":
    # pynndescent's threads are numba's: their count is read when numba is first imported.
    if len(sys.argv) > 5:
        os.environ.setdefault("NUMBA_NUM_THREADS", sys.argv[5])
    sys.exit(main())
