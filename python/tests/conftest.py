"""Shared helpers of the package's tests.

The package under test is the one on sys.path (PYTHONPATH=build/python for
the build tree). quenlatro-sim, for the comparisons with the tool, is taken
from QUENLATRO_SIM, else from the build tree beside the package.
"""
import os
import subprocess

import numpy as np
import pytest

import quenlatro


def direct_decimation(h, x, d):
    """y[m] = sum_k h[k] x[m d - k] for m < ceil(n/d), x 1-D: the plain sum."""
    h = np.asarray(h)
    x = np.asarray(x)
    n = x.shape[0]
    count = -(-n // d)
    dtype = np.result_type(h.dtype, x.dtype, np.float64)
    y = np.zeros(count, dtype=dtype)
    for m in range(count):
        for k in range(h.shape[0]):
            i = m * d - k
            if 0 <= i < n:
                y[m] += h[k] * x[i]
    return y


@pytest.fixture(scope="session")
def quenlatro_sim():
    path = os.environ.get("QUENLATRO_SIM")
    if not path:
        here = os.path.dirname(os.path.abspath(quenlatro.__file__))
        path = os.path.join(here, "..", "..", "tools", "quenlatro-sim")
    path = os.path.normpath(path)
    if not os.access(path, os.X_OK):
        pytest.fail("quenlatro-sim not found at %s (set QUENLATRO_SIM)" % path)
    return path


@pytest.fixture
def run_tool(quenlatro_sim):
    def run(*args):
        done = subprocess.run([quenlatro_sim, *args], capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr
    return run


def write_column(path, values):
    """One value a line, complex ones as a+bj, 17 significant digits."""
    with open(path, "w") as f:
        for v in values:
            f.write(csv_number(v) + "\n")


def csv_number(v):
    v = complex(v) if np.iscomplexobj(v) else float(v)
    if isinstance(v, complex):
        return "%.17g%+.17gj" % (v.real, v.imag)
    return "%.17g" % v


def read_csv(path):
    rows = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line:
                rows.append([complex(c.replace(" ", "")) if "j" in c else float(c)
                             for c in line.split(",")])
    return np.array(rows)
