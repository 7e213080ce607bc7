"""The pipeline on a dask.distributed cluster, from raster files to a Zarr store.

    python3 -m ardolin.distributed pipeline IN... --scheduler tcp://HOST:PORT \\
        --chunks 512 --filter bise --window 3 --fit asymgauss -o OUT.zarr

takes the options of ``ardolin pipeline`` and runs the same C entry point
on every chunk of y x x pixels (all periods), one task per chunk, each task
writing its chunk straight into the store. The store holds one float64
variable named for the result (``bise_asymgauss``), NaN where a value is
missing, dims (time, y, x) (``--layout y,x,time`` for the other order), with
the CRS and transform in its attributes. The store is ``incomplete`` until
every chunk is in; an interrupted run continues with ``--resume``, taking
over the chunks already written whose checksum still matches, unless an
input file changed since. Without ``--scheduler`` a local cluster of
``--threads`` threads runs it. ``-o OUT.tif`` writes a tiled GeoTIFF instead
(one machine, no resume).
"""

from __future__ import annotations

import argparse
import os
import sys
import time

PROG = "ardolin.distributed"


class UsageError(Exception):
    """A problem the user can fix: reported as one line, exit status 1."""


def _add_pipeline_options(p: argparse.ArgumentParser) -> None:
    p.add_argument("inputs", nargs="+", metavar="IN",
                   help="a raster with one band per period, single-band rasters in period "
                        "order, or a NetCDF file")
    p.add_argument("-o", "--output", required=True,
                   help="output: a Zarr store (.zarr, a path or an fsspec URL) or a GeoTIFF (.tif)")
    p.add_argument("--scheduler", help="address of the dask scheduler, tcp://HOST:PORT "
                                       "(default: a local cluster)")
    p.add_argument("--chunks", type=int, default=512, help="pixels per chunk in y and x")
    p.add_argument("--layout", default="time,y,x", choices=("time,y,x", "y,x,time"),
                   help="dimension order of the output")
    p.add_argument("--overwrite", action="store_true", help="replace an existing output")
    p.add_argument("--resume", action="store_true",
                   help="continue an interrupted run into the same store, skipping written chunks")
    p.add_argument("--quiet", action="store_true", help="no progress and no final line")
    p.add_argument("--threads", type=int, default=0,
                   help="threads of the local cluster (0: every core); a cluster's workers "
                        "set their own with --nthreads")
    _add_step_options(p)
    p.add_argument("--dates", help="YYMMDD date of each period: a comma-separated list or a file")
    p.add_argument("--date-pattern",
                   help="strftime pattern giving each file's date from its name (NDVI_%%Y%%m%%d.tif)")
    p.add_argument("--variable", help="the variable of a NetCDF input")
    _add_table_options(p)


def _steps():
    """The table's row of the pipeline's own steps."""
    from ._table import table
    return table().row("pipeline", "pipeline")


# The raster metadata that stands in for a step's default: the source's
# scale and offset (ardolin.stacks keeps them as scale_factor, add_offset).
_RASTER_METADATA = {"scale": "scale", "add_offset": "offset"}


def _step_options():
    """(option, parameter) of each step the command takes: --scale,
    --add-offset, --mask, --quality."""
    return [(param.command, param) for param in _steps().parameters if param.command]


def _add_step_options(p: argparse.ArgumentParser) -> None:
    """The pipeline's own steps as options, built from the table at run time
    as the command builds its own; None stands for an option not given."""
    from ._table import DOUBLE
    for option, param in _step_options():
        text = param.help
        metadata = _RASTER_METADATA.get(param.name)
        if metadata:
            text += (f" (default: the raster's {metadata} metadata, "
                     f"else {param.default_value():g})")
        p.add_argument(option, type=float if param.type == DOUBLE else str,
                       help=text.replace("%", "%%"))


