"""Checksums of stored chunks and of input files.

XXH3 (64 bits), the checksum of the ardolin command's journal, from the
system's xxhash library (Debian's libxxhash0) through ctypes: Debian has no
Python module for it. Where that library cannot be loaded, BLAKE2b cut to 64
bits (Python's hashlib) stands in. A checksum is written as its algorithm's
name and the value in hex (``xxh3 2d06800538d394c2``), so a record made on
one machine is checked with the same algorithm on another, or found
uncheckable there and treated as a mismatch.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import hashlib
import threading

_BLOCK = 1 << 22  # bytes read at a time when a file is checksummed

_lock = threading.Lock()
_xxhash = None
_loaded = False


def _library():
    """The xxhash library, or None when this machine has none."""
    global _xxhash, _loaded
    with _lock:
        if not _loaded:
            _loaded = True
            for name in ("libxxhash.so.0", ctypes.util.find_library("xxhash")):
                if not name:
                    continue
                try:
                    lib = ctypes.CDLL(name)
                except OSError:
                    continue
                lib.XXH3_64bits.restype = ctypes.c_uint64
                lib.XXH3_64bits.argtypes = (ctypes.c_char_p, ctypes.c_size_t)
                lib.XXH3_createState.restype = ctypes.c_void_p
                lib.XXH3_freeState.argtypes = (ctypes.c_void_p,)
                lib.XXH3_64bits_reset.argtypes = (ctypes.c_void_p,)
                lib.XXH3_64bits_update.argtypes = (ctypes.c_void_p, ctypes.c_char_p,
                                                   ctypes.c_size_t)
                lib.XXH3_64bits_digest.restype = ctypes.c_uint64
                lib.XXH3_64bits_digest.argtypes = (ctypes.c_void_p,)
                _xxhash = lib
                break
        return _xxhash


def algorithm() -> str:
    """The algorithm this process writes checksums with."""
    return "xxh3" if _library() is not None else "blake2b"


class _Hasher:
    def __init__(self, name: str):
        self.name = name
        if name == "xxh3":
            self.lib = _library()
            self.state = self.lib.XXH3_createState()
            if not self.state:
                raise MemoryError("cannot allocate an XXH3 state")
            self.lib.XXH3_64bits_reset(self.state)
        else:
            self.lib, self.hash = None, hashlib.blake2b(digest_size=8)

    def update(self, data: bytes) -> None:
        if self.lib is not None:
            self.lib.XXH3_64bits_update(self.state, data, len(data))
        else:
            self.hash.update(data)

    def record(self) -> str:
        if self.lib is not None:
            value = self.lib.XXH3_64bits_digest(self.state)
            self.lib.XXH3_freeState(self.state)
            self.lib = None
            return f"xxh3 {value:016x}"
        return f"{self.name} {self.hash.hexdigest()}"


def of_bytes(data: bytes, name: str | None = None) -> str:
    """The checksum record of ``data`` (with this process's algorithm, or
    ``name``'s)."""
    h = _Hasher(name or algorithm())
    h.update(bytes(data))
    return h.record()


def of_file(path: str, name: str | None = None) -> str:
    """The checksum record of a file's content."""
    h = _Hasher(name or algorithm())
    with open(path, "rb") as f:
        while True:
            block = f.read(_BLOCK)
            if not block:
                break
            h.update(block)
    return h.record()


def usable(record: str) -> str | None:
    """The algorithm of a record when this process can compute it, else None."""
    name = record.split(" ", 1)[0] if isinstance(record, str) else ""
    if name == "xxh3":
        return name if _library() is not None else None
    return name if name == "blake2b" else None


def matches(record: str, data: bytes) -> bool:
    """Whether ``data`` has the checksum ``record``; False too when the
    record's algorithm cannot be computed here."""
    name = usable(record)
    return name is not None and of_bytes(data, name) == record.strip()
