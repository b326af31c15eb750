# SPDX-License-Identifier: LicenseRef-Koralith
"""Frames and arrays as the tables of input pins, and output columns as frames.

The numbers of a frame are not copied here: the native side reads them where they are, row by
row, into the operator's own storage. The output's arrays are the memory the native side
collected the pin into, wrapped as they are."""
import numpy as np
import pandas as pd

from koralith._errors import Error


def _column(name, values, what):
    """The native spec (name, values, mask, texts) of one column (a Series or a 1-D array)."""
    if not isinstance(name, str):
        name = str(name)
    series = values if isinstance(values, pd.Series) else pd.Series(values, copy=False)
    if isinstance(series.dtype, np.dtype) and series.dtype.kind in "fiub":
        return (name, _native_order(series.to_numpy()), None, None)
    array = series.array
    data, mask = getattr(array, "_data", None), getattr(array, "_mask", None)
    if isinstance(data, np.ndarray) and isinstance(mask, np.ndarray) and data.dtype.kind in "fiub":
        # A masked array (Int64, Float64, boolean): its values, and where they are missing.
        return (name, _native_order(data), _flags(mask), None)
    objects = series.astype(object).to_numpy()
    if objects.ndim != 1:
        raise Error(f"{what}: column '{name}' is not one value per row")
    return (name, None, _flags(pd.isna(objects)), objects)


def _native_order(values):
    return values if values.dtype.isnative else values.astype(values.dtype.newbyteorder("="))


def _flags(mask):
    if mask is None or not np.any(mask):
        return None
    return np.ascontiguousarray(mask, dtype=bool)


def input_table(data, what, columns=None, row_names=None):
    """The native table (column specs, row count) of a DataFrame, or of a 2-D numpy array whose
    columns are named by columns. row_names: a column name under which the frame's index (an
    array's row numbers) is added, for an operator that names rows by a key column."""
    if isinstance(data, pd.DataFrame):
        if columns is not None:
            raise Error(f"{what}: columns names the columns of an array; a DataFrame has its own")
        specs = [_column(name, data.iloc[:, j], what) for j, name in enumerate(data.columns)]
        index = data.index
    elif isinstance(data, np.ndarray):
        if data.ndim != 2:
            raise Error(f"{what}: an array must have two dimensions (rows, columns), not {data.ndim}")
        if columns is None or len(columns) != data.shape[1]:
            raise Error(
                f"{what}: give the names of the array's {data.shape[1]} columns with columns=[...]"
            )
        specs = [_column(name, data[:, j], what) for j, name in enumerate(columns)]
        index = pd.RangeIndex(data.shape[0])
    else:
        raise Error(
            f"{what} takes a pandas DataFrame or a 2-D numpy array, not {type(data).__name__}"
        )
    if row_names is not None:
        if row_names in [spec[0] for spec in specs]:
            raise Error(f"{what}: name the key column with key=...; '{row_names}' is a column")
        specs.insert(0, _column(row_names, _index_values(index), what))
    return specs, len(index)


def _index_values(index):
    if isinstance(index, pd.RangeIndex) and index.step == 1 and index.start == 0:
        return np.arange(len(index), dtype=np.int32 if len(index) < 2**31 else np.int64)
    return index


def frame_of(columns, frame_type=pd.DataFrame):
    """A frame of the native output columns [(name, kind, values, mask)] that wraps their arrays:
    keys as nullable Int32, doubles as float64, texts as objects (str, None)."""
    arrays = {}
    for position, (name, kind, values, mask) in enumerate(columns):
        arrays[position] = pd.arrays.IntegerArray(values, mask) if kind == "key" else values
    # copy=False: pandas would otherwise join the float columns into one block, a copy of them.
    frame = frame_type(arrays, copy=False)
    frame.columns = [name for name, _, _, _ in columns]
    return frame
