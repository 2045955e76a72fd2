"""quenlatro.decimate: the values of scipy.signal.upfirdn, the tool's bits,
and the conversion or refusal of what a caller hands it."""
import os

import numpy as np
import pytest
from scipy.signal import upfirdn

import quenlatro
from conftest import csv_number, direct_decimation, read_csv, write_column


def make(rng, shape, complex_):
    v = rng.standard_normal(shape)
    if complex_:
        v = v + 1j * rng.standard_normal(shape)
    return v


# (h complex, x complex, x shape, axis, D, N): real and complex of both,
# one and many channels along either axis, N below, at and above D, signal
# lengths below N, not a multiple of D, and long enough for many frames.
SHAPES = [
    (False, False, (1000,), -1, 4, 64),
    (False, False, (3,), -1, 4, 8),
    (False, False, (1,), -1, 1, 2),
    (False, False, (17,), -1, 1, 5),
    (False, False, (9999,), -1, 7, 3),
    (False, False, (5, 1001), -1, 3, 31),
    (False, False, (1001, 5), 0, 3, 31),
    (True, False, (257,), -1, 2, 17),
    (False, True, (2, 3, 130), -1, 5, 12),
    (True, True, (4, 50, 2), 1, 16, 100),
    (True, True, (20000,), 0, 4, 64),
    (False, False, (2, 70000), -1, 8, 512),
    (False, True, (16, 3000), -1, 4, 64),
]


