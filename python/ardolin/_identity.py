"""What tells one input file's content from another's, as the ardolin
command records it: the device and inode, the size, and the modification and
change times in nanoseconds (the change time cannot be set back, so a rewrite
followed by ``touch -r`` still shows).

A cluster's workers may see the same files on shared storage under other
device and inode numbers; there the size and times must still agree, and
the content must have the checksum the client recorded (``checksum``, set
only for such files). ``check`` is what a worker runs before it reads.
"""

from __future__ import annotations

import os
import threading
from dataclasses import dataclass, replace


class InputChanged(RuntimeError):
    """An input is not the file the run described; the message names it."""


@dataclass(frozen=True)
class FileIdentity:
    path: str
    device: int
    inode: int
    size: int
    modified_ns: int
    changed_ns: int
    checksum: str | None = None

    def describe(self) -> str:
        """One line, the same figures as the command's journal."""
        return (f"{self.path} device {self.device} inode {self.inode} size {self.size} "
                f"modified {self.modified_ns} changed {self.changed_ns}")

    def same_file(self, other: "FileIdentity") -> bool:
        return (self.device, self.inode) == (other.device, other.inode)

    def same_content_figures(self, other: "FileIdentity") -> bool:
        return (self.size, self.modified_ns, self.changed_ns) == (
            other.size, other.modified_ns, other.changed_ns)

    def with_checksum(self) -> "FileIdentity":
        from . import _checksum
        return replace(self, checksum=_checksum.of_file(self.path))


def identify(path: str) -> FileIdentity | None:
    """The identity of the file a path names (following symbolic links), or
    None when there is no such local file."""
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return None
    return FileIdentity(path, st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)


def is_local(path: str) -> bool:
    """A name of a file on a file system (not a URL, not a GDAL virtual name)."""
    return not ("://" in path or path.startswith("/vsi") or path.startswith(("NETCDF:", "HDF5:")))


def files_gdal_opens(path: str) -> list[str]:
    """Every file GDAL reads for a raster: the file itself, a VRT's sources,
    side-car files; absolute, resolved in this process's folder."""
    import rasterio
    with rasterio.open(path) as src:
        names = list(src.files) or [path]
    return [os.path.abspath(n) if is_local(n) else n for n in names]


def identities(names: list[str]) -> tuple[FileIdentity, ...]:
    """The identities of the local files among ``names``, in order, each once."""
    out, seen = [], set()
    for n in names:
        if n in seen or not is_local(n):
            continue
        seen.add(n)
        ident = identify(n)
        if ident is not None:
            out.append(ident)
    return tuple(out)


def observe(paths: list[str]) -> list[tuple | None]:
    """The figures of each file as this process sees it (device, inode,
    size, modified, changed), None where there is none: what a client asks
    every worker before a run."""
    out = []
    for p in paths:
        ident = identify(p)
        out.append(None if ident is None else (ident.device, ident.inode, ident.size,
                                               ident.modified_ns, ident.changed_ns))
    return out


def take_over(fresh: tuple[FileIdentity, ...], known) -> tuple[FileIdentity, ...]:
    """``fresh`` with the identities in ``known`` (carrying checksums) in
    place of those whose figures are still the same."""
    if not known:
        return fresh
    by_path = {k.path: k for k in known}
    out = []
    for f in fresh:
        k = by_path.get(f.path)
        out.append(k if k is not None and replace(k, checksum=None) == f else f)
    return tuple(out)


# Content checksums this process computed, by the file's figures: a file
# is read once however many chunks check it.
_checked: dict = {}
_checked_lock = threading.Lock()


def _checksum_here(now: FileIdentity, algorithm_record: str) -> str | None:
    from . import _checksum
    name = _checksum.usable(algorithm_record)
    if name is None:
        return None
    key = (now, name)
    with _checked_lock:
        if key in _checked:
            return _checked[key]
    value = _checksum.of_file(now.path, name)
    with _checked_lock:
        _checked[key] = value
    return value


def mismatch(recorded: FileIdentity) -> str | None:
    """Why the file here is not the one recorded, or None when it is."""
    now = identify(recorded.path)
    if now is None:
        return "it is not there"
    if now.same_file(recorded):
        if now == replace(recorded, checksum=None):
            return None
        return "its size, modification or change time differs"
    if not now.same_content_figures(recorded):
        return "another file is there (its size, modification or change time differs)"
    if recorded.checksum is None:
        return ("this machine sees it under other device and inode numbers, and no checksum "
                "of its content was recorded")
    if _checksum_here(now, recorded.checksum) != recorded.checksum:
        return "its content differs (its checksum)"
    return None


def check(recorded: tuple[FileIdentity, ...], opened: list[str] | None = None) -> None:
    """Refuses (InputChanged) unless the files are those recorded: the same
    files GDAL opened (``opened``, when given) and each unchanged."""
    if opened is not None:
        want = [r.path for r in recorded]
        got = [n for n in dict.fromkeys(opened) if is_local(n) and identify(n) is not None]
        for name in got:
            if name not in want:
                raise InputChanged(f"{name}: read here but not by the run's description "
                                   "(the input is not the file the client opened)")
    for r in recorded:
        why = mismatch(r)
        if why is not None:
            raise InputChanged(f"{r.path}: not the file the run described: {why}")
