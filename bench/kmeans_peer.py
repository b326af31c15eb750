# SPDX-License-Identifier: LicenseRef-Koralith
# The k-means peer of reduction_bench: Lloyd iterations of Debian's scikit-learn on the benchmark's
# rows, from the same starting centres, on the given number of threads.
#
#   /usr/bin/python3 kmeans_peer.py ROWS CENTRES N VARIABLES K THREADS ITERATIONS DTYPE
#
# ROWS and CENTRES are raw little-endian float32 matrices, row after row. Prints one line:
# "<seconds per iteration> <inertia after ITERATIONS iterations> <iterations run>". The time per
# iteration is that of ITERATIONS iterations less that of one, so the fit's fixed costs (input
# checks, norms, the last labelling) are not counted.
import sys
import time
import warnings

import numpy as np
from sklearn.cluster import KMeans
from threadpoolctl import threadpool_limits


def main():
    rows_file, centres_file = sys.argv[1], sys.argv[2]
    n, variables, k, threads, iterations = (int(a) for a in sys.argv[3:8])
    dtype = np.float64 if sys.argv[8] == "float64" else np.float32
    rows = np.fromfile(rows_file, dtype=np.float32).reshape(n, variables).astype(dtype)
    centres = np.fromfile(centres_file, dtype=np.float32).reshape(k, variables).astype(dtype)

    def fit(max_iter):
        model = KMeans(n_clusters=k, init=centres, n_init=1, max_iter=max_iter, tol=0.0,
                       algorithm="lloyd")
        start = time.perf_counter()
        model.fit(rows)
        return time.perf_counter() - start, model

    # scikit-learn's OpenMP loops take their thread count from threadpoolctl's limit.
    with threadpool_limits(limits=threads), warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a run stopped by max_iter warns about convergence
        fit(1)  # warm up: first use of the compiled loops and page faults on the copies
        one, _ = fit(1)
        many, model = fit(iterations)
    per_iteration = (many - one) / max(1, model.n_iter_ - 1)
    print(f"{per_iteration:.6f} {model.inertia_:.9g} {model.n_iter_}")


if __name__ == "__main__":
    sys.exit(main())
