// SPDX-License-Identifier: LicenseRef-Koralith
#include "python/native/frame_columns.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Carries columns across the Python border in both directions. Inbound, tableOfColumns checks
// shapes and dtypes first, since the code after it reads raw memory without bounds; numbers are
// then referenced in place and object cells copied as UTF-8. Outbound, columnsAsArrays hands key
// and double vectors to numpy without copying and builds Python strings for text. These functions
// create or touch Python objects, so the caller must hold the GIL.
ElementType elementType(const py::dtype &type, const QString &column) {
    const int size = int(type.itemsize());
    switch (type.kind()) {
    case 'f':
        if (size == 8)
            return ElementType::Float64;
        if (size == 4)
            return ElementType::Float32;
        // Other widths, such as the two-byte float16, end in the ValueError below.
        break;
    case 'i':
        switch (size) {
        case 1:
            return ElementType::Int8;
        case 2:
            return ElementType::Int16;
        case 4:
            return ElementType::Int32;
        case 8:
            return ElementType::Int64;
        }
        break;
    case 'u':
        switch (size) {
        case 1:
            return ElementType::UInt8;
        case 2:
            return ElementType::UInt16;
        case 4:
            return ElementType::UInt32;
        case 8:
            return ElementType::UInt64;
        }
        break;
    case 'b':
        return ElementType::Bool;
    }
    throw py::value_error("column '" + column.toStdString() + "' holds "
                          + type.attr("name").cast<std::string>()
                          + " values, which are no numbers");
}

// The text of one object cell, or false for a missing value (None, NaN).
bool cellText(PyObject *cell, std::string *text) {
    if (cell == Py_None)
        return false;
    // PyFloat_Check accepts subclasses too, so a numpy.float64 NaN counts as missing.
    if (PyFloat_Check(cell) && std::isnan(PyFloat_AS_DOUBLE(cell)))
        return false;
    // The array keeps its own reference to a str cell, so that one is borrowed and counted;
    // PyObject_Str returns a new reference, which is taken over, or null with a Python error set.
    const py::object shown = PyUnicode_Check(cell)
                                 ? py::reinterpret_borrow<py::object>(cell)
                                 : py::reinterpret_steal<py::object>(PyObject_Str(cell));
    if (!shown)
        throw py::error_already_set();
    Py_ssize_t size = 0;
    const char *utf8 = PyUnicode_AsUTF8AndSize(shown.ptr(), &size);
    if (!utf8)
        throw py::error_already_set();
    // The UTF-8 bytes belong to shown and go with it, so they are copied out before it is
    // released.
    text->assign(utf8, std::size_t(size));
    return true;
}

ArrayColumn textColumn(const QString &name, const py::array &texts, const bool *missing,
                       std::int64_t rowCount) {
    // Cells are read as PyObject pointers below, so any dtype but object would have its values
    // followed as addresses.
    if (texts.ndim() != 1 || texts.shape(0) != rowCount || texts.dtype().kind() != 'O')
        throw py::value_error("the texts of column '" + name.toStdString()
                              + "' are no object array of one cell per row");
    ArrayColumn column = ArrayColumn::texts(name);
    const char *base = static_cast<const char *>(texts.data());
    std::string text;
    for (std::int64_t r = 0; r < rowCount; ++r) {
        PyObject *cell = *reinterpret_cast<PyObject *const *>(base + r * texts.strides(0));
        // The mask is tested first, so str() is not run on a masked cell. Either branch records
        // one row.
        if (!(missing && missing[r]) && cellText(cell, &text))
            column.appendText(text.data(), text.size());
        else
            column.appendNull();
    }
    return column;
}