def _choices(rows) -> str:
    """"bise, runavg, savgol or none": the names of a kind's rows."""
    names = [r.name for r in rows if r.name != "none"] + [r.name for r in rows if r.name == "none"]
    return ", ".join(names[:-1]) + " or " + names[-1] if len(names) > 1 else "".join(names)


def _table_options():
    """{option: [(row, parameter), ...]}: the filters' and fits' options,
    as the ardolin command spells them, from the batch layer's table."""
    from ._table import table
    t = table()
    options: dict[str, list] = {}
    for row in t.kind("filter") + t.kind("fit"):
        for param in row.parameters:
            if param.command:
                options.setdefault(param.command, []).append((row, param))
    return options


def _add_table_options(p: argparse.ArgumentParser) -> None:
    """--filter, --fit and their parameters' options, built from the table
    at run time (their help, defaults and types), as the command builds its
    own; None stands for an option not given."""
    from ._table import DOUBLE, INT, table
    t = table()
    p.add_argument("--filter", default="none", help=_choices(t.kind("filter")))
    p.add_argument("--fit", default="none", help=_choices(t.kind("fit")))
    for option, holders in _table_options().items():
        helps: dict[str, list] = {}
        for row, param in holders:
            helps.setdefault(param.help, []).append(row.name)
        text = "; ".join(f"{h} ({', '.join(rows)})" for h, rows in helps.items())
        first = holders[0][1]
        if all(param.has_default for _, param in holders):
            text += f" (default {first.default_value()})"
        kind = {INT: int, DOUBLE: float}.get(first.type, str)
        p.add_argument(option, type=kind, help=text.replace("%", "%%"))


def _given(a) -> list[str]:
    """The table's options given, as the command spells them."""
    return [o for o in _table_options() if getattr(a, _dest(o)) is not None]


def _dest(option: str) -> str:
    return option.lstrip("-").replace("-", "_")


def _chosen(a):
    """The table's rows of the steps, the filter and the fit chosen."""
    from ._table import table
    t = table()
    return [r for r in (t.row("pipeline", "pipeline"), t.row("filter", a.filter),
                        t.row("fit", a.fit)) if r is not None]


def _step_values(a) -> dict:
    """{Python keyword: value} of the steps given, each judged by the table
    and refused in the command's words."""
    from ._table import FLAGS, HOST_COMMAND, SERIES, check_value_text
    from .pipeline import mask_flags
    steps = _steps()
    values = {}
    for option, param in _step_options():
        value = getattr(a, _dest(option))
        if value is None or param.type == SERIES:  # the quality words: a file, read later
            continue
        if param.type == FLAGS:
            try:
                values[param.python] = mask_flags(value, HOST_COMMAND)
            except ValueError as err:
                raise UsageError(str(err)) from None
            continue
        status, message = check_value_text(steps, param, value, HOST_COMMAND)
        if status:
            raise UsageError(message)
        values[param.python] = value
    return values


def pipeline_from_args(a):
    """The pipeline the options ask for: the batch layer's verdict on what
    applies, what is missing (a mask without its quality words too) and
    which choice is unknown first, then on the steps' values, in the
    command's words; then {Python keyword: value} for ardolin.xarray.pipeline."""
    from ._table import DOUBLES, HOST_COMMAND, check_pipeline, read_list
    steps = [option for option, _ in _step_options() if getattr(a, _dest(option)) is not None]
    given = _given(a)
    status, message = check_pipeline(a.filter, a.fit, steps + given, HOST_COMMAND)
    if status:
        raise UsageError(message)
    params = dict(filter=a.filter, fit=a.fit, **_step_values(a))
    rows = _chosen(a)
    for option in given:
        row, param = next((r, p) for r, p in _table_options()[option] if r in rows)
        value = getattr(a, _dest(option))
        if param.type == DOUBLES:
            status, value, message = read_list(row, param, value, HOST_COMMAND)
            if status:
                raise UsageError(message)
        params[param.python] = value
    return params


