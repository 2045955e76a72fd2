"""Several decimators on several threads at once: the same bits as alone,
and the interpreter lock released while the block runs."""
import threading
import time

import numpy as np
import pytest

import quenlatro

# (taps, decimation, channels, frame size, complex input, framing, tasking)
CONFIGS = [
    (64, 4, 1, 256, False, 2, "single"),
    (31, 3, 3, 48, True, 2, "single"),
    (17, 2, 2, 8, False, 1, "multi"),
    (100, 8, -1, None, True, 2, "multi"),
    (9, 5, 4, 5, False, 1, "single"),
    (512, 8, 1, 4096, False, 2, "multi"),
]


def run_config(index, rng_seed, out, barrier=None):
    n_taps, d, channels, f, cin, framing, tasking = CONFIGS[index % len(CONFIGS)]
    rng = np.random.default_rng(rng_seed)
    h = rng.standard_normal(n_taps)
    width = 3 if channels == -1 else None
    dec = quenlatro.Decimator(taps=h, decimation=d, channels=channels, frame_size=f, width=width,
                              complex_input=cin, framing=framing, tasking=tasking, ic=0.25)
    x = rng.standard_normal((dec.frame_size * 200, dec.channels))
    if cin:
        x = x + 1j * rng.standard_normal(x.shape)
    if barrier is not None:
        barrier.wait()
    pieces = [dec.process(x[i:i + 3 * dec.frame_size])
              for i in range(0, x.shape[0], 3 * dec.frame_size)]
    out[(index, rng_seed)] = (np.concatenate(pieces), quenlatro.decimate(h, x, d, axis=0))


def test_threads_side_by_side_give_the_bits_of_each_alone():
    jobs = [(i, 100 + i) for i in range(24)]
    alone = {}
    for index, seed in jobs:
        run_config(index, seed, alone)
    together = {}
    barrier = threading.Barrier(12)
    threads = [threading.Thread(target=run_config, args=(index, seed, together, barrier))
               for index, seed in jobs[:12]]
    threads += [threading.Thread(target=run_config, args=(index, seed, together))
                for index, seed in jobs[12:]]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(together) == sorted(alone)
    for key in alone:
        for got, expected in zip(together[key], alone[key]):
            assert got.dtype == expected.dtype
            assert np.array_equal(got, expected), key


def test_the_lock_is_released_while_the_block_runs():
    # While one thread is inside decimate, this one keeps running Python code:
    # with the lock held, it could not run until the call returned.
    x = np.random.default_rng(1).standard_normal(1 << 22)
    # A filter long enough that one call lasts a while on this machine: a
    # fast core runs 512 taps over this signal in a few milliseconds.
    h = np.ones(512)
    while len(h) < (1 << 16):
        began = time.perf_counter()
        quenlatro.decimate(h, x, 8)
        if time.perf_counter() - began > 0.1:
            break
        h = np.ones(2 * len(h))
    span = {}

    def work():
        span["start"] = time.perf_counter()
        quenlatro.decimate(h, x, 8)
        span["end"] = time.perf_counter()

    ticks = []
    worker = threading.Thread(target=work)
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    inside = [t for t in ticks if span["start"] < t < span["end"]]
    assert span["end"] - span["start"] > 0.02, "the call was too short to tell"
    assert len(inside) > 1000


def test_one_decimator_on_two_threads_is_refused_not_corrupted():
    dec = quenlatro.Decimator(taps=np.ones(512), decimation=8, frame_size=1 << 20)
    x = np.ones(1 << 22)
    errors = []

    def work():
        try:
            dec.process(x)
        except RuntimeError as error:
            errors.append(str(error))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Whatever ran, ran whole: a fresh run of as many signals gives the same.
    runs = 4 - len(errors)
    assert runs >= 1
    assert all(e == "this Decimator is in use on another thread" for e in errors)
    fresh = quenlatro.Decimator(taps=np.ones(512), decimation=8, frame_size=1 << 20)
    for _ in range(runs):
        last = fresh.process(x)
    assert np.array_equal(dec.process(x), fresh.process(x))
    assert last.shape == (1 << 19,)
