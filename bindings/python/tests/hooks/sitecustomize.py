"""Loaded by the worker processes of the batch tests (through PYTHONPATH):
reading a file named huge*.bmp raises MemoryError, as numpy does when a
picture does not fit, and reading dies*.bmp ends the process at once, so
that the runner's handling of both can be seen in processes the test does
not control. pixwell.batch is changed when it is imported, not imported
here. Test-only: nothing in the package looks at these names."""

import importlib.abc
import importlib.util
import os
import sys


def _first_to_die(marker):
    try:
        os.close(os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
    except FileExistsError:
        return False
    return True


def _patch(batch):
    real = batch.read_input

    def read_input(path):
        name = os.path.basename(path)
        if name.startswith("huge"):
            raise MemoryError()
        # A worker killed on the spot, as by the kernel's out-of-memory
        # killer; with PIXWELL_TEST_DIES_ONCE (a marker file) only the first.
        marker = os.environ.get("PIXWELL_TEST_DIES_ONCE")
        if name.startswith("dies") and (not marker or _first_to_die(marker)):
            os._exit(70)
        return real(path)

    batch.read_input = read_input


class _PatchOnImport(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path, target=None):
        if name != "pixwell.batch":
            return None
        sys.meta_path.remove(self)
        try:
            found = importlib.util.find_spec(name)
        finally:
            sys.meta_path.insert(0, self)
        if found is None or found.loader is None:
            return found
        loader = found.loader
        original = loader.exec_module

        def exec_module(module):
            original(module)
            if module.__name__ == "pixwell.batch":
                _patch(module)

        loader.exec_module = exec_module
        return found


sys.meta_path.insert(0, _PatchOnImport())
