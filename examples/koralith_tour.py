# SPDX-License-Identifier: LicenseRef-Koralith
"""A short tour of the koralith package, cell by cell as in a notebook.

    make                                   # builds build/python
    PYTHONPATH=build/python /usr/bin/python3 examples/koralith_tour.py [OUT_FOLDER]

The nearest cities of every city with their names, a k-means reduction of 3000 rows (plotted
into OUT_FOLDER when matplotlib is installed), and an offer assignment with its revenue."""
# %% The data: the sample tables of the repository, read with pandas.
import logging
import sys
from pathlib import Path

import pandas as pd

import koralith

DATA = Path(__file__).resolve().parent.parent / "data"
OUT = Path(sys.argv[1] if len(sys.argv) > 1 else "out")
OUT.mkdir(exist_ok=True)
logging.basicConfig(level=logging.WARNING)  # logging.INFO shows the operators' progress lines
cities = pd.read_csv(DATA / "knn_cities.csv")

# %% The 3 nearest cities of every city, in kilometres on the Earth, with their names.
near = koralith.knn(cities, variables=["lat", "lon"], key="city", distance="earth", k=3,
                    neighbour_keys=True)
print(near[["city", "NN_Key_1", "NN_Dist_1", "NN_Key_2", "NN_Key_3"]].head(8).to_string())

# %% The cities within 300 km of each other, as pairs, joined back to their coordinates.
pairs = near.melt(id_vars="city", value_vars=["NN_Key_1", "NN_Key_2", "NN_Key_3"],
                  value_name="neighbour")
distances = near.melt(id_vars="city", value_vars=["NN_Dist_1", "NN_Dist_2", "NN_Dist_3"],
                      value_name="km")
pairs["km"] = distances["km"]
close = pairs[pairs["km"] < 300].merge(cities, on="city")
print(f"\n{len(close)} neighbours within 300 km; the closest pair:")
print(close.nsmallest(1, "km")[["city", "neighbour", "km", "lat", "lon"]].to_string(index=False))

# %% 3000 rows into at most 12 segments by k-means; the segments' weights and centres.
points = pd.read_csv(DATA / "reduce_points.csv")
rows, segments = koralith.reduce(points, variables=["a", "b", "c"], key="id", algo="kmeans",
                                 newSize=12, nIter=30)
potential = (rows["DistanceToClosestCenter"] ** 2).sum()
print(f"\n{len(segments)} segments, potential {potential:.6g}:")
print(segments.sort_values("Segment_Weight", ascending=False).head(5).to_string(index=False))

# %% The rows coloured by segment, the centres sized by their weight (when matplotlib is there).
try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    print("\n(matplotlib is not installed: no plot)")
else:
    figure, axes = plt.subplots(figsize=(6, 5))
    axes.scatter(points["a"], points["b"], c=rows["Segment"].to_numpy(dtype=int), s=4, cmap="tab20")
    weights = segments["Segment_Weight"].to_numpy(dtype=float)
    axes.scatter(segments["a"], segments["b"], s=weights / 3, c="black",
                 marker="x")
    axes.set(xlabel="a", ylabel="b", title="k-means segments of reduce_points.csv")
    figure.savefig(OUT / "kmeans_segments.png", dpi=100)
    print(f"\nplotted into {OUT / 'kmeans_segments.png'}")

# %% Which 2 of 5 products every customer is offered, and how near the Lagrangian bound it is.
customers = pd.read_csv(DATA / "assign_customers.csv")
products = pd.read_csv(DATA / "assign_products.csv")
offers = koralith.assign(customers, products, key="CustomerId", nAds=2,
                         productList=["Mug", "Poster", "Tshirt", "Cap", "Sticker"],
                         lagrangianStart=True, highLevelIteration=2)
print(f"\nexpected revenue {offers.expected_revenue:.2f}, upper bound {offers.upper_bound}, "
      f"gap {offers.gap} %")
print(offers[["CustomerId", "Mug", "Poster", "Tshirt", "Cap", "ER"]].head(4).to_string(index=False))

# %% The result as koralith-run writes it, and the parameters as the window saves them.
koralith.write_csv(offers, OUT / "assignment.csv")
koralith.save_element(OUT / "assignment.xml", koralith.assign, primaryKey="CustomerId", nAds=2,
                      productList=["Mug", "Poster", "Tshirt", "Cap", "Sticker"])
print(f"\nwrote {OUT / 'assignment.csv'} and {OUT / 'assignment.xml'}")
