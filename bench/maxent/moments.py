"""maxentWeights at many features against numpy's Newton and scipy, and its
dual's pass alone against OpenBLAS's dsyrk, interleaved on one case that
makeCase.m wrote:

    /usr/bin/python3 moments.py CASE_DIR ROUNDS BUILD [BASELINE_BUILD] [--no-scipy]

Starts peers.py twice (OpenBLAS on 1 thread and on 8), BUILD's
floor_passes and maxent_peer (and BASELINE_BUILD's maxent_peer, labelled
"before"), all on 1 and 8 threads; each round asks every peer once, and the
table gives the medians. A pass's GFLOP/s counts n K (K + 1) flops, the
moments' multiplies and adds, over the whole pass (its exps, the reads of F
and the other sums included); dsyrk's, over the time floor_passes gives
its rate for the same flops.
"""
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Process:
    def __init__(self, label, command, env=None):
        self.label = label
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=dict(os.environ, **(env or {})))
        words = self.process.stdout.readline().split()
        assert words and words[0] == "ready", words
        self.peers = words[1:]

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline().split()
        if not reply or reply[0] == "failed":
            raise RuntimeError("%s: %s -> %s" % (self.label, line, " ".join(reply)))
        return [float(word) for word in reply]

    def close(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.close()
        self.process.wait()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    scipy = "--no-scipy" not in sys.argv
    case, rounds, build = args[0], int(args[1]), args[2]
    baseline = args[3] if len(args) > 3 else None
    n, k = (int(w) for w in open(case + "/size.txt").read().split())
    out = "/tmp/moments-weights-%d.bin" % os.getpid()
    processes = []
    for blas in (1, 8):
        threads = str(blas)
        processes.append(Process("numpy/scipy, BLAS %d" % blas,
                                 ["/usr/bin/python3", HERE + "/peers.py", case, "_blas%d" % blas],
                                 {"OPENBLAS_NUM_THREADS": threads, "OMP_NUM_THREADS": threads}))
    processes.append(Process("ours", [build + "/bench/maxent/maxent_peer", case, "1", "8"]))
    if baseline:
        processes.append(Process("before", [baseline + "/bench/maxent/maxent_peer", case, "1", "8"]))
    processes.append(Process("floor", [build + "/bench/maxent/floor_passes", case, "1", "8"]))
    asks = []
    for p in processes:
        for peer in p.peers:
            if peer.startswith("scipy") and not scipy:
                continue
            if peer.startswith("floor_") and not peer.startswith("floor_moments"):
                continue
            if peer.startswith("numpy_newton_uniform"):
                continue
            asks.append((p, peer))
    seconds = {}
    iterations = {}
    failed = set()
    for r in range(rounds):
        for p, peer in asks:
            if p in failed:
                continue
            name = "%s %s" % (p.label, peer)
            try:
                if peer.startswith("pass_") or peer.startswith("floor_"):
                    s = p.ask("time %s 5" % peer)[0]
                else:
                    it, s = p.ask("solve %s %s" % (peer, out))
                    iterations[name] = it
            except RuntimeError as error: # a peer killed (out of memory, on a shared machine): the rest go on
                print("round %d: %s; %s left out from here" % (r + 1, error, p.label), file=sys.stderr, flush=True)
                failed.add(p)
                continue
            seconds.setdefault(name, []).append(s)
            print("round %d %s: %.4g s (%d iterations)" % (r + 1, name, s, iterations.get(name, -1)),
                  file=sys.stderr, flush=True)
    for p in processes:
        if p not in failed:
            p.close()
    if os.path.exists(out):
        os.remove(out)
    median = {name: statistics.median(values) for name, values in seconds.items()}

    flops = float(n) * k * (k + 1)
    numpy = {t: median.get("numpy/scipy, BLAS %d numpy_newton_blas%d" % (t, t)) for t in (1, 8)}
    sci = {t: median.get("numpy/scipy, BLAS %d scipy_trust_exact_blas%d" % (t, t)) for t in (1, 8)}

    def ratio(peer, ours):
        return "%.2f" % (peer / ours) if peer else "n/a"

    print("n = %d, K = %d, %d rounds, medians; ratios are the peer's time over ours" % (n, k, rounds))
    print()
    print("| threads | maxentWeights | numpy Newton, BLAS on the same threads | ÷ | numpy Newton, faster BLAS | ÷ "
          "| scipy trust-exact, faster BLAS | ÷ | the pass | its GFLOP/s | dsyrk's GFLOP/s | pass ÷ dsyrk's time |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    for label in ["ours"] + (["before"] if baseline else []):
        for t in (1, 8):
            ours = median["%s maxent_%d" % (label, t)]
            fast = min(v for v in numpy.values() if v)
            scis = [v for v in sci.values() if v]
            passed = median["%s pass_%d" % (label, t)]
            floor = median["floor floor_moments_%d" % t]
            print("| %d%s | %.3g s | %s | %s | %.3g s | %s | %s | %s | %.3g s | %.1f | %.1f | %.2f |" % (
                t, "" if label == "ours" else ", before", ours, "%.3g s" % numpy[t] if numpy[t] else "n/a",
                ratio(numpy[t], ours), fast,
                ratio(fast, ours), "%.3g s" % min(scis) if scis else "n/a", ratio(min(scis) if scis else None, ours),
                passed, flops / passed / 1e9, flops / floor / 1e9, passed / floor))
    print()
    for name in sorted(median):
        print("- %s: %.4g s%s" % (name, median[name],
                                  " (%d iterations)" % iterations[name] if name in iterations else ""))


if __name__ == "__main__":
    main()
