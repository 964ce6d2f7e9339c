"""The batch runner on a real Dask cluster of this machine: a dask-scheduler
and separate dask-worker processes, started in another folder than the
client's, stopped by their process ids."""

import contextlib
import os
import socket
import subprocess
import sys
import time

import pytest

from pixwell.batch import parse_steps, run_batch

from bmpfiles import KINDS, fixture

distributed = pytest.importorskip("distributed")

HOOKS = os.path.join(os.path.dirname(__file__), "hooks")
CHAIN = ["--resample", "--angle", "4deg", "--sharpen", "--amount", "0.3", "--trim"]


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=20)


@contextlib.contextmanager
def cluster(workers=2, python=sys.executable, env=None):
    """A scheduler on a free port and `workers` worker processes, each run
    from / with `python` and `env`; yields the scheduler's address."""
    port = _free_port()
    address = f"tcp://127.0.0.1:{port}"
    processes = []
    try:
        processes.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
             "--port", str(port), "--no-dashboard"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd="/"))
        for _ in range(workers):
            processes.append(subprocess.Popen(
                [python, "-m", "distributed.cli.dask_worker", address, "--nthreads", "2",
                 "--no-nanny", "--no-dashboard"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd="/", env=env))
        yield address
    finally:
        for process in reversed(processes):
            _stop(process)


def _worker_env(**changes):
    env = dict(os.environ)
    path = [HOOKS] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join(path)
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def _client(address):
    client = distributed.Client(address, timeout=60)
    client.wait_for_workers(2, timeout=60)
    return client


def test_a_real_cluster_writes_the_sequential_bytes_and_reports_each_failure(
        tmp_path, monkeypatch):
    inputs = tmp_path / "in"
    inputs.mkdir()
    names = []
    for index in range(12):
        kind = KINDS[index % 6]
        name = f"{index:02d}-{kind}.bmp"
        (inputs / name).write_bytes(fixture(kind, 30 + index % 7, 41 + 3 * (index % 5), index))
        names.append(name)
    (inputs / "truncated.bmp").write_bytes((inputs / names[0]).read_bytes()[:-100])
    (inputs / "notes.bmp").write_bytes(b"plain text, not a picture\n" * 4)
    (inputs / "huge.bmp").write_bytes((inputs / names[1]).read_bytes())
    failing = ["truncated.bmp", "notes.bmp", "missing.bmp", "huge.bmp"]
    # Relative names, from the client's folder; the workers run in /.
    monkeypatch.chdir(tmp_path)
    steps = parse_steps(CHAIN)
    runs = {}
    with cluster(env=_worker_env()) as address:
        for way in ("sequential", "cluster"):
            os.mkdir(way)
            pairs = [(os.path.join("in", name), os.path.join(way, name))
                     for name in names[:5] + failing + names[5:]]
            if way == "cluster":
                with _client(address) as client:
                    results = run_batch(pairs, steps, client=client)
                    workers = {r.worker for r in results}
                    assert len(workers) == 2, workers
            else:
                import pixwell.batch as batch
                real = batch.read_input

                def read_input(path):
                    if "huge" in path:
                        raise MemoryError()  # what the hook does on the workers
                    return real(path)

                monkeypatch.setattr(batch, "read_input", read_input)
                results = run_batch(pairs, steps, processes=1)
                monkeypatch.setattr(batch, "read_input", real)
            assert [(r.input, r.output) for r in results] == pairs
            failed = {os.path.basename(r.input): r.error for r in results if not r.ok}
            assert set(failed) == set(failing), failed
            assert "out of memory" in failed["huge.bmp"]
            for name, error in failed.items():
                assert name in error
            runs[way] = {name: (tmp_path / way / name).read_bytes() for name in names}
            assert sorted(os.listdir(way)) == sorted(names)
    assert runs["cluster"] == runs["sequential"]


@pytest.mark.parametrize("case", ["no package", "no library"])
def test_a_worker_that_cannot_run_the_batch_fails_the_client_at_once(case, tmp_path):
    if case == "no package":
        # Debian's interpreter without this package on its path.
        python, env = "/usr/bin/python3", _worker_env(PYTHONPATH=None)
        probe = subprocess.run([python, "-c", "import pixwell"], env=env, cwd="/",
                               capture_output=True)
        if probe.returncode == 0:
            pytest.skip("pixwell is importable by /usr/bin/python3 itself")
        words = "No module named 'pixwell'"
    else:
        python, env = sys.executable, _worker_env(PIXWELL_LIBRARY="/nonexistent/libPixwellAPI.so")
        words = "does not exist"
    source = tmp_path / "page.bmp"
    source.write_bytes(fixture("24-top-down", 30, 40, 1))
    with cluster(python=python, env=env) as address:
        started = time.monotonic()
        with _client(address) as client:
            with pytest.raises(Exception, match="a Dask worker cannot run the batch") as caught:
                run_batch([(source, tmp_path / "out.bmp")], ["trim"], client=client)
        assert words in str(caught.value)
        assert time.monotonic() - started < 60
    assert not (tmp_path / "out.bmp").exists()


def test_the_command_line_runs_on_a_scheduler(tmp_path):
    source = tmp_path / "page.bmp"
    source.write_bytes(fixture("24-bottom-up", 30, 40, 1))
    with cluster(env=_worker_env()) as address:
        with _client(address):
            pass
        done = subprocess.run([sys.executable, "-m", "pixwell.batch", "--scheduler", address,
                               "--out", "out", "page.bmp", "--", *CHAIN], cwd=tmp_path,
                              capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("wrote out/page.bmp") and (tmp_path / "out" / "page.bmp").exists()


def test_a_killed_worker_fails_no_file_and_the_status_counts_only_real_failures(tmp_path):
    # The worker that reads dies.bmp first ends on the spot. The scheduler
    # runs its files again on the other one, the finished ones too (their
    # results were in its memory), and those find the outputs their first
    # run wrote: not a failure, as the bytes are the same.
    inputs = tmp_path / "in"
    inputs.mkdir()
    names = []
    for index in range(40):
        name = f"{index:02d}.bmp"
        (inputs / name).write_bytes(fixture(KINDS[index % 6], 30 + index % 7, 41 + index, index))
        names.append(name)
    (inputs / "dies.bmp").write_bytes(fixture("24-top-down", 30, 40, 1))
    (inputs / "notes.bmp").write_bytes(b"plain text, not a picture\n" * 4)
    names[30:30] = ["dies.bmp"]
    names[5:5] = ["notes.bmp"]
    marker = tmp_path / "died"
    with cluster(env=_worker_env(PIXWELL_TEST_DIES_ONCE=str(marker))) as address:
        with _client(address):
            pass
        done = subprocess.run([sys.executable, "-m", "pixwell.batch", "--scheduler", address,
                               "--out", "out", *(os.path.join("in", n) for n in names), "--",
                               *CHAIN], cwd=tmp_path, capture_output=True, text=True,
                              timeout=240)
    assert marker.exists(), "no worker was killed"
    assert done.returncode == 1, done.stderr
    errors = done.stderr.splitlines()
    assert len(errors) == 2 and errors[-1] == "pixwell.batch: 1 of 42 files failed", errors
    assert "in/notes.bmp: not a BMP" in errors[0]
    assert done.stdout.count("wrote ") == 41
    sequential = tmp_path / "sequential"
    sequential.mkdir()
    results = run_batch([(inputs / n, sequential / n) for n in names if n != "notes.bmp"],
                        parse_steps(CHAIN), processes=1)
    assert all(r.ok for r in results)
    for name in os.listdir(sequential):
        assert (tmp_path / "out" / name).read_bytes() == (sequential / name).read_bytes(), name
    # A file the killed worker's other thread was writing leaves its
    # temporary behind (nothing runs in a process ended on the spot).
    written = [n for n in os.listdir(tmp_path / "out") if not n.startswith(".pixwell-")]
    assert len(written) == 41
