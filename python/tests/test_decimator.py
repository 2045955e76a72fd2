"""quenlatro.Decimator: streaming in any split, multirate latency and
initial conditions, ports and sample times, the code-generation record,
and the refusals with the block's own texts."""
import numpy as np
import pytest

import quenlatro


def feed_in_splits(dec, signal, rng):
    """signal (samples, channels) fed in random runs of whole frames."""
    f = dec.frame_size
    frames = signal.shape[0] // f
    out, at = [], 0
    while at < frames:
        take = int(rng.integers(0, 5))  # zero frames too
        take = min(take, frames - at)
        out.append(dec.process(signal[at * f:(at + take) * f]))
        at += take
    return np.concatenate(out)


# (channels, frame size, D, N, complex input, complex taps)
STREAMS = [
    (1, 8, 4, 64, False, False),
    (1, 4, 4, 13, True, False),
    (3, 6, 3, 31, False, True),
    (2, 64, 8, 512, True, True),
    (5, 2, 1, 7, False, False),
]


@pytest.mark.parametrize("k,f,d,n_taps,cin,ctaps", STREAMS)
def test_random_splits_equal_one_shot(k, f, d, n_taps, cin, ctaps):
    rng = np.random.default_rng(k * 1000 + f)
    h = rng.standard_normal(n_taps) + (1j * rng.standard_normal(n_taps) if ctaps else 0)
    x = rng.standard_normal((40 * f, k)) + (1j * rng.standard_normal((40 * f, k)) if cin else 0)
    dec = quenlatro.Decimator(taps=h, decimation=d, channels=k, frame_size=f, complex_input=cin)
    assert dec.latency == 0
    whole = quenlatro.decimate(h, x, d, axis=0)
    for _ in range(3):
        dec.reset()
        y = feed_in_splits(dec, x, rng)
        assert y.shape == whole.shape
        assert np.array_equal(y, whole)


def test_one_channel_takes_one_dimensional_frames():
    h = np.arange(1.0, 10.0)
    x = np.sin(np.arange(64.0))
    dec = quenlatro.Decimator(taps=h, decimation=4, frame_size=16)
    y = np.concatenate([dec.process(x[i:i + 16]) for i in range(0, 64, 16)])
    assert y.shape == (16,)
    assert np.array_equal(y, quenlatro.decimate(h, x, 4))


def test_reset_starts_again():
    h = [1.0, 2.0, 3.0]
    dec = quenlatro.Decimator(taps=h, decimation=2, frame_size=4, framing=1, ic=[1, 2, 3, 4, 5, 6, 7, 8])
    x = np.arange(1.0, 25.0)
    first = dec.process(x)
    dec.reset()
    assert np.array_equal(dec.process(x), first)


def frames_of(y, p):
    return [y[i:i + p] for i in range(0, len(y), p)]


def test_framing_1_runs_one_output_frame_late_with_the_ic_first():
    # Frame-based, framing 1: an output frame of F samples every D input
    # frames; the first holds IC values W..2W-1, then each frame the one
    # completed during the previous output period.
    rng = np.random.default_rng(11)
    h = rng.standard_normal(10)
    d, f, k = 3, 4, 2
    w = f * k
    ic = np.arange(100.0, 100.0 + 2 * w)
    dec = quenlatro.Decimator(taps=h, decimation=d, channels=k, frame_size=f, framing=1, ic=ic)
    assert (dec.input_width, dec.output_width, dec.output_frame_size) == (w, w, f)
    assert dec.multirate and dec.latency == 1
    assert dec.output_sample_time == d * dec.input_sample_time == d * f
    x = rng.standard_normal((d * f * 6, k))
    y = np.concatenate([dec.process(x[i:i + f]) for i in range(0, x.shape[0], f)])
    assert y.shape == (6 * f, k)
    # IC values W..2W-1 as the port holds them: channel by channel.
    assert np.array_equal(y[:f], ic[w:].reshape(k, f).T)
    direct = quenlatro.decimate(h, x, d, axis=0)
    assert np.array_equal(y[f:], direct[: 5 * f])


MULTITASKING = [  # (channels, framing, frame size, latency): multirate only in multitasking
    (-1, 2, None, 1),
    (-1, 1, None, 1),
    (2, 1, 3, 1),
    (2, 2, 6, 0),
]


