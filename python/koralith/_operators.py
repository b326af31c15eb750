# SPDX-License-Identifier: LicenseRef-Koralith
"""The three operators as functions of frames: KNN, DatasetReduction and AssignmentSolver.

Each takes the operator's parameters as keyword arguments under their own names, with a few
friendlier ones (key for primaryKey, distance="earth", algo="kmeans", from_ for from); its
signature and docstring are made from the operator's help page."""
import inspect
import keyword
import re
import textwrap
from typing import Callable, Optional, Sequence, Union

import numpy as np
import pandas as pd

from koralith._errors import Error
from koralith._parameters import parameters_of
from koralith._progress import Progress
from koralith._running import run
from koralith._tables import frame_of, input_table

Table = Union[pd.DataFrame, np.ndarray]
Names = Optional[Sequence[str]]
ProgressOption = Union[Callable[[Progress], None], bool, None]

DISTANCES = {"l2": 0, "euclidean": 0, "l1": 1, "manhattan": 1, "mix90": 2, "mix95": 3, "earth": 4}
ALGORITHMS = {
    "groups": 0,
    "smart-centers": 1,
    "kmeans-random-rows": 2,
    "smart-centers+kmeans": 3,
    "kmeans": 3,  # with the seeding of _kmeans_seeding
}


def _python_name(name):
    """The keyword argument of a parameter: its name, with a _ after a Python keyword (from_)."""
    return name + "_" if keyword.iskeyword(name) else name


def _named_value(operator, name, value, names):
    if not isinstance(value, str):
        return value
    try:
        return names[value.lower()]
    except KeyError:
        raise Error(
            f"{operator}: {name} is one of {', '.join(repr(n) for n in names)} or a number, "
            f"not {value!r}"
        ) from None


def _parameters(operator, given, **aliases):
    """The operator's parameters from the keyword arguments given and the friendlier names in
    aliases {operator's name: value}."""
    parameters = {}
    for name, value in given.items():
        parameters[name[:-1] if name.endswith("_") and keyword.iskeyword(name[:-1]) else name] = value
    for name, value in aliases.items():
        if value is None:
            continue
        if parameters.get(name) is not None:
            raise Error(f"{operator}: {name} is given twice, under two names")
        parameters[name] = value
    return parameters


def _inputs(data, what, columns, parameters):
    """Pin 0's table; without a key column the rows are named by the frame's index (an array's
    row numbers), in a column named after the index ("index" when it has no name)."""
    row_names = None
    if parameters.get("primaryKey") is None:
        index = data.index if isinstance(data, pd.DataFrame) else None
        row_names = str(index.name) if index is not None and index.name is not None else "index"
        parameters["primaryKey"] = row_names
    if parameters.get("variables") is None and isinstance(data, np.ndarray) and columns is not None:
        parameters["variables"] = list(columns)
    return input_table(data, what, columns, row_names)


def _signed(operator, python_doc):
    """Gives the function the operator's parameters as keyword-only arguments in its signature,
    with their types and defaults, and the operator's help page in its docstring."""

    def decorate(function):
        table = parameters_of(operator)
        own = inspect.signature(function)
        explicit = [p for p in own.parameters.values() if p.kind != inspect.Parameter.VAR_KEYWORD]
        taken = {p.name for p in explicit}
        added = [
            inspect.Parameter(
                _python_name(p.name),
                inspect.Parameter.KEYWORD_ONLY,
                default=p.default,
                annotation=p.annotation,
            )
            for p in table.parameters.values()
            if _python_name(p.name) not in taken
        ]
        function.__signature__ = own.replace(parameters=explicit + added)
        function.__annotations__ = dict(
            function.__annotations__, **{p.name: p.annotation for p in added}
        )
        function.__doc__ = (
            textwrap.dedent(python_doc).strip()
            + f"\n\nThe operator's help page (koralith-run {operator} --help):\n\n"
            + textwrap.indent(table.page.rstrip(), "    ")
        )
        function.operator = operator
        return function

    return decorate


# ------------------------------------------------------------------------------------------------
# KNN


def _with_neighbour_keys(columns):
    """The KNN output with NN_Key_i, the key of neighbour i, beside each NN_Idx_i. Output row j
    is row number j (This_Idx), so its key is the key of neighbour number j."""
    keys = columns[0][2]
    with_keys = []
    for column in columns:
        with_keys.append(column)
        name, kind, numbers, missing = column
        if kind == "key" and re.fullmatch(r"NN_Idx_\d+", name):
            named = keys.take(np.where(missing, 0, numbers)) if len(keys) else keys.copy()
            named[missing] = None
            with_keys.append(("NN_Key_" + name[len("NN_Idx_"):], "text", named, None))
    return with_keys