template <typename T> py::array adopted(std::vector<T> &&values, const py::dtype &type) {
    // The vector moves to the heap and the capsule, as the array's base, deletes it when numpy
    // drops the last reference. sizeof(T) must equal the dtype's item size: three int32 keys give
    // shape 3 and stride 4.
    auto *owned = new std::vector<T>(std::move(values));
    const py::capsule owner(owned,
                            [](void *memory) { delete static_cast<std::vector<T> *>(memory); });
    return py::array(type, {py::ssize_t(owned->size())}, {py::ssize_t(sizeof(T))}, owned->data(),
                     owner);
}

py::array textObjects(const CollectedColumn &column) {
    const std::size_t rows = column.textEnds.size();
    py::array objects
        = py::module_::import("numpy").attr("empty")(rows, py::arg("dtype") = "object");
    auto **cells = static_cast<PyObject **>(objects.mutable_data());
    std::int64_t start = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::int64_t end = column.textEnds[r];
        if (!column.nulls[r]) {
            // "replace" turns malformed UTF-8 into U+FFFD instead of raising.
            PyObject *text = PyUnicode_DecodeUTF8(column.text.data() + start,
                                                  Py_ssize_t(end - start), "replace");
            if (!text)
                throw py::error_already_set();
            Py_XDECREF(cells[r]); // the None numpy put there
            // The slot takes over the new reference, so there is no extra increment.
            cells[r] = text;
        }
        // Moves on for null rows too, keeping start in step with textEnds.
        start = end;
    }
    return objects;
}

} // namespace

std::unique_ptr<ArrayTableSource> tableOfColumns(const py::sequence &columns,
                                                 std::int64_t rowCount) {
    std::vector<ArrayColumn> built;
    for (const py::handle &entry : columns) {
        const py::tuple spec = py::reinterpret_borrow<py::tuple>(entry);
        const QString name = QString::fromStdString(spec[0].cast<std::string>());
        const bool *missing = nullptr;
        if (!spec[2].is_none()) {
            // This handle ends with the block while the pointer to its flags stays in the column,
            // so the caller's tuple must keep the mask alive as long as the source. A stride of 1
            // is required because flags are indexed as missing[r].
            const py::array mask = spec[2].cast<py::array>();
            if (mask.ndim() != 1 || mask.shape(0) != rowCount || mask.dtype().kind() != 'b'
                || mask.strides(0) != 1)
                throw py::value_error("the mask of column '" + name.toStdString()
                                      + "' is no contiguous bool array of one flag per row");
            missing = static_cast<const bool *>(mask.data());
        }
        if (!spec[3].is_none()) {
            built.push_back(textColumn(name, spec[3].cast<py::array>(), missing, rowCount));
            continue;
        }
        const py::array values = spec[1].cast<py::array>();
        // settleIntegers reads rowCount elements without a check of its own, so a shorter array
        // must be stopped here.
        if (values.ndim() != 1 || values.shape(0) != rowCount)
            throw py::value_error("column '" + name.toStdString()
                                  + "' is no array of one value per row");
        built.push_back(ArrayColumn::numbers(name, elementType(values.dtype(), name),
                                             static_cast<const char *>(values.data()),
                                             values.strides(0), missing));
    }
    return std::make_unique<ArrayTableSource>(std::move(built), rowCount);
}

py::list columnsAsArrays(ColumnSink &sink) {
    py::list arrays;
    // The key and double vectors are moved out of the sink, so a second call would not find them
    // again.
    for (CollectedColumn &column : sink.columns()) {
        const py::str name(column.name.toStdString());
        switch (column.kind) {
        case CollectedColumn::Kind::Key:
            arrays.append(py::make_tuple(name, "key",
                                         adopted(std::move(column.keys), py::dtype("int32")),
                                         adopted(std::move(column.nulls), py::dtype("bool"))));
            break;
        case CollectedColumn::Kind::Double:
            arrays.append(py::make_tuple(name, "double",
                                         adopted(std::move(column.doubles), py::dtype("float64")),
                                         py::none()));
            break;
        case CollectedColumn::Kind::Text:
            arrays.append(py::make_tuple(name, "text", textObjects(column), py::none()));
            break;
        }
    }
    return arrays;
}
