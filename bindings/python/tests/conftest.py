import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))


@pytest.fixture(scope="session")
def tool():
    """The pixwell tool of the same build; PIXWELL_TOOL names it."""
    path = os.environ.get("PIXWELL_TOOL") or shutil.which("pixwell")
    if not path:
        pytest.skip("the pixwell tool is not available (set PIXWELL_TOOL)")
    assert os.path.exists(path), path
    return path


@pytest.fixture(scope="session")
def run_tool(tool):
    def run(*arguments):
        done = subprocess.run([tool, *map(str, arguments)], capture_output=True, text=True)
        return done
    return run


@pytest.fixture(scope="session")
def file_library():
    """The tool's own file library; results equal the tool's bytes only
    through it (Pillow, the fallback, reads files its own way)."""
    import pixwell
    library = pixwell.files_library()
    if library is None:
        pytest.skip("the Pixwell file library is not installed (Pillow reads the files)")
    return library