@pytest.mark.parametrize("channels,framing,f,latency", MULTITASKING)
def test_multitasking_latency_and_ic(channels, framing, f, latency):
    rng = np.random.default_rng(5)
    h = rng.standard_normal(7)
    d = 3
    width = 2 if channels == -1 else None
    kwargs = dict(taps=h, decimation=d, channels=channels, framing=framing, ic=-7.5,
                  tasking="multi", frame_size=f, width=width)
    dec = quenlatro.Decimator(**kwargs)
    assert dec.latency == latency
    k = dec.channels
    assert k == 2
    x = rng.standard_normal((dec.frame_size * d * 8, k))
    y = dec.process(x)
    direct = quenlatro.decimate(h, x, d, axis=0)
    p = dec.output_frame_size
    if latency:
        assert np.array_equal(y[:p], np.full((p, k), -7.5))
        assert np.array_equal(y[p:], direct[: len(y) - p])
    else:
        assert np.array_equal(y, direct)
    # Single tasking: sample-based input runs without latency.
    if channels == -1:
        kwargs["tasking"] = "single"
        single = quenlatro.Decimator(**kwargs)
        assert single.latency == 0
        assert np.array_equal(single.process(x), direct)


PORTS = [  # (kwargs, input width, output width, input Ts, output Ts, complex output)
    (dict(decimation=4, channels=2, frame_size=8), 16, 4, 8.0, 8.0, False),
    (dict(decimation=4, channels=2, frame_size=8, framing=1), 16, 16, 8.0, 32.0, False),
    (dict(decimation=4, channels=-1, width=3, sample_time=0.5), 3, 3, 0.5, 2.0, False),
    (dict(decimation=4, channels=-1, width=3, framing=1), 3, 3, 1.0, 4.0, False),
    (dict(decimation=2, complex_input=True, frame_size=4), 4, 2, 4.0, 4.0, True),
    (dict(taps=[1, 2j, 3], decimation=3, frame_size=3), 3, 1, 3.0, 3.0, True),
]


@pytest.mark.parametrize("kwargs,win,wout,tin,tout,cout", PORTS)
def test_ports_and_sample_times(kwargs, win, wout, tin, tout, cout):
    dec = quenlatro.Decimator(**kwargs)
    assert (dec.input_width, dec.output_width) == (win, wout)
    assert (dec.input_sample_time, dec.output_sample_time) == (tin, tout)
    assert dec.complex_output == cout
    assert dec.multirate == (tin != tout)


def test_default_frame_and_filter_are_the_tools():
    dec = quenlatro.Decimator(decimation=3)
    assert dec.frame_size == 192 and dec.channels == 1
    h = quenlatro.design(3)
    x = np.cos(0.3 * np.arange(192 * 3))
    assert np.array_equal(dec.process(x), quenlatro.decimate(h, x, 3))


def test_codegen_record():
    rec = quenlatro.Decimator(filter=[[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]], decimation=2,
                              channels=-1, ic=np.array([[1.0, 2.0]])).codegen
    assert list(rec) == ["IC", "IC_ROWS", "IC_COLS", "FILTER", "DFACTOR", "NUM_CHANS", "FRAMING"]
    assert np.array_equal(rec["FILTER"], [1.0, 3.0, 5.0, 2.0, 4.0, 6.0])  # column by column
    assert np.array_equal(rec["IC"], [1.0, 2.0])
    assert (rec["IC_ROWS"], rec["IC_COLS"], rec["DFACTOR"], rec["NUM_CHANS"], rec["FRAMING"]) == \
        (1, 2, 2, -1, 2)
    empty = quenlatro.Decimator(taps=[1.0, 1j], decimation=1, ic=1 + 2j).codegen
    assert empty["FILTER"].dtype == np.complex128 and np.array_equal(empty["FILTER"], [1.0, 1j])
    assert empty["IC"].dtype == np.complex128 and np.array_equal(empty["IC"], [1 + 2j])
    zero = quenlatro.Decimator(taps=[1.0, 1.0], decimation=2).codegen
    assert np.array_equal(zero["IC"], [0.0]) and (zero["IC_ROWS"], zero["IC_COLS"]) == (0, 0)