def _describe_run(result, files) -> str:
    """What makes a store's chunks what they are; --resume needs the same:
    the pipeline, the shape and chunks, and the identity of every file read
    (VRT sources included), as the command's journal records them."""
    lines = ["ardolin.distributed 2", result.attrs["ardolin_pipeline"],
             f"dims {','.join(result.dims)} shape {result.shape} "
             f"chunks {tuple(c[0] for c in result.data.chunks)}"]
    lines += ["input " + f.describe() for f in files]
    return "\n".join(lines)


def _split_description(text: str) -> tuple[list[str], dict[str, str]]:
    rest, inputs = [], {}
    for line in (text or "").split("\n"):
        if line.startswith("input "):
            path = line[len("input "):].rsplit(" device ", 1)[0]
            inputs[path] = line
        else:
            rest.append(line)
    return rest, inputs


def _resume_refusal(output: str, old: str | None, new: str) -> str | None:
    """Why the unfinished run in a store cannot be continued by this one, or
    None when it can: one line, naming a file that changed."""
    old_rest, old_inputs = _split_description(old)
    new_rest, new_inputs = _split_description(new)
    if old_rest != new_rest:
        return (f"{output}: the unfinished run there had other inputs or parameters; "
                "use --overwrite to start again")
    for path, line in new_inputs.items():
        if path not in old_inputs:
            return (f"{path}: read now but not by the unfinished run in {output}; "
                    "use --overwrite to start again")
        if old_inputs[path] != line:
            return (f"{path}: changed since the unfinished run in {output} (its size, "
                    "modification or change time differs); use --overwrite to start again")
    for path in old_inputs:
        if path not in new_inputs:
            return (f"{path}: read by the unfinished run in {output} but not now; "
                    "use --overwrite to start again")
    return None


def _local_output(output: str) -> str | None:
    """The file-system path of an output, also of a file:// URL; None for
    other URLs."""
    if output.startswith("file://"):
        return output[len("file://"):]
    return None if "://" in output else output


def _refuse_output_over_inputs(output: str, location: str, names) -> None:
    """Refuses an output (``location``, as ``output`` names it) that is an
    input, holds one (an input's VRT source included) or lies inside one:
    replacing it would remove the inputs."""
    out = _local_output(location)
    if out is None:
        for n in names:
            if n == location:
                raise UsageError(f"{output}: is an input; choose another output name")
        return
    real = os.path.realpath(out)
    for n in names:
        if "://" in n or n.startswith("/vsi"):
            continue
        f = os.path.realpath(n)
        if f == real or (os.path.exists(out) and os.path.exists(n) and os.path.samefile(out, n)):
            raise UsageError(f"{output}: is an input; choose another output name")
        if f.startswith(real.rstrip(os.sep) + os.sep):
            raise UsageError(f"{output}: holds the input {n}; replacing it would remove it: "
                             "choose another output name")
        if real.startswith(f.rstrip(os.sep) + os.sep):
            raise UsageError(f"{output}: lies inside the input {n}; choose another output name")


def _probe_writable(folder: str) -> str | None:
    """Why nothing can be created in folder, or None when something can."""
    import tempfile
    try:
        os.rmdir(tempfile.mkdtemp(prefix=".ardolin-probe-", dir=folder))
    except OSError as err:
        return err.strerror or str(err)
    return None


