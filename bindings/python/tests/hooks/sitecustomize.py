"""Loaded by the worker processes of the batch tests (through PYTHONPATH):
reading a file named huge*.bmp raises MemoryError, as numpy does when a
picture does not fit, so that the runner's handling of it can be seen in
processes the test does not control. pixwell.batch is changed when it is
imported, not imported here."""

import importlib.abc
import importlib.util
import os
import sys


def _patch(batch):
    real = batch.read_input

    def read_input(path):
        if os.path.basename(path).startswith("huge"):
            raise MemoryError()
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
