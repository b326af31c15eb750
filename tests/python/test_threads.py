# SPDX-License-Identifier: LicenseRef-Koralith
"""Runs and other threads: the GIL is free while an operator computes, a stop from another thread
and Ctrl-C end the run as koralith-run's stop does, the solver's best table kept."""
import _thread
import logging
import threading

import numpy as np
import pandas as pd
import pytest

import koralith


class OnLine(logging.Handler):
    """Calls action(message) for every line of the koralith loggers while installed."""

    def __init__(self, action):
        super().__init__()
        self.action = action

    def emit(self, record):
        self.action(record.getMessage())

    def __enter__(self):
        logger = logging.getLogger("koralith")
        logger.setLevel(logging.INFO)
        logger.addHandler(self)
        return self

    def __exit__(self, *error):
        logging.getLogger("koralith").removeHandler(self)


def random_rows(n, variables, seed=1):
    rng = np.random.default_rng(seed)
    return pd.DataFrame(rng.random((n, variables)), columns=[f"v{i}" for i in range(variables)])


def test_another_thread_runs_while_knn_computes():
    rows = random_rows(200000, 3)
    count = [0]
    done = threading.Event()

    def counting():
        while not done.is_set():
            count[0] += 1

    seen = {}
    counter = threading.Thread(target=counting)
    counter.start()
    try:
        # The lines come to the calling thread between waits: the count at the search's start
        # and at its end.
        def note(line):
            if line.startswith("Starting Distance Computations"):
                seen["start"] = count[0]
            elif line.startswith("Potential="):
                seen["end"] = count[0]

        with OnLine(note):
            koralith.knn(rows, variables=list(rows.columns), k=5, ncpu=2)
    finally:
        done.set()
        counter.join()
    assert seen["end"] - seen["start"] > 1000


def test_a_stop_from_another_thread_ends_the_run():
    rows = random_rows(400000, 6)
    started, stop = threading.Event(), threading.Event()
    stopper = threading.Thread(target=lambda: started.wait(60) and stop.set())
    stopper.start()
    with OnLine(lambda line: line.startswith("Starting Distance") and started.set()):
        with pytest.raises(koralith.RunStopped, match="the run of KNN was stopped") as raised:
            # Exact settings: far longer than the stop takes to come.
            koralith.knn(rows, variables=list(rows.columns), k=20, maxNeighbour=400000,
                         optimisticStop=1, ncpu=2, stop=stop)
    stopper.join()
    assert raised.value.partial_result is None


def assignment_problem(customers=3000, products=12, seed=2):
    rng = np.random.default_rng(seed)
    names = [f"P{p}" for p in range(products)]
    table = pd.DataFrame(rng.random((customers, products)) * 0.5, columns=names)
    table.insert(0, "id", [f"c{c}" for c in range(customers)])
    offer = pd.DataFrame({"ProductName": names, "Margin": rng.uniform(1, 9, products),
                          "MaxQuantity": rng.integers(customers // 10, customers // 3, products)})
    return table, offer, names


@pytest.mark.parametrize("how", ["ctrl_c", "stop_event"])
def test_a_stopped_search_keeps_the_best_feasible_table(how):
    customers, products, names = assignment_problem()
    stop = threading.Event()

    def interrupt(line):
        if line.startswith("Starting complex tabu-search"):
            _thread.interrupt_main() if how == "ctrl_c" else stop.set()

    expected = KeyboardInterrupt if how == "ctrl_c" else koralith.RunStopped
    with OnLine(interrupt), pytest.raises(expected) as raised:
        koralith.assign(customers, products, key="id", nAds=2, productList=names,
                        highLevelIteration=100000, stop=stop)
    kept = raised.value.partial_result
    assert isinstance(kept, koralith.Assignment) and len(kept) == len(customers)
    given = kept[names].sum().to_numpy()
    assert (given <= products["MaxQuantity"].to_numpy()).all()
    assert set(kept[names].sum(axis=1)) <= {0, 2}
    assert kept.expected_revenue > 0