def _check_output_place(a, location: str) -> None:
    """Refuses, before any cluster is reached, an output that cannot become
    a store: a regular file (never replaced: it is not ours), a folder
    that is not there or cannot be written."""
    out = _local_output(location)
    if out is None:
        import fsspec
        try:
            fs, path = fsspec.core.url_to_fs(location)
            is_file = fs.isfile(path)
        except Exception:  # no driver, no credentials: creating the store says why
            return
        if is_file:
            raise UsageError(f"{a.output}: is a file, not a Zarr store (a folder); "
                             "choose another output name")
        return
    parent = os.path.dirname(os.path.abspath(out))
    if os.path.exists(out) and not os.path.isdir(out):
        raise UsageError(f"{a.output}: is a file, not a Zarr store (a folder); "
                         "choose another output name")
    if os.path.exists(parent) and not os.path.isdir(parent):
        raise UsageError(f"{a.output}: {parent} is a file, not a folder")
    if not os.path.isdir(parent):
        raise UsageError(f"{a.output}: the folder {parent} does not exist")
    exists = os.path.isdir(out)
    folder = out if exists and a.resume else parent if (not exists or a.overwrite) else None
    why = _probe_writable(folder) if folder is not None else None
    if why is not None:
        raise UsageError(f"{a.output}: cannot write the store in {folder} ({why})")


class _Progress:
    """One line on stderr: chunks done of all, rewritten in place."""

    def __init__(self, quiet: bool, total: int, already: int):
        self.quiet, self.total, self.done = quiet, total, already
        self.start = time.monotonic()
        self.shown = -1.0
        self.show(force=True)

    def step(self) -> None:
        self.done += 1
        self.show()

    def show(self, force: bool = False) -> None:
        now = time.monotonic()
        if self.quiet or (not force and now - self.shown < 0.5 and self.done < self.total):
            return
        self.shown = now
        width = 30
        filled = width * self.done // max(self.total, 1)
        sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} "
                         f"chunks, {now - self.start:.0f} s")
        sys.stderr.flush()

    def finish(self) -> None:
        self.show(force=True)
        if not self.quiet:
            sys.stderr.write("\n")


def _client(a):
    import distributed
    if a.scheduler:
        try:
            return distributed.Client(a.scheduler, timeout="30s"), None
        except (OSError, TimeoutError) as err:
            raise UsageError(f"--scheduler {a.scheduler}: cannot connect ({err})") from None
    if a.threads < 0:
        raise UsageError("--threads must be 0 (every core) or more")
    threads = a.threads or os.cpu_count() or 1
    # One worker process, as on a cluster (the path the tests hold to the
    # command's bits).
    cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=threads,
                                       processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=40)
    return distributed.Client(cluster), cluster


def _refusal(a, err) -> str:
    """The batch layer's verdict, worded as the ardolin command words it:
    the operation and the options of the argument at fault."""
    rows = _chosen(a)
    holders = [(r, p) for r in rows for p in r.parameters
               if p.python and p.python in (err.argument or "").split(", ")]
    if not holders:
        return f"pipeline: {err.text}"
    row, param = holders[0]
    if param.field < 0:  # the weights' parameters, named together as the command names them
        options = [p.command for p in row.parameters if p.field < 0 and p.command
                   and getattr(a, _dest(p.command)) is not None]
        shown = "".join(f" {o} {getattr(a, _dest(o))}" for o in options)
        return f"{row.name}{shown}: {err.text}"
    value = getattr(a, _dest(param.command))
    shown = f"{value:g}" if isinstance(value, float) else f"{value}"
    return f"pipeline {param.command} {shown}: {err.text}"


def _open_result(a, params, known=None):
    """The pipeline's lazy result and the identities of every file it reads.
    known: identities (with content checksums) to take over for files whose
    figures have not changed."""
    from . import stacks
    from ._errors import ArgumentError
    from . import xarray as ax
    try:
        stack = stacks.open_stack(a.inputs, dates=a.dates, date_pattern=a.date_pattern,
                                  chunks=a.chunks, variable=a.variable, known_files=known)
        files = list(stacks.files_read(stack))
        quality = None
        if a.quality:
            quality = stacks.open_stack([a.quality], chunks=a.chunks, known_files=known)
            if quality.shape != stack.shape:
                raise UsageError(f"{a.quality}: {quality.shape[2]} x {quality.shape[1]} x "
                                 f"{quality.shape[0]} but the values are {stack.shape[2]} x "
                                 f"{stack.shape[1]} x {stack.shape[0]}: the quality and the "
                                 "values differ in size")
            files += [f for f in stacks.files_read(quality) if f not in files]
            quality = quality.assign_coords(time=stack["time"])
        result = ax.pipeline(stack, quality, **params)
    except ArgumentError as err:
        raise UsageError(_refusal(a, err)) from None
    except (stacks.StackError, ValueError) as err:
        raise UsageError(str(err)) from None
    if a.layout == "y,x,time":
        result = result.transpose(*[d for d in result.dims if d != "time"], "time")
    return result, files


