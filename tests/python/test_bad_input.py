# SPDX-License-Identifier: LicenseRef-Koralith
"""Bad input raises koralith.Error with the operator's message, the one koralith-run prints."""
import numpy as np
import pandas as pd
import pytest

import koralith

POINTS = pd.DataFrame({"id": ["a", "b", "c"], "x": [1.0, 2.0, 4.0], "y": [0.5, 3.0, 1.0]})


def with_cell(column, value, dtype=None):
    frame = POINTS.copy()
    frame[column] = frame[column].astype(object if dtype is None else dtype)
    frame.loc[1, column] = value
    return frame


# name: (frame, parameters); the same table and parameters fail koralith-run with the same lines.
RUNNER_CASES = {
    "missing_columns": (POINTS, dict(primaryKey="id", variables=["x", "z", "Y"])),
    "missing_key": (POINTS, dict(primaryKey="name", variables=["x", "y"])),
    "nan_cell": (with_cell("x", np.nan, float), dict(primaryKey="id", variables=["x", "y"])),
    "text_cell": (with_cell("y", "high"), dict(primaryKey="id", variables=["x", "y"])),
    "refused_k": (POINTS, dict(primaryKey="id", variables=["x", "y"], k=0)),
    "unreadable_k": (POINTS, dict(primaryKey="id", variables=["x", "y"], k="five")),
    "unknown_parameter": (POINTS, dict(primaryKey="id", variables=["x", "y"], kk=3)),
    "earth_with_three": (POINTS, dict(primaryKey="id", variables=["x", "y", "x"],
                                      distanceDefinition=4)),
}


@pytest.mark.parametrize("case", RUNNER_CASES)
def test_the_runners_message(case, runner, tmp_path):
    frame, parameters = RUNNER_CASES[case]
    frame.to_csv(tmp_path / "in.csv", index=False)
    expected = runner.error_lines("KNN", {0: tmp_path / "in.csv"}, parameters)
    with pytest.raises(koralith.Error) as raised:
        koralith.knn(frame, **parameters)
    assert str(raised.value).split("\n") == expected
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: koralith.knn([[1, 2]], variables=["x"]), "knn takes a pandas DataFrame"),
        (lambda: koralith.knn(np.zeros((3, 2))), "give the names of the array's 2 columns"),
        (lambda: koralith.knn(np.zeros(3), columns=["x"]), "two dimensions"),
        (lambda: koralith.knn(POINTS, key="id", variables=["x"], k=[3]), "k takes an integer"),
        (lambda: koralith.knn(POINTS, key="id", variables=[1]), "takes column names"),
        (lambda: koralith.knn(POINTS, key="id", primaryKey="id"), "given twice"),
        (lambda: koralith.knn(POINTS, key="id", variables=["x"], distance="cosine"),
         "distance is one of"),
        (lambda: koralith.reduce(POINTS.rename(columns={"id": "index"}), variables=["x"]),
         "'index' is a column"),
    ],
)
def test_python_side_mistakes(call, message):
    with pytest.raises(koralith.Error, match=message):
        call()


def test_an_empty_frame_gives_the_runners_empty_table(runner, tmp_path):
    empty = POINTS.iloc[:0]
    empty.to_csv(tmp_path / "in.csv", index=False)
    parameters = dict(primaryKey="id", variables=["x", "y"], k=2)
    code, expected, stderr = runner.run("KNN", {0: tmp_path / "in.csv"}, parameters)
    assert code == 0, stderr
    result = koralith.knn(empty, **parameters)
    assert len(result) == 0 and list(result.columns)[:3] == ["id", "This_Idx", "NN_Idx_1"]
    koralith.write_csv(result, tmp_path / "out.csv")
    assert (tmp_path / "out.csv").read_bytes() == expected


def test_a_frame_without_columns_names_what_is_missing():
    with pytest.raises(koralith.Error, match="cannot find column 'x' on pin 0"):
        koralith.knn(pd.DataFrame(), key="id", variables=["x"])


def test_missing_values_of_nullable_columns_are_empty_cells():
    frame = POINTS.assign(y=pd.array([0.5, None, 1.0], dtype="Float64"))
    with pytest.raises(koralith.Error, match=r"var y is not a number: '' \(input pin 0, data row 2"):
        koralith.knn(frame, key="id", variables=["x", "y"])
