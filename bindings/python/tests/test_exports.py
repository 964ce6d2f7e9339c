"""The binding declares the library's exports exactly as the export list names them."""
import os

from pixwell import _native

EXPORT_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                           os.pardir, "src", "api", "exports.list")


def listed_exports():
    """The names of src/api/exports.list: `Name ordinal` a line, '#' starts a comment."""
    with open(EXPORT_LIST, encoding="utf-8") as lines:
        return {fields[0] for fields in (line.split("#", 1)[0].split() for line in lines)
                if fields}


def test_the_binding_declares_every_listed_export_and_no_other():
    assert set(_native.SIGNATURES) == listed_exports()
