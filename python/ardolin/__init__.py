"""ardolin: vegetation-index time-series routines on numpy arrays.

Filters (``bise``, ``runavg``, ``savgol``) and grid-search fits (``gauss``,
``asymgauss``, ``sigmoid``) work along one time axis (``axis=``, the last by
default) of arrays of any shape, over all other axes at once on all cores,
and return new float64 arrays. The quality-word decoders and date functions
work element by element on integer arrays. They are plain numpy functions,
so ``xarray.apply_ufunc(..., dask="parallelized")`` can map them over
chunked arrays, on a ``dask.distributed`` cluster too.

The shared libraries are loaded with ctypes on first use; see
``set_library_dir`` for where they are looked up.
"""

from ._cells import (bits, cloud_mask, date2doy, day_number, days_in_year,
                     full_year, is_leap, land_water)
from ._library import ENV_VAR, library_paths, set_library_dir
from .season import season_metrics
from ._series import (asymgauss, bise, gauss, runavg, savgol, savgol_coeffs,
                      sigmoid)

__version__ = "0.1.0"

GAP = -1.0
"""The value the library writes where it cannot produce one."""

__all__ = [
    "GAP", "ENV_VAR", "asymgauss", "bise", "bits", "cloud_mask", "date2doy",
    "day_number", "days_in_year", "full_year", "gauss", "is_leap",
    "land_water", "library_paths", "runavg", "savgol", "savgol_coeffs",
    "season_metrics", "set_library_dir", "sigmoid",
]
