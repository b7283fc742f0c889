"""Bar chart of a benchmark report: one panel per section and direction.

Whole documents are shown as throughput (MB/s, higher is better), small documents as time per call
(ns, lower is better, on a log scale since tiny values and 5 kB records differ a hundredfold). A
library that takes part in a panel but has no result in a row is marked "n/a" there, not left as a
gap that reads like a zero.
"""

from __future__ import annotations

from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402

from peers import DIRECTION_TITLES  # noqa: E402

COLOURS = {"dralix": "#d62728", "json": "#7f7f7f", "ujson": "#1f77b4", "msgspec": "#2ca02c",
           "simplejson": "#bcbd22", "rapidjson": "#9467bd", "simdjson": "#17becf", "yyjson": "#ff7f0e"}
FLOORS = ("pickle", "marshal")


def _panels(report: dict) -> list[tuple[dict, str, dict]]:
    return [(section, direction, rows) for section in report["sections"].values()
            for direction, rows in section["results"].items() if rows]


def write(report: dict, path: Path) -> None:
    panels = _panels(report)
    if not panels:
        return
    figure, axes = plt.subplots(len(panels), 1, figsize=(13, 3.8 * len(panels)), squeeze=False)
    machine = report["machine"]
    figure.suptitle(f"dralix and peers, Python {machine['python']}, {machine['cpu']}, {machine['cores']} cores\n"
                    f"legend: geometric mean of each library's time relative to dralix's, over the rows both have",
                    fontsize=11)
    for axis, (section, direction, rows) in zip(axes[:, 0], panels):
        small = section["name"] == "small"
        cases = list(rows)
        libraries = [name for name in report["libraries"]
                     if name not in FLOORS and any(name in rows[c] for c in cases)]
        width = 0.8 / max(1, len(libraries))
        means = section["summary"][direction]["ratio_to_dralix"]
        tallest, lowest = 0.0, float("inf")
        missing = []
        for index, library in enumerate(libraries):
            heights = []
            positions = [c + (index - (len(libraries) - 1) / 2) * width for c in range(len(cases))]
            for position, case in zip(positions, cases):
                seconds = (rows[case].get(library) or {}).get("seconds")
                if not seconds:
                    heights.append(0)
                    missing.append(position)
                elif small:
                    heights.append(seconds * 1e9)
                else:
                    size_key = "bytes" if direction == "decode" else "encoded_bytes"
                    heights.append(section["cases"][case][size_key] / seconds / 1e6)
            tallest = max(tallest, *heights)
            lowest = min(lowest, *(h for h in heights if h > 0), lowest)
            mean = means.get(library, {})
            label = library
            if library != "dralix" and mean.get("mean"):
                label += f" ({mean['mean']:.2f}x dralix's time"
                label += ")" if mean["rows"] == len(cases) else f", {mean['rows']} of {len(cases)} rows)"
            axis.bar(positions, heights, width, label=label, color=COLOURS.get(library))
        floors = []
        for index, case in enumerate(cases):
            timed = [rows[case][name]["seconds"] for name in FLOORS if (rows[case].get(name) or {}).get("seconds")]
            if timed:
                size_key = "bytes" if direction == "decode" else "encoded_bytes"
                floors.append((index, min(timed) * 1e9 if small else
                               section["cases"][case][size_key] / min(timed) / 1e6))
        for number, (index, height) in enumerate(floors):
            axis.hlines(height, index - 0.42, index + 0.42, colors="black", linestyles="dashed", linewidth=1,
                        label="floor: faster of pickle, marshal" if number == 0 else None)
        for position in missing:
            axis.text(position, lowest if small else tallest * 0.01, "n/a", rotation=90, ha="center", va="bottom",
                      fontsize=7, color="#444444")
        if small:
            axis.set_yscale("log")
            axis.set_ylabel("ns per call")
            axis.set_title(f"{DIRECTION_TITLES[direction]}, small documents: time per call (lower is better)",
                           fontsize=10)
        else:
            axis.set_ylabel("MB/s")
            made = ", made anew before each call" if section["name"] == "cold" else ""
            axis.set_title(f"{DIRECTION_TITLES[direction]}, documents{made}: throughput (higher is better)", fontsize=10)
        axis.set_xticks(range(len(cases)), cases, fontsize=8, rotation=15)
        axis.grid(axis="y", alpha=0.3)
        axis.legend(fontsize=8, loc="center left", bbox_to_anchor=(1.0, 0.5))
    # Keep the two-line title clear of the first panel.
    figure.tight_layout(rect=(0, 0, 1, 1 - 0.75 / figure.get_figheight()))
    path.parent.mkdir(parents=True, exist_ok=True)
    figure.savefig(path, dpi=100)
    plt.close(figure)
