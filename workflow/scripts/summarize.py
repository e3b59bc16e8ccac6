"""Gathers the per-report CSVs of a sweep into one summary CSV: the parameters of each
report (those of its metacommunity and seed taken from its path) with its species
richness (the sum of the means of the table of species with n individuals) and the
mean share of the most abundant species (rank 1, percent of J).

Two columns say how far a row can be trusted: m_used is the m the simulation ran
with (commsim takes an m below 0 as 0 and above 1 as 1, and the report keeps the m
given; m_clamped is TRUE when they differ), and equilibrium is TRUE when the runs
lasted at least 5 relaxation times tau = J / (2 D (m + (1 - m)/(J - 1))) cycles
(relaxation_cycles holds tau), the point after which commsim no longer notes that
richness and the rank curve may not have settled; NA when nothing was simulated.

    python3 summarize.py SUMMARY.csv REPORT.csv...
"""
import csv
import math
import re
import struct
import sys

FIELDS = ["meta_theta", "meta_J", "meta_runs", "J", "D", "m", "cycles", "simulations", "seed",
          "richness", "rank1_percent", "report", "m_used", "m_clamped", "relaxation_cycles", "equilibrium"]

RELAXATION_TIMES_TO_SETTLE = 5.0


def single(x):
    """x rounded to single precision, as commsim reads its answers."""
    return struct.unpack("f", struct.pack("f", x))[0]


def settling(J, D, m, cycles, runs):
    """tau and whether the runs lasted 5 tau, as commsim's note on short runs has it."""
    if runs <= 0 or D <= 0:
        return "NA", "NA"
    if J < 2:
        return "NA", "TRUE"  # one individual: nothing to settle
    tau = J / (2.0 * D * (m + (1.0 - m) / (J - 1.0)))
    return f"{tau:.1f}", "TRUE" if cycles >= math.ceil(RELAXATION_TIMES_TO_SETTLE * tau) else "FALSE"


def parameters_from_path(path):
    found = dict(re.findall(r"([A-Za-z]+)=([^_/]+)", path))
    return {"meta_theta": found["theta"], "meta_J": re.search(r"theta=[^/]*_J=([^_/]+)", path).group(1),
            "meta_runs": found["runs"], "seed": found["seed"]}


def summarize(path):
    with open(path, newline="") as handle:
        rows = list(csv.DictReader(handle))
    if not rows:
        raise SystemExit(f"summarize: {path} holds no rows (a report of no simulations)")
    first = rows[0]
    richness = math.fsum(float(row["mean"]) for row in rows if row["table"] == "individuals")
    rank1 = next((row["mean"] for row in rows if row["table"] == "rank" and row["x"] == "1"), "NaN")
    summary = parameters_from_path(path)
    # m as answered (the path's), as commsim read it and as its dynamics use it.
    m_given = single(float(re.search(r"_m=([^_/]+)_", path).group(1)))
    m_used = min(max(m_given, 0.0), 1.0)
    tau, equilibrium = settling(int(first["J"]), int(first["D"]), m_used, int(first["icycles"]), int(first["nruns"]))
    summary.update({"J": first["J"], "D": first["D"], "m": first["m"], "cycles": first["icycles"],
                    "simulations": first["nruns"], "richness": f"{richness:.6f}",
                    "rank1_percent": rank1, "report": path.replace("report.csv", "report.txt"),
                    "m_used": f"{m_used:.9g}", "m_clamped": "TRUE" if m_used != m_given else "FALSE",
                    "relaxation_cycles": tau, "equilibrium": equilibrium})
    return summary


def main():
    output, inputs = sys.argv[1], sys.argv[2:]
    summaries = [summarize(path) for path in inputs]
    with open(output, "w", newline="") as handle:
        writer = csv.DictWriter(handle, fieldnames=FIELDS, lineterminator="\n")
        writer.writeheader()
        writer.writerows(summaries)


if __name__ == "__main__":
    main()
