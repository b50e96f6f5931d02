"""Runs the cases of a peer test side by side."""
import threading


def run_cases(cases, check):
    """Each case returns a function that reports its result; they report in
    order once all have run. A case that raises is a failure."""
    results = [None] * len(cases)

    def run(k):
        try:
            results[k] = cases[k]()
        except Exception as e:  # reported below as a failure
            results[k] = lambda e=e: check(False, "case %d: %s" % (k, e))

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(cases))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        r()
