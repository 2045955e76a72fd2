"""quenlatro: the polyphase FIR decimation block, driven from Python.

Every result comes from the block plug-in itself: the package loads the
built library (``libquenlatro.so``, or the file named by the environment
variable ``QUENLATRO_PLUGIN``) and calls its entry point ``zorbFunction``
as a host does, through the project's runner, so results are bit for bit
those of the command-line tool ``quenlatro-sim`` on the same data.

- ``decimate(h, x, down)``: one shot, in ``scipy.signal.upfirdn``'s
  argument order; the values of ``upfirdn(h, x, 1, down)`` cut to
  ``ceil(n / down)`` samples.
- ``Decimator(...)``: the block itself, streaming frame by frame, with its
  framing modes, initial conditions, tasking and multirate latency.
- ``sizes(...)``: the block's size column (the command-language sizes call).
- ``design(decimation, ...)``: the tool's lowpass designs, its default
  Kaiser-window lowpass unless knobs say otherwise.

The block's refusals raise ``ValueError`` with the block's own message.
The block runs with the interpreter lock released, so decimators on
several threads run at once.

>>> import numpy as np, quenlatro
>>> quenlatro.decimate([0.5, 0.5], np.arange(6.0), 2)
array([0. , 1.5, 3.5])
"""
import numbers
import os

import numpy as np

from . import _core, _paths

__all__ = ["decimate", "Decimator", "sizes", "design"]
__version__ = _paths.VERSION

# The largest decimation factor for which a filter is designed here (the
# tool's limit too); larger ones need filter= or taps=.
_MAX_DESIGNED_DECIMATION = 4096
_INT32_MAX = 2**31 - 1


def _plugin_path():
    path = os.environ.get("QUENLATRO_PLUGIN")
    if path:
        return path
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), _paths.PLUGIN))


try:
    _PLUGIN = _core.Plugin(_plugin_path())
except RuntimeError as error:
    raise ImportError("quenlatro: %s (QUENLATRO_PLUGIN names another plug-in file)" % error) from error


# ---- argument conversion -----------------------------------------------------

def _numeric(value, what):
    """value as a float64 or complex128 array, and whether it is complex."""
    try:
        a = np.asarray(value)
    except ValueError as error:
        raise ValueError("%s: %s" % (what, error)) from None
    if a.dtype.kind in "biuf":
        return a.astype(np.float64, copy=False), False
    if a.dtype.kind == "c":
        return a.astype(np.complex128, copy=False), True
    raise TypeError("%s must be numeric, not an array of %s" % (what, a.dtype))


def _param(value, what):
    """A dialog parameter as the host hands it: dimensions (a vector is a
    column), column-major real part, imaginary part or None."""
    if value is None:
        return ([0, 0], np.zeros(0), None)
    a, is_complex = _numeric(value, what)
    if a.ndim == 0:
        dims = [1, 1]
    elif a.ndim == 1:
        dims = [a.shape[0], 1]
    else:
        dims = list(a.shape)
    if any(d > _INT32_MAX for d in dims):
        raise ValueError("%s is too large for the block" % what)
    flat = a.ravel(order="F")
    if is_complex:
        return (dims, np.ascontiguousarray(flat.real), np.ascontiguousarray(flat.imag))
    return (dims, np.ascontiguousarray(flat), None)


def _whole(value, lo, hi):
    """value as an int when it is one real number, whole, in [lo, hi]; else None."""
    if isinstance(value, (str, bytes)):
        return None
    try:
        a = np.asarray(value)
    except ValueError:
        return None
    if a.shape != () or a.dtype.kind not in "biuf":
        return None
    v = float(a)
    if not np.isfinite(v) or v != np.floor(v) or not lo <= v <= hi:
        return None
    return int(v)