def _seen_by_workers(client, files) -> list:
    """The identities with a content checksum added for every file a worker
    sees under other device and inode numbers (shared storage); refuses a
    file a worker does not see, or sees with another size or times."""
    from . import _identity
    if not files:
        return files
    seen = client.run(_identity.observe, [f.path for f in files])
    other = set()
    for worker, figures in sorted(seen.items()):
        for f, now in zip(files, figures):
            if now is None:
                raise UsageError(f"{f.path}: the worker at {worker} does not see it; every "
                                 "worker must see the inputs under the client's names")
            now = _identity.FileIdentity(f.path, *now)
            if not now.same_content_figures(f):
                raise UsageError(f"{f.path}: the worker at {worker} sees another file there "
                                 "(its size, modification or change time differs)")
            if not now.same_file(f):
                other.add(f.path)
    return [f.with_checksum() if f.path in other else f for f in files]


def run_pipeline(a) -> int:
    from . import stacks
    params = pipeline_from_args(a)
    if a.chunks < 1:
        raise UsageError("--chunks must be at least 1")
    for p in a.inputs:
        if p.lower().endswith(".csv"):
            raise UsageError(f"{p}: CSV tables are for the ardolin command; this one reads rasters")
    out = a.output
    to_tiff = out.lower().endswith((".tif", ".tiff"))
    if to_tiff and a.resume:
        raise UsageError("--resume continues a Zarr store; a GeoTIFF output is written in one go")
    # Absolute names: the workers may run in another folder.
    location = out if stacks.is_url(out) else os.path.abspath(out)
    names = [os.path.abspath(p) if os.path.exists(p) else p
             for p in a.inputs + ([a.quality] if a.quality else [])]
    _refuse_output_over_inputs(out, location, names)
    result, files = _open_result(a, params)
    _refuse_output_over_inputs(out, location, names + [f.path for f in files])
    if not to_tiff:
        _check_output_place(a, location)
    # The cluster first: an output is replaced only once there is one to fill it.
    client, cluster = _client(a)
    try:
        checked = _seen_by_workers(client, files)
        if checked != files:
            result, files = _open_result(a, params, known=checked)
        if to_tiff:
            return _run_geotiff(a, client, result, location)
        return _run_zarr(a, client, result, files, location)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def _prepare_store(a, output, result, description) -> bool:
    """Makes the store ready; True when it continues an earlier run."""
    state = output.state()
    if state in ("incomplete", "complete"):
        output.lock()  # a run of ours may be writing it at this moment
    if state == "absent":
        pass
    elif a.overwrite:
        output.remove()
    elif state == "incomplete" and a.resume:
        why = _resume_refusal(a.output, output.description(), description)
        if why is not None:
            raise UsageError(why)
        return True
    elif state == "incomplete":
        raise UsageError(f"{a.output}: holds an unfinished run; use --resume to continue it "
                         "or --overwrite to start again")
    elif state == "complete" and a.resume:
        raise UsageError(f"{a.output}: is complete: nothing to resume; use --overwrite to "
                         "replace it")
    else:
        raise UsageError(f"{a.output}: exists; use --overwrite to replace it")
    output.create(result, result.name, description)
    output.lock()
    return False