@_signed(
    "KNN",
    """
    The k nearest rows of every row of df: a DataFrame of the operator's columns (the key, This_Idx
    and, for i = 1 to k, NN_Idx_i and NN_Dist_i), row numbers as nullable Int32, distances as
    float64.

    df: a DataFrame, or a 2-D numpy array whose column names columns gives (variables are then
    all of them unless given). key: the column that names the rows (primaryKey); without one
    the frame's index does, as a column named after it. neighbour_keys: also NN_Key_i, the key
    of each neighbour, beside NN_Idx_i. distance: "l2", "l1", "mix90", "mix95", "earth" (or
    distanceDefinition's number). progress: a callable given a koralith.Progress now and then,
    or True for a tqdm bar. stop: an object whose is_set() asks the run to stop
    (threading.Event); the run then raises koralith.RunStopped. host_variables: {NAME: value}
    for the ${NAME} of minDist. Raises koralith.Error with the operator's message when the run
    fails.
    """,
)
def knn(
    df: Table,
    variables: Names = None,
    *,
    key: Optional[str] = None,
    columns: Names = None,
    neighbour_keys: bool = False,
    distance: Union[str, int, None] = None,
    progress: ProgressOption = None,
    stop=None,
    host_variables: Optional[dict] = None,
    **parameters,
) -> pd.DataFrame:
    parameters = _parameters(
        "KNN",
        parameters,
        primaryKey=key,
        variables=variables,
        distanceDefinition=_named_value("KNN", "distance", distance, DISTANCES),
    )
    table = _inputs(df, "knn", columns, parameters)

    def finish(output, headline):
        return frame_of(_with_neighbour_keys(output) if neighbour_keys else output)

    return run("KNN", parameters, {0: table}, finish, progress, stop, host_variables)


# ------------------------------------------------------------------------------------------------
# DatasetReduction


def _segment_table(output, variables, table):
    """One row per segment: Segment, Segment_Weight and the values of variables, the centre
    the operator wrote (algo 1 to 3) or the mean of the segment's rows (algo 0)."""
    by_name = {name: (values, missing) for name, kind, values, missing in output}
    segments = by_name["Segment"][0]
    numbers, first, inverse, counts = np.unique(
        segments, return_index=True, return_inverse=True, return_counts=True
    )
    columns = {"Segment": pd.arrays.IntegerArray(numbers, np.zeros(len(numbers), bool))}
    if "Segment_Weight" in by_name:
        weights = by_name["Segment_Weight"][0][first]
        values = {name: by_name[name][0][first] for name in variables}
    else:
        weights = counts.astype(np.int32)
        inputs = {spec[0]: spec[1] for spec in table[0]}
        values = {
            name: np.bincount(inverse, weights=inputs[name].astype(np.float64), minlength=len(counts))
            / counts
            for name in variables
        }
    columns["Segment_Weight"] = pd.arrays.IntegerArray(weights, np.zeros(len(weights), bool))
    frame = pd.DataFrame(dict(enumerate(list(columns.values()) + list(values.values()))), copy=False)
    frame.columns = list(columns) + list(values)
    return frame


def _kmeans_seeding(parameters):
    """The start an analyst gives k-means: centres drawn as Smart Centers draws them, a row's
    chance growing with its squared distance from the centres so far, until all newSize are
    placed (maxDistance 0), one candidate each (smartRetry 1: more candidates cost a pass over
    the rows each). From random rows (the operator's algo 2) Lloyd's passes settle a few percent
    above this start's potential. What the caller gives stays."""
    parameters.setdefault("smartRetry", 1)
    parameters.setdefault("maxDistance", 0.0)


