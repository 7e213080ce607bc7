"""ardolin: vegetation-index time-series routines on numpy arrays.

Filters (``bise``, ``runavg``, ``savgol``) and grid-search fits (``gauss``,
``asymgauss``, ``sigmoid``) work along one time axis (``axis=``, the last by
default, or ``dim=`` on an xarray DataArray) of arrays of any shape, over
all other axes at once on all cores, and return new float64 arrays. NaN
(and masked elements) in are missing, NaN out is a gap; ``gaps="marker"``
hands values to the library as they are. The quality-word decoders and date
functions work element by element on integer arrays. A DataArray comes back
as a DataArray, lazily when it is dask-backed (one task per chunk). Every
parameter is checked by the batch layer, the same way for every host; a
refusal is an ``ArgumentError`` (a ``ValueError``).

The shared libraries are loaded with ctypes on first use; see
``set_library_dir`` for where they are looked up.
"""

from ._cells import (bits, cloud_mask, date2doy, day_number, days_in_year,
                     full_year, is_leap, land_water)
from ._errors import ArgumentError
from ._library import ENV_VAR, library_paths, set_library_dir
from ._savgol import savgol, savgol_coeffs
from ._series import asymgauss, bise, gauss, runavg, sigmoid
from .season import season_metrics
from . import _version

__version__ = _version.__version__
"""The package's version; the libraries it loads must have the same."""

GAP = -1.0
"""The value the library writes where it cannot produce one."""

__all__ = [
    "GAP", "ENV_VAR", "ArgumentError", "asymgauss", "bise", "bits", "cloud_mask", "date2doy",
    "day_number", "days_in_year", "full_year", "gauss", "is_leap",
    "land_water", "library_paths", "runavg", "savgol", "savgol_coeffs",
    "season_metrics", "set_library_dir", "sigmoid",
]