def _count(value, what, lo=1):
    """A whole number of the package's own options (not judged by the block)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError("%s must be an integer, not %r" % (what, value))
    value = int(value)
    if value < lo:
        raise ValueError("%s must be at least %d, not %d" % (what, lo, value))
    return value


def _block_params(filter, taps, decimation, channels, framing, ic):
    """The five dialog parameters, and D when it is a usable whole number.

    Values go to the block as given, so that the block judges them; the
    prototype taps are arranged into D columns when D is whole."""
    if filter is not None and taps is not None:
        raise TypeError("give filter (a polyphase matrix) or taps (a prototype), not both")
    if decimation is None:
        if filter is None:
            raise TypeError("decimation is required unless filter gives it")
        fa = np.asarray(filter)
        decimation = fa.shape[1] if fa.ndim == 2 else 1
    d = _whole(decimation, 1, _INT32_MAX)
    if filter is not None:
        matrix = filter
    elif taps is not None:
        h, is_complex = _numeric(taps, "taps")
        if h.ndim != 1:
            raise ValueError("taps must be a one-dimensional prototype filter, not of shape %s"
                             % (h.shape,))
        # Without a whole D there are no columns to arrange; the block refuses D.
        matrix = _core.arrange(h.astype(np.complex128), d, is_complex) if d else h
    else:
        if d is not None and d > _MAX_DESIGNED_DECIMATION:
            raise ValueError("filters are designed up to decimation %d; give filter or taps"
                             % _MAX_DESIGNED_DECIMATION)
        prototype = design(d if d else 2)
        matrix = _core.arrange(prototype.astype(np.complex128), d if d else 2, False)
    params = [_param(matrix, "filter"), _param(decimation, "decimation"),
              _param(channels, "channels"), _param(framing, "framing"), _param(ic, "ic")]
    return params, d


# ---- the public functions -----------------------------------------------------

def design(decimation, *, passband=None, stopband=None, attenuation=None, method=None,
           report=False):
    """The prototype lowpass ``quenlatro-sim`` designs for decimation by D.

    By default the filter run and demo use when given no filter: a
    Kaiser-window lowpass (liquid-dsp) with its pass band up to 0.4/D, its
    stop band from 0.5/D (the output's Nyquist frequency) and 60 dB of
    attenuation; D = 1 gives the pass-through ``[1, 0]``. The knobs are
    those of ``quenlatro-sim design``: ``passband`` and ``stopband`` (band
    edges, fractions of the input rate, 0 < passband < stopband < 0.5),
    ``attenuation`` (10 to 120 dB) and ``method`` (``"kaiser"`` or
    ``"equiripple"``, liquid-dsp's firdespm). The length is a whole number
    of D polyphase rows, grown until the taps measure the attenuation asked
    for; the gain at DC is 1.

    Returns the taps as a float64 array; with ``report=True`` also a dict
    of the targets used and the response measured on the taps (``ripple_db``,
    ``attenuation_db``).

    >>> import quenlatro
    >>> h = quenlatro.design(4)
    >>> len(h) % 4, round(float(h.sum()), 12)
    (0, 1.0)
    >>> h, info = quenlatro.design(4, attenuation=80, report=True)
    >>> info["attenuation_db"] >= 80
    True
    """
    d = _whole(decimation, 1, _MAX_DESIGNED_DECIMATION)
    if d is None:
        raise ValueError("design: decimation must be a whole number from 1 to %d, not %r"
                         % (_MAX_DESIGNED_DECIMATION, decimation))
    edges = []
    for name, value in (("passband", passband), ("stopband", stopband)):
        if value is not None:
            if not isinstance(value, numbers.Real) or isinstance(value, (bool, np.bool_)) \
                    or not 0 < value < 0.5:
                raise ValueError("design: %s must be a fraction of the input rate between 0 "
                                 "and 0.5, not %r" % (name, value))
        edges.append(float("nan") if value is None else float(value))
    lo = edges[0] if passband is not None else 0.4 / d
    hi = edges[1] if stopband is not None else 0.5 / d
    knobs = any(v is not None for v in (passband, stopband, attenuation, method))
    if knobs and not hi < 0.5:
        raise ValueError("design: the stop band must start below half the input rate (%g of "
                         "the rate is not)" % hi)
    if knobs and not lo < hi:
        raise ValueError("design: the pass band must end below the stop band (pass band %g, "
                         "stop band %g of the input rate)" % (lo, hi))
    if attenuation is not None:
        if not isinstance(attenuation, numbers.Real) or isinstance(attenuation, (bool, np.bool_)) \
                or not 10 <= attenuation <= 120:
            raise ValueError("design: attenuation must be 10 to 120 dB, not %r" % (attenuation,))
    if method not in (None, "kaiser", "equiripple"):
        raise ValueError("design: method must be 'kaiser' or 'equiripple', not %r" % (method,))
    taps, info = _core.design(d, edges[0], edges[1],
                              float("nan") if attenuation is None else float(attenuation),
                              method or "")
    return (taps, info) if report else taps


def sizes(*, filter=None, taps=None, decimation=None, channels=1, framing=2, ic=None):
    """The block's size column, as the command-language sizes call returns it.

    Calls ``zorbFunction`` with flag 0 and no record handle, the five dialog
    parameters after it; the block builds a standalone record and returns
    its 38 sizes. Parameters as for ``Decimator``; an empty array (``[]``)
    is handed over as an empty parameter. A sizes-only call does not report
    parameter faults (the block ends its declaration early); an argument
    fault of the call itself raises ``ValueError`` with the block's text.
    Returns the column as a float64 array of 38 values.

    >>> import quenlatro
    >>> column = quenlatro.sizes(decimation=4, channels=2)
    >>> int(column[19])    # the version stamp
    5200229
    """
    params, _d = _block_params(filter, taps, decimation, channels, framing, ic)
    return _core.sizes(_PLUGIN, params)


def decimate(h, x, down, *, axis=-1, ic=None):
    """Filter ``x`` with the FIR ``h`` and keep every ``down``-th sample.

    The arguments of ``scipy.signal.upfirdn(h, x, 1, down)``: ``h`` is the
    prototype filter (1-D, real or complex), ``x`` the signal, with time
    along ``axis`` and a channel for every position on the other axes. The
    result holds ``ceil(n / down)`` samples along ``axis``, where ``n`` is
    the signal's length: ``y[m] = sum_k h[k] * x[m*down - k]``, with zeros
    before the signal's start. These are upfirdn's first ``ceil(n/down)``
    values; they are computed by the block (frame-based, framing 2,
    single-rate, so without latency), bit for bit as ``quenlatro-sim run``
    computes them. float64, or complex128 when ``h`` or ``x`` is complex.

    ``ic`` is handed to the block as its output initial conditions: a
    single-rate run never shows them, so only the block's check of them
    applies (a complex ``ic`` with a real output is refused). It takes one
    value; initial conditions that show need ``Decimator``.

    A block refusal (``down`` not a whole number of at least 1, fewer than
    two coefficients, ...) raises ``ValueError`` with the block's text.

    >>> import numpy as np, quenlatro
    >>> x = np.arange(8.0)
    >>> quenlatro.decimate([1.0, 0.5, 0.25], x, 2)
    array([0. , 2.5, 6. , 9.5])
    >>> quenlatro.decimate([1.0, 1.0], np.ones((2, 4)), 2)   # two channels
    array([[1., 2.],
           [1., 2.]])
    """
    hh, h_complex = _numeric(h, "h")
    if hh.ndim != 1:
        raise ValueError("h must be one-dimensional, not of shape %s" % (hh.shape,))
    xx, x_complex = _numeric(x, "x")
    if xx.ndim == 0:
        raise ValueError("x must have at least one dimension")
    axis = _count(axis, "axis", lo=-xx.ndim)
    if axis >= xx.ndim:
        raise np.AxisError(axis, xx.ndim)
    if ic is not None and np.size(ic) > 1:
        raise ValueError("decimate takes a single initial-condition value; initial conditions "
                         "that show in the output need Decimator")
    d = _whole(down, 1, _INT32_MAX)
    params, _d = _block_params(None, hh, down, 1, 2, ic)

    moved = np.moveaxis(xx, axis, -1)
    others, n = moved.shape[:-1], moved.shape[-1]
    k = int(np.prod(others, dtype=np.int64))
    out_complex = h_complex or x_complex
    n_out = -(-n // d) if d else 0
    if k == 0 or d is None:
        # No channel to run (or a D the block refuses): the block still judges
        # the parameters, on one channel of no samples.
        frame = d if d else 1
        params[2] = _param(1, "channels")
        _core.decimate(_PLUGIN, params, np.zeros((1, 0)), False, frame, 0)
        y = np.zeros(others + (n_out,), dtype=np.complex128 if out_complex else np.float64)
        return np.moveaxis(y, -1, axis)
    if k > _INT32_MAX:
        raise ValueError("x has too many channels for the block")
    params[2] = _param(k, "channels")
    signal = np.ascontiguousarray(moved.reshape(k, n))
    flat = signal.view(np.float64) if x_complex else signal
    # About 4096 samples of a channel per frame (64 Ki samples of all channels
    # at most), a whole number of output samples each.
    per_frame = max(1, min(4096, 65536 // k) // d)
    y = _core.decimate(_PLUGIN, params, flat, x_complex, per_frame * d, n_out)
    if out_complex:
        y = y.view(np.complex128)
    return np.moveaxis(y.reshape(others + (n_out,)), -1, axis)


class Decimator:
    """The block, streaming: one instance as a host runs it.

    Keyword arguments (the first six are the block's dialog parameters;
    they go to the block as given, and the block judges them):

    - ``filter``: the polyphase matrix, rows by D; column p is phase p.
    - ``taps``: a prototype filter instead, arranged into D columns as
      ``quenlatro-sim --taps`` arranges it. With neither, ``design(D)``.
    - ``decimation``: D (the filter's column count when only filter is given).
    - ``channels``: K channels of frame-based input, or -1 for sample-based
      input, where every element of the input is a channel of its own.
    - ``framing``: 2 keeps the frame rate (an output frame holds F/D samples
      per channel, every input frame gives one); 1 keeps the frame size (the
      output's sample time is D input frames, and frame-based output runs
      one output frame late, the initial conditions first).
    - ``ic``: the output buffer's initial conditions: none, one value, or
      2 W values (W the output port's width), real or complex.
    - ``tasking``: ``"single"`` or ``"multi"``: a multitasking host delays
      a multirate block's output by one output frame, the initial
      conditions first.
    - ``frame_size``: samples per channel in an input frame, for frame-based
      input (default 64 D).
    - ``width``: channels of sample-based input (default 1).
    - ``complex_input``: whether the input signal is complex (default False).
    - ``sample_time``: seconds between input samples (default 1.0).

    ``process(frames)`` takes input frames, time along the rows: an array
    of shape (m F, K) for m whole frames (a 1-D array for one channel), and
    returns the output frames the block delivers meanwhile, the same way
    (possibly none). ``reset()`` starts again from the beginning. Frames fed
    in any split give the same bits as one long run.

    >>> import numpy as np, quenlatro
    >>> dec = quenlatro.Decimator(taps=[0.5, 0.5], decimation=2, frame_size=4)
    >>> dec.input_width, dec.output_width, dec.latency
    (4, 2, 0)
    >>> dec.process(np.arange(8.0))
    array([0. , 1.5, 3.5, 5.5])
    >>> slow = quenlatro.Decimator(taps=[0.5, 0.5], decimation=2, frame_size=2,
    ...                            framing=1, ic=9.0)
    >>> slow.latency, slow.process(np.arange(4.0))    # the first output frame: ic
    (1, array([9., 9.]))
    """

    def __init__(self, *, filter=None, taps=None, decimation=None, channels=1, framing=2,
                 ic=None, tasking="single", frame_size=None, width=None, complex_input=False,
                 sample_time=1.0):
        if tasking not in ("single", "multi"):
            raise ValueError("tasking must be 'single' or 'multi', not %r" % (tasking,))
        if not isinstance(complex_input, (bool, np.bool_)):
            raise TypeError("complex_input must be True or False, not %r" % (complex_input,))
        if isinstance(sample_time, (bool, np.bool_)) or not isinstance(sample_time, numbers.Real) \
                or not np.isfinite(sample_time) or sample_time <= 0:
            raise ValueError("sample_time must be a positive number of seconds, not %r"
                             % (sample_time,))
        params, d = _block_params(filter, taps, decimation, channels, framing, ic)
        nch = _whole(channels, -1, _INT32_MAX)
        if nch == -1:
            if frame_size is not None:
                raise ValueError("frame_size is for frame-based input; a sample-based frame "
                                 "(channels=-1) holds one sample of each of its width channels")
            k = 1 if width is None else _count(width, "width")
            f = 1
        else:
            if width is not None:
                raise ValueError("width is for sample-based input (channels=-1); frame-based "
                                 "input is channels by frame_size")
            f = 64 * (d or 1) if frame_size is None else _count(frame_size, "frame_size")
            k = nch if nch is not None and nch >= 1 else 1
        if k * f > _INT32_MAX:
            raise ValueError("an input frame of %d channels of %d samples is too wide for the "
                             "block's port" % (k, f))
        self._complex_input = bool(complex_input)
        self._block = _core.Block(_PLUGIN, params, k * f, self._complex_input,
                                  float(sample_time) * f, tasking)
        self._info = self._block.summary()
        self._tasking = tasking
        self._codegen = None

    def process(self, frames):
        """Feeds whole input frames; returns the output frames delivered.

        ``frames`` holds m whole frames (m may be 0) with time along the
        rows: shape (m F, K), or (m F,) for one channel; F is 1 for
        sample-based input. Real input is converted to float64 (complex128
        for a complex-input decimator). Returns shape (r P, K), or (r P,)
        for 1-D input, r being the output frames delivered meanwhile and P
        the output frame's samples per channel.

        >>> import numpy as np, quenlatro
        >>> dec = quenlatro.Decimator(taps=[1.0, 1.0], decimation=2, channels=2,
        ...                           frame_size=2)
        >>> dec.process(np.array([[1.0, 10.0], [2.0, 20.0]]))
        array([[ 1., 10.]])
        """
        a, is_complex = _numeric(frames, "frames")
        if is_complex and not self._complex_input:
            raise TypeError("this Decimator takes real frames; make it with complex_input=True "
                            "for complex ones")
        k, f = self._info["channels"], self._info["frame_size"]
        one_d = a.ndim == 1
        if one_d and k == 1:
            a = a.reshape(-1, 1)
        elif a.ndim != 2 or a.shape[1] != k:
            raise ValueError("frames must be an array of shape (samples, %d), time along the "
                             "rows, not of shape %s" % (k, a.shape))
        if a.shape[0] % f:
            raise ValueError("frames must hold whole frames of %d samples per channel, not %d"
                             % (f, a.shape[0]))
        if self._complex_input:
            a = np.ascontiguousarray(a, dtype=np.complex128).view(np.float64)
        else:
            a = np.ascontiguousarray(a, dtype=np.float64)
        out = self._block.process(a)
        if self._info["output_complex"]:
            out = out.view(np.complex128)
        return out[:, 0] if one_d else out

    def reset(self):
        """Starts again: a fresh block record, cleared state, configured anew.

        >>> import numpy as np, quenlatro
        >>> dec = quenlatro.Decimator(taps=[1.0, 1.0], decimation=2, frame_size=2)
        >>> dec.process([1.0, 2.0]), dec.process([3.0, 4.0])
        (array([1.]), array([5.]))
        >>> dec.reset(); dec.process([3.0, 4.0])
        array([3.])
        """
        self._block.reset()

    @property
    def input_width(self):
        """Elements of the input port: channels times frame size."""
        return self._info["input_width"]

    @property
    def output_width(self):
        """Elements of the output port: channels times output frame size."""
        return self._info["output_width"]

    @property
    def channels(self):
        """K, the number of channels (the width for sample-based input)."""
        return self._info["channels"]

    @property
    def frame_size(self):
        """F, samples per channel in an input frame (1 when sample-based)."""
        return self._info["frame_size"]

    @property
    def output_frame_size(self):
        """P, samples per channel in an output frame."""
        return self._info["output_frame_size"]

    @property
    def decimation(self):
        """D, the decimation factor."""
        return self._info["decimation"]

    @property
    def input_sample_time(self):
        """The input port's sample time, in seconds (one frame)."""
        return self._info["input_sample_time"]

    @property
    def output_sample_time(self):
        """The output port's sample time, in seconds (one output frame)."""
        return self._info["output_sample_time"]

    @property
    def multirate(self):
        """Whether the two ports run at different rates."""
        return self._info["multirate"]

    @property
    def complex_output(self):
        """Whether the output is complex (complex input or filter)."""
        return self._info["output_complex"]

    @property
    def tasking(self):
        """``"single"`` or ``"multi"``, the host's tasking mode."""
        return self._tasking

    @property
    def latency(self):
        """Output frames by which the output runs late (0 or 1).

        1 for a multirate block in a multitasking host and for frame-based
        input with framing 1: the first output frame holds the initial
        conditions, and each later one the frame completed one output
        period earlier."""
        return self._info["latency"]

    @property
    def codegen(self):
        """The code-generation record the block hands the host (flag 119).

        A dict of its seven entries in order: ``IC`` and ``FILTER`` (flat
        float64 or complex128 arrays, column by column), ``IC_ROWS``,
        ``IC_COLS``, ``DFACTOR``, ``NUM_CHANS`` and ``FRAMING`` (ints).

        >>> import quenlatro
        >>> quenlatro.Decimator(taps=[1.0, 2.0, 3.0, 4.0], decimation=2).codegen["FILTER"]
        array([2., 4., 1., 3.])
        """
        if self._codegen is None:
            self._codegen = self._block.codegen()
        return {key: (value.copy() if isinstance(value, np.ndarray) else value)
                for key, value in self._codegen.items()}

    def __repr__(self):
        return ("Decimator(decimation=%d, channels=%d, frame_size=%d, output_frame_size=%d, "
                "latency=%d, tasking=%r)" % (self.decimation, self.channels, self.frame_size,
                                             self.output_frame_size, self.latency, self._tasking))