@pytest.mark.parametrize("h_complex,x_complex,shape,axis,d,n_taps", SHAPES)
def test_matches_upfirdn_and_direct_sum(h_complex, x_complex, shape, axis, d, n_taps):
    rng = np.random.default_rng(abs(hash((shape, d, n_taps))) % 2**32)
    h = make(rng, n_taps, h_complex)
    x = make(rng, shape, x_complex)
    y = quenlatro.decimate(h, x, d, axis=axis)

    n = x.shape[axis]
    expected_shape = list(x.shape)
    expected_shape[axis] = -(-n // d)
    assert y.shape == tuple(expected_shape)
    assert y.dtype == (np.complex128 if h_complex or x_complex else np.float64)

    ref = np.take(upfirdn(h, x, 1, d, axis=axis), range(expected_shape[axis]), axis=axis)
    scale = np.abs(h).sum() * np.abs(x).max()
    assert np.max(np.abs(y - ref)) <= 1e-13 * scale

    # The plain sum, in time order, on one channel of each case.
    first = np.moveaxis(x, axis, -1).reshape(-1, n)[0][:3000]
    y0 = np.moveaxis(y, axis, -1).reshape(-1, y.shape[axis])[0][: -(-first.shape[0] // d)]
    assert np.max(np.abs(y0 - direct_decimation(h, first, d))) <= 1e-13 * scale


def test_matches_the_tool_bit_for_bit(tmp_path, run_tool):
    rng = np.random.default_rng(7)
    cases = [  # (h, x of shape (samples, channels), D)
        (rng.standard_normal(64), rng.standard_normal((1001, 1)), 4),
        (rng.standard_normal(23), rng.standard_normal((777, 3)), 3),
        (rng.standard_normal(10) + 1j * rng.standard_normal(10), rng.standard_normal((99, 2)), 2),
        (rng.standard_normal(9), rng.standard_normal((300, 1)) + 1j * rng.standard_normal((300, 1)), 5),
    ]
    for i, (h, x, d) in enumerate(cases):
        taps, signal, out = (os.path.join(tmp_path, "%s%d" % (s, i)) for s in "hxy")
        write_column(taps, h)
        with open(signal, "w") as f:
            for row in x:
                f.write(",".join(csv_number(v) for v in row) + "\n")
        code, _stdout, stderr = run_tool("run", "--input", signal, "--output", out + ".csv",
                                         "--taps", taps, "--decimation", str(d), "--quiet")
        assert code == 0, stderr
        tool = read_csv(out + ".csv")
        y = quenlatro.decimate(h, x, d, axis=0)
        # The tool writes whole output frames; the first ceil(n/D) rows are the signal's.
        assert tool.shape[0] >= y.shape[0]
        assert tool.shape[1] == y.shape[1]
        assert np.array_equal(tool[: y.shape[0]], y), "case %d differs from the tool" % i


def test_layouts_and_dtypes_convert_to_the_same_bits():
    rng = np.random.default_rng(3)
    h = rng.standard_normal(21)
    x = rng.standard_normal((4, 500))
    y = quenlatro.decimate(h, x, 3)
    # Non-contiguous, Fortran-ordered and transposed views of the same data.
    assert np.array_equal(quenlatro.decimate(h, np.asfortranarray(x), 3), y)
    assert np.array_equal(quenlatro.decimate(h, x.T, 3, axis=0), y.T)
    wide = np.zeros((4, 1000))
    wide[:, ::2] = x
    assert np.array_equal(quenlatro.decimate(h, wide[:, ::2], 3), y)
    assert np.array_equal(quenlatro.decimate(h[::-1][::-1], x[::-1][::-1], 3), y)
    # Integers, float32, booleans and lists become float64.
    xi = rng.integers(-100, 100, size=300)
    assert np.array_equal(quenlatro.decimate(h, xi, 2), quenlatro.decimate(h, xi.astype(float), 2))
    x32 = rng.standard_normal(300).astype(np.float32)
    assert np.array_equal(quenlatro.decimate(h, x32, 2), quenlatro.decimate(h, x32.astype(float), 2))
    assert np.array_equal(quenlatro.decimate([1, 2], [True, False, True], 1), [1.0, 2.0, 1.0])
    assert np.array_equal(quenlatro.decimate(list(h), list(x[0]), 3), y[0])
    c64 = (rng.standard_normal(50) + 1j * rng.standard_normal(50)).astype(np.complex64)
    assert np.array_equal(quenlatro.decimate(h, c64, 2), quenlatro.decimate(h, c64.astype(complex), 2))


def test_empty_signals_give_empty_results():
    assert quenlatro.decimate([1.0, 2.0], np.zeros(0), 2).shape == (0,)
    assert quenlatro.decimate([1.0, 2.0], np.zeros((3, 0)), 2).shape == (3, 0)
    assert quenlatro.decimate([1.0, 2.0], np.zeros((0, 5)), 2).shape == (0, 3)
    assert quenlatro.decimate([1.0, 2.0j], np.zeros((0, 5)), 2).dtype == np.complex128
    # The block still judges the parameters when there is nothing to run.
    with pytest.raises(ValueError, match="^For proper operation"):
        quenlatro.decimate([1.0], np.zeros((0, 5)), 1)


BLOCK_REFUSALS = [  # (h, down, ic, the block's text)
    ([1.0, 2.0, 3.0], 2.5, None, "Decimation factor must be a real, scalar integer > 0."),
    ([1.0, 2.0, 3.0], 0, None, "Decimation factor must be a real, scalar integer > 0."),
    ([1.0, 2.0, 3.0], -3, None, "Decimation factor must be a real, scalar integer > 0."),
    ([1.0, 2.0, 3.0], 2 + 0j, None, "Decimation factor must be a real, scalar integer > 0."),
    ([1.0, 2.0, 3.0], [2, 2], None, "Decimation factor must be a real, scalar integer > 0."),
    ([1.0, 2.0, 3.0], float("nan"), None, "Decimation factor must be a real, scalar integer > 0."),
    ([1.0], 1, None, "For proper operation, the number of filter coefficients in the polyphase "
                     "matrix must be at least two.  Use a decimation factor >= 2 or increase "
                     "the filter order."),
    ([], 2, None, "Decimation filter must be a polyphase matrix with the number of columns "
                  "equal to the decimation factor."),
    ([1.0, 2.0], 2, 1j, "Complex output initial conditions are not allowed with real outputs."),
]


@pytest.mark.parametrize("h,down,ic,message", BLOCK_REFUSALS)
def test_block_refusals_carry_the_block_text(h, down, ic, message):
    with pytest.raises(ValueError) as caught:
        quenlatro.decimate(h, np.ones(16), down, ic=ic)
    assert str(caught.value) == message


def test_ic_is_judged_but_never_shown():
    x = np.arange(20.0)
    assert np.array_equal(quenlatro.decimate([1.0, 1.0], x, 2, ic=5.0),
                          quenlatro.decimate([1.0, 1.0], x, 2))
    # A real ic is accepted for a complex output.
    assert quenlatro.decimate([1.0, 1j], x, 2, ic=5.0).dtype == np.complex128


BAD_INPUT = [  # (call, exception, text in the message)
    (lambda: quenlatro.decimate(np.ones((2, 2)), np.ones(8), 2), ValueError, "one-dimensional"),
    (lambda: quenlatro.decimate([1.0, 2.0], 3.0, 2), ValueError, "at least one dimension"),
    (lambda: quenlatro.decimate([1.0, 2.0], np.ones(8), 2, axis=1), np.AxisError, "axis 1"),
    (lambda: quenlatro.decimate([1.0, 2.0], np.ones(8), 2, axis=1.0), TypeError, "axis"),
    (lambda: quenlatro.decimate([1.0, 2.0], ["a", "b"], 2), TypeError, "x must be numeric"),
    (lambda: quenlatro.decimate([1.0, None], np.ones(4), 2), TypeError, "h must be numeric"),
    (lambda: quenlatro.decimate([1.0, 2.0], [[1.0], [1.0, 2.0]], 2), ValueError, "x:"),
    (lambda: quenlatro.decimate([1.0, 2.0], np.ones(4), "2"), TypeError, "decimation must be"),
    (lambda: quenlatro.decimate([1.0, 2.0], np.ones(4), 2, ic=[1.0, 2.0]), ValueError,
     "single initial-condition value"),
]


@pytest.mark.parametrize("call,exception,text", BAD_INPUT)
def test_bad_python_input_is_refused_clearly(call, exception, text):
    with pytest.raises(exception, match=text):
        call()
