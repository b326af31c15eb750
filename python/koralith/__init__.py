# SPDX-License-Identifier: LicenseRef-Koralith
"""The Koralith operators on pandas DataFrames and numpy arrays.

koralith runs the operators of the same module that koralith-run and koralith-studio load, the way
they run them, so a result is the one koralith-run writes for the same parameters and data:

- ``knn(df, variables=[...], k=10, key="city")``: the k nearest rows of every row;
- ``reduce(df, variables=[...], algo="kmeans", newSize=500)``: every row's segment, and a table
  of the segments;
- ``assign(customers, products, nAds=3, productList=[...])``: which products each customer is
  offered;
- ``load_element(path)``, ``save_element(path, operator, **parameters)``: the parameter files of
  the window and the command line;
- ``write_csv(frame, path)``: a table in koralith-run's CSV.

Failures raise ``Error`` (a ValueError) with the operator's message; the log goes to the loggers
``koralith.KNN``, ``koralith.DatasetReduction`` and ``koralith.AssignmentSolver``.
"""
from koralith._errors import Error, RunStopped
from koralith._operators import Assignment, assign, knn, reduce
from koralith._elements import Element, load_element, save_element, write_csv
from koralith._progress import Progress

__all__ = [
    "Assignment",
    "Element",
    "Error",
    "Progress",
    "RunStopped",
    "assign",
    "knn",
    "load_element",
    "reduce",
    "save_element",
    "write_csv",
]
