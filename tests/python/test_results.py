# SPDX-License-Identifier: LicenseRef-Koralith
"""The results as frames: types, the arrays wrapped as collected, the extra tables and figures."""
import logging

import numpy as np
import pandas as pd
import pytest

import koralith


@pytest.fixture
def points(data):
    return pd.read_csv(data / "knn_points.csv")


@pytest.fixture
def cities(data):
    return pd.read_csv(data / "knn_cities.csv")


def test_knn_columns_are_typed_and_wrap_the_collected_arrays(cities):
    # Only the first ten cities get neighbours: the others keep empty, missing cells.
    cities["first"] = (np.arange(len(cities)) < 10).astype(np.int8)
    result = koralith.knn(cities, variables=["lat", "lon"], key="city", distance="earth", k=3,
                          from_="first")
    assert result["city"].tolist() == cities["city"].tolist()
    assert str(result["This_Idx"].dtype) == "Int32" and str(result["NN_Idx_1"].dtype) == "Int32"
    assert result["NN_Dist_1"].dtype == np.float64
    assert result["NN_Idx_1"].isna().tolist() == [False] * 10 + [True] * (len(cities) - 10)
    assert result["NN_Dist_1"].isna().sum() == len(cities) - 10
    distances = result["NN_Dist_1"].to_numpy()
    # The frame holds the native arrays themselves, one block each: nothing was copied.
    assert not distances.flags.owndata and distances.base is not None
    assert result._mgr.nblocks == result.shape[1]


def test_an_array_with_column_names_is_a_frame(points):
    values = points[["x", "y"]].to_numpy(dtype=np.float32)
    from_array = koralith.knn(values, columns=["x", "y"], k=4)
    from_frame = koralith.knn(points[["x", "y"]].astype(np.float32), variables=["x", "y"], k=4)
    assert from_array.columns[0] == "index"
    pd.testing.assert_frame_equal(from_array, from_frame)


def test_neighbour_keys_name_the_neighbours(points):
    result = koralith.knn(points, variables=["x", "y"], key="id", k=2, neighbour_keys=True)
    assert list(result.columns[:6]) == ["id", "This_Idx", "NN_Idx_1", "NN_Key_1", "NN_Dist_1",
                                        "NN_Idx_2"]
    for i in (1, 2):
        expected = points["id"].to_numpy()[result[f"NN_Idx_{i}"].to_numpy(dtype=int)]
        assert result[f"NN_Key_{i}"].tolist() == expected.tolist()


@pytest.mark.parametrize("algo", ["kmeans", "smart-centers+kmeans", "groups"])
def test_reduce_gives_one_row_per_segment(algo, data):
    rows_in = pd.read_csv(data / "reduce_points.csv")
    rows, segments = koralith.reduce(rows_in, variables=["a", "b"], key="id", algo=algo,
                                     newSize=30, nIter=5, reductionFactor=9)
    assert segments["Segment"].is_monotonic_increasing
    assert segments["Segment_Weight"].sum() == len(rows_in)
    assert (rows["Segment"].value_counts().sort_index().to_numpy()
            == segments["Segment_Weight"].to_numpy()).all()
    members = rows_in.groupby(rows["Segment"].to_numpy())[["a", "b"]]
    if algo == "groups":
        assert segments["Segment_Weight"].max() <= 9
        np.testing.assert_allclose(segments[["a", "b"]].to_numpy(), members.mean().to_numpy())
    else:
        # The centre the operator wrote beside each of its rows.
        centres = rows.groupby("Segment")[["a", "b"]].first()
        np.testing.assert_array_equal(segments[["a", "b"]].to_numpy(), centres.to_numpy())


def _tight_problem():
    """12 customers who want 2 of 4 products, more than the products' quantities allow: the
    Lagrangian bound stays above the best assignment."""
    rng = np.random.default_rng(29)
    names = [f"P{i}" for i in range(4)]
    customers = pd.DataFrame(rng.random((12, 4)).round(2), columns=names)
    customers.insert(0, "CustomerId", [f"c{i}" for i in range(12)])
    products = pd.DataFrame({"ProductName": names, "Margin": rng.integers(1, 9, 4).astype(float),
                             "MaxQuantity": rng.integers(2, 7, 4)})
    return customers, products


