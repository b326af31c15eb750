# SPDX-License-Identifier: LicenseRef-Koralith
"""Element files shared with koralith-run and the window."""
import pandas as pd
import pytest

import koralith


def test_a_saved_element_runs_the_same_in_koralith_run(runner, data, tmp_path):
    parameters = dict(primaryKey="city", variables=["lat", "lon"], distanceDefinition=4, k=2,
                      minDist="10", optimisticStop=0.75)
    koralith.save_element(tmp_path / "knn.xml", koralith.knn, **parameters)
    code, expected, stderr = runner.run("KNN", {0: data / "knn_cities.csv"}, {},
                                        "--xml", str(tmp_path / "knn.xml"))
    assert code == 0, stderr

    element = koralith.load_element(tmp_path / "knn.xml")
    assert element == koralith.Element("KNN", parameters)
    result = koralith.knn(pd.read_csv(data / "knn_cities.csv"), **element.parameters)
    koralith.write_csv(result, tmp_path / "out.csv")
    assert (tmp_path / "out.csv").read_bytes() == expected


def test_an_element_file_loads_with_its_types(data):
    element = koralith.load_element(data / "knn_points.xml")
    assert element == koralith.Element("KNN", {"primaryKey": "id", "k": 5, "variables": ["x", "y"]})


@pytest.mark.parametrize(
    "operator, parameters, message",
    [
        ("KNN", dict(kk=2),
         r"KNN has no parameter 'kk' \(the closest is 'k'\); it knows: version, k"),
        ("KNN", dict(k="many"), "KNN: the value 'many' of k is not an integer"),
        ("Sorter", dict(k=2), "no operator 'Sorter'; the module has: AssignmentSolver"),
    ],
)
def test_save_element_refuses_what_the_operator_does_not_understand(operator, parameters,
                                                                   message, tmp_path):
    with pytest.raises(koralith.Error, match=message):
        koralith.save_element(tmp_path / "x.xml", operator, **parameters)
    assert not (tmp_path / "x.xml").exists()


def test_load_element_names_a_broken_file(tmp_path):
    (tmp_path / "broken.xml").write_text("<KNN k='3'")
    with pytest.raises(koralith.Error, match="broken.xml"):
        koralith.load_element(tmp_path / "broken.xml")
