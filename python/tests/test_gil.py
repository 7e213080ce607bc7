"""The C call releases the GIL: other Python threads keep running while a
long operation is inside the library."""

import threading
import time

import numpy as np

import ardolin
from conftest import random_stack


def test_other_threads_run_during_a_call(rng):
    stack = random_stack(rng, (32, 36))
    while True:  # a stack that keeps one thread busy for half a second
        start = time.perf_counter()
        ardolin.asymgauss(stack, 0.1, 0.0, threads=1)
        if time.perf_counter() - start >= 0.5:
            break
        stack = np.concatenate([stack, stack])
    inside = threading.Event()

    def work():
        inside.set()
        ardolin.asymgauss(stack, 0.1, 0.0, threads=1)

    worker = threading.Thread(target=work)
    worker.start()
    inside.wait()
    time.sleep(0.05)  # let it reach the C call
    # Were the GIL held for the whole call, this loop could not run until
    # the worker is done.
    beats = 0
    while worker.is_alive() and beats < 20:
        time.sleep(0.001)
        beats += 1
    worker.join()
    assert beats == 20
