# SPDX-License-Identifier: LicenseRef-Koralith
"""Each function gives koralith-run's bytes for the same parameters and data, through write_csv."""
import pandas as pd
import pytest

import koralith

PRODUCTS = ["Mug", "Poster", "Tshirt", "Cap", "Sticker"]

CASES = {
    "knn_l2": (koralith.knn, ["knn_points.csv"], dict(primaryKey="id", variables=["x", "y"], k=3)),
    "knn_earth_filtered": (
        koralith.knn,
        ["knn_cities.csv"],
        dict(primaryKey="city", variables=["lat", "lon"], distanceDefinition=4, k=4, m=2,
             minDist="${MIN}"),
    ),
    "knn_mix_approximate": (
        koralith.knn,
        ["reduce_points.csv"],
        dict(primaryKey="id", variables=["a", "b", "c"], distanceDefinition=3, k=5,
             maxNeighbour=60, optimisticStop=0.7, ncpu=3, seed=4),
    ),
    "reduce_smart_kmeans": (
        koralith.reduce,
        ["reduce_points.csv"],
        dict(primaryKey="id", variables=["a", "b", "c"], algo=3, newSize=40, nIter=10, nRetry=2),
    ),
    "reduce_kmeans": (
        koralith.reduce,
        ["reduce_points.csv"],
        dict(primaryKey="id", variables=["a", "b", "c"], algo=2, newSize=25, nIter=8, ncpu=2),
    ),
    "reduce_groups": (
        koralith.reduce,
        ["reduce_points.csv"],
        dict(primaryKey="id", variables=["a", "c"], algo=0, reductionFactor=7),
    ),
    "assign_lagrangian": (
        koralith.assign,
        ["assign_customers.csv", "assign_products.csv"],
        dict(primaryKey="CustomerId", nAds=2, productList=PRODUCTS, highLevelIteration=2,
             lagrangianStart=True),
    ),
    "assign_tabu": (
        koralith.assign,
        ["assign_customers.csv", "assign_products.csv"],
        dict(primaryKey="CustomerId", nAds="${ADS}", productList=PRODUCTS[:4], seed=11,
             intensification=True, rhoStartPercentile=0.25),
    ),
}


@pytest.mark.parametrize("case", CASES)
def test_write_csv_gives_the_runners_bytes(case, runner, data, tmp_path):
    function, files, parameters = CASES[case]
    variables = {"MIN": "150", "ADS": "1"}
    code, expected, stderr = runner.run(
        function.operator,
        {pin: data / name for pin, name in enumerate(files)},
        parameters,
        *[word for name, value in variables.items() for word in ("--var", f"{name}={value}")],
    )
    assert code == 0, stderr

    frames = [pd.read_csv(data / name) for name in files]
    result = function(*frames, host_variables=variables, **parameters)
    table = result[0] if isinstance(result, tuple) else result
    koralith.write_csv(table, tmp_path / "python.csv")
    assert (tmp_path / "python.csv").read_bytes() == expected


@pytest.mark.parametrize(
    "given, runner_parameters",
    [
        (dict(), dict(smartRetry=1, maxDistance=0)),
        (dict(smartRetry=4, maxDistance=0.5), dict(smartRetry=4, maxDistance=0.5)),
    ],
)
def test_kmeans_by_name_is_the_smart_centers_start(given, runner_parameters, runner, data,
                                                   tmp_path):
    """algo="kmeans" seeds from Smart Centers (algo 3) with the package's choices, which the
    caller's own parameters replace."""
    common = dict(primaryKey="id", variables=["a", "b", "c"], newSize=30, nIter=6, seed=3)
    code, expected, stderr = runner.run(
        "DatasetReduction", {0: data / "reduce_points.csv"},
        dict(common, algo=3, **runner_parameters))
    assert code == 0, stderr
    rows, _ = koralith.reduce(pd.read_csv(data / "reduce_points.csv"), algo="kmeans",
                              **common, **given)
    koralith.write_csv(rows, tmp_path / "python.csv")
    assert (tmp_path / "python.csv").read_bytes() == expected
