# SPDX-License-Identifier: LicenseRef-Koralith
# The peers of csv_bench: pandas read_csv and to_csv, and the script a user would write in place
# of koralith-run KNN (pandas + scipy's cKDTree). Run with Debian's /usr/bin/python3.
#
#   csv_peers.py read FILE                  best of 3 read_csv, in seconds
#   csv_peers.py write FILE OUT             read_csv FILE (not timed), best of 3 to_csv OUT
#   csv_peers.py knn FILE OUT K WORKERS     read, k nearest of every row (itself left out), write
import os
import sys
import time

import numpy as np
import pandas as pd


def best_of_3(step, before=lambda: None):
    best = None
    for _ in range(3):
        before()
        start = time.perf_counter()
        step()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def knn(path, out, k, workers):
    from scipy.spatial import cKDTree

    start = time.perf_counter()
    table = pd.read_csv(path)
    read = time.perf_counter()
    points = table[[c for c in table.columns if c != "id"]].to_numpy()
    distances, indices = cKDTree(points).query(points, k=k + 1, workers=workers)
    searched = time.perf_counter()
    columns = {"id": table["id"], "This_Idx": np.arange(len(table))}
    for j in range(1, k + 1):
        columns["NN_Idx_%d" % j] = indices[:, j]
        columns["NN_Dist_%d" % j] = distances[:, j]
    pd.DataFrame(columns).to_csv(out, index=False)
    written = time.perf_counter()
    print("read %.3f search %.3f write %.3f" % (read - start, searched - read, written - searched))


def main():
    what = sys.argv[1]
    if what == "read":
        print("%.6f" % best_of_3(lambda: pd.read_csv(sys.argv[2])))
    elif what == "write":
        table = pd.read_csv(sys.argv[2])
        out = sys.argv[3]
        remove = lambda: os.path.exists(out) and os.remove(out)
        print("%.6f" % best_of_3(lambda: table.to_csv(out, index=False), remove))
    elif what == "knn":
        knn(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        sys.exit("unknown measurement " + what)


main()