@_signed(
    "DatasetReduction",
    """
    Every row's segment, as the operator writes it, and one row per segment: a pair (rows,
    segments) of DataFrames. rows has the operator's columns (the key, Segment and, for algo 1
    to 3, Segment_Weight, DistanceToClosestCenter and the centre's values); segments has
    Segment, Segment_Weight and the variables' values: the centre (algo 1 to 3) or the mean of
    the segment's rows (algo 0, whose weight is its number of rows).

    df, key, columns, distance, progress, stop, host_variables: as for koralith.knn. algo:
    "groups" (0, the N-by-N groups), "smart-centers" (1), "kmeans-random-rows" (2, k-means from
    newSize random rows), "smart-centers+kmeans" (3), or the number. "kmeans" is k-means from
    a careful start, not the operator's algo 2: algo 3 with maxDistance 0 and smartRetry 1
    unless given, so Smart Centers places all newSize centres, each a row drawn with a chance
    that grows with its squared distance from those before, and Lloyd's passes start from
    them; from random rows (algo 2) the potential ends a few percent higher. The potential of a
    clustering is the sum of the squares of DistanceToClosestCenter.
    """,
)
def reduce(
    df: Table,
    variables: Names = None,
    *,
    key: Optional[str] = None,
    columns: Names = None,
    algo: Union[str, int, None] = None,
    distance: Union[str, int, None] = None,
    progress: ProgressOption = None,
    stop=None,
    host_variables: Optional[dict] = None,
    **parameters,
) -> "tuple[pd.DataFrame, pd.DataFrame]":
    parameters = _parameters(
        "DatasetReduction",
        parameters,
        primaryKey=key,
        variables=variables,
        algo=_named_value("DatasetReduction", "algo", algo, ALGORITHMS),
        distanceDefinition=_named_value("DatasetReduction", "distance", distance, DISTANCES),
    )
    if isinstance(algo, str) and algo.lower() == "kmeans":
        _kmeans_seeding(parameters)
    table = _inputs(df, "reduce", columns, parameters)
    names = parameters_of("DatasetReduction").parameters["variables"]
    chosen = names.list_texts("DatasetReduction", parameters.get("variables") or [])

    def finish(output, headline):
        return frame_of(output), _segment_table(output, chosen, table)

    return run("DatasetReduction", parameters, {0: table}, finish, progress, stop, host_variables)


# ------------------------------------------------------------------------------------------------
# AssignmentSolver


class Assignment(pd.DataFrame):
    """The AssignmentSolver's table: the customer key, a column per product (1 when the customer
    is offered it, else 0), ER_product (the customer's expected revenue of each product), ER (of
    the products offered).

    expected_revenue: the sum of ER. When lagrangianStart was on: upper_bound, what no
    assignment can exceed, and gap, the percentage by which the solver's revenue falls short of
    it (both rounded up, as the run's headline gives them); optimal, whether the run proved its
    solution optimal (then upper_bound is expected_revenue itself and gap 0). All three None
    otherwise."""

    _metadata = ["expected_revenue", "upper_bound", "gap", "optimal"]
    expected_revenue = None
    upper_bound = None
    gap = None
    optimal = None

    @property
    def _constructor(self):
        return Assignment


def _bound_of(headline, expected_revenue):
    """(upper_bound, gap, optimal) of the headline's "optimal", or its "gap" ("0.4905%") and
    "upper bound" ("1234.57"); Nones when the run gave neither."""
    if "optimal" in headline:
        return expected_revenue, 0.0, True
    if "gap" not in headline or "upper bound" not in headline:
        return None, None, None
    return float(headline["upper bound"]), float(headline["gap"].rstrip("%")), False


def _offered_as_numbers(output):
    """The product columns, texts "0" and "1" as the operator writes them, as Int32."""
    converted = [output[0]]
    for name, kind, values, missing in output[1:]:
        if kind == "text" and len(values) and np.isin(values, ["0", "1"]).all():
            numbers = (values == "1").astype(np.int32)
            converted.append((name, "key", numbers, np.zeros(len(values), bool)))
        else:
            converted.append((name, kind, values, missing))
    return converted


@_signed(
    "AssignmentSolver",
    """
    Which products each customer is offered: a koralith.Assignment (a DataFrame) of the
    operator's columns, with its expected_revenue and, when lagrangianStart is on, upper_bound,
    gap and optimal as attributes.

    customers: pin 0, a row per customer with a probability column per product (productList);
    products: pin 1, a row per product (productName, productMargin, productMaxQuantity). key:
    the customers' key column (primaryKey). progress, stop, host_variables (for the ${NAME} of
    nAds): as for koralith.knn. A stop, or Ctrl-C, while the search runs ends it after the
    customer it works on: the exception (koralith.RunStopped, KeyboardInterrupt) then carries
    the best feasible table so far as partial_result.
    """,
)
def assign(
    customers: Table,
    products: Table,
    *,
    key: Optional[str] = None,
    progress: ProgressOption = None,
    stop=None,
    host_variables: Optional[dict] = None,
    **parameters,
) -> Assignment:
    parameters = _parameters("AssignmentSolver", parameters, primaryKey=key)
    pins = {
        0: _inputs(customers, "assign", None, parameters),
        1: input_table(products, "assign (products)"),
    }

    def finish(output, headline):
        result = frame_of(_offered_as_numbers(output), Assignment)
        result.expected_revenue = float(result["ER"].sum()) if "ER" in result else None
        result.upper_bound, result.gap, result.optimal = _bound_of(headline,
                                                                   result.expected_revenue)
        return result

    return run("AssignmentSolver", parameters, pins, finish, progress, stop, host_variables)