# The sample is solved to its proved optimum; the tight problem keeps a gap to its bound.
@pytest.mark.parametrize("lagrangian, problem", [(True, "sample"), (True, "tight"),
                                                 (False, "sample")])
def test_the_assignment_carries_its_revenue_and_bound(lagrangian, problem, data, caplog):
    if problem == "sample":
        customers = pd.read_csv(data / "assign_customers.csv")
        products = pd.read_csv(data / "assign_products.csv")
    else:
        customers, products = _tight_problem()
    names = [n for n in products["ProductName"] if products.set_index("ProductName").loc[
        n, "MaxQuantity"] > 0]
    caplog.set_level(logging.INFO, logger="koralith")
    result = koralith.assign(customers, products, key="CustomerId", nAds=2,
                             productList=list(products["ProductName"]),
                             lagrangianStart=lagrangian)
    assert isinstance(result, koralith.Assignment)
    assert str(result[names[0]].dtype) == "Int32" and set(result[names[0]]) <= {0, 1}
    assert result.expected_revenue == pytest.approx(result["ER"].sum())
    assert set(result[names].sum(axis=1)) <= {0, 2}
    assert (result[names].sum().to_numpy()
            <= products.set_index("ProductName").loc[names, "MaxQuantity"].to_numpy()).all()
    # The attributes say what the run's result line logged.
    result_lines = [r.getMessage() for r in caplog.records
                    if r.getMessage().startswith(("Best solution ER=", "the solution is optimal"))]
    if not lagrangian:
        assert result_lines == []
        assert result.upper_bound is None and result.gap is None and result.optimal is None
    elif problem == "sample":
        assert result_lines[-1].startswith("the solution is optimal (ER=")
        assert (result.optimal, result.gap, result.upper_bound) == (True, 0.0,
                                                                    result.expected_revenue)
    else:
        assert result.optimal is False and result.gap > 0.01
        assert result_lines[-1].endswith(f" is within {result.gap:.4f} % of the upper bound "
                                         f"{result.upper_bound:.2f}")
        assert result.upper_bound >= result.expected_revenue


def test_the_log_goes_to_the_operators_logger(points, caplog, runner, data):
    parameters = dict(primaryKey="id", variables=["x", "y"], k=2, distanceDefinition=9)
    _, _, stderr = runner.run("KNN", {0: data / "knn_points.csv"}, parameters)
    caplog.set_level(logging.INFO, logger="koralith")
    koralith.knn(points, **parameters)
    records = [(r.name, r.levelno, r.getMessage()) for r in caplog.records]
    assert ("koralith.KNN", logging.INFO, "Starting Distance Computations") in records
    # The runner prints warnings "WARNING: text"; both of its passes warn.
    warnings = [message for name, level, message in records if level == logging.WARNING]
    assert ["WARNING: " + text for text in warnings] == stderr.splitlines()[: len(warnings)]
    assert len(warnings) == 2 and "the run uses 1 (L1)" in warnings[0]


def test_progress_follows_the_counted_steps():
    seen = []
    rows_in = pd.DataFrame(np.random.default_rng(3).random((60000, 2)), columns=["x", "y"])
    koralith.knn(rows_in, variables=["x", "y"], k=3, progress=seen.append)
    assert seen and all(isinstance(p, koralith.Progress) for p in seen)
    counted = [p for p in seen if p.step is not None]
    assert counted and counted[-1].done == counted[-1].total
    assert seen[-1].rows_read == len(rows_in)


def test_help_reads_like_the_help_page():
    import inspect

    signature = inspect.signature(koralith.knn)
    assert signature.parameters["k"].default == 10
    assert signature.parameters["k"].annotation is int
    assert signature.parameters["optimisticStop"].default == 0.9
    assert "from_" in signature.parameters
    assert "How many neighbours every row gets." in koralith.knn.__doc__
    assert "  k  (integer; default 10; 1 to 255)" in koralith.knn.__doc__
    assert inspect.signature(koralith.assign).parameters["lagrangianStart"].annotation is bool
