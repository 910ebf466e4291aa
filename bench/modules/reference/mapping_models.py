#!/usr/bin/python3
"""Reference timings for bench_mapping's model rows, on one thread (or more).

PCA of 10,000 x 1,024 spectra, 3 components (scipy.sparse.linalg.svds,
k = 3, on the uncentred spectra as the engine's NIPALS takes them), Ward linkage of 5,000 x 128 spectra (scipy.cluster.hierarchy.linkage,
method 'ward', from the observations) and k-means per iteration on
10,000 x 1,024 spectra into 5 clusters (scipy.cluster.vq.kmeans2 from
the same first centres, 5 iterations). The spectra are three overlapping
bands in random amounts with a little noise, the shape bench_mapping
uses. Run pinned, e.g. taskset -c 8 bench/modules/reference/mapping_models.py, or on
six cores KESTROLA_REFERENCE_THREADS=6 taskset -c 8-13 bench/modules/reference/mapping_models.py.
"""
import os
import statistics
import time

# KESTROLA_REFERENCE_THREADS (default 1) threads for the BLAS, to set
# beside the cores the script is pinned to.
THREADS = os.environ.get("KESTROLA_REFERENCE_THREADS", "1")
for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = THREADS

import numpy as np  # noqa: E402
from scipy.cluster.hierarchy import linkage  # noqa: E402
from scipy.cluster.vq import kmeans2  # noqa: E402
from scipy.sparse.linalg import svds  # noqa: E402


def mixture(rows, points, components=3, seed=1):
    rng = np.random.default_rng(seed)
    i = np.arange(points)
    bands = np.stack([np.exp(-4 * np.log(2) * ((i - (k + 1.0) * points / (components + 1.0))
                                                / (points / 20.0)) ** 2)
                      for k in range(components)])
    amounts = rng.uniform(0.0, 1.0, (rows, components))
    return (amounts @ bands + rng.normal(0.0, 0.01, (rows, points))).astype(np.float32)


def median_of(runs, job):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        job()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times), max(times)


pca = mixture(10000, 1024, seed=1)
t, lo, hi = median_of(5, lambda: svds(pca, k=3))
print(f"svds k = 3, 10,000 x 1,024: median {t * 1e3:.0f} ms (min {lo * 1e3:.0f}, max {hi * 1e3:.0f})")

ward = mixture(5000, 128, seed=9).astype(np.float64)
t, lo, hi = median_of(5, lambda: linkage(ward, method="ward"))
print(f"linkage ward 5,000 x 128: median {t * 1e3:.0f} ms (min {lo * 1e3:.0f}, max {hi * 1e3:.0f})")

km = mixture(10000, 1024, seed=11)
first = km[:5].copy()
iterations = 5
t, lo, hi = median_of(5, lambda: kmeans2(km, first, iter=iterations, minit="matrix"))
print(f"kmeans2 10,000 x 1,024, k = 5: median {t / iterations * 1e3:.1f} ms per iteration "
      f"(min {lo / iterations * 1e3:.1f}, max {hi / iterations * 1e3:.1f})")
