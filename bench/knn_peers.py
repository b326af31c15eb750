# SPDX-License-Identifier: LicenseRef-Koralith
# The Python peers of knn_methods_bench, each on the rows the benchmark wrote, with its threads.
# Run with Debian's /usr/bin/python3 (python3-scipy, python3-sklearn, python3-faiss,
# python3-hnswlib, python3-pynndescent).
#
#   knn_peers.py PEER ROWS N D K THREADS SAMPLE OUT [TRUTH]
#
# ROWS: N x D float32, row after row. SAMPLE: the sampled rows (int32); OUT gets their K nearest
# other rows (int32, -1 where fewer), in the order of SAMPLE. TRUTH: each sampled row's true K-th
# squared distance (float64), which the graph peers tune efSearch with: the smallest of
# 16, 32, ..., 1024 whose recall on the sample reaches 0.99; only the build and the search at that
# efSearch are timed. Prints the seconds of build + search of every row, the memory they added
# (MB, from the kernel's high-water mark), and the parameter chosen.
import os
import sys
import time

# faiss's OpenMP threads and OpenBLAS's (an OpenMP build) spin while they wait for each other: on
# pinned processors IndexFlatL2 then took ten times as long (12 s against 1.1 s at 20,000 x 8).
# Set before numpy loads the OpenMP runtime.
if sys.argv[1].startswith("faiss"):
    os.environ["OMP_WAIT_POLICY"] = "PASSIVE"

import numpy as np  # noqa: E402

EF_CHOICES = [16, 32, 64, 128, 256, 512, 1024]


def status_kb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def reset_peak():
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")


def recall(found, sample, rows, kth):
    hits = 0
    for s, r in enumerate(sample):
        ids = found[s][found[s] >= 0]
        d = ((rows[ids].astype(np.float64) - rows[r].astype(np.float64)) ** 2).sum(axis=1)
        hits += int((d <= kth[s] * (1 + 1e-6) + 1e-30).sum())
    return hits / (len(sample) * found.shape[1])


def without_self(ids, row_numbers, k):
    """The first k results of each row that are not the row itself."""
    out = np.full((len(row_numbers), k), -1, dtype=np.int32)
    for s, r in enumerate(row_numbers):
        kept = [int(x) for x in ids[s] if x != r and x >= 0][:k]
        out[s, : len(kept)] = kept
    return out


def exact_peer(peer, rows, k, threads):
    if peer == "ckdtree":
        from scipy.spatial import cKDTree

        _, ids = cKDTree(rows).query(rows, k=k + 1, workers=threads)
        return ids, ""
    if peer == "faiss-flat":
        import faiss

        faiss.omp_set_num_threads(threads)
        index = faiss.IndexFlatL2(rows.shape[1])
        index.add(rows)
        _, ids = index.search(rows, k + 1)
        return ids, ""
    if peer == "sklearn-brute":
        from sklearn.neighbors import NearestNeighbors
        from threadpoolctl import threadpool_limits

        with threadpool_limits(limits=threads):
            model = NearestNeighbors(n_neighbors=k + 1, algorithm="brute", n_jobs=threads)
            _, ids = model.fit(rows).kneighbors(rows)
        return ids, ""
    return None, ""


def graph_index(peer, rows, threads):
    if peer == "faiss-hnsw":
        import faiss

        faiss.omp_set_num_threads(threads)
        index = faiss.IndexHNSWFlat(rows.shape[1], 32)
        index.hnsw.efConstruction = 100
        index.add(rows)
        return index
    import hnswlib

    index = hnswlib.Index(space="l2", dim=rows.shape[1])
    index.init_index(max_elements=len(rows), ef_construction=100, M=16)
    index.set_num_threads(threads)
    index.add_items(rows, np.arange(len(rows)))
    return index


def graph_search(peer, index, queries, k, ef):
    if peer == "faiss-hnsw":
        index.hnsw.efSearch = ef
        _, ids = index.search(queries, k)
    else:
        index.set_ef(ef)
        ids, _ = index.knn_query(queries, k=k)
    return ids


def graph_peer(peer, rows, k, threads, sample, kth):
    # The efSearch to use, chosen on the sample; the timed run then builds and searches anew.
    index = graph_index(peer, rows, threads)
    chosen = EF_CHOICES[-1]
    for ef in EF_CHOICES:
        if ef < k + 1:
            continue
        found = without_self(graph_search(peer, index, rows[sample], k + 1, ef), sample, k)
        if recall(found, sample, rows, kth) >= 0.99:
            chosen = ef
            break
    del index
    reset_peak()
    base = status_kb("VmRSS:")
    start = time.perf_counter()
    index = graph_index(peer, rows, threads)
    ids = graph_search(peer, index, rows, k + 1, chosen)
    seconds = time.perf_counter() - start
    return ids, seconds, (status_kb("VmHWM:") - base) / 1024, "efSearch=%d" % chosen


def main():
    peer, path = sys.argv[1], sys.argv[2]
    n, d, k, threads = (int(a) for a in sys.argv[3:7])
    sample = np.fromfile(sys.argv[7], dtype=np.int32)
    out = sys.argv[8]
    kth = np.fromfile(sys.argv[9], dtype=np.float64) if len(sys.argv) > 9 else None
    rows = np.fromfile(path, dtype=np.float32).reshape(n, d)
    os.environ["OMP_NUM_THREADS"] = str(threads)

    if peer == "pynndescent":
        from pynndescent import NNDescent

        NNDescent(rows[: min(n, 4000)], n_neighbors=k + 1, n_jobs=threads)  # compiled, not timed
    if peer in ("faiss-hnsw", "hnswlib"):
        ids, seconds, added, note = graph_peer(peer, rows, k, threads, sample, kth)
    else:
        reset_peak()
        base = status_kb("VmRSS:")
        start = time.perf_counter()
        if peer == "pynndescent":
            ids, _ = NNDescent(rows, n_neighbors=k + 1, n_jobs=threads).neighbor_graph
            note = ""
        else:
            ids, note = exact_peer(peer, rows, k, threads)
            if ids is None:
                sys.exit("unknown peer " + peer)
        seconds = time.perf_counter() - start
        added = (status_kb("VmHWM:") - base) / 1024
    without_self(np.asarray(ids)[sample], sample, k).tofile(out)
    print("%.6f %.1f %s" % (seconds, added, note))


main()
