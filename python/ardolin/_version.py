"""The package's version: the version of the libraries it loads must be the same."""

__version__ = "0.2.0"