REFUSALS = [  # (kwargs, the block's text)
    (dict(taps=[1.0, 2.0, 3.0], decimation=1.5),
     "Decimation factor must be a real, scalar integer > 0."),
    (dict(filter=np.ones((3, 2)), decimation=3),
     "Decimation filter must be a polyphase matrix with the number of columns equal to the "
     "decimation factor."),
    (dict(filter=np.ones((1, 1)), decimation=1),
     "For proper operation, the number of filter coefficients in the polyphase matrix must be "
     "at least two.  Use a decimation factor >= 2 or increase the filter order."),
    (dict(taps=[1.0, 2.0], decimation=2, channels=0),
     "Number of channels must be a real, scalar integer > 0.If it is -1, the number of channels "
     "equals the input port width."),
    (dict(taps=[1.0, 2.0], decimation=2, channels=-2),
     "Number of channels must be a real, scalar integer > 0.If it is -1, the number of channels "
     "equals the input port width."),
    (dict(taps=[1.0, 2.0], decimation=2, framing=3), "The valid choices for output framing are 1 and 2."),
    (dict(taps=[1.0, 2.0], decimation=2, ic="abc"), None),
    (dict(taps=[1.0, 2.0], decimation=4, frame_size=6),
     "(Input port width)/(Output port width) must equal the decimation factor."),
    (dict(taps=[1.0, 2.0], decimation=2, channels=2, frame_size=3),
     "The input frame size must be a multiple of the decimation factor."),
    (dict(taps=[1.0, 2.0], decimation=2, frame_size=2, ic=[1.0, 2.0, 3.0]),
     "Invalid number of output buffer initial conditions."),
    (dict(taps=[1.0, 2.0], decimation=2, ic=1j),
     "Complex output initial conditions are not allowed with real outputs."),
]


@pytest.mark.parametrize("kwargs,message", REFUSALS)
def test_refusals_carry_the_block_text(kwargs, message):
    if message is None:  # a text ic is refused on the Python side, before the block
        with pytest.raises(TypeError, match="ic must be numeric"):
            quenlatro.Decimator(**kwargs)
        return
    with pytest.raises(ValueError) as caught:
        quenlatro.Decimator(**kwargs)
    assert str(caught.value) == message


def test_bad_frames_are_refused_clearly():
    dec = quenlatro.Decimator(taps=[1.0, 2.0], decimation=2, channels=2, frame_size=4)
    cases = [
        (np.ones((4, 3)), ValueError, r"shape \(samples, 2\)"),
        (np.ones(8), ValueError, r"shape \(samples, 2\)"),
        (np.ones((6, 2)), ValueError, "whole frames of 4"),
        (np.ones((4, 2)) * 1j, TypeError, "complex_input=True"),
        (np.array([["a", "b"]] * 4), TypeError, "frames must be numeric"),
        (np.ones((2, 4, 2)), ValueError, "shape"),
    ]
    for frames, exception, text in cases:
        with pytest.raises(exception, match=text):
            dec.process(frames)
    # The refused calls left the stream alone; strided and integer frames convert.
    x = np.arange(16).reshape(8, 2)
    ref = quenlatro.Decimator(taps=[1.0, 2.0], decimation=2, channels=2, frame_size=4)
    expected = ref.process(x.astype(float))
    assert np.array_equal(dec.process(np.asfortranarray(x)), expected)
    wide = np.zeros((8, 4))
    wide[:, ::2] = x
    dec.reset()
    assert np.array_equal(dec.process(wide[:, ::2]), expected)


BAD_ARGUMENTS = [
    (dict(taps=[1.0, 2.0], filter=np.ones((1, 2)), decimation=2), TypeError, "not both"),
    (dict(taps=[1.0, 2.0]), TypeError, "decimation is required"),
    (dict(taps=np.ones((2, 2)), decimation=2), ValueError, "one-dimensional"),
    (dict(taps=[1.0, 2.0], decimation=2, tasking="many"), ValueError, "tasking"),
    (dict(taps=[1.0, 2.0], decimation=2, frame_size=2.0), TypeError, "frame_size"),
    (dict(taps=[1.0, 2.0], decimation=2, frame_size=0), ValueError, "frame_size"),
    (dict(taps=[1.0, 2.0], decimation=2, channels=-1, frame_size=2), ValueError, "frame_size"),
    (dict(taps=[1.0, 2.0], decimation=2, width=2), ValueError, "width"),
    (dict(taps=[1.0, 2.0], decimation=2, complex_input=1), TypeError, "complex_input"),
    (dict(taps=[1.0, 2.0], decimation=2, sample_time=0.0), ValueError, "sample_time"),
    (dict(taps=[1.0, 2.0], decimation=2, channels=70000, frame_size=70000), ValueError, "too wide"),
    (dict(decimation=5000), ValueError, "designed up to decimation 4096"),
]


@pytest.mark.parametrize("kwargs,exception,text", BAD_ARGUMENTS)
def test_bad_arguments_are_refused_clearly(kwargs, exception, text):
    with pytest.raises(exception, match=text):
        quenlatro.Decimator(**kwargs)
