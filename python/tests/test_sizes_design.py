"""quenlatro.sizes and quenlatro.design against quenlatro-sim, and the
package's documentation examples."""
import doctest
import os
import pydoc

import numpy as np
import pytest

import quenlatro
from conftest import write_column

SIZES = [  # (python keyword arguments, the tool's options)
    (dict(decimation=4, channels=2), ["--decimation", "4", "--channels", "2"]),
    (dict(decimation=2, channels=-1, framing=1), ["--decimation", "2", "--channels", "-1",
                                                   "--framing", "1"]),
    (dict(taps=[1.0, 2.0, 3.0], decimation=3, ic=[1.0, 2.0]), None),
    (dict(decimation=3, framing=7), ["--decimation", "3", "--framing", "7"]),
]


@pytest.mark.parametrize("kwargs,options", SIZES)
def test_sizes_match_the_tool(kwargs, options, tmp_path, run_tool):
    if options is None:
        taps = os.path.join(tmp_path, "h.txt")
        write_column(taps, kwargs["taps"])
        options = ["--taps", taps, "--decimation", "3", "--ic", "1,2"]
    code, stdout, stderr = run_tool("sizes", *options)
    assert code == 0, stderr
    column = quenlatro.sizes(**kwargs)
    assert column.dtype == np.float64 and column.shape == (38,)
    assert np.array_equal(column, [float(v) for v in stdout.split()])


def test_sizes_take_empty_parameters():
    # A sizes-only call skips the checks of empty parameters but the framing's.
    assert quenlatro.sizes(filter=np.ones((2, 2)), decimation=[]).shape == (38,)


@pytest.mark.parametrize("d", [1, 2, 3, 4, 8, 25])
def test_design_is_the_tools_default_filter(d, run_tool):
    h = quenlatro.design(d)
    code, stdout, stderr = run_tool("codegen", "--decimation", str(d))
    assert code == 0, stderr
    line = next(l for l in stdout.splitlines() if l.strip().startswith("FILTER = ["))
    tool = np.array([float(v) for v in line.split("[", 1)[1].split("]", 1)[0].split()])
    assert np.array_equal(quenlatro.Decimator(decimation=d).codegen["FILTER"], tool)
    assert np.array_equal(quenlatro.Decimator(taps=h, decimation=d).codegen["FILTER"], tool)
    assert h.dtype == np.float64 and h.ndim == 1 and len(h) % d == 0
    assert abs(h.sum() - 1.0) < 1e-12
    if d > 1:
        # 60 dB below the pass band from the output's Nyquist frequency on.
        f = np.linspace(0.5 / d, 0.5, 2000)
        response = np.abs(np.exp(-2j * np.pi * np.outer(f, np.arange(len(h)))) @ h)
        assert 20 * np.log10(response.max()) < -59.0


DESIGNS = [  # (decimation, python knobs, the tool's options)
    (4, dict(), []),
    (4, dict(attenuation=80, method="equiripple"), ["--attenuation", "80", "--method", "equiripple"]),
    (3, dict(passband=0.1, stopband=0.16), ["--passband", "0.1", "--stopband", "0.16"]),
    (6, dict(passband=0.0625, stopband=3 / 48, attenuation=40, method="kaiser"), None),
    (1, dict(attenuation=50, passband=0.2, stopband=0.3),
     ["--attenuation", "50", "--passband", "0.2", "--stopband", "0.3"]),
]


@pytest.mark.parametrize("d,knobs,options", DESIGNS)
def test_design_knobs_are_the_tools(d, knobs, options, run_tool):
    if options is None:
        # Edges in Hz at 48 kHz, as the tool takes them too.
        options = ["--rate", "48000", "--passband", "3kHz", "--stopband", "3kHz",
                   "--attenuation", "40", "--method", "kaiser"]
        with pytest.raises(ValueError, match="pass band must end below the stop band"):
            quenlatro.design(d, **knobs)
        code, _stdout, stderr = run_tool("design", "--decimation", str(d), *options)
        assert code == 2 and "--passband" in stderr
        return
    code, stdout, stderr = run_tool("design", "--decimation", str(d), "--quiet", *options)
    assert code == 0, stderr
    tool = np.array([float(v) for v in stdout.split()])
    h, info = quenlatro.design(d, report=True, **knobs)
    assert np.array_equal(h, tool)
    assert info["attenuation_db"] >= info["attenuation"] or info["pass_through"]
    if "method" in knobs:
        assert info["method"] == knobs["method"]


def test_design_refuses_what_it_cannot_design():
    for bad in (0, 2.5, 5000, "4", [4]):
        with pytest.raises(ValueError, match="design: decimation must be a whole number"):
            quenlatro.design(bad)
    for knobs, text in [(dict(passband=0.6), "passband must be a fraction"),
                        (dict(stopband=0.0), "stopband must be a fraction"),
                        (dict(passband=0.2, stopband=0.1), "pass band must end below"),
                        (dict(attenuation=5), "attenuation must be 10 to 120 dB"),
                        (dict(decimation=1, attenuation=50), "stop band must start below half"),
                        (dict(attenuation="60"), "attenuation must be"),
                        (dict(method="remez"), "method must be")]:
        with pytest.raises(ValueError, match=text):
            quenlatro.design(knobs.pop("decimation", 4), **knobs)


def test_documentation_examples_hold():
    failed, attempted = doctest.testmod(quenlatro, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert attempted >= 15
    assert failed == 0
    text = pydoc.render_doc(quenlatro, renderer=pydoc.plaintext)
    for name in ("decimate", "Decimator", "sizes", "design", "process", "reset", "latency",
                 "codegen"):
        assert name in text
    for item in (quenlatro.decimate, quenlatro.Decimator, quenlatro.Decimator.process,
                 quenlatro.Decimator.reset, quenlatro.sizes, quenlatro.design):
        assert ">>>" in item.__doc__, item