def _verify(client, location, name, done) -> set:
    """The chunks marked done whose stored bytes no longer have the checksum
    recorded when they were written, checked on the workers."""
    from . import stacks
    indices = sorted(done)
    if not indices:
        return set()
    futures = client.map(stacks.verify_chunk, [location] * len(indices), [name] * len(indices),
                         indices, [done[i] for i in indices], pure=False)
    try:
        results = client.gather(futures)
    except Exception as err:
        raise UsageError(f"checking the chunks already written failed ({type(err).__name__}: "
                         f"{err}); {location} stays incomplete, and --resume continues it"
                         ) from None
    return {i for i, ok in zip(indices, results) if not ok}


def _run_zarr(a, client, result, files, location) -> int:
    import dask
    import distributed
    from . import stacks
    description = _describe_run(result, files)
    start = time.monotonic()
    try:
        output = stacks.ZarrOutput(location)
        resumed = _prepare_store(a, output, result, description)
        run_id = output.run_id()
    except stacks.StackError as err:
        raise UsageError(str(err)) from None
    except (OSError, KeyError, ImportError) as err:
        # A folder that cannot be written (read-only file system, no room,
        # no permission; zarr reports some of those as a missing key), or a
        # URL whose fsspec driver is not installed.
        why = getattr(err, "strerror", None) or f"{type(err).__name__}: {err}"
        raise UsageError(f"{a.output}: cannot write the store ({why})") from None
    regions = stacks.chunk_regions(result.data.chunks)
    done = output.done(result.name) if resumed else {}
    damaged = _verify(client, location, result.name, done)
    kept = set(done) - damaged
    todo = [(i, r) for i, r in regions if i not in kept]
    blocks = result.data.blocks
    tasks = [dask.delayed(stacks.write_chunk, pure=True)(
                 location, result.name, run_id, index, region, blocks[index])
             for index, region in todo]
    progress = _Progress(a.quiet, len(regions), len(regions) - len(todo))
    futures = client.compute(tasks)
    try:
        for future in distributed.as_completed(futures):
            try:
                future.result()
            except Exception as err:
                raise UsageError(
                    f"a chunk failed ({type(err).__name__}: {err}); {a.output} stays "
                    "incomplete, and --resume continues it") from None
            progress.step()
    finally:
        progress.finish()
        client.cancel(futures)
    # Complete only when every chunk is marked with its checksum: each
    # taken over was verified above, each written here was checksummed as
    # stored.
    missing = [i for i, _ in regions if i not in output.done(result.name)]
    if missing:
        raise UsageError(f"{len(missing)} chunks are not in {a.output} after the run; "
                         f"it stays incomplete, and --resume continues it")
    output.finish()
    seconds = time.monotonic() - start
    if not a.quiet:
        pixels = result.size // result.sizes["time"]
        if resumed:
            again = (f"; {len(damaged)} did not match their checksum and were computed again"
                     if damaged else "")
            print(f"{PROG} pipeline: resumed, {len(kept)} of {len(regions)} chunks were "
                  f"already written{again}", file=sys.stderr)
        print(f"{PROG} pipeline: {pixels} pixels in {seconds:.2f} s "
              f"({pixels / seconds if seconds > 0 else 0:.0f} pixels/s) -> {a.output} "
              f"variable {result.name}", file=sys.stderr)
    return 0


def _run_geotiff(a, client, result, location) -> int:
    import distributed
    from . import stacks
    if os.path.exists(location) and not a.overwrite:
        raise UsageError(f"{a.output}: exists; use --overwrite to replace it")
    start = time.monotonic()
    stacks.write_geotiff(result, location, overwrite=a.overwrite,
                         lock=distributed.Lock("ardolin-geotiff", client=client))
    if not a.quiet:
        seconds = time.monotonic() - start
        pixels = result.size // result.sizes["time"]
        print(f"{PROG} pipeline: {pixels} pixels in {seconds:.2f} s -> {a.output}",
              file=sys.stderr)
    return 0


