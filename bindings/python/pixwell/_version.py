"""The package's version, one place for the package and its workers' report."""

__version__ = "1.0.0"
