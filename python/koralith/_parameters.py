# SPDX-License-Identifier: LicenseRef-Koralith
"""An operator's parameters as its help page gives them (the page's entries are written from the
operator's own parameter table), and Python values as the texts of its element."""
import numbers
import re
import typing
from dataclasses import dataclass
from functools import lru_cache

from koralith import _host
from koralith._errors import Error

# "  NAME  (TYPE; default DEFAULT; ALLOWED)", then the help, indented by six blanks.
_ENTRY = re.compile(
    r"^  (\S+)  \((integer|real|flag|text|column name|list of column names); "
    r"default (.*?); (.*)\)$"
)
_HELP_INDENT = "      "

_ANNOTATIONS = {
    "integer": int,
    "real": float,
    "flag": bool,
    "text": str,
    "column name": str,
    "list of column names": typing.Sequence[str],
}


@dataclass(frozen=True)
class Parameter:
    name: str
    type_word: str  # as the page names the type
    default_text: str
    allowed: str
    help: str

    @property
    def annotation(self):
        return _ANNOTATIONS[self.type_word]

    @property
    def is_list(self):
        return self.type_word == "list of column names"

    @property
    def default(self):
        """The default as a Python value, for signatures."""
        text = self.default_text
        if self.is_list:
            return ()
        if self.type_word in ("text", "column name"):
            return "" if text == "none" else text
        if self.type_word == "real":
            return float(text)
        number = int(text)
        return bool(number) if self.type_word == "flag" else number

    def element_text(self, operator, value):
        """value as the element's attribute holds it; the operator reads and checks it."""
        if isinstance(value, str):
            return value
        if isinstance(value, (bool, numbers.Integral)) and self.type_word != "real":
            return str(int(value))
        if isinstance(value, numbers.Real) and self.type_word in ("real", "integer", "flag"):
            return repr(float(value))  # the shortest text that reads back to the same double
        if isinstance(value, numbers.Real) and self.type_word == "text":
            return str(value)
        raise Error(
            f"{operator}: {self.name} takes {self._wanted()}, not {type(value).__name__} {value!r}"
        )

    def list_texts(self, operator, value):
        if isinstance(value, str):
            return [value]
        try:
            entries = list(value)
        except TypeError:
            raise Error(
                f"{operator}: {self.name} takes a list of column names, not "
                f"{type(value).__name__} {value!r}"
            ) from None
        for entry in entries:
            if not isinstance(entry, str):
                raise Error(
                    f"{operator}: {self.name} takes column names, not {type(entry).__name__} "
                    f"{entry!r}"
                )
        return entries

    def _wanted(self):
        return {
            "integer": "an integer",
            "real": "a number",
            "flag": "a flag (True or False)",
            "text": "a text",
            "column name": "a column name",
        }[self.type_word]


class OperatorParameters:
    """The parameters of one operator, in the order of its help page."""

    def __init__(self, operator, page):
        self.operator = operator
        self.page = page
        self.parameters = {}
        current = None
        for line in page.split("\n"):
            match = _ENTRY.match(line)
            if match:
                current = list(match.groups()) + [[]]
                self.parameters[current[0]] = current
            elif current is not None and line.startswith(_HELP_INDENT):
                current[4].append(line[len(_HELP_INDENT):])
            else:
                current = None
        self.parameters = {
            name: Parameter(name, kind, default, allowed, "\n".join(help_lines))
            for name, (name, kind, default, allowed, help_lines) in self.parameters.items()
        }
        lists = [p.name for p in self.parameters.values() if p.is_list]
        self.list_name = lists[0] if lists else None

    def element(self, values):
        """(attributes, list, list names) of the element for values {name: value}; a None value
        leaves the parameter at its default. A name the operator does not have is passed on, and
        the operator's load names it."""
        attributes, items, list_names = [], [], []
        for name, value in values.items():
            if value is None:
                continue
            parameter = self.parameters.get(name)
            if parameter is not None and parameter.is_list:
                items = parameter.list_texts(self.operator, value)
                list_names.append(name)
            elif parameter is not None:
                attributes.append((name, parameter.element_text(self.operator, value)))
            elif isinstance(value, (list, tuple)):
                items = [str(entry) for entry in value]
                list_names.append(name)
            else:
                attributes.append((name, str(value)))
        return attributes, items, list_names

    def typed(self, name, text):
        """An attribute's text as the Python value of its parameter (the text itself when it does
        not read as one)."""
        parameter = self.parameters.get(name)
        if parameter is None or parameter.type_word in ("text", "column name"):
            return text
        try:
            if parameter.type_word == "real":
                return float(text)
            number = int(text)
            return bool(number) if parameter.type_word == "flag" else number
        except ValueError:
            return text


@lru_cache(maxsize=None)
def parameters_of(operator):
    return OperatorParameters(operator, _host.native.help_text(operator))
