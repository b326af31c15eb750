# SPDX-License-Identifier: LicenseRef-Koralith
"""Element files (an operator's parameters as the window and the command line save them) and
tables in koralith-run's CSV."""
from typing import NamedTuple

import pandas as pd

from koralith import _host
from koralith._errors import Error
from koralith._parameters import parameters_of
from koralith._tables import input_table


class Element(NamedTuple):
    """An element file: the operator's name and its parameters as Python values (the list under
    its own name), ready for koralith.knn(df, **element.parameters) and the like."""

    operator: str
    parameters: dict


def _operator_name(operator):
    return getattr(operator, "operator", operator)


def load_element(path) -> Element:
    """The element of the file path, as koralith-run --xml reads it."""
    name, attributes, items = _host.native.load_element(str(path))
    table = parameters_of(name) if name in _host.OPERATORS else None
    parameters = {}
    for attribute, text in attributes:
        if attribute == "version":
            continue  # the host writes it when saving
        parameters[attribute] = table.typed(attribute, text) if table else text
    if table is not None and table.list_name is not None:
        parameters[table.list_name] = list(items)
    return Element(name, parameters)


def save_element(path, operator, **parameters) -> None:
    """Saves operator's element (a name such as "KNN", or koralith.knn) with parameters to path,
    as the window's "Save" writes it; a parameter the operator does not know or cannot read
    raises koralith.Error, as with koralith-run."""
    name = _operator_name(operator)
    if name not in _host.OPERATORS:
        raise Error(f"no operator '{name}'; the module has: {', '.join(_host.OPERATORS)}")
    attributes, items, list_names = parameters_of(name).element(parameters)
    _host.native.save_element(str(path), name, attributes, items, list_names)


def write_csv(frame: pd.DataFrame, path, sep: str = ",") -> None:
    """Writes frame (its index left out) to path with koralith-run's CSV writer: the bytes
    koralith-run --out writes for the same table (numbers in their shortest exact text, a missing
    value as an empty cell). The file is replaced only once it is whole."""
    if sep not in (",", ";", "\t"):
        raise Error(f"write_csv: sep is ',', ';' or a tab, not {sep!r}")
    columns, rows = input_table(frame, "write_csv")
    _host.native.write_csv(columns, rows, str(path), sep)