class ProcessCluster:
    """A dask scheduler and workers as separate processes on this machine
    (what the programs ``dask-scheduler`` and ``dask-worker`` run), on free
    ports of 127.0.0.1: the cluster path tried and measured without a
    cluster. Every process it started, workers restarted by their nanny
    included, is stopped on exit. cwd: the folder they run in (default:
    this process's)::

        with ProcessCluster(workers=2, threads=2, folder="/tmp/c") as address:
            main(["pipeline", "ndvi.tif", "--scheduler", address, "-o", "out.zarr"])
    """

    def __init__(self, workers: int, threads: int, folder: str | os.PathLike,
                 timeout: float = 60.0, cwd: str | os.PathLike | None = None):
        self.workers, self.threads, self.timeout = workers, threads, timeout
        self.cwd = None if cwd is None else os.fspath(cwd)
        self.folder = os.path.abspath(os.fspath(folder))
        self.scheduler_file = os.path.join(self.folder, "scheduler.json")
        self.procs: list = []
        self.address: str | None = None

    @staticmethod
    def _command(module: str) -> list[str]:
        # dask-scheduler and dask-worker as modules of this interpreter, so
        # that the workers import the ardolin this process imports (a
        # venv's, say, where the programs on PATH would run the system's).
        return [sys.executable, "-m", module]

    def _start(self, args: list[str], log) -> None:
        import subprocess
        # A session of its own: stopping its process group ends its children too.
        env = dict(os.environ)
        # In another folder, the package is still found where this process found it.
        env["PYTHONPATH"] = os.pathsep.join(
            os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p)
        self.procs.append(subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT,
                                           start_new_session=True, cwd=self.cwd, env=env))

    def __enter__(self) -> str:
        import distributed
        os.makedirs(self.folder, exist_ok=True)
        if os.path.exists(self.scheduler_file):
            os.remove(self.scheduler_file)
        self.log = open(os.path.join(self.folder, "cluster.log"), "w")
        try:
            self._start(self._command("distributed.cli.dask_scheduler")
                        + ["--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                           "--scheduler-file", self.scheduler_file], self.log)
            deadline = time.monotonic() + self.timeout
            while not os.path.exists(self.scheduler_file):
                if time.monotonic() > deadline or self.procs[0].poll() is not None:
                    raise RuntimeError(f"the scheduler did not start; see {self.log.name}")
                time.sleep(0.1)
            for _ in range(self.workers):
                self._start(self._command("distributed.cli.dask_worker")
                            + ["--scheduler-file", self.scheduler_file,
                               "--nthreads", str(self.threads), "--nworkers", "1",
                               "--host", "127.0.0.1", "--no-dashboard", "--memory-limit", "0",
                               "--local-directory", self.folder], self.log)
            with distributed.Client(scheduler_file=self.scheduler_file,
                                    timeout=f"{self.timeout:.0f}s") as client:
                client.wait_for_workers(self.workers, timeout=self.timeout)
                self.address = client.scheduler.address
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self.address

    def __exit__(self, *exc) -> None:
        import signal
        import subprocess
        for proc in reversed(self.procs):
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(proc.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    continue
            proc.wait()
            # The group may outlive its leader (a nanny's worker): end it too,
            # and wait until the last of it is gone.
            deadline = time.monotonic() + self.timeout
            while time.monotonic() < deadline:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
        self.procs.clear()
        self.log.close()


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog=f"python3 -m {PROG}", description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("pipeline", help="mask, filter and fit a stack on a cluster")
    _add_pipeline_options(p)
    a = parser.parse_args(argv)
    try:
        return run_pipeline(a)
    except UsageError as err:
        print(f"{PROG} {a.command}: {err}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROG} {a.command}: interrupted; the store stays incomplete, --resume "
              "continues it", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())
